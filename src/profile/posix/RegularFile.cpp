#include "RegularFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace profile {

TFd ReopenForReading(int handle, const struct stat& status, int directoryFd, const std::string& name) {
    constexpr int Flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    char fdPath[32];
    std::snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", handle);
    TFd fd(open(fdPath, Flags));
    if (fd || errno != ENOENT)
        return fd;
    fd = TFd(openat(directoryFd, name.c_str(), Flags));
    struct stat reopened;
    if (fd && (fstat(fd.Get(), &reopened) != 0 || !SameFile(reopened, status))) {
        errno = EAGAIN;
        return TFd();
    }
    return fd;
}

namespace {

constexpr int ReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Through an O_PATH descriptor, which runs no driver's open and never blocks: for a name that is a
// link, or one that came to be a link after the look at it.
TFd OpenThroughHandle(const std::string& path, struct stat& status) {
    TFd handle(open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!handle)
        return TFd();
    if (fstat(handle.Get(), &status) != 0)
        return TFd();
    if (!S_ISREG(status.st_mode)) {
        errno = 0;
        return TFd();
    }
    return ReopenForReading(handle.Get(), status, AT_FDCWD, path);
}

} // namespace

TFd OpenRegularFile(const std::string& path, struct stat& status, TLookedAt lookedAt, bool* throughLink) {
    // Most names are what they say, a regular file and no link: one look at the name tells, and it
    // is opened for reading as it is, not following a link. What a rename may put under the name
    // between the look and the open is a regular file, a FIFO (whose open for reading without
    // blocking returns at once, and which pread refuses), or a link (refused by O_NOFOLLOW, and
    // then followed through a handle); never a device, since only root makes device files and a
    // rename stays within one file system.
    if (throughLink)
        *throughLink = false;
    if (lstat(path.c_str(), &status) != 0)
        return TFd();
    if (S_ISLNK(status.st_mode)) {
        if (throughLink)
            *throughLink = true;
        return OpenThroughHandle(path, status);
    }
    if (!S_ISREG(status.st_mode)) {
        errno = 0;
        return TFd();
    }
    TFd fd(open(path.c_str(), ReadFlags | O_NOFOLLOW));
    if (!fd) {
        if (errno != ELOOP)
            return TFd();
        if (throughLink)
            *throughLink = true;
        return OpenThroughHandle(path, status);
    }
    if (lookedAt == TLookedAt::Name)
        return fd;
    // What was opened is looked at again: only a regular file is kept, and status is its own.
    if (fstat(fd.Get(), &status) != 0)
        return TFd();
    if (!S_ISREG(status.st_mode)) {
        errno = 0;
        return TFd();
    }
    return fd;
}

} // namespace profile
