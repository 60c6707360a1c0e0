#include "TtyKeys.h"

#include <optional>
#include <string>

#include <curses.h>

namespace forms::tty {

namespace {

constexpr int CtrlC = 3;
constexpr int CtrlZ = 26;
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
    case CtrlZ:
        return {TKeyKind::Suspend};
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

// A control sequence that curses did not decode, its Escape and introducer read: CSI ("[")
// takes parameter bytes and intermediate bytes up to its final byte, SS3 ("O") one final byte.
// The whole sequence is consumed, so that none of its bytes is typed; the usual spellings of
// the keys the dialog uses count as those keys whatever the terminal's description says (tmux and
// screen send Home and End as 1~ and 4~ under a TERM that names others), anything else as Other.
TKeyKind ControlSequence(int introducer) {
    std::string parameters;
    int final = getch();
    if (introducer == '[') {
        while (final >= 0x20 && final <= 0x3F) {
            if (parameters.size() < 16)
                parameters += static_cast<char>(final);
            final = getch();
        }
    }
    if (final < 0x40 || final > 0x7E) {
        // Cut short (the pause ran out, or a byte that ends no sequence): what was read is dropped,
        // and a key that came after it is read again.
        if (final != ERR)
            ungetch(final);
        return TKeyKind::Other;
    }
    // Modifiers (";5" for Ctrl) do not change which key it is.
    const std::string key = parameters.substr(0, parameters.find(';'));
    switch (final) {
    case 'A':
        return key.empty() || key == "1" ? TKeyKind::Up : TKeyKind::Other;
    case 'B':
        return key.empty() || key == "1" ? TKeyKind::Down : TKeyKind::Other;
    case 'C':
        return key.empty() || key == "1" ? TKeyKind::Right : TKeyKind::Other;
    case 'D':
        return key.empty() || key == "1" ? TKeyKind::Left : TKeyKind::Other;
    case 'H':
        return key.empty() || key == "1" ? TKeyKind::Home : TKeyKind::Other;
    case 'F':
        return key.empty() || key == "1" ? TKeyKind::End : TKeyKind::Other;
    case 'Z':
        return introducer == '[' && key.empty() ? TKeyKind::BackTab : TKeyKind::Other;
    case '~':
        if (key == "1" || key == "7")
            return TKeyKind::Home;
        if (key == "4" || key == "8")
            return TKeyKind::End;
        if (key == "3")
            return TKeyKind::Delete;
        return TKeyKind::Other;
    default:
        return TKeyKind::Other;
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
    // Escape and an introducer with more behind it at once is a control sequence; alone, the
    // introducer is Alt with it.
    if (next == '[' || next == 'O') {
        const int after = getch();
        if (after != ERR) {
            ungetch(after);
            return {ControlSequence(next)};
        }
    }
    const std::optional<char32_t> character = ReadCharacter(next, charset);
    return character ? TKey{TKeyKind::Alt, *character} : TKey{TKeyKind::Other};
}

} // namespace forms::tty
