/*
 * Checks the reading, editing, deleting and listing of keys and sections in INI text, along with
 * UTF-16 conversion and ASCII case folding. Tables of named cases hold the expected answers, and
 * the loops over them set a trace so that a failure tells its row. profile::ReadValue over the
 * whole text serves as the reference: the value scanner and the key locator get the same text in
 * pieces and must reach the same answer. Edits and deletions are planned as a splice of the
 * original bytes, which is either compared member by member or applied and compared as text. The
 * tests share constant tables only, so they can run in any order.
 */
#include "profile/AsciiCase.h"
#include "profile/IniScan.h"
#include "profile/IniText.h"
#include "profile/Utf16Text.h"

#include "IniEdit.h"
#include "RemovedLines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The texts are std::string because some hold NUL bytes. Rows with a NUL need the s suffix on
// their literal, as a plain literal would be cut at the first one.
struct TReadCase {
    const char* Name;
    std::string Text;
    std::string Section;
    std::string Key;
    // Missing and empty are different answers: "k=" reads as an empty string, while a bare "k"
    // reads as nullopt.
    std::optional<std::string> Expected; // nullopt: the key reads as missing
};

// ReadValue, the value scanner and the key locator all run over these texts, so a row added here
// is also cut into pieces of many sizes and into pieces of whole lines. The order of the steps
// shows in the NUL rows: in "ab \0cd" the trimming finds no blank at either end, then the NUL cuts
// the value, and the blank before it stays, giving "ab ".
const TReadCase ReadCases[] = {
    {"plain CRLF", "[S]\r\nk=v\r\n", "S", "k", "v"},
    {"names and value trimmed, inner blanks kept", "[S]\n \tk \t=  v  v \x1a\r\n", "S", "k", "v  v"},
    {"query names trimmed", "[S]\nk=v\n", " S ", "\tk ", "v"},
    {"CR-only endings", "[S]\rj=1\rk=v\r", "S", "k", "v"},
    {"mixed endings, no final newline", "[A]\r\na=1\nb=2\rc=3", "A", "c", "3"},
    {"value is everything after the first =", "[S]\nk==v\n", "S", "k", "=v"},
    {"double quotes dropped", "[S]\nk=\"x\"\n", "S", "k", "x"},
    {"empty quotes give an empty value", "[S]\nk=\"\"\n", "S", "k", ""},
    {"only the outer quotes go", "[S]\nk=\"'x'\"\n", "S", "k", "'x'"},
    {"inner quote kept", "[S]\nk=\"a\"b\"\n", "S", "k", "a\"b"},
    {"unmatched quote kept", "[S]\nk=\"x\n", "S", "k", "\"x"},
    {"single quotes dropped", "[S]\nk='x'\n", "S", "k", "x"},
    {"line without = is no key", "[S]\nk\n", "S", "k", std::nullopt},
    {"a line without = hides a later key of its name", "[S]\nk\nk=v\n", "S", "k", std::nullopt},
    {"vertical tab and form feed trimmed", "[S]\n\v\fk\v=\fv\v\n\f[T]\nt=1\n", "T", "t", "1"},
    {"empty value", "[S]\nk=\n", "S", "k", ""},
    {"blanks-only value", "[S]\nk=   \n", "S", "k", ""},
    {"no comment syntax: ;k is a key", "[S]\n;k=1\n", "S", ";k", "1"},
    {"commented key does not hide as k", "[S]\n;k=1\n", "S", "k", std::nullopt},
    {"text after a value is part of it", "[S]\nk=1 ; note\n", "S", "k", "1 ; note"},
    {"NUL ends the value", "[S]\nk=ab\0cd\nj=2\n"s, "S", "k", "ab"},
    {"NUL ends the name", "[S]\nk\0x=1\n"s, "S", "k", "1"},
    {"the value is trimmed before the NUL ends it", "[S]\nk=ab \0cd\n"s, "S", "k", "ab "},
    {"NUL ends the header name", "[T\0U]\nt=1\n"s, "T", "t", "1"},
    {"a NUL at the start makes an empty name", "[S]\n\0k=1\n"s, "S", "", "1"},
    {"line after a NUL still read", "[S]\nx=\0\nk=2\n"s, "S", "k", "2"},
    {"ANSI bytes unchanged", "[S]\nk=\xE9\x80\xFF\n", "S", "k", "\xE9\x80\xFF"},
    {"lower-case go finds [Go]", "[Go]\nexecutable=x\n", "GO", "Executable", "x"},
    {"non-ASCII letters compared exactly", "[\xC9]\nk=1\n", "\xE9", "k", std::nullopt},
    {"header name trimmed", "[ A ]\nk=1\n", "A", "k", "1"},
    {"header up to the last ]", "[A]]\nk=1\n", "A]", "k", "1"},
    {"nested brackets", "[[B]]\nk=1\n", "[B]", "k", "1"},
    {"text after ] ignored", "[A] trailing\nk=1\n", "A", "k", "1"},
    {"[ without ] is no header", "[A\nk=1\n", "A", "k", std::nullopt},
    {"indented header and key", "  [S]\n\t k=1\n", "S", "k", "1"},
    {"headers that share the first letters passed over",
     "[Section1]\r\nk=1\r\n[Sx]\r\nk=x\r\n[\tSeCtion2 ]\r\nk=2\r\n[Section2]\r\nk=3\r\n", "section2", "k",
     "2"},
    {"a name of one letter among longer ones", "[A1]\nk=0\n[AB]\nk=1\n[ab]\nk=2\n[a]\nk=3\n", "a", "k", "3"},
    {"only the first of duplicate sections", "[S]\nk=1\n[s]\nj=2\n", "S", "j", std::nullopt},
    {"first of duplicate keys wins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
    {"key of another section not found", "[A]\nk=1\n[B]\nj=2\n", "B", "k", std::nullopt},
    {"UTF-8 mark does not hide the first header", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "S", "k", "1"},
    {"lines before the first header", "k=0\n[S]\nk=1\n", "", "k", "0"},
    {"empty file", "", "S", "k", std::nullopt},
    {"UTF-16 file not read", "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0v\0"s, "S", "k", std::nullopt},
    {"long line read whole", "[S]\nk=" + std::string(100000, 'x') + "\n", "S", "k", std::string(100000, 'x')},
    {"long names match only in full", "[S]\n" + std::string(300, 'k') + "=1\n", "S", std::string(299, 'k'),
     std::nullopt},
};

// The reverse scan that finds a header's last "]", sixteen bytes at a time, against a plain loop:
// every length up to five blocks, the byte at every place, alone and with others before it.
TEST(IniScan, FindLastFindsTheLastByteAtEveryPlace) {
    for (std::size_t size = 0; size <= 80; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            std::string text(size, 'x');
            // When at equals size nothing is planted at that place, so the answer then comes from
            // the earlier byte below, or is null when size is 3 or less.
            if (at < size)
                text[at] = ']';
            // For at above 3, at / 3 lies before at and inside the text, even when at equals size.
            // With size 20 and at 12 the byte stands at 4 and 12 and the answer is 12; with at 20
            // it stands at 6 alone and the answer is 6.
            if (at > 3)
                text[at / 3] = ']';
            const char* expected = nullptr;
            // The index runs one above the byte it looks at, since an unsigned counter that went
            // down to 0 and was still tested with >= 0 would wrap and never end the loop.
            for (std::size_t i = size; i > 0 && !expected; --i)
                if (text[i - 1] == ']')
                    expected = text.data() + i - 1;
            SCOPED_TRACE("size " + std::to_string(size) + ", at " + std::to_string(at));
            EXPECT_EQ(profile::ini_detail::FindLast(text.data(), ']', size), expected);
        }
    }
}

