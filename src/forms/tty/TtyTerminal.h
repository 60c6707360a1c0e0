#pragma once

#include "TtyCharset.h"

#include <memory>
#include <string>

// The controlling terminal while a dialog or warning is up: curses on /dev/tty (never on the
// host's standard input and output, which may be pipes), the locale's character set, and signal
// handlers that put the terminal back before the process dies. Everything is undone when the
// terminal object goes, on every path out.
namespace forms::tty {

class TTerminal {
public:
    // The terminal, ready to draw on; null when there is no controlling terminal or curses
    // cannot drive it.
    static std::unique_ptr<TTerminal> Open();
    // Whether Open() can be expected to succeed: TERM names a terminal that curses knows (not
    // "dumb") and there is a controlling terminal. Nothing is drawn or changed on it.
    static bool Usable();
    ~TTerminal();
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;

    // The terminal's character set, the locale's: what texts are drawn and keys decoded through.
    const TCharset& Charset() const { return charset_; }
    // Follows a change of the terminal's size; true when it changed.
    bool FollowResize();
    // Ctrl+Z: gives the terminal back as the host had it and stops the process group, as the
    // terminal itself does for Ctrl+Z outside a dialog; once continued, takes the terminal again
    // for the next draw. False, with nothing done, where SIGTSTP is ignored or blocked.
    bool Suspend();

private:
    TTerminal() = default;
    struct TState;
    std::unique_ptr<TState> state_;
    TCharset charset_;
};

} // namespace forms::tty
