#include "FileLock.h"

#include "FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/vfs.h>

namespace profile {

namespace {

// How long a writer waits for a lock that stays on one file, never replaced: another program
// holds it, and the host is not kept waiting for it.
constexpr auto HeldLockTimeout = std::chrono::seconds(5);

// The longest pause between two looks at a held lock.
constexpr auto LongestPause = std::chrono::microseconds(1000);

struct flock LiveByteRange(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = LiveByte;
    range.l_len = 1;
    return range;
}

// Whether fd is a file of an SMB share, where the kernel sends flock to the server as a lock of the
// whole file (since Linux 5.5): that lock covers the live byte, and is what refuses the byte's own
// lock, since SMB lets no lock of one handle overlap its exclusive one.
bool FlockCoversLiveByte(int fd) {
    constexpr long CifsMagic = 0xFF534D42;
    constexpr long Smb2Magic = 0xFE534D42;
    struct statfs system;
    return fstatfs(fd, &system) == 0 &&
           (static_cast<long>(system.f_type) == CifsMagic || static_cast<long>(system.f_type) == Smb2Magic);
}

} // namespace

bool NamesFile(int directoryFd, const std::string& name, const struct stat& status) {
    struct stat named;
    return fstatat(directoryFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, status);
}

bool LockLiveByte(int fd) {
    struct flock range = LiveByteRange(F_RDLCK);
    return fcntl(fd, F_OFD_SETLK, &range) == 0 || errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP;
}

bool LiveByteHeld(int fd) {
    struct flock range = LiveByteRange(F_WRLCK);
    return fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

TLockWait LockExclusive(int fd, int directoryFd, const std::string& name, const struct stat& status,
                        std::chrono::steady_clock::time_point deadline, std::chrono::microseconds& pause) {
    const auto start = std::chrono::steady_clock::now();
    bool locked = false;
    for (;;) {
        if (!locked) {
            locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (!locked && errno != EWOULDBLOCK && errno != EINTR)
                return TLockWait::Failed;
        }
        // flock is kept while the live byte is awaited: writers of this build wait behind it.
        if (locked) {
            if (LockLiveByte(fd))
                return TLockWait::Locked;
            if (errno != EAGAIN && errno != EACCES && errno != EINTR)
                return TLockWait::Failed;
            // Where flock already holds the byte, no other writer can hold it while flock is ours.
            if (FlockCoversLiveByte(fd))
                return TLockWait::Locked;
        }
        if (!NamesFile(directoryFd, name, status))
            return TLockWait::Replaced;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return TLockWait::TimedOut;
        if (now - start >= HeldLockTimeout)
            return TLockWait::HeldByAnother;
        std::this_thread::sleep_for(pause);
        // Short pauses: a waiter that sleeps long keeps missing the lock to those that do not.
        pause = std::min(pause * 2, LongestPause);
    }
}

} // namespace profile
