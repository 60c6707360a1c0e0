#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Reading a file whole or in chunks, without blocking on anything that is not a regular file: the
// memory such reads go to, and what they give. The reads themselves are written once (FileReads.cpp)
// over each system's primitives (FilePrimitives.h).
namespace profile {

// The most of a file that a read in chunks holds at once.
inline constexpr std::size_t ReadChunkSize = 256 * 1024;

// The most memory of whole-file reads that the process keeps for the next one, once a read's bytes
// are freed.
inline constexpr std::size_t KeptBytesLimit = 4 * 1024 * 1024;

// The size of the first read in chunks of a file larger than that: a key is most often near the
// start, and a read of a few KiB costs much less than one of a whole chunk.
inline constexpr std::size_t FirstReadSize = 16 * 1024;

// A file's bytes in memory that is aligned for fast copying, and not cleared before it is read into.
// Freed memory of up to KeptBytesLimit bytes is kept for the next file read, so that a large file
// read again and again is not read into freshly mapped pages each time; the process keeps one such
// block at most, and frees it when the library is unloaded.
class TFileBytes {
public:
    // Room for size bytes; nullopt when there is not that much memory.
    static std::optional<TFileBytes> Allocate(std::size_t size);
    char* Data() { return data_.get(); }
    std::string_view View() const { return {data_.get(), size_}; }
    // Keeps the first size bytes, for a file that turned out shorter than it was.
    void Shrink(std::size_t size) { size_ = std::min(size, size_); }
    // Holds size bytes from now on, in the memory it has, when that is room enough.
    bool Reuse(std::size_t size) {
        if (size > capacity_)
            return false;
        size_ = size;
        return true;
    }
    std::size_t Capacity() const { return capacity_; }
    // Room for at least capacity bytes, keeping the bytes held; false when there is not that much memory.
    bool Grow(std::size_t capacity);

private:
    // Keeps the memory for the next read, or frees it.
    struct TGiveBack {
        std::size_t Capacity; // zero in a deleter made by default, which holds nothing
        void operator()(char* data) const;
    };
    std::unique_ptr<char, TGiveBack> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Memory for the chunks of one read in chunks, taken from what the process keeps for such reads and
// given back to it at the end: a read of many small files maps no pages afresh.
class TChunkMemory {
public:
    // Room for size bytes (at most ReadChunkSize are used); Data() is null without memory.
    explicit TChunkMemory(std::size_t size);
    ~TChunkMemory();
    TChunkMemory(const TChunkMemory&) = delete;
    TChunkMemory& operator=(const TChunkMemory&) = delete;
    char* Data() const { return data_; }
    // The bytes a read may fill: kept memory may be larger than asked for.
    std::size_t Size() const { return std::min(size_, ReadChunkSize); }

private:
    std::size_t size_;
    char* data_;
};

// What a read in chunks gave.
struct TChunkedRead {
    enum class TStatus {
        Read,       // the file was read as far as it was needed
        Missing,    // no such file (ENOENT, ENOTDIR), or a directory, FIFO or device in its place
        Unreadable, // the file is there but could not be read: permission, I/O, memory, a link loop...
    };
    TStatus Status = TStatus::Missing;
    std::string Reason; // Unreadable: why, in the system's words
};

// Reads the regular file at path from its start, in chunks of at most ReadChunkSize bytes, handing
// each to consume until consume returns true (it needs no more) or the file ends, however long it
// grew meanwhile. The file is opened as OpenForReading opens it: anything but a regular file is
// never opened for reading, so no driver's open runs and a FIFO or a device never blocks. A
// chunk's memory is kept by the process from one read to the next; it holds the chunk only during
// the call to consume. A read error after some chunks makes the file Unreadable.
TChunkedRead ReadInChunks(const std::string& path,
                          const std::function<bool(std::string_view chunk)>& consume);

// How many times ReadInChunksSettled reads a file that keeps moving, and how long it waits between.
inline constexpr int SettledReadAttempts = 3;
inline constexpr std::chrono::milliseconds SettledReadPause{20};

// As ReadInChunks, for what is shown to a user: a read that the file's own program tore (it
// rewrote the file in place while it was read, so the chunks may lack a line it holds) is made
// again from the start, after restart, up to SettledReadAttempts reads; the last one stands.
TChunkedRead ReadInChunksSettled(const std::string& path,
                                 const std::function<bool(std::string_view chunk)>& consume,
                                 const std::function<void()>& restart);

} // namespace profile