TEST(ReadValue, FollowsTheProfileFunctions) {
    for (const TReadCase& c : ReadCases) {
        SCOPED_TRACE(c.Name);
        const std::optional<std::string_view> value = profile::ReadValue(c.Text, c.Section, c.Key);
        // ASSERT rather than EXPECT, so that past this line both sides hold a value or neither
        // does, and *c.Expected can be read below.
        ASSERT_EQ(value.has_value(), c.Expected.has_value());
        if (value) {
            EXPECT_EQ(*value, *c.Expected);
        }
    }
}

// The answer of a scanner fed pieces, one after the other, stopping once it says it has the answer.
std::optional<std::string> ScanPieces(const std::vector<std::string>& pieces, const std::string& section,
                                      const std::string& key) {
    // Finish is called whether or not Feed reported an answer, because a key on an unterminated
    // last line is settled only by the end of the text. The result is an owned string, so it
    // outlives pieces that the caller passed as a temporary.
    profile::TValueScanner scanner(section, key);
    for (const std::string& piece : pieces)
        if (scanner.Feed(piece))
            break;
    return scanner.Finish();
}

// text cut into pieces of size bytes, the last one shorter.
std::vector<std::string> Cut(const std::string& text, std::size_t size) {
    // size must be above 0, or the loop would never advance. Ten bytes cut by 4 give pieces of 4,
    // 4 and 2. An empty text gives no pieces, so a scanner then goes straight to Finish without
    // being fed.
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += size)
        pieces.push_back(text.substr(at, size));
    return pieces;
}

TEST(ValueScanner, AnswersAsReadValueWhateverThePieces) {
    for (const TReadCase& c : ReadCases) {
        // Size 1 puts a boundary between any two bytes, so marks, names, line endings and quotes
        // are all split somewhere. The largest size exceeds the longest text in the table, about
        // 100,000 bytes, and hands each text over whole, while 4096 spreads that long line over 25
        // pieces.
        for (const std::size_t size : {1, 2, 3, 4, 5, 7, 11, 16, 64, 4096, 1 << 20}) {
            SCOPED_TRACE(std::string(c.Name) + ", pieces of " + std::to_string(size));
            EXPECT_EQ(ScanPieces(Cut(c.Text, size), c.Section, c.Key), c.Expected);
        }
    }
}

// Unlike the even cuts above, these pieces are written out by hand, so that a boundary falls at a
// chosen place and the row's name can say which.
struct TPiecesCase {
    const char* Name;
    std::vector<std::string> Pieces;
    std::string Section;
    std::string Key;
    std::optional<std::string> Expected;
};

