#pragma once

#include <chrono>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

// The lock that writers of this library take on a profile file: flock on the file, and beside it a
// record lock on its live byte, the one that the Windows build locks through the file system. Both
// belong to the file, not to its name, and writers replace the file as they take turns: a lock is
// only worth having while the name still leads to the locked file.
namespace profile {

// A byte far beyond any data a file can hold, which writers of the Windows build lock on the file
// they replace, and on their new version until it has the name. Under Wine that lock is a Unix
// record lock on this very byte, kept by each Wine server for its processes, so a writer here takes
// a record lock on it too, and the writers of both builds, in every Wine server and on every
// machine whose file sharing keeps record locks, exclude each other. Windows locks are mandatory,
// so no data may lie there; Wine leaves out locks past 2^63 - 1, so it lies below.
inline constexpr off_t LiveByte = off_t(1) << 62;

// Takes a read lock on the live byte of fd, without waiting; one for reading is enough, since the
// Windows build's is one for writing, and a file open only for reading may take it. The lock is
// one of the open file description, as flock is: it goes with the last descriptor of it. True when
// held, or when the file system keeps no record locks (and then flock is all there is); else false,
// errno EAGAIN or EACCES while another holds the byte.
bool LockLiveByte(int fd);

// Whether another holds a lock on the live byte of fd: a writer of the Windows build holds its new
// version's until that has the name. False when the system cannot tell.
bool LiveByteHeld(int fd);

// Whether name in the directory open at directoryFd is still the file that status describes.
bool NamesFile(int directoryFd, const std::string& name, const struct stat& status);

// How waiting for a lock ended.
enum class TLockWait {
    Locked,        // the lock is held
    Replaced,      // the name came to name another file: a writer replaced it
    HeldByAnother, // the lock stayed put for seconds on a file nobody replaces
    TimedOut,      // the deadline passed
    Failed,        // a lock failed otherwise; errno says why
};

// Takes the exclusive lock on fd, then the live byte's, the file that name in the directory open at
// directoryFd named when it was opened (status as fstat gave it then). Waits with short pauses
// until both are held, the name leads elsewhere, a lock has stayed put for 5 seconds, or deadline.
// The pause starts at pause and grows, and pause keeps where it got to: a replace that goes round
// again after another writer's rename waits on as it waited, rather than from the shortest pause,
// so that many writers waiting at once do not take the processor from the one that holds the lock.
TLockWait LockExclusive(int fd, int directoryFd, const std::string& name, const struct stat& status,
                        std::chrono::steady_clock::time_point deadline, std::chrono::microseconds& pause);

// The first pause of a replace's wait for the lock.
inline constexpr std::chrono::microseconds FirstLockPause{100};

} // namespace profile
