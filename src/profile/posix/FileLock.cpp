#include "FileLock.h"

#include "FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>

namespace profile {

namespace {

// How long a writer waits for a lock that stays on one file, never replaced: another program
// holds it, and the host is not kept waiting for it.
constexpr auto HeldLockTimeout = std::chrono::seconds(5);

} // namespace

bool NamesFile(int directoryFd, const std::string& name, const struct stat& status) {
    struct stat named;
    return fstatat(directoryFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, status);
}

TLockWait LockExclusive(int fd, int directoryFd, const std::string& name, const struct stat& status,
                        std::chrono::steady_clock::time_point deadline) {
    const auto start = std::chrono::steady_clock::now();
    auto pause = std::chrono::microseconds(100);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return TLockWait::Locked;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return TLockWait::Failed;
        if (!NamesFile(directoryFd, name, status))
            return TLockWait::Replaced;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return TLockWait::TimedOut;
        if (now - start >= HeldLockTimeout)
            return TLockWait::HeldByAnother;
        std::this_thread::sleep_for(pause);
        // Short pauses: a waiter that sleeps long keeps missing the lock to those that do not.
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
}

} // namespace profile
