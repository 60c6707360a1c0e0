#include "FileBytes.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace profile {

namespace {

// Whether an open of a file that is not there: these read as a missing file, all else as trouble.
bool IsMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

} // namespace

std::optional<TFileBytes> TFileBytes::Allocate(std::size_t size) {
    // Large reads into memory that starts a page in run at full speed; small ones need a cache line.
    const std::size_t alignment = size >= 4096 ? 4096 : 64;
    if (size > SIZE_MAX - alignment)
        return std::nullopt;
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment;
    TFileBytes bytes;
    bytes.data_.reset(static_cast<char*>(std::aligned_alloc(alignment, rounded)));
    if (!bytes.data_)
        return std::nullopt;
    bytes.size_ = size;
    bytes.capacity_ = rounded;
    return bytes;
}

bool TFileBytes::Grow(std::size_t capacity) {
    if (capacity <= capacity_)
        return true;
    std::optional<TFileBytes> larger = Allocate(capacity);
    if (!larger)
        return false;
    std::memcpy(larger->Data(), data_.get(), size_);
    larger->size_ = size_;
    *this = std::move(*larger);
    return true;
}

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

bool ReadAll(int fd, std::size_t expected, std::optional<TFileBytes>& bytes) {
    // One byte more than expected, so that the end shows without a second pass over the memory.
    const std::size_t room = expected == SIZE_MAX ? expected : expected + 1;
    if (!bytes || bytes->Capacity() < room) {
        bytes.reset();
        bytes = TFileBytes::Allocate(room);
        if (!bytes) {
            errno = ENOMEM;
            return false;
        }
    }
    bytes->Reuse(bytes->Capacity());
    std::size_t done = 0;
    for (;;) {
        if (done == bytes->Capacity() && !bytes->Grow(done < SIZE_MAX / 2 ? done * 2 : SIZE_MAX)) {
            errno = ENOMEM;
            return false;
        }
        const ssize_t got =
            pread(fd, bytes->Data() + done, bytes->Capacity() - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes->Shrink(done);
    return true;
}

TReadResult ReadWholeFile(const std::string& path) {
    using TStatus = TReadResult::TStatus;
    struct stat status;
    const TFd fd = OpenRegularFile(path, status);
    if (!fd) {
        if (errno == 0 || IsMissing(errno))
            return {TStatus::Missing, std::nullopt, {}};
        return {TStatus::Unreadable, std::nullopt, std::strerror(errno)};
    }
    TReadResult result{TStatus::Read, std::nullopt, {}};
    if (!ReadAll(fd.Get(), static_cast<std::size_t>(status.st_size), result.Bytes))
        return {TStatus::Unreadable, std::nullopt, std::strerror(errno)};
    return result;
}

} // namespace profile