// Several rows come in pairs that show why a line cannot be judged before its end is seen. After
// "[S]" the header looks complete, but a "]" at the start of the next piece makes the name "S]",
// because a header runs to its last "]". Likewise "[k=1" is a key until a later "]" turns the same
// line into a header.
const TPiecesCase PiecesCases[] = {
    {"CRLF split between pieces", {"[S]\r", "\nk=v\r", "\n"}, "S", "k", "v"},
    {"CR-only endings at the pieces' ends", {"[S]\r", "k=v\r", "j=2"}, "S", "k", "v"},
    {"header split inside its name", {"[Mo", "dem]\nk=v\n"}, "modem", "k", "v"},
    {"header split before its ]", {"[S", "]\nk=1"}, "S", "k", "1"},
    {"a ] in the next piece makes the name longer", {"[S]", "]\nk=1\n"}, "S", "k", std::nullopt},
    {"... and names the section with it", {"[S]", "]\nk=1\n"}, "S]", "k", "1"},
    {"text after ] in the next piece ignored", {"[S]", " x\nk=1\n"}, "S", "k", "1"},
    {"blanks before a header split from it", {"[A]\nk=0\n  ", "\t[S]\nk=1\n"}, "S", "k", "1"},
    {"a [ at a piece's start after text is no header", {"[A]\nx ", "[S]\nk=1\n"}, "S", "k", std::nullopt},
    {"header name cut at a NUL across pieces", {"[T", "\0U]\nt=1"s}, "T", "t", "1"},
    {"UTF-8 mark split", {"\xEF", "\xBB", "\xBF[S]\nk=1"}, "S", "k", "1"},
    {"UTF-16 mark split", {"\xFF", "\xFE[S]\nk=1"}, "S", "k", std::nullopt},
    {"a text shorter than the mark", {"k", "="}, "", "k", ""},
    {"key split in its name", {"[S]\nPo", "rt=COM2\n"}, "S", "port", "COM2"},
    {"value split, trimmed at its end only", {"[S]\nk=  a ", " b  ", " \x1a\r\n"}, "S", "k", "a  b"},
    {"NUL in a later piece ends the value", {"[S]\nk=ab ", "\0cd\n"s}, "S", "k", "ab "},
    {"quotes split from the value", {"[S]\nk=\"", "x\"", "\n"}, "S", "k", "x"},
    {"the key's line ends the text unterminated", {"[S]\nk=", "v"}, "S", "k", "v"},
    {"next header split ends the section", {"[S]\n[", "T]\nk=1\n"}, "S", "k", std::nullopt},
    {"a line with [ and no ] is a key", {"[S]\n[k", "=1\n"}, "S", "[k", "1"},
    {"... unless a ] in a later piece makes it a header", {"[S]\n[k=1", "]\n"}, "S", "[k", std::nullopt},
    {"line without = split from its end", {"[S]\nk", "\nk=1\n"}, "S", "k", std::nullopt},
    {"long line of another key skipped across pieces",
     {"[S]\nx=" + std::string(5000, 'y'), std::string(5000, 'y'), "y\nk=v\n"}, "S", "k", "v"},
    {"long header of another name skipped across pieces",
     {"[S" + std::string(5000, 'x'), "]\nk=0\n[S]\nk=1\n"}, "S", "k", "1"},
};

TEST(ValueScanner, CarriesLinesOverPieceBoundaries) {
    for (const TPiecesCase& c : PiecesCases) {
        SCOPED_TRACE(c.Name);
        std::string text;
        for (const std::string& piece : c.Pieces)
            text += piece;
        // The joined pieces go through ReadValue first, and a mismatch stops the test there. A
        // mistyped row is thus not blamed on the scanner, and both readers are held to one
        // expected value.
        ASSERT_EQ(profile::ReadValue(text, c.Section, c.Key), c.Expected) << "the case itself is wrong";
        EXPECT_EQ(ScanPieces(c.Pieces, c.Section, c.Key), c.Expected);
    }
}

TEST(ValueScanner, StopsAtTheKeysLine) {
    profile::TValueScanner scanner("S", "k");
    // The value is not final while its line is open, since the next piece could lengthen it. The
    // line break in the second piece settles it.
    EXPECT_FALSE(scanner.Feed("[S]\nj=1\nk=v"));
    EXPECT_TRUE(scanner.Feed("\r\n"));
    EXPECT_EQ(scanner.Finish(), "v");
    // The next header ends the search too.
    profile::TValueScanner ended("S", "k");
    // True from Feed means that the answer is known, not that the key was found. Lookups use the
    // first section of a name only, so once "[T]" closes it the key is missing for good, whatever
    // follows.
    EXPECT_TRUE(ended.Feed("[S]\nj=1\n[T]\n"));
    EXPECT_EQ(ended.Finish(), std::nullopt);
}

