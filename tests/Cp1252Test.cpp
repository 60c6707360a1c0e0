/*
 * Checks the conversions between Windows-1252 bytes, Unicode code points, UTF-8 and wide strings,
 * and the printable spelling of control bytes. Two hand-kept references, a table of code points
 * and the same characters in UTF-8, supply the expected values, and small helpers derive byte
 * strings from the table. The first tests compare single bytes and code points exhaustively; the
 * later ones build on that with whole texts, malformed input and visible forms. Most conversions
 * are tried in both modes: NoCharacter refuses the undefined bytes, C1Controls maps them to the
 * code point of the same number.
 */
#include "profile/Cp1252.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using profile::cp1252::TUndefined;
using profile::cp1252::TVisibleIn;

// The reference: bytes 0x80 to 0xFF as Python's cp1252 codec decodes them, 0 where it refuses the
// byte (below 0x80 each byte is its ASCII character). Generated with
//   python3 -c "print([hex(ord(bytes([b]).decode('cp1252', 'replace'))) for b in range(128, 256)])"
// with the replacement character U+FFFD written as 0.
// clang-format off
constexpr std::array<char32_t, 128> Reference = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};
// clang-format on

// The same characters in UTF-8, the refused bytes left out, from
//   python3 -c "print(bytes(range(128, 256)).decode('cp1252', 'ignore').encode())"
constexpr std::string_view ReferenceUtf8 =
    "\xE2\x82\xAC\xE2\x80\x9A\xC6\x92\xE2\x80\x9E\xE2\x80\xA6\xE2\x80\xA0\xE2\x80\xA1\xCB\x86\xE2\x80"
    "\xB0\xC5\xA0\xE2\x80\xB9\xC5\x92\xC5\xBD\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80"
    "\xA2\xE2\x80\x93\xE2\x80\x94\xCB\x9C\xE2\x84\xA2\xC5\xA1\xE2\x80\xBA\xC5\x93\xC5\xBE\xC5\xB8\xC2"
    "\xA0\xC2\xA1\xC2\xA2\xC2\xA3\xC2\xA4\xC2\xA5\xC2\xA6\xC2\xA7\xC2\xA8\xC2\xA9\xC2\xAA\xC2\xAB\xC2"
    "\xAC\xC2\xAD\xC2\xAE\xC2\xAF\xC2\xB0\xC2\xB1\xC2\xB2\xC2\xB3\xC2\xB4\xC2\xB5\xC2\xB6\xC2\xB7\xC2"
    "\xB8\xC2\xB9\xC2\xBA\xC2\xBB\xC2\xBC\xC2\xBD\xC2\xBE\xC2\xBF\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3"
    "\x84\xC3\x85\xC3\x86\xC3\x87\xC3\x88\xC3\x89\xC3\x8A\xC3\x8B\xC3\x8C\xC3\x8D\xC3\x8E\xC3\x8F\xC3"
    "\x90\xC3\x91\xC3\x92\xC3\x93\xC3\x94\xC3\x95\xC3\x96\xC3\x97\xC3\x98\xC3\x99\xC3\x9A\xC3\x9B\xC3"
    "\x9C\xC3\x9D\xC3\x9E\xC3\x9F\xC3\xA0\xC3\xA1\xC3\xA2\xC3\xA3\xC3\xA4\xC3\xA5\xC3\xA6\xC3\xA7\xC3"
    "\xA8\xC3\xA9\xC3\xAA\xC3\xAB\xC3\xAC\xC3\xAD\xC3\xAE\xC3\xAF\xC3\xB0\xC3\xB1\xC3\xB2\xC3\xB3\xC3"
    "\xB4\xC3\xB5\xC3\xB6\xC3\xB7\xC3\xB8\xC3\xB9\xC3\xBA\xC3\xBB\xC3\xBC\xC3\xBD\xC3\xBE\xC3\xBF";

// These are the five positions where Reference holds 0, for example index 0x0D for byte 0x8D. The
// list is written out separately, so it has to change together with the table.
constexpr std::string_view Undefined = "\x81\x8D\x8F\x90\x9D";

// The reference's character for byte, nullopt when it has none.
std::optional<char32_t> ReferenceOf(unsigned byte) {
    // Bytes below 0x80 have to be answered first: the table starts at 0x80, and the unsigned
    // subtraction below would wrap to a huge index. Byte 0x80 itself reads entry 0, which is
    // 0x20AC.
    if (byte < 0x80)
        return char32_t(byte);
    // Zero can mark a refused byte because the only real character U+0000 comes from byte 0, which
    // has already been returned above.
    if (Reference[byte - 0x80] == 0)
        return std::nullopt;
    return Reference[byte - 0x80];
}

