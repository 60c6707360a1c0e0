#include "profile/AsciiCase.h"
#include "profile/IniText.h"

#include "IniEdit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

struct TReadCase {
    const char* Name;
    std::string Text;
    std::string Section;
    std::string Key;
    std::optional<std::string> Expected; // nullopt: the key reads as missing
};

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

TEST(ReadValue, FollowsTheProfileFunctions) {
    for (const TReadCase& c : ReadCases) {
        SCOPED_TRACE(c.Name);
        const std::optional<std::string_view> value = profile::ReadValue(c.Text, c.Section, c.Key);
        ASSERT_EQ(value.has_value(), c.Expected.has_value());
        if (value) {
            EXPECT_EQ(*value, *c.Expected);
        }
    }
}

struct TRefusalCase {
    const char* Name;
    std::string Section;
    std::string Key;
    std::string Value;
    std::string Reason;
};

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
    EXPECT_EQ(profile::CheckWritable("A]B", ";k", "[v]=w ; x"), std::nullopt);
}

TEST(EditText, UnchangedValueNeedsNoWrite) {
    EXPECT_FALSE(testing_support::EditText("[S]\nk = \"x\" \n", "s", "K", "x"));
    EXPECT_FALSE(testing_support::EditText("[S]\nk=x\n", "S", "k", "  x  "));
    EXPECT_TRUE(testing_support::EditText("[S]\nk=x\n", "S", "k", "X"));
}

TEST(EditText, WritesOntoALineWithoutEquals) {
    EXPECT_EQ(testing_support::EditText("[S]\r\nk  \r\nj=1\r\n", "S", "K", "v"), "[S]\r\nk=v\r\nj=1\r\n");
    EXPECT_EQ(testing_support::EditText("[S]\nk", "S", "k", ""), "[S]\nk=");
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
        EXPECT_EQ(profile::EqualIgnoringAsciiCase(c.B, c.A), c.Equal);
    }
}

} // namespace
