#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Code page 1252, the 8-bit text of the client's files and of every string the library holds, to
// and from Unicode: the one table, for every layer, the front-end modules and the host program.
// Not Latin-1: 0x80 to 0x9F hold the euro sign, typographic quotes and more. Header-only and
// constexpr where it can be, so that what links nothing of the library converts the same way, and
// no rule depends on the system's own code-page tables.
//
// Five bytes are left undefined by 1252 (0x81, 0x8D, 0x8F, 0x90, 0x9D); each caller says what they
// are (TUndefined). Visible* gives the one form in which the library's text is shown where a
// control character could act: standard error, a console, a terminal's screen.
namespace profile::cp1252 {

// What the five bytes 1252 leaves undefined stand for.
enum class TUndefined {
    // The C1 control of the same number (0x81 is U+0081), as Windows converts them: every byte
    // survives a round trip, and every byte of a file name names the file the system gives it.
    C1Controls,
    // No character: a conversion of text that holds one fails, as a strict decoder's does, and
    // U+0081 and the like are not in 1252.
    NoCharacter,
};

// The characters of the bytes 0x80 to 0x9F; 0 marks the five undefined ones.
inline constexpr std::array<char16_t, 32> HighCharacters = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// True for the five bytes 1252 leaves undefined.
constexpr bool IsUndefined(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 && HighCharacters[byte - 0x80] == 0;
}

// The character of byte; nullopt only for an undefined byte under TUndefined::NoCharacter.
constexpr std::optional<char32_t> ToUnicode(unsigned char byte, TUndefined undefined) {
    if (byte < 0x80 || byte >= 0xA0)
        return char32_t(byte);
    if (const char16_t c = HighCharacters[byte - 0x80])
        return char32_t(c);
    if (undefined == TUndefined::C1Controls)
        return char32_t(byte);
    return std::nullopt;
}

// The character of byte, the undefined ones as their C1 controls: every byte has one.
constexpr char32_t ToUnicode(unsigned char byte) {
    return *ToUnicode(byte, TUndefined::C1Controls);
}

// The byte of codePoint, or nullopt when 1252 cannot hold it (U+0081 and the like only under
// TUndefined::C1Controls). Never a look-alike: "A" is not the byte of A with a macron.
constexpr std::optional<unsigned char> FromUnicode(char32_t codePoint,
                                                   TUndefined undefined = TUndefined::C1Controls) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<unsigned char>(codePoint);
    if (codePoint < 0xA0)
        return undefined == TUndefined::C1Controls && IsUndefined(static_cast<unsigned char>(codePoint))
                   ? std::optional<unsigned char>(static_cast<unsigned char>(codePoint))
                   : std::nullopt;
    for (std::size_t i = 0; i < HighCharacters.size(); ++i)
        if (HighCharacters[i] != 0 && HighCharacters[i] == codePoint)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

// text as code points, one for each byte; nullopt when it holds an undefined byte and undefined
// says it has no character.
inline std::optional<std::u32string> Decode(std::string_view text, TUndefined undefined) {
    std::u32string result;
    result.reserve(text.size());
    for (const char c : text) {
        const std::optional<char32_t> unicode = ToUnicode(static_cast<unsigned char>(c), undefined);
        if (!unicode)
            return std::nullopt;
        result.push_back(*unicode);
    }
    return result;
}

// text as code points, the undefined bytes as their C1 controls.
inline std::u32string Decode(std::string_view text) {
    return *Decode(text, TUndefined::C1Controls);
}

namespace detail {

// units (code points, or wide units of the Basic Multilingual Plane) in 1252; nullopt when one has
// no byte there.
template <typename TUnit>
std::optional<std::string> EncodeUnits(std::basic_string_view<TUnit> units, TUndefined undefined) {
    std::string result;
    result.reserve(units.size());
    for (const TUnit unit : units) {
        const std::optional<unsigned char> byte = FromUnicode(static_cast<char32_t>(unit), undefined);
        if (!byte)
            return std::nullopt;
        result.push_back(static_cast<char>(*byte));
    }
    return result;
}

} // namespace detail

// text in 1252, or nullopt when a character of it has no byte there.
inline std::optional<std::string> Encode(std::u32string_view text,
                                         TUndefined undefined = TUndefined::C1Controls) {
    return detail::EncodeUnits(text, undefined);
}

// Wide text, for the system's or the toolkit's wide functions: UTF-16 on Windows, UTF-32 where
// wchar_t is 32 bits. Every character of 1252 lies in the Basic Multilingual Plane, so each byte is
// one unit either way, and an offset in the text is an offset in the units.

// text as wide units, one for each byte; nullopt as Decode gives it.
inline std::optional<std::wstring> ToWide(std::string_view text, TUndefined undefined) {
    std::wstring wide;
    wide.reserve(text.size());
    for (const char c : text) {
        const std::optional<char32_t> unicode = ToUnicode(static_cast<unsigned char>(c), undefined);
        if (!unicode)
            return std::nullopt;
        wide.push_back(static_cast<wchar_t>(*unicode));
    }
    return wide;
}

// text as wide units, the undefined bytes as their C1 controls.
inline std::wstring ToWide(std::string_view text) {
    return *ToWide(text, TUndefined::C1Controls);
}

// wide in 1252, or nullopt when a unit of it has no byte there; a surrogate never has one.
inline std::optional<std::string> FromWide(std::wstring_view wide,
                                           TUndefined undefined = TUndefined::C1Controls) {
    return detail::EncodeUnits(wide, undefined);
}

// UTF-8, for terminals, the locale of most systems, and Qt's byte strings.

// Appends the UTF-8 form of codePoint, which is no surrogate and at most U+10FFFF, to out.
inline void AppendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// The character that starts utf8 at pos, with pos moved past it; nullopt, with pos moved past the
// bytes that cannot start or end one, when they are no well-formed UTF-8 (a stray or missing
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF). pos < utf8.size().
inline std::optional<char32_t> DecodeUtf8At(std::string_view utf8, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(utf8[pos++]);
    if (lead < 0x80)
        return char32_t(lead);
    std::size_t more = 0;
    char32_t codePoint = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1, codePoint = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2, codePoint = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3, codePoint = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    for (; more > 0; --more) {
        if (pos == utf8.size() || (static_cast<unsigned char>(utf8[pos]) & 0xC0) != 0x80)
            return std::nullopt;
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[pos++]) & 0x3F);
    }
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return std::nullopt;
    return codePoint;
}

