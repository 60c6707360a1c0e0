#pragma once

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
    ~TTerminal();
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;

    // Whether the terminal's character set is UTF-8, so that glyphs can be drawn as such.
    bool Unicode() const { return unicode_; }
    // Follows a change of the terminal's size; true when it changed.
    bool FollowResize();

private:
    TTerminal() = default;
    struct TState;
    std::unique_ptr<TState> state_;
    bool unicode_ = false;
};

} // namespace forms::tty
