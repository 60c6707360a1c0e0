#pragma once

#include <cerrno>
#include <csignal>
#include <ctime>

#include <pthread.h>

namespace profile {

// Blocks one signal in the calling thread for the guard's lifetime, for a system call that would
// otherwise raise it at the host: SIGPIPE for a write to a reader that has gone, SIGXFSZ for one
// beyond the file size limit. The kernel sends these to the thread that writes, so blocking them
// here is enough, and the call fails with its error (EPIPE, EFBIG) instead.
//
// On the way out, an instance of the signal that the blocked call raised is taken off the pending
// set, so that the host never sees it once the mask is restored. One that was already pending when
// the guard began is the host's own and stays pending. errno is kept across the guard's end, so
// the call's error can be read after it.
class TBlockedSignal {
public:
    explicit TBlockedSignal(int signal) : signal_(signal) {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        blocked_ = pthread_sigmask(SIG_BLOCK, &only, &previous_) == 0;
        sigset_t pending;
        wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, signal) == 1;
    }
    ~TBlockedSignal() {
        if (!blocked_)
            return;
        const int savedErrno = errno;
        if (!wasPending_) {
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, signal_);
            const timespec noWait{};
            while (sigtimedwait(&only, nullptr, &noWait) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = savedErrno;
    }
    TBlockedSignal(const TBlockedSignal&) = delete;
    TBlockedSignal& operator=(const TBlockedSignal&) = delete;

private:
    int signal_;
    sigset_t previous_{};
    bool blocked_ = false;
    bool wasPending_ = false;
};

} // namespace profile