// Headers that start, end or run as long as the one asked, in either letter case, placed at every
// offset of a text long enough for the scans that take sixteen bytes at a time, after headers that
// differ from the name in its last character only, and read whole and in pieces: only a header
// named as asked opens the section, and one is never passed over.
TEST(ReadValue, TellsHeadersOfOneLengthAndPrefixApart) {
    // The two cases of an ASCII letter differ by the bit 0x20, so "S" (0x53) becomes "s" (0x73).
    // The letter test is needed because flipping that bit in "1" (0x31) would give a control
    // character.
    const auto swapped = [](std::string name) {
        for (char& c : name)
            c = profile::IsAsciiLetter(c) ? static_cast<char>(c ^ 0x20) : c;
        return name;
    };
    // The letters of code page 1252 above 0x7F in the other case, which no lookup folds.
    const auto swapped1252 = [](std::string name) {
        // From 0xC0 on the cases also differ by 0x20, so 0xC9 becomes 0xE9. The four bytes left
        // out have no partner at that distance: the multiplication and division signs, the sharp s
        // and the y with diaeresis. The cast comes first because char may be signed, and a
        // negative value would fail the range test.
        for (char& c : name) {
            const unsigned char byte = static_cast<unsigned char>(c);
            if (byte >= 0xC0 && byte != 0xD7 && byte != 0xDF && byte != 0xF7 && byte != 0xFF)
                c = static_cast<char>(byte ^ 0x20);
        }
        return name;
    };
    // The longest name whose end the scan looks at, and one longer.
    const std::string longest = "Section" + std::string(profile::ini_detail::EndTestedNameSize - 7, 'x');
    // The last two names follow EndTestedNameSize, so they stay on either side of the limit if it
    // changes; it has to be at least 7, the length of "Section". A name added here must not end in
    // "0", "1" or "?", as one of the decoys below would then be the section asked for. With the
    // one-letter name, most is empty and its header becomes "[]".
    for (const std::string& name : {"S"s, "Ab"s, "Section1999"s, "\xC9t\xE9"s, longest, longest + "y"}) {
        const std::string most = name.substr(0, name.size() - 1);
        // The flag says whether the header names the section asked for. "]]" does not, since the
        // name then ends in "]", and neither does " ] x ]", whose name runs on to the last
        // bracket. The final row works its flag out: swapping changes nothing in a name without
        // letters above 0x7F, so its header still matches, while for the name that has them it
        // must not.
        const std::vector<std::pair<std::string, bool>> headers = {
            {"[" + swapped(name) + "]", true},
            {"[ " + name + " ]", true},
            {"[\t" + name + "\t]", true},
            {"[" + name + "\x1a]", true},
            {"[" + name + "\0tail]"s, true},
            {"[" + name + "] text", true},
            {"[" + name + "]]", false},
            {"[" + name + " ] x ]", false},
            {"[" + name + "x]", false},
            {"[" + name + "\0", false},
            {"[" + most + "]", false},
            {"[" + most + "?]", false},
            {"[?" + name.substr(1) + "]", false},
            {"[" + name, false},
            {"[" + swapped1252(name) + "]", swapped1252(name) == name},
        };
        // These headers have the length of the name and differ in the last character alone, and
        // their sections hold the key too. If one were taken for the name, the answer would be
        // "decoy", which no row expects.
        std::string decoys;
        for (const char last : {'0', '1', '?'})
            decoys += "[" + most + last + "]\r\nk=decoy\r\n";
        for (const auto& [header, named] : headers) {
            // The filler line grows by one byte at a time, so the header starts at 81 successive
            // offsets and passes through each position within a sixteen-byte block several times.
            for (std::size_t at = 0; at <= 80; ++at) {
                // A correctly named section closes the text, so passing over the tested header
                // gives "later" instead of a missing key. The three possible values tell apart a
                // header that was opened, one that was passed over and a decoy that was opened.
                const std::string text = decoys + "x=" + std::string(at, '.') + "\r\n" + header +
                                         "\r\nk=found\r\n" + "; " + std::string(100, '.') + "\r\n[" + name +
                                         "]\r\nk=later\r\n";
                const std::string expected = named ? "found" : "later";
                SCOPED_TRACE("name " + name + ", header " + header + ", at " + std::to_string(at));
                // The query is in swapped case and asks for "K" where the text has "k", so the
                // match depends on folding in both the section and the key.
                ASSERT_EQ(profile::ReadValue(text, swapped(name), "K"), expected);
                for (const std::size_t size : {7, 64, 4096})
                    ASSERT_EQ(ScanPieces(Cut(text, size), swapped(name), "K"), expected)
                        << "pieces of " << size;
            }
        }
    }
}

// The scan for the "[" of a header passes over those whose name has another length or another last
// character, and stops at one that may be the name.
TEST(IniScan, FindNameBracketPassesOverOtherLengthsAndEnds) {
    // The three kinds of decoy take turns. "Section19999" and "Section199" end in 9 like the name
    // but are one character too long and too short; the third kind, such as "Section1020" for n =
    // 2, has the right length and always ends in 0.
    std::string text;
    for (int n = 0; n < 100; ++n)
        text += (n % 3 == 0   ? "[Section19999"
                 : n % 3 == 1 ? "[Section199"
                              : "[Section" + std::to_string(n * 10 + 1000)) +
                "]\r\nKey=value\r\n";
    // Taken before the wanted header is appended, so this is the offset of its "[".
    const std::size_t expected = text.size();
    text += "[Section1999]\r\nKey=value\r\n" + std::string(100, ';');
    const char* found =
        profile::ini_detail::FindNameBracket(text.data(), text.data() + text.size(), "SECTION1999");
    // A null result has to stop the test here, since the offset below is a subtraction that needs
    // a pointer into text.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found - text.data(), static_cast<std::ptrdiff_t>(expected));
}

struct TRefusalCase {
    const char* Name;
    std::string Section;
    std::string Key;
    std::string Value;
    std::string Reason;
};

// Each input would read back as something else. Key "a=b" with value "v" would leave the line
// "a=b=v", which reads as key "a" with value "b=v"; key "[x]" would leave a line that is a header;
// and the section "S]\n[T" would leave two headers. The reasons are compared in full, so a
// reworded message has to be changed here too.
const TRefusalCase RefusalCases[] = {
    {"LF in the value", "S", "k", "a\nb", "value contains a line break"},
    {"CR in the value", "S", "k", "a\rb", "value contains a line break"},
    {"line break in the key", "S", "k\r\nx", "v", "key name contains a line break"},
    {"line break in the section", "S]\n[T", "k", "v", "section name contains a line break"},
    {"NUL in the value", "S", "k", "a\0b"s, "value contains a NUL character"},
    {"NUL in the key", "S", "k\0x"s, "v", "key name contains a NUL character"},
    {"key empty after trimming", "S", " \t", "v", "key name is empty"},
    {"key with =", "S", "a=b", "v", "key name contains \"=\""},
    {"key that would read as a header", "S", " [x]", "v", "key name starts with \"[\""},
    {"section empty after trimming", "  ", "k", "v", "section name is empty"},
};

