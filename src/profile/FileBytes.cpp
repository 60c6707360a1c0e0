#include "FileBytes.h"

#include <atomic>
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

// One block of memory kept for the next call that needs one. glibc maps a large block afresh for
// each aligned_alloc and unmaps it on free, so a block freed and allocated again on every call
// would fault on every page, every call. The block is taken and given back with an atomic
// exchange: a thread that finds the slot empty allocates its own, the last block given back is
// kept and the one it displaces freed. While it waits, a block holds its own size in its first
// bytes.
class TSpareBlock {
public:
    explicit constexpr TSpareBlock(std::size_t limit) : limit_(limit) {}
    ~TSpareBlock() { std::free(slot_.exchange(nullptr)); }
    TSpareBlock(const TSpareBlock&) = delete;
    TSpareBlock& operator=(const TSpareBlock&) = delete;

    // A block of at least size bytes, and in size how many it has; null without memory.
    char* Take(std::size_t& size) {
        if (char* kept = slot_.exchange(nullptr)) {
            std::size_t keptSize;
            std::memcpy(&keptSize, kept, sizeof keptSize);
            if (keptSize >= size) {
                size = keptSize;
                return kept;
            }
            std::free(kept);
        }
        // Large reads into memory that starts a page in run at full speed; small ones need a cache line.
        const std::size_t alignment = size >= 4096 ? 4096 : 64;
        if (size > SIZE_MAX - alignment)
            return nullptr;
        size = (std::max(size, sizeof(std::size_t)) + alignment - 1) / alignment * alignment;
        return static_cast<char*>(std::aligned_alloc(alignment, size));
    }

    // Keeps block, of size bytes, for the next Take, when it is no larger than the limit.
    void GiveBack(char* block, std::size_t size) {
        if (!block)
            return;
        if (size > limit_) {
            std::free(block);
            return;
        }
        std::memcpy(block, &size, sizeof size);
        std::free(slot_.exchange(block));
    }

private:
    std::atomic<char*> slot_{nullptr};
    std::size_t limit_;
};

// The memory of whole-file reads, and that of reads in chunks. Each is made on first use and freed
// when the library is unloaded (or the process ends), so that loading the library runs no code.
TSpareBlock& SpareBytes() {
    static TSpareBlock spare(KeptBytesLimit);
    return spare;
}

TSpareBlock& SpareChunk() {
    static TSpareBlock spare(ReadChunkSize);
    return spare;
}

// A chunk to read into, taken from the spare and given back to it.
class TChunk {
public:
    explicit TChunk(std::size_t size) : size_(size), data_(SpareChunk().Take(size_)) {}
    ~TChunk() { SpareChunk().GiveBack(data_, size_); }
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;
    char* Data() const { return data_; }
    // The bytes a read may fill: a kept chunk may be larger than asked for.
    std::size_t Size() const { return std::min(size_, ReadChunkSize); }

private:
    std::size_t size_;
    char* data_;
};

// The size of the first read in chunks of a file larger than that.
constexpr std::size_t FirstReadSize = 16 * 1024;

} // namespace

void TFileBytes::TGiveBack::operator()(char* data) const {
    SpareBytes().GiveBack(data, Capacity);
}

std::optional<TFileBytes> TFileBytes::Allocate(std::size_t size) {
    std::size_t capacity = std::max<std::size_t>(size, 1);
    char* data = SpareBytes().Take(capacity);
    if (!data)
        return std::nullopt;
    TFileBytes bytes;
    bytes.data_ = std::unique_ptr<char, TGiveBack>(data, TGiveBack{capacity});
    bytes.size_ = size;
    bytes.capacity_ = capacity;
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
    const TChunk chunk(expected < ReadChunkSize ? expected + 1 : ReadChunkSize);
    if (!chunk.Data())
        return {TStatus::Unreadable, std::strerror(ENOMEM)};
    // The first reads are short and grow to a chunk: a key is most often near the start, and
    // a read of a few KiB costs much less than one of a whole chunk.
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
