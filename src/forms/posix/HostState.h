#pragma once

#include <array>
#include <clocale>
#include <csignal>
#include <string>

// What of the host's process a front-end may change and must give back: the locale (QApplication
// sets it from the environment; the terminal takes the environment's character set while it
// draws) and the dispositions of the signals that curses and the terminal front-end take over.
namespace forms::posix {

// Puts back the whole locale, every category, as it was when the guard began.
class TLocaleGuard {
public:
    TLocaleGuard() {
        const char* locale = std::setlocale(LC_ALL, nullptr);
        saved_ = locale ? locale : "C";
    }
    ~TLocaleGuard() { std::setlocale(LC_ALL, saved_.c_str()); }
    TLocaleGuard(const TLocaleGuard&) = delete;
    TLocaleGuard& operator=(const TLocaleGuard&) = delete;

private:
    std::string saved_;
};

// Puts back the dispositions of the signals below as they were when the guard began.
class TSignalDispositionsGuard {
public:
    static constexpr std::array<int, 14> Signals = {SIGINT,   SIGQUIT, SIGTERM, SIGHUP,  SIGPIPE,
                                                    SIGALRM,  SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT,
                                                    SIGWINCH, SIGCHLD, SIGUSR1, SIGUSR2};

    TSignalDispositionsGuard() {
        for (std::size_t i = 0; i < Signals.size(); ++i)
            saved_[i] = sigaction(Signals[i], nullptr, &actions_[i]) == 0;
    }
    ~TSignalDispositionsGuard() {
        for (std::size_t i = 0; i < Signals.size(); ++i)
            if (saved_[i])
                sigaction(Signals[i], &actions_[i], nullptr);
    }
    TSignalDispositionsGuard(const TSignalDispositionsGuard&) = delete;
    TSignalDispositionsGuard& operator=(const TSignalDispositionsGuard&) = delete;

private:
    std::array<struct sigaction, Signals.size()> actions_{};
    std::array<bool, Signals.size()> saved_{};
};

// Both, for the span of one thing a front-end does: loading, a dialog, a warning, a beep.
struct THostStateGuard {
    TSignalDispositionsGuard Signals;
    TLocaleGuard Locale;
};

} // namespace forms::posix