// Every byte, in order.
std::string AllBytes() {
    std::string bytes;
    // The counter is wider than a byte on purpose: an unsigned char would wrap from 255 to 0 and
    // the loop would not end. The result starts with a NUL, so it must be passed on as a
    // std::string with its length, not as a C string.
    for (unsigned byte = 0; byte < 256; ++byte)
        bytes += static_cast<char>(byte);
    return bytes;
}

// The bytes above 0x7F that the reference defines, in order.
std::string DefinedHighBytes() {
    std::string bytes;
    // Skipping the five refused bytes leaves 123 of the 128, in the same order as ReferenceUtf8,
    // which the UTF-8 comparison relies on.
    for (unsigned byte = 0x80; byte < 256; ++byte)
        if (ReferenceOf(byte))
            bytes += static_cast<char>(byte);
    return bytes;
}

TEST(Cp1252, EachByteIsTheReferencesCharacterAndTheUndefinedOnesAsAsked) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const auto b = static_cast<unsigned char>(byte);
        const std::optional<char32_t> expected = ReferenceOf(byte);
        EXPECT_EQ(profile::cp1252::IsUndefined(b), !expected);
        if (expected) {
            // For a defined byte the mode makes no difference; it matters only in the other
            // branch.
            EXPECT_EQ(profile::cp1252::ToUnicode(b, TUndefined::NoCharacter), expected);
            EXPECT_EQ(profile::cp1252::ToUnicode(b, TUndefined::C1Controls), expected);
        } else {
            EXPECT_EQ(profile::cp1252::ToUnicode(b, TUndefined::NoCharacter), std::nullopt);
            // The C1 control of the same number, as the system's conversion gives it.
            EXPECT_EQ(profile::cp1252::ToUnicode(b, TUndefined::C1Controls), char32_t(byte));
        }
        // Without a mode the call gives a plain character instead of an optional, and it must
        // equal the C1Controls answer, which exists for each byte.
        EXPECT_EQ(profile::cp1252::ToUnicode(b), *profile::cp1252::ToUnicode(b, TUndefined::C1Controls));
    }
}

TEST(Cp1252, EachCharacterOfTheReferenceHasItsByteAndNoOtherCodePointHasOne) {
    // The reference turned round: indexed by code point, giving the byte, with nullopt where no
    // byte was entered. The highest code point in the table is 0x2122, so 0x10000 entries are
    // enough.
    std::array<std::optional<unsigned char>, 0x10000> expected{};
    for (unsigned byte = 0; byte < 256; ++byte)
        if (const std::optional<char32_t> c = ReferenceOf(byte))
            expected[*c] = static_cast<unsigned char>(byte);
    // Runs over the whole Unicode range, surrogates included. The assertions stop at the first
    // mismatch, since a broken mapping could otherwise report over a million failures.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Code points from 0x10000 up lie outside the array and have no byte, so they must not be
        // used as an index.
        const std::optional<unsigned char> strict = c < expected.size() ? expected[c] : std::nullopt;
        ASSERT_EQ(profile::cp1252::FromUnicode(c, TUndefined::NoCharacter), strict)
            << std::hex << static_cast<unsigned>(c);
        // The range test comes before the cast, which would otherwise cut U+0181 down to 0x81 and
        // take it for an undefined byte. U+0081 is true here and maps to byte 0x81; U+0080 is
        // false, because byte 0x80 is the euro sign, and stays refused.
        const bool c1 = c < 0x100 && profile::cp1252::IsUndefined(static_cast<unsigned char>(c));
        ASSERT_EQ(profile::cp1252::FromUnicode(c, TUndefined::C1Controls),
                  c1 ? std::optional<unsigned char>(static_cast<unsigned char>(c)) : strict)
            << std::hex << static_cast<unsigned>(c);
    }
}

