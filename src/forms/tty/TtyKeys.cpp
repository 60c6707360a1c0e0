#include "TtyKeys.h"

#include <optional>
#include <string>

#include <curses.h>

namespace forms::tty {

namespace {

constexpr int CtrlC = 3;
constexpr int EscapeCharacter = 27;

TKeyKind FunctionKind(int code) {
    switch (code) {
    case KEY_ENTER:
        return TKeyKind::Enter;
    case KEY_BTAB:
        return TKeyKind::BackTab;
    case KEY_LEFT:
        return TKeyKind::Left;
    case KEY_RIGHT:
        return TKeyKind::Right;
    case KEY_UP:
        return TKeyKind::Up;
    case KEY_DOWN:
        return TKeyKind::Down;
    case KEY_HOME:
        return TKeyKind::Home;
    case KEY_END:
        return TKeyKind::End;
    case KEY_BACKSPACE:
        return TKeyKind::Backspace;
    case KEY_DC:
        return TKeyKind::Delete;
    case KEY_MOUSE:
        return TKeyKind::Mouse;
    default:
        return TKeyKind::Other;
    }
}

TKey CharacterKey(char32_t character) {
    switch (character) {
    case CtrlC:
        return {TKeyKind::Close};
    case U'\r':
    case U'\n':
        return {TKeyKind::Enter};
    case U'\t':
        return {TKeyKind::Tab};
    case 127: // what most terminals send for Backspace
    case 8:
        return {TKeyKind::Backspace};
    default:
        return {TKeyKind::Character, character};
    }
}

// The rest of the character whose first byte is first, read through charset: the bytes that
// follow within the pause. Null when they spell no character that charset knows.
std::optional<char32_t> ReadCharacter(int first, const TCharset& charset) {
    if (first < 0x80)
        return static_cast<char32_t>(first);
    std::string bytes(1, static_cast<char>(first));
    for (;;) {
        bool incomplete = false;
        if (const std::optional<char32_t> character = charset.Decode(bytes, incomplete))
            return character;
        if (!incomplete || bytes.size() >= TCharset::MaxSequence) {
            // The byte that broke the sequence may start the next key: it is read again.
            if (bytes.size() > 1)
                ungetch(static_cast<unsigned char>(bytes.back()));
            return std::nullopt;
        }
        const int next = getch();
        if (next == ERR || next > 0xFF) {
            if (next != ERR)
                ungetch(next);
            return std::nullopt;
        }
        bytes += static_cast<char>(next);
    }
}

} // namespace

TKey ReadKey(const TCharset& charset) {
    // Bytes, not curses' own decoding: that waits for ever on a byte that the locale's set does not
    // hold, and every key after it is lost.
    const int first = getch();
    if (first == ERR)
        return {};
    if (first > 0xFF)
        return {FunctionKind(first)};
    if (first != EscapeCharacter) {
        const std::optional<char32_t> character = ReadCharacter(first, charset);
        return character ? CharacterKey(*character) : TKey{TKeyKind::Other};
    }
    // Escape and a character within the pause is how terminals send Alt with it; a second Escape
    // is taken with the first.
    const int next = getch();
    if (next == ERR || next == EscapeCharacter)
        return {TKeyKind::Escape};
    if (next > 0xFF) {
        ungetch(next);
        return {TKeyKind::Escape};
    }
    const std::optional<char32_t> character = ReadCharacter(next, charset);
    return character ? TKey{TKeyKind::Alt, *character} : TKey{TKeyKind::Other};
}

} // namespace forms::tty
