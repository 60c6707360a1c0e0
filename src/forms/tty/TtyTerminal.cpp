#include "TtyTerminal.h"

#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <curses.h>
#include <term.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace forms::tty {

namespace {

// What a signal handler needs to put the terminal back; set only while a terminal is open.
volatile sig_atomic_t RestoreFd = -1;
termios RestoreModes{};

constexpr std::array<int, 4> FatalSignals = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
std::array<struct sigaction, FatalSignals.size()> PreviousActions{};

// Leaves the alternate screen, stops mouse reports and shows the cursor.
constexpr char ResetSequence[] = "\033[?1000l\033[?1002l\033[?1006l\033[?25h\033[?1049l";

// Uses only async-signal-safe calls, which is why it writes a fixed sequence where the destructor
// can call endwin.
extern "C" void RestoreAndDie(int signal) {
    if (RestoreFd >= 0) {
        tcsetattr(RestoreFd, TCSANOW, &RestoreModes);
        [[maybe_unused]] const ssize_t written = write(RestoreFd, ResetSequence, sizeof ResetSequence - 1);
    }
    for (std::size_t i = 0; i < FatalSignals.size(); ++i)
        if (FatalSignals[i] == signal)
            sigaction(signal, &PreviousActions[i], nullptr);
    // The signal is blocked while its handler runs, so this one stays pending and reaches the
    // restored previous action once the handler returns.
    raise(signal);
}

} // namespace

struct TTerminal::TState {
    int Fd = -1;
    FILE* File = nullptr;
    SCREEN* Screen = nullptr;
    termios Modes{};
    std::string Locale;
    struct sigaction PreviousResize {};
    winsize Size{};
};

bool TTerminal::Usable() {
    const char* type = std::getenv("TERM");
    if (!type || !*type || std::strcmp(type, "dumb") == 0)
        return false;
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    // The terminal's description, read and let go again without touching the terminal.
    TERMINAL* const previous = cur_term;
    // With a place for the error code, setupterm returns on an unknown terminal; given a null
    // pointer it would print a message and exit the host.
    int error = 0;
    const bool known = setupterm(type, -1, &error) == OK;
    if (known)
        del_curterm(cur_term);
    // Puts back the host's current terminal description, which setupterm replaced.
    set_curterm(previous);
    return known;
}

std::unique_ptr<TTerminal> TTerminal::Open() {
    const char* type = std::getenv("TERM");
    if (!Usable())
        return nullptr;
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<TTerminal> terminal(new TTerminal);
    terminal->state_ = std::make_unique<TState>();
    TState& state = *terminal->state_;
    state.Fd = fd;
    if (tcgetattr(fd, &state.Modes) != 0) {
        close(fd);
        state.Fd = -1;
        return nullptr;
    }
    // The locale's character set, only while the terminal is ours.
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    state.Locale = locale ? locale : "C";
    std::setlocale(LC_CTYPE, "");
    terminal->charset_ = TCharset::OfLocale();

    // The modes are stored before the descriptor, since the handler takes a non-negative RestoreFd
    // to mean that RestoreModes is filled.
    RestoreModes = state.Modes;
    RestoreFd = fd;
    struct sigaction action {};
    action.sa_handler = RestoreAndDie;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < FatalSignals.size(); ++i)
        sigaction(FatalSignals[i], &action, &PreviousActions[i]);
    // Only read here, before newterm can install curses' own resize handler.
    sigaction(SIGWINCH, nullptr, &state.PreviousResize);

    // The stream owns a duplicate, so fclose in the destructor leaves Fd open for the final
    // tcsetattr.
    state.File = fdopen(dup(fd), "r+");
    if (state.File)
        state.Screen = newterm(type, state.File, state.File);
    if (!state.Screen)
        return nullptr; // the destructor puts back what was changed
    set_term(state.Screen);
    // Raw mode delivers Ctrl+C as the byte 3, which ReadKey turns into Close, instead of raising
    // SIGINT.
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(100);
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED, nullptr);
    // No waiting to combine a press and a release into a click.
    mouseinterval(0);
    if (has_colors()) {
        start_color();
        use_default_colors();
    }
    ioctl(fd, TIOCGWINSZ, &state.Size);
    return terminal;
}

TTerminal::~TTerminal() {
    TState& state = *state_;
    if (state.Screen) {
        mousemask(0, nullptr);
        // A terminal without an alternate screen (the console, vt100) would keep the box drawn.
        erase();
        refresh();
        endwin();
        delscreen(state.Screen);
    }
    if (state.File)
        std::fclose(state.File);
    if (state.Fd >= 0) {
        tcsetattr(state.Fd, TCSANOW, &state.Modes);
        // Cleared before the descriptor is closed, so that a late signal cannot write to a closed
        // or reused number.
        RestoreFd = -1;
        for (std::size_t i = 0; i < FatalSignals.size(); ++i)
            sigaction(FatalSignals[i], &PreviousActions[i], nullptr);
        sigaction(SIGWINCH, &state.PreviousResize, nullptr);
        close(state.Fd);
    }
    std::setlocale(LC_CTYPE, state.Locale.c_str());
}

bool TTerminal::Suspend() {
    struct sigaction stop {};
    sigset_t blocked;
    sigemptyset(&blocked);
    if (sigaction(SIGTSTP, nullptr, &stop) != 0 || stop.sa_handler == SIG_IGN ||
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGTSTP))
        return false;
    mousemask(0, nullptr);
    endwin();
    tcsetattr(state_->Fd, TCSADRAIN, &state_->Modes);
    // The whole group, as the terminal stops a job; in a group no shell waits for (an orphaned
    // one) the kernel drops the stop, and the dialog is simply drawn again.
    kill(0, SIGTSTP);
    // Continued: the next refresh takes curses' own modes again, and draws the whole screen.
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED, nullptr);
    clearok(curscr, TRUE);
    FollowResize();
    return true;
}

// Compares with the size last seen, so one change is reported once; a failed query counts as no
// change.
bool TTerminal::FollowResize() {
    winsize size{};
    if (ioctl(state_->Fd, TIOCGWINSZ, &size) != 0 ||
        (size.ws_row == state_->Size.ws_row && size.ws_col == state_->Size.ws_col))
        return false;
    state_->Size = size;
    resizeterm(size.ws_row, size.ws_col);
    return true;
}

} // namespace forms::tty