TEST(Cp1252, TextGoesBothWaysInUtf8AndWideUnits) {
    const std::string all = AllBytes();
    // The 128 ASCII bytes followed by the 123 defined high ones: 251 bytes that must convert even
    // in NoCharacter mode.
    const std::string defined = all.substr(0, 0x80) + DefinedHighBytes();

    // UTF-8 as the reference spells it.
    EXPECT_EQ(profile::cp1252::ToUtf8(DefinedHighBytes(), TUndefined::NoCharacter),
              std::string(ReferenceUtf8));
    EXPECT_EQ(profile::cp1252::FromUtf8(ReferenceUtf8, TUndefined::NoCharacter), DefinedHighBytes());

    // Every byte survives each form with the C1 controls; without them only the defined ones do.
    EXPECT_EQ(profile::cp1252::FromUtf8(*profile::cp1252::ToUtf8(all)), all);
    EXPECT_EQ(profile::cp1252::FromWide(profile::cp1252::ToWide(all)), all);
    EXPECT_EQ(profile::cp1252::Encode(profile::cp1252::Decode(all)), all);
    // One wide unit for each byte, 256 in all, as no character of 1252 needs a surrogate pair.
    EXPECT_EQ(profile::cp1252::ToWide(all).size(), all.size());
    EXPECT_EQ(profile::cp1252::FromWide(*profile::cp1252::ToWide(defined, TUndefined::NoCharacter),
                                        TUndefined::NoCharacter),
              defined);
    for (const char byte : Undefined) {
        // The inner cast keeps a signed char from being sign-extended, so the trace shows 129 for
        // 0x81 and not a huge number.
        SCOPED_TRACE(static_cast<unsigned>(static_cast<unsigned char>(byte)));
        // The undefined byte sits between two good letters, so a single one must make the whole
        // text fail instead of being dropped or cutting the result short.
        const std::string text = "a" + std::string(1, byte) + "b";
        EXPECT_EQ(profile::cp1252::ToUtf8(text, TUndefined::NoCharacter), std::nullopt);
        EXPECT_EQ(profile::cp1252::ToWide(text, TUndefined::NoCharacter), std::nullopt);
        EXPECT_EQ(profile::cp1252::Decode(text, TUndefined::NoCharacter), std::nullopt);
        // The default mode lets the byte through as a C1 control. On the way back the same wide
        // text is refused in one mode and restored exactly in the other.
        const std::wstring c1 = profile::cp1252::ToWide(text);
        EXPECT_EQ(profile::cp1252::FromWide(c1, TUndefined::NoCharacter), std::nullopt);
        EXPECT_EQ(profile::cp1252::FromWide(c1, TUndefined::C1Controls), text);
    }
}

