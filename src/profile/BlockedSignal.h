#pragma once

#include <signal.h>

namespace profile {

// Blocks one signal in the calling thread while it lives, around system calls that would raise it
// there and end the host: SIGXFSZ from a write past the file-size limit, SIGPIPE from a write to a
// pipe whose reader has gone. The call then fails with its error (EFBIG, EPIPE) instead. On the way
// out, a signal of that kind that became pending meanwhile is consumed, unless it was pending
// already when the block began (then it is the host's), and the thread's mask is restored.
class TBlockedSignal {
public:
    explicit TBlockedSignal(int signal) noexcept : signal_(signal) {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal_);
        pthread_sigmask(SIG_BLOCK, &only, &previous_);
        sigset_t pending;
        wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, signal_) == 1;
    }
    ~TBlockedSignal() {
        if (!wasPending_) {
            sigset_t pending;
            if (sigpending(&pending) == 0 && sigismember(&pending, signal_) == 1) {
                sigset_t only;
                sigemptyset(&only);
                sigaddset(&only, signal_);
                const timespec now{0, 0};
                sigtimedwait(&only, nullptr, &now);
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    TBlockedSignal(const TBlockedSignal&) = delete;
    TBlockedSignal& operator=(const TBlockedSignal&) = delete;

private:
    int signal_;
    sigset_t previous_;
    bool wasPending_ = false;
};

} // namespace profile
