#pragma once

#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The terminal's character set, as the locale names it (its codeset), between the library's text
// (code page 1252) and what the terminal shows and sends. Text is drawn in the library's visible
// form, so that a control character in a value shows as it does on standard error (^[, ^G, ^I)
// and never acts on the terminal; a character the terminal's set cannot hold is drawn as '?', in
// one cell, and cannot be typed.
namespace forms::tty {

class TCharset {
public:
    // The character set of the process's LC_CTYPE as it is now: what curses draws through. A
    // codeset that iconv does not know counts as plain ASCII.
    static TCharset OfLocale();

    // Whether the set is UTF-8, so that glyphs beyond 1252 (check marks, the warning sign) can be drawn.
    bool Unicode() const { return unicode_; }

    // text (1252) as wide characters for curses, one for each cell: its visible form (a C0 control
    // or DEL as a caret and a letter, a byte 1252 leaves undefined as \xNN), each other character
    // itself where the terminal can show it, else '?'.
    std::wstring Shown(std::string_view text) const;

    // How many cells the first count bytes of text take when shown (all of them when count is
    // larger): where the character after them is drawn.
    std::size_t ShownWidth(std::string_view text, std::size_t count) const;

    // Whether character, decoded from what the terminal sent, can go into the library's text:
    // 1252 holds it and so does the terminal's set.
    bool Typable(char32_t character) const;

    // The character that bytes spell in the terminal's set: nullopt when they are not a whole
    // character yet (Incomplete is then true) or never can be one (Incomplete false). At most
    // MaxSequence bytes make one character.
    std::optional<char32_t> Decode(std::string_view bytes, bool& incomplete) const;
    static constexpr std::size_t MaxSequence = 8;

private:
    std::string codeset_;
    bool unicode_ = false;
    bool known_ = false;     // iconv knows the codeset
    std::bitset<256> holds_; // the 1252 bytes the terminal's set holds
};

} // namespace forms::tty
