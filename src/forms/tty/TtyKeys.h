#pragma once

#include <cstdint>

// The keys of the terminal, as the dialog and the warning box read them from curses.
namespace forms::tty {

// How long curses waits for more keys; a lone Escape counts once this much has passed after it.
constexpr int KeyPollMilliseconds = 100;

enum class TKeyKind {
    None, // nothing within the pause
    Character,
    Alt, // Alt+Character, or Escape then Character within the pause
    Escape,
    Close, // Ctrl+C, the terminal's close box
    Enter,
    Tab,
    BackTab,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    Backspace,
    Delete,
    Mouse, // an event for curses' getmouse
    Other, // a function key of no use here
};

struct TKey {
    TKeyKind Kind = TKeyKind::None;
    char32_t Character = 0; // for Character and Alt
};

// The next key, waiting at most KeyPollMilliseconds once timeout() has been set to that.
TKey ReadKey();

} // namespace forms::tty
