#include "TtyKeys.h"

#include <curses.h>

namespace forms::tty {

namespace {

constexpr wint_t CtrlC = 3;
constexpr wint_t EscapeCharacter = 27;

TKeyKind FunctionKind(wint_t code) {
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

TKey CharacterKey(wint_t character) {
    switch (character) {
    case CtrlC:
        return {TKeyKind::Close};
    case L'\r':
    case L'\n':
        return {TKeyKind::Enter};
    case L'\t':
        return {TKeyKind::Tab};
    case 127: // what most terminals send for Backspace
    case 8:
        return {TKeyKind::Backspace};
    default:
        return {TKeyKind::Character, static_cast<char32_t>(character)};
    }
}

} // namespace

TKey ReadKey() {
    wint_t character = 0;
    const int result = get_wch(&character);
    if (result == ERR)
        return {};
    if (result == KEY_CODE_YES)
        return {FunctionKind(character)};
    if (character != EscapeCharacter)
        return CharacterKey(character);
    // Escape and a character within the pause is how terminals send Alt with it; a second Escape
    // is taken with the first.
    wint_t next = 0;
    const int after = get_wch(&next);
    if (after == OK && next != EscapeCharacter)
        return {TKeyKind::Alt, static_cast<char32_t>(next)};
    if (after == KEY_CODE_YES)
        unget_wch(static_cast<wchar_t>(next));
    return {TKeyKind::Escape};
}

} // namespace forms::tty
