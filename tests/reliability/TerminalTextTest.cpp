// The text of a warning as it goes to standard error: nothing in it can drive a terminal.
#include "profile/Cp1252.h"
#include "forms/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using forms::TerminalText;

TEST(TerminalText, ShowsEachByteAsTheTerminalCanShowIt) {
    const struct {
        const char* Name;
        std::string Text;
        bool Utf8;
        std::string Expected;
    } cases[] = {
        {"printable ASCII stays", "Modem(Home): Port ~", true, "Modem(Home): Port ~"},
        {"ESC, BEL, CR, LF and NUL", std::string("a\x1b[2J\x07\r\n\0z", 10), true, "a^[[2J^G^M^J^@z"},
        {"DEL and the last C0", "\x7f\x1f", true, "^?^_"},
        {"1252 in UTF-8", "\x80\x9f\xa0\xe9\xff", true, "\xe2\x82\xac\xc5\xb8\xc2\xa0\xc3\xa9\xc3\xbf"},
        {"undefined in 1252", "\x81\x8d\x8f\x90\x9d", true, "\\x81\\x8D\\x8F\\x90\\x9D"},
        {"beyond ASCII without UTF-8", "\x80\x9b\xe9\xff\x1b", false, "\\x80\\x9B\\xE9\\xFF^["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TerminalText(c.Text, c.Utf8), c.Expected);
    }
}

// Every byte, in either form: printable ASCII, or UTF-8 of a character that is no control.
TEST(TerminalText, NoByteComesOutAsAControl) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::string text(1, static_cast<char>(byte));
        for (const bool utf8 : {true, false}) {
            const std::string out = TerminalText(text, utf8);
            for (const char c : out) {
                const auto unit = static_cast<unsigned char>(c);
                EXPECT_TRUE(unit >= 0x20 && unit != 0x7F && (utf8 || unit < 0x80)) << out;
            }
            // A multi-byte form holds a character that 1252 gives, never one of the C1 controls.
            if (out.size() > 1 && static_cast<unsigned char>(out[0]) >= 0xC0) {
                const char32_t unicode = profile::cp1252::ToUnicode(static_cast<unsigned char>(byte));
                EXPECT_FALSE(unicode >= 0x80 && unicode < 0xA0) << out;
            }
        }
    }
}

} // namespace
