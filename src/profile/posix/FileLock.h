#pragma once

#include <chrono>
#include <string>

#include <sys/stat.h>

// The lock that writers of this library take on a profile file. It belongs to the file, not to its
// name, and writers replace the file as they take turns: a lock is only worth having while the name
// still leads to the locked file.
namespace profile {

// Whether name in the directory open at directoryFd is still the file that status describes.
bool NamesFile(int directoryFd, const std::string& name, const struct stat& status);

// How waiting for a lock ended.
enum class TLockWait {
    Locked,        // the lock is held
    Replaced,      // the name came to name another file: a writer replaced it
    HeldByAnother, // the lock stayed put for seconds on a file nobody replaces
    TimedOut,      // the deadline passed
    Failed,        // flock failed otherwise; errno says why
};

// Takes the exclusive lock on fd, the file that name in the directory open at directoryFd named
// when it was opened (status as fstat gave it then). Waits with short pauses until the lock is
// held, the name leads elsewhere, the lock has stayed put for 5 seconds, or deadline.
TLockWait LockExclusive(int fd, int directoryFd, const std::string& name, const struct stat& status,
                        std::chrono::steady_clock::time_point deadline);

} // namespace profile