TEST(CheckWritable, RefusesInputThatWouldBendTheFile) {
    for (const TRefusalCase& c : RefusalCases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(profile::CheckWritable(c.Section, c.Key, c.Value), c.Reason);
    }
    // Near misses that are writable: a header is read up to its last "]", so "A]B" survives, ";"
    // starts no comment, and brackets or "=" in a value do no harm because the key stands before
    // them on the line.
    EXPECT_EQ(profile::CheckWritable("A]B", ";k", "[v]=w ; x"), std::nullopt);
}

// The comparison is between values as they would be read, not between bytes: quotes and blanks
// around the stored value and blanks around the new one do not count. Letter case does count in
// values, though not in names, so "x" to "X" is an edit.
TEST(EditText, UnchangedValueNeedsNoWrite) {
    EXPECT_FALSE(testing_support::EditText("[S]\nk = \"x\" \n", "s", "K", "x"));
    EXPECT_FALSE(testing_support::EditText("[S]\nk=x\n", "S", "k", "  x  "));
    EXPECT_TRUE(testing_support::EditText("[S]\nk=x\n", "S", "k", "X"));
}

TEST(EditText, WritesOntoALineWithoutEquals) {
    // The bare line is reused rather than a new one added below it, because it would hide a later
    // key of its name. The spelling in the file is kept, "k" and not the "K" asked for, and the
    // blanks after it go.
    EXPECT_EQ(testing_support::EditText("[S]\r\nk  \r\nj=1\r\n", "S", "K", "v"), "[S]\r\nk=v\r\nj=1\r\n");
    // An edit to the empty value is still needed here, because a bare "k" reads as missing and
    // "k=" as empty.
    EXPECT_EQ(testing_support::EditText("[S]\nk", "S", "k", ""), "[S]\nk=");
}

// The bytes of text after a deletion: of key in section, or of the whole section when key is
// nullopt; nullopt when nothing needs writing.
std::optional<std::string> DeleteFromText(const std::string& text, const std::string& section,
                                          const std::optional<std::string>& key) {
    // A missing key selects the deletion of the section, so an empty key string is not the same
    // request as nullopt.
    const std::optional<profile::TSplice> splice =
        key ? profile::PlanKeyDeletion(text, section, *key) : profile::PlanSectionDeletion(text, section);
    if (!splice)
        return std::nullopt;
    return profile::ApplySplice(text, *splice);
}

struct TDeletionCase {
    const char* Name;
    std::string Text;
    std::string Section;
    std::optional<std::string> Key; // nullopt: the whole section
    std::optional<std::string> Expected; // nullopt: nothing to delete
};

// Deletion looks further than reading does. When the first section of a name lacks the key, the
// later ones of that name are searched, and the first that has it loses one line. One call removes
// one line for a key, so a duplicate behind it stays and may become the value that is read:
// deleting "k" from "k=1", "K=2" leaves "K=2" in force.
const TDeletionCase DeletionCases[] = {
    {"a key's line with its CRLF", "[S]\r\na=1\r\nk=v\r\nb=2\r\n", "S", "k", "[S]\r\na=1\r\nb=2\r\n"},
    {"names matched as lookups match them", "[Go]\n \tKey = v\nb=2\n", " go", "KEY ", "[Go]\nb=2\n"},
    {"CR-only endings", "[S]\rk=v\rb=2\r", "S", "k", "[S]\rb=2\r"},
    {"the last line, unterminated", "[S]\na=1\nk=v", "S", "k", "[S]\na=1\n"},
    {"the last key keeps its header", "[S]\r\nk=v\r\n[T]\r\n", "S", "k", "[S]\r\n[T]\r\n"},
    {"a line without = of the key's name", "[S]\nk\nk=v\n", "S", "k", "[S]\nk=v\n"},
    {"the first of duplicate keys", "[S]\nk=1\nK=2\n", "S", "k", "[S]\nK=2\n"},
    {"from the first duplicate section that has it", "[S]\nj\n[T]\nk=0\n[s]\nk=2\n[S]\nk=3\n", "S", "k",
     "[S]\nj\n[T]\nk=0\n[s]\n[S]\nk=3\n"},
    {"only from the first duplicate section when it has it", "[S]\nk=1\n[S]\nk=2\n", "S", "k", "[S]\n[S]\nk=2\n"},
    {"a missing key in duplicate sections", "[S]\nj=1\n[S]\nj=2", "S", "k", std::nullopt},
    {"a key of another section stays", "[A]\nk=1\n[B]\nj=2\n", "B", "k", std::nullopt},
    {"a missing key", "[S]\nk=v\n", "S", "x", std::nullopt},
    {"a missing section", "[S]\nk=v\n", "T", "k", std::nullopt},
    {"an empty text", "", "S", "k", std::nullopt},
    {";k is a key of its own", "[S]\n;k=1\nk=2\n", "S", "k", "[S]\n;k=1\n"},
    {"a NUL ends the key's name", "[S]\nk\0x=1\nj=2\n"s, "S", "k", "[S]\nj=2\n"},
    {"after a UTF-8 mark", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", "\xEF\xBB\xBF[S]\r\n"},
    {"a section up to the next header", "[A]\r\na=1\r\n; note\r\nbare\r\n\r\n[B]\r\nb=2\r\n", "a",
     std::nullopt, "[B]\r\nb=2\r\n"},
    {"the last section, to the end", "[A]\na=1\n[B]\nb=2", "B", std::nullopt, "[A]\na=1\n"},
    {"an indented header with its indentation", "[A]\na=1\n  [B]\nb=2\n[C]\n", "B", std::nullopt,
     "[A]\na=1\n[C]\n"},
    {"the first of duplicate sections", "[S]\nk=1\n[T]\n[s]\nk=2\n", "S", std::nullopt, "[T]\n[s]\nk=2\n"},
    {"a line with [ and no ] does not end the section", "[S]\n[x\nk=1\n[T]\n", "S", std::nullopt, "[T]\n"},
    {"header of the first line after a UTF-8 mark", "\xEF\xBB\xBF[S]\nk=1\n[T]\n", "S", std::nullopt,
     "\xEF\xBB\xBF[T]\n"},
    {"lines before the first header stay", "k=0\r[S]\rk=1\r", "S", std::nullopt, "k=0\r"},
    {"a missing section to delete", "[S]\nk=1\n", "T", std::nullopt, std::nullopt},
    {"a UTF-16 text is no INI text", "\xFF\xFE[\0S\0]\0"s, "S", std::nullopt, std::nullopt},
};

TEST(PlanDeletion, DeletesTheLinesOfTheKeyOrSection) {
    for (const TDeletionCase& c : DeletionCases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DeleteFromText(c.Text, c.Section, c.Key), c.Expected);
        if (c.Expected) {
            // The last argument limits the removal to a single line, which holds for a key but not
            // for a section with its header and keys.
            EXPECT_TRUE(testing_support::RemovesWholeLines(c.Text, *c.Expected, c.Key.has_value()));
        }
    }
    // What the Wine check and the write fuzzer take for a deletion, and what they do not.
    EXPECT_FALSE(testing_support::RemovesWholeLines("ab\ncd\n", "a\ncd\n", false));
    // Two lines are gone, which the single-line limit rejects.
    EXPECT_FALSE(testing_support::RemovesWholeLines("a\nb\nc\n", "a\n", true));
    // CRLF counts as one ending, so taking its LF away alters a line rather than removing one.
    EXPECT_FALSE(testing_support::RemovesWholeLines("a\r\nb\r\n", "a\rb\r\n", false));
    EXPECT_FALSE(testing_support::RemovesWholeLines("a\n", "a\n", false));
    // Either of the two equal lines may be the one removed, as the bytes left are the same.
    EXPECT_TRUE(testing_support::RemovesWholeLines("a\nb\nb\nc", "a\nb\nc", true));
}

