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

TFd OpenRegularFile(const std::string& path, struct stat& status) {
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

} // namespace profile
