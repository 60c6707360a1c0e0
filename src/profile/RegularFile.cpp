#include "RegularFile.h"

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

TChunkedRead ReadInChunks(const std::string& path,
                          const std::function<bool(std::string_view chunk)>& consume) {
    using TStatus = TChunkedRead::TStatus;
    struct stat status;
    const TFd fd = OpenRegularFile(path, status);
    if (!fd) {
        if (errno == 0 || IsMissing(errno))
            return {TStatus::Missing, {}};
        return {TStatus::Unreadable, std::strerror(errno)};
    }
    // A small file fits one chunk with a byte to spare, so that one read shows where it ends.
    const std::size_t expected = static_cast<std::size_t>(status.st_size);
    const TChunkMemory chunk(expected < ReadChunkSize ? expected + 1 : ReadChunkSize);
    if (!chunk.Data())
        return {TStatus::Unreadable, std::strerror(ENOMEM)};
    // The first reads are short and grow to a chunk.
    std::size_t wanted = std::min(chunk.Size(), FirstReadSize);
    std::size_t done = 0;
    for (;;) {
        const ssize_t got = pread(fd.Get(), chunk.Data(), wanted, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {TStatus::Unreadable, std::strerror(errno)};
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
        if (consume(std::string_view(chunk.Data(), static_cast<std::size_t>(got))))
            break;
        // A short read at or past the size the file had is its end.
        if (static_cast<std::size_t>(got) < wanted && done >= expected)
            break;
        wanted = std::min(chunk.Size(), wanted * 2);
    }
    return {TStatus::Read, {}};
}

} // namespace profile