TEST(CheckDeletable, RefusesNamesThatNameNothing) {
    // The last two rows are names that CheckWritable refuses or would refuse for a bracket, yet
    // deleting them cannot damage the text. No line has a key with "=" in its name, so that
    // request finds nothing, and "[x" can be a real key when its line has no "]".
    const struct {
        const char* Name;
        std::string Section;
        std::optional<std::string> Key;
        std::optional<std::string> Reason;
    } cases[] = {
        {"an empty section", " \t", "k", "section name is empty"},
        {"an empty section to delete", "", std::nullopt, "section name is empty"},
        {"an empty key", "S", " ", "key name is empty"},
        {"a line break in the section", "S\nT", std::nullopt, "section name contains a line break"},
        {"a line break in the key", "S", "k\r", "key name contains a line break"},
        {"a NUL in the key", "S", "k\0x"s, "key name contains a NUL character"},
        {"a key with = names no key, but bends nothing", "S", "a=b", std::nullopt},
        {"a key that starts with [", "S", "[x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(profile::CheckDeletable(c.Section, c.Key), c.Reason);
    }
}

TEST(ListSections, GivesTheHeadersInFileOrder) {
    // The list shows more than lookups reach: a repeated section is listed again although reading
    // uses the first one only. A "[" counts only at the start of a line, after blanks, so "k=[B]"
    // adds nothing.
    const struct {
        const char* Name;
        std::string Text;
        std::vector<std::string> Expected;
    } cases[] = {
        {"as spelled, trimmed", "[ One ]\r\nk=1\r\n\t[two]\r\n", {"One", "two"}},
        {"duplicates twice", "[S]\n[T]\n[s]\n", {"S", "T", "s"}},
        {"up to the last ]", "[A]]\n[[B]] x\n", {"A]", "[B]"}},
        {"an empty name left out", "[]\n[ ]\n[S]\n", {"S"}},
        {"[ without ] is no header", "[A\nk=[B]\n[C]", {"C"}},
        {"CR-only and LF-only endings", "[A]\r[B]\n[C]\r\n[D]", {"A", "B", "C", "D"}},
        {"a NUL ends the name", "[T\0U]\n"s, {"T"}},
        {"after a UTF-8 mark", "\xEF\xBB\xBF[S]\n", {"S"}},
        {"no headers", "k=1\n", {}},
        {"a UTF-16 text", "\xFF\xFE[\0S\0]\0"s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(profile::ListSections(c.Text), c.Expected);
    }
}

TEST(ListKeys, GivesTheKeysOfTheFirstSectionInFileOrder) {
    using TNames = std::vector<std::string>;
    // A section without keys gives an empty list and a missing one gives nullopt. The rows spell
    // out TNames{} because plain braces would make the optional itself empty. Names that start
    // with ";" are left out here although ReadValue finds them when asked.
    const struct {
        const char* Name;
        std::string Text;
        std::string Section;
        std::optional<TNames> Expected;
    } cases[] = {
        {"as spelled, trimmed", "[S]\r\n Key One =1\r\nb=2\r\n[T]\r\nc=3\r\n", "s", TNames{"Key One", "b"}},
        {"duplicates twice", "[S]\nk=1\nK=2\n", "S", TNames{"k", "K"}},
        {"only the first of duplicate sections", "[S]\nk=1\n[S]\nj=2\n", "S", TNames{"k"}},
        {"lines without =, blank lines and ;names left out", "[S]\nbare\n\n;c=1\n =e\nk=1\n", "S", TNames{"k"}},
        {"a line with [ and no ] is a key", "[S]\n[x=1\n", "S", TNames{"[x"}},
        {"a NUL ends the name", "[S]\nk\0x=1\n"s, "S", TNames{"k"}},
        {"CR-only endings, unterminated", "[S]\ra=1\rb=2", "S", TNames{"a", "b"}},
        {"an empty section", "[S]\n[T]\nk=1\n", "S", TNames{}},
        {"the lines before the first header", "a=1\n[S]\nk=1\n", "", TNames{"a"}},
        {"a missing section", "[S]\nk=1\n", "T", std::nullopt},
        {"a UTF-16 text", "\xFF\xFE[\0S\0]\0"s, "S", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(profile::ListKeys(c.Text, c.Section), c.Expected);
    }
}

TEST(Utf16Le, ConvertsOneByteForEachUnit) {
    // "[S]", e with acute, the euro sign, a unit code page 1252 leaves undefined, a CJK character and
    // a surrogate pair, each as UTF-16LE units.
    const std::string units = "[\0S\0]\0\xE9\0\xAC\x20\x81\0\x2D\x4E\x3D\xD8\x00\xDE"s;
    // Nine units give nine bytes: U+20AC becomes 0x80, the undefined 0x81 keeps its number, and
    // the CJK character and both halves of the surrogate pair become "?" each. Keeping one byte
    // for each unit is what lets an offset in the converted text be turned back into one in the
    // original.
    const std::string ansi = "[S]\xE9\x80\x81???";
    EXPECT_EQ(profile::Utf16LeToAnsi(units), ansi);
    EXPECT_EQ(profile::Utf16LeToAnsi(units + "x"), ansi) << "an odd last byte is no unit";
    // Look-alikes, for values only: A with a macron, the full-width equals sign, and "?" itself.
    EXPECT_EQ(profile::Utf16LeToAnsi("\x00\x01\x1D\xFF?\0"s), "???");
    // The look-alike for the full-width sign is a real "=". In a name or in the text being
    // searched it would act as a separator where the strict conversion gives "?".
    EXPECT_EQ(profile::Utf16LeToAnsiLookAlike("\x00\x01\x1D\xFF?\0"s), "A=?");
    EXPECT_EQ(profile::Utf16LeToAnsiLookAlike(units), ansi) << "no look-alike for these";
    // Only the first six units, 12 bytes, come back; a "?" no longer tells which unit it replaced.
    EXPECT_EQ(profile::AnsiToUtf16Le("[S]\xE9\x80\x81"), units.substr(0, 12));
    // Odd sizes cut through the middle of a unit, so the decoder has to keep the spare byte until
    // the next piece. Size 2 keeps units whole but separates the surrogate pair.
    for (const std::size_t size : {1, 2, 3, 5}) {
        SCOPED_TRACE("pieces of " + std::to_string(size));
        profile::TUtf16LeDecoder decoder;
        std::string decoded;
        for (std::size_t at = 0; at < units.size(); at += size)
            decoded += decoder.Feed(std::string_view(units).substr(at, size));
        EXPECT_EQ(decoded, ansi);
    }
    // Offsets are doubled and moved past the two-byte mark: 3 becomes 2 + 2 * 3 = 8 and 4 becomes
    // 10. The inserted text is converted as well, so the byte 0x80 becomes the euro sign's unit.
    const profile::TSplice splice = profile::Utf16LeSplice({3, 4, "\x80"});
    EXPECT_EQ(splice.Begin, 8u);
    EXPECT_EQ(splice.End, 10u);
    EXPECT_EQ(splice.Insert, "\xAC\x20");
}

// The one folding that names are matched with; the front-ends fold accelerators with it too.
static_assert(profile::EqualIgnoringAsciiCase("Go", "gO") && profile::FoldAscii(U'z') == U'Z');

TEST(EqualIgnoringAsciiCase, FoldsAsciiLettersOnly) {
    const struct {
        const char* Name;
        std::string_view A, B;
        bool Equal;
    } cases[] = {
        {"letters of either case", "Modem(Home)", "MODEM(home)", true},
        {"different lengths", "GO", "GOO", false},
        {"[ and { differ by the case bit but are no letters", "[", "{", false},
        {"@ and ` differ by the case bit but are no letters", "@", "`", false},
        {"code page 1252 letters compared exactly", "\xE9", "\xC9", false},
        {"bytes above 0x7F equal to themselves", "\xE9t\xE9", "\xE9T\xE9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(profile::EqualIgnoringAsciiCase(c.A, c.B), c.Equal);
        // Asked again with the arguments exchanged, so that an answer that depends on which one is
        // shorter or comes first shows up.
        EXPECT_EQ(profile::EqualIgnoringAsciiCase(c.B, c.A), c.Equal);
    }
}

} // namespace

namespace {

// text cut into pieces of lines lines each, as a write in pieces hands them over: every piece but
// the last ends with a line's ending, whole.
std::vector<std::string> LinePieces(const std::string& text, std::size_t lines) {
    // Starts with one empty piece so that back() is valid at the first character. An empty text
    // therefore gives one empty piece, where Cut gives none.
    std::vector<std::string> pieces(1);
    std::size_t inPiece = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        pieces.back() += text[i];
        // A CR ends a line unless an LF follows, in which case the LF does, so a CRLF is never
        // split. With one line a piece, "a\r\nb\rc" gives "a\r\n", "b\r" and "c".
        const bool lineEnd = text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
        // The count goes up only at a line's end, as the first condition guards the increment. The
        // last condition avoids an empty piece after a text that ends with a line break.
        if (lineEnd && ++inPiece == lines && i + 1 < text.size()) {
            pieces.emplace_back();
            inPiece = 0;
        }
    }
    return pieces;
}

// Feeds the pieces to a locator until it has its answer.
void FeedAll(profile::TKeyLocator& locator, const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
        if (locator.Feed(piece))
            break;
    }
}

bool SameSplice(const std::optional<profile::TSplice>& a, const std::optional<profile::TSplice>& b) {
    // Two absent splices agree, since both say that nothing needs writing; one absent splice does
    // not agree with a present one.
    if (!a || !b)
        return !a && !b;
    // Stricter than comparing the resulting texts, because removing either of two equal
    // neighbouring lines leaves the same bytes from different offsets.
    return a->Begin == b->Begin && a->End == b->End && a->Insert == b->Insert;
}

// Shapes in which the place of a new key or section is easily missed: blank lines before the next
// header, no final line break, a mark with nothing after it, an empty text, and duplicate sections
// where the first lacks the key.
const std::string EditTexts[] = {
    "[A]\r\na=1\r\n\r\n[S]\r\nk=1\r\nj=2\r\n\r\n[T]\r\nt=1\r\n",
    "[S]\nj=2\n\n\n[T]\nk=5\n[S]\nk=9\n",
    "[S]\rk=1\r[T]\rt=2",
    "[A]\na=1\n[S]\nj=2",
    "[A]\na=1",
    "\xEF\xBB\xBF",
    "\xEF\xBB\xBF[S]\r\nk=1\r\n",
    "",
    "k=0\nj=1\n[S]\nk=1\n",
    "[S]\nk\nk=2\n[s]\nk=3\n",
    "[S]\n; note\n[S]\nk=1\n[S]\nk=2\n",
    "  [S]  \n\t k = \"q\" \n[Sx]\nk=x\n",
    "[S]\r\n",
    "[S]",
    "\n\n[S]\r\n\r\nk=1",
};

} // namespace

// The answers of a text handed over in pieces of lines against those of the whole text: the value,
// an edit to a new value and to the value it has, and a deletion, for names that are there and
// names that are not, whatever the number of lines in a piece.
TEST(KeyLocator, AnswersAsTheWholeTextRulesWhateverThePieces) {
    const std::pair<std::string, std::string> queries[] = {{"S", "k"}, {"s", "K"}, {"S", "new"}, {"T", "t"},
                                                           {"Missing", "k"}, {"", "k"}, {"", "z"}, {"A", "a"}};
    std::vector<std::string> texts(std::begin(EditTexts), std::end(EditTexts));
    for (const TReadCase& c : ReadCases)
        texts.push_back(c.Text);
    for (const std::string& text : texts) {
        for (const auto& [section, key] : queries) {
            const std::optional<std::string_view> value = profile::ReadValue(text, section, key);
            // 1000 exceeds the number of lines in these texts, so that round feeds the whole text
            // as one piece.
            for (const std::size_t lines : {1, 2, 3, 1000}) {
                SCOPED_TRACE("[" + section + "] " + key + " in \"" + text.substr(0, 60) + "\", " +
                             std::to_string(lines) + " lines a piece");
                const std::vector<std::string> pieces = LinePieces(text, lines);
                profile::TKeyLocator edit(section, key, profile::TKeyLocator::TGoal::Edit);
                FeedAll(edit, pieces);
                EXPECT_EQ(edit.Value(), value);
                // One locator, fed once, answers for the value and for both plans, so asking must
                // not change its state. No text holds "new" as a value, while "1" is already the
                // value of some keys, which covers the case where no edit is needed.
                EXPECT_TRUE(SameSplice(edit.PlanEdit("new"), profile::PlanEdit(text, section, key, "new")));
                EXPECT_TRUE(SameSplice(edit.PlanEdit("1"), profile::PlanEdit(text, section, key, "1")));
                // The goal is fixed at construction and changes how far the locator reads, so the
                // deletion needs a locator of its own and a second feeding.
                profile::TKeyLocator deletion(section, key, profile::TKeyLocator::TGoal::Deletion);
                FeedAll(deletion, pieces);
                EXPECT_TRUE(SameSplice(deletion.PlanKeyDeletion(), profile::PlanKeyDeletion(text, section, key)));
            }
        }
    }
}

// The answer is known at the key's line, and at the end of its section: what follows is not needed.
TEST(KeyLocator, NeedsNoLinesAfterTheAnswer) {
    const std::vector<std::string> pieces = LinePieces("[A]\na=1\n[S]\nk=1\n[T]\nt=1\n[U]\n", 1);
    const auto linesNeeded = [&](const std::string& section, const std::string& key, profile::TKeyLocator::TGoal goal) {
        profile::TKeyLocator locator(section, key, goal);
        std::size_t fed = 0;
        while (fed < pieces.size() && !locator.Feed(pieces[fed]))
            ++fed;
        // Counts the piece that brought the answer. If no Feed reports one, fed equals the number
        // of pieces and the result is one more than that, here 8 for 7 lines.
        return fed + 1;
    };
    EXPECT_EQ(linesNeeded("S", "k", profile::TKeyLocator::TGoal::Edit), 4u);
    EXPECT_EQ(linesNeeded("S", "j", profile::TKeyLocator::TGoal::Edit), 5u);
    EXPECT_EQ(linesNeeded("S", "j", profile::TKeyLocator::TGoal::Deletion), pieces.size() + 1);
    EXPECT_EQ(linesNeeded("", "a", profile::TKeyLocator::TGoal::Deletion), 1u);
    // A new key of a section without lines goes at the text's end, which must be seen.
    EXPECT_EQ(linesNeeded("", "a", profile::TKeyLocator::TGoal::Edit), pieces.size() + 1);
}