// text in UTF-8; nullopt as Decode gives it.
inline std::optional<std::string> ToUtf8(std::string_view text,
                                         TUndefined undefined = TUndefined::C1Controls) {
    std::string utf8;
    utf8.reserve(text.size());
    for (const char c : text) {
        const std::optional<char32_t> unicode = ToUnicode(static_cast<unsigned char>(c), undefined);
        if (!unicode)
            return std::nullopt;
        AppendUtf8(utf8, *unicode);
    }
    return utf8;
}

// utf8 in 1252; nullopt when it is no well-formed UTF-8, or holds a character 1252 lacks. A caller
// that must name the character goes through DecodeUtf8At and FromUnicode itself.
inline std::optional<std::string> FromUtf8(std::string_view utf8,
                                           TUndefined undefined = TUndefined::C1Controls) {
    std::string text;
    text.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::optional<char32_t> unicode = DecodeUtf8At(utf8, pos);
        const std::optional<unsigned char> byte = unicode ? FromUnicode(*unicode, undefined) : std::nullopt;
        if (!byte)
            return std::nullopt;
        text += static_cast<char>(*byte);
    }
    return text;
}

// The visible form: the library's text as it may be shown where a control character would act
// (standard error, a console, a terminal's screen), so that no byte of a section, key, value or
// path can drive what shows it. C0 controls and DEL are spelled with a caret, as terminals echo
// them (^@ to ^_, ESC as ^[, tab as ^I, DEL as ^?); the five undefined bytes, which would be C1
// controls, as \xNN (two upper-case hex digits); every other byte is its character.

// What the visible form is written in.
enum class TVisibleIn {
    Utf8,   // each character as itself, in UTF-8 (the euro sign stays a euro sign)
    Ascii,  // printable ASCII alone: every byte above 0x7F as \xNN too
    Cp1252, // 1252's own bytes (a console or pipe in 1252): the bytes that are characters as they are
};

// Calls put(c) for each character, in order, of the visible form of text, where c is a code point
// of 1252 (or printable ASCII alone, when asciiOnly).
template <typename TPut> void PutVisible(std::string_view text, bool asciiOnly, TPut&& put) {
    constexpr char HexDigits[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            put(U'^');
            put(static_cast<char32_t>(byte ^ 0x40));
        } else if (byte < 0x7F || (!asciiOnly && !IsUndefined(byte))) {
            put(ToUnicode(byte));
        } else {
            put(U'\\');
            put(U'x');
            put(static_cast<char32_t>(HexDigits[byte >> 4]));
            put(static_cast<char32_t>(HexDigits[byte & 0xF]));
        }
    }
}

// The visible form of text, written in in.
inline std::string VisibleText(std::string_view text, TVisibleIn in) {
    std::string out;
    out.reserve(text.size());
    PutVisible(text, in == TVisibleIn::Ascii, [&out, in](char32_t c) {
        if (in == TVisibleIn::Utf8)
            AppendUtf8(out, c);
        else
            out += static_cast<char>(*FromUnicode(c));
    });
    return out;
}

// The visible form of text as wide units, for a console's or the screen's wide functions.
inline std::wstring VisibleWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    PutVisible(text, false, [&out](char32_t c) { out.push_back(static_cast<wchar_t>(c)); });
    return out;
}

} // namespace profile::cp1252
