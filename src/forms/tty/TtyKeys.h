#pragma once

#include "TtyCharset.h"

#include <cstdint>

// The keys of the terminal, as the dialog and the warning box read them from curses.
namespace forms::tty {

// How long curses waits for more keys; a lone Escape counts once this much has passed after it.
constexpr int KeyPollMilliseconds = 100;

enum class TKeyKind {
    None, // nothing within the pause
    Character,
    Alt, // Alt+Character: terminals send it as Escape and the character at once
    Escape,
    Close,   // Ctrl+C, the terminal's close box
    Suspend, // Ctrl+Z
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

// The next key, its bytes decoded through charset, waiting at most KeyPollMilliseconds once
// timeout() has been set to that. Bytes that spell no character of charset come as Other.
TKey ReadKey(const TCharset& charset);

} // namespace forms::tty