TEST(Cp1252, Utf8ThatIsMalformedOrOutside1252IsRefused) {
    // The last two fields are the results expected in the mode of the same name, nullopt meaning
    // that the whole text is refused. The NUL case needs the s and sv suffixes, as a plain literal
    // would end at the NUL.
    const struct {
        const char* Name;
        std::string_view Utf8;
        std::optional<std::string> C1Controls;
        std::optional<std::string> NoCharacter;
    } cases[] = {
        {"ASCII and a NUL", "a\0b"sv, "a\0b"s, "a\0b"s},
        {"the euro sign and e with acute", "\xE2\x82\xAC\xC3\xA9", "\x80\xE9", "\x80\xE9"},
        {"a C1 control 1252 leaves undefined", "\xC2\x81", "\x81", std::nullopt},
        {"a C1 control 1252 gives another character", "\xC2\x80", std::nullopt, std::nullopt},
        {"a Cyrillic letter", "\xD0\x96", std::nullopt, std::nullopt},
        {"beyond the Basic Multilingual Plane", "\xF0\x9F\x98\x80", std::nullopt, std::nullopt},
        {"a lead byte without its continuation", "a\xC3", std::nullopt, std::nullopt},
        {"a stray continuation byte", "\xA9", std::nullopt, std::nullopt},
        {"an overlong slash", "\xC0\xAF", std::nullopt, std::nullopt},
        {"an overlong three-byte form", "\xE0\x80\xAF", std::nullopt, std::nullopt},
        {"an encoded surrogate", "\xED\xA0\x80", std::nullopt, std::nullopt},
        {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, std::nullopt},
        {"1252's own bytes are no UTF-8", "M\xFCnchen", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(profile::cp1252::FromUtf8(c.Utf8, TUndefined::C1Controls), c.C1Controls);
        EXPECT_EQ(profile::cp1252::FromUtf8(c.Utf8, TUndefined::NoCharacter), c.NoCharacter);
    }
}

TEST(Cp1252, DecodingUtf8GoesOnAfterABadByteSoThatACallerCanNameEachCharacter) {
    // "é", a lead byte cut short by "b", a stray continuation byte, the euro sign.
    const std::string_view utf8 = "\xC3\xA9\xC3"
                                  "b\x80\xE2\x82\xAC";
    // The literal above is split before "b" because b is a hex digit and would be read as part of
    // the escape. The position must go 0, 2, 3, 4, 5, 8: a bad byte uses up one byte only, so the
    // "b" after the cut-short lead byte is still found.
    const std::optional<char32_t> expected[] = {U'\u00E9', std::nullopt, U'b', std::nullopt, U'\u20AC'};
    std::size_t pos = 0;
    for (const std::optional<char32_t>& character : expected) {
        // Stops the test before a decoder that moved too far is asked to read at or past the end.
        ASSERT_LT(pos, utf8.size());
        EXPECT_EQ(profile::cp1252::DecodeUtf8At(utf8, pos), character);
    }
    EXPECT_EQ(pos, utf8.size());
}

TEST(Cp1252, WideUnitsOutside1252AndLoneSurrogatesAreRefused) {
    EXPECT_EQ(profile::cp1252::FromWide(L"\u20AC\u0178\u00FF"), "\x80\x9F\xFF");
    // U+0080 is refused although this is the lenient default mode, since byte 0x80 already stands
    // for the euro sign. The last two units are the halves of a surrogate pair, each given alone.
    for (const wchar_t unit : {L'\u0100', L'\u0080', L'\u2248', L'\uFFFD', static_cast<wchar_t>(0xD83D),
                               static_cast<wchar_t>(0xDE00)}) {
        SCOPED_TRACE(static_cast<unsigned>(unit));
        EXPECT_EQ(profile::cp1252::FromWide(std::wstring(L"a") + unit), std::nullopt);
    }
}

TEST(Cp1252, TheVisibleFormSpellsEveryControlAndShowsEveryCharacter) {
    // Text holds 1252 bytes and the other fields its visible form for each target. A control
    // becomes a caret and the byte with bit 0x40 flipped: 0x1B gives "[" (0x5B), 0x7F gives "?"
    // (0x3F). Bytes the target cannot show become \x and two capital hex digits. The form cannot
    // be reversed, as a typed "^[" looks the same as an escape.
    const struct {
        const char* Name;
        std::string_view Text;
        std::string_view Utf8;
        std::string_view Ascii;
        std::string_view Cp1252;
        std::wstring_view Wide;
    } cases[] = {
        {"printable ASCII as it is", "Key = a;b [x]", "Key = a;b [x]", "Key = a;b [x]", "Key = a;b [x]",
         L"Key = a;b [x]"},
        {"an escape sequence, a bell and a tab", "\x1B[2J\a\tx", "^[[2J^G^Ix", "^[[2J^G^Ix", "^[[2J^G^Ix",
         L"^[[2J^G^Ix"},
        {"NUL, the last C0 control and DEL", "\0\x1F\x7F"sv, "^@^_^?", "^@^_^?", "^@^_^?", L"^@^_^?"},
        {"a caret and a backslash stay as they are", "^[\\x41", "^[\\x41", "^[\\x41", "^[\\x41", L"^[\\x41"},
        {"letters and signs of 1252", "\x80\xE9\xFF", "\xE2\x82\xAC\xC3\xA9\xC3\xBF", "\\x80\\xE9\\xFF",
         "\x80\xE9\xFF", L"\u20AC\u00E9\u00FF"},
        {"the bytes 1252 leaves undefined", Undefined, "\\x81\\x8D\\x8F\\x90\\x9D",
         "\\x81\\x8D\\x8F\\x90\\x9D", "\\x81\\x8D\\x8F\\x90\\x9D", L"\\x81\\x8D\\x8F\\x90\\x9D"},
        {"a no-break space and a soft hyphen are characters", "\xA0\xAD", "\xC2\xA0\xC2\xAD", "\\xA0\\xAD",
         "\xA0\xAD", L"\u00A0\u00AD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(profile::cp1252::VisibleText(c.Text, TVisibleIn::Utf8), c.Utf8);
        EXPECT_EQ(profile::cp1252::VisibleText(c.Text, TVisibleIn::Ascii), c.Ascii);
        EXPECT_EQ(profile::cp1252::VisibleText(c.Text, TVisibleIn::Cp1252), c.Cp1252);
        EXPECT_EQ(profile::cp1252::VisibleWide(c.Text), c.Wide);
    }
    // Whatever the text, no control of either set is left in any form.
    const std::wstring wide = profile::cp1252::VisibleWide(AllBytes());
    // The upper range ends before 0xA0, because the no-break space counts as a character and is
    // kept.
    for (const wchar_t c : wide)
        EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << static_cast<unsigned>(c);
    // Going back in NoCharacter mode succeeds only if the wide form holds nothing but defined
    // characters. The result then serves to check that the wide, 1252 and UTF-8 forms of the same
    // bytes agree.
    const std::optional<std::string> back = profile::cp1252::FromWide(wide, TUndefined::NoCharacter);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(profile::cp1252::VisibleText(AllBytes(), TVisibleIn::Cp1252), *back);
    EXPECT_EQ(profile::cp1252::ToUtf8(*back, TUndefined::NoCharacter),
              profile::cp1252::VisibleText(AllBytes(), TVisibleIn::Utf8));
    // A high byte fails this whether char is signed or not: it is either negative, so below 0x20,
    // or above 0x7F.
    for (const char c : profile::cp1252::VisibleText(AllBytes(), TVisibleIn::Ascii))
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<unsigned>(static_cast<unsigned char>(c));
}

} // namespace
