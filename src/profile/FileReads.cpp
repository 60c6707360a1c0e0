#include "FileReads.h"

#include <algorithm>
#include <cstdint>

namespace profile {

bool ReadAll(files::TNativeFile file, std::uint64_t expected, std::optional<TFileBytes>& bytes) {
    if (expected >= SIZE_MAX) {
        files::SetError(files::NoMemoryError());
        return false;
    }
    // One byte more than expected, so that the end shows without a second pass over the memory.
    const std::size_t room = static_cast<std::size_t>(expected) + 1;
    if (!bytes || bytes->Capacity() < room) {
        bytes.reset();
        bytes = TFileBytes::Allocate(room);
        if (!bytes) {
            files::SetError(files::NoMemoryError());
            return false;
        }
    }
    bytes->Reuse(bytes->Capacity());
    std::size_t done = 0;
    for (;;) {
        if (done == bytes->Capacity() && !bytes->Grow(done < SIZE_MAX / 2 ? done * 2 : SIZE_MAX)) {
            files::SetError(files::NoMemoryError());
            return false;
        }
        std::size_t got = 0;
        const std::size_t wanted = bytes->Capacity() - done;
        if (!files::ReadAt(file, bytes->Data() + done, wanted, done, got))
            return false;
        if (got == 0)
            break;
        done += got;
        // A short read at or past the size the file had is its end: no read more to confirm it.
        if (got < wanted && done >= expected)
            break;
    }
    bytes->Shrink(done);
    return true;
}

namespace {

// One read of the file in chunks; moved, when given, gets whether the file moved while it was read.
TChunkedRead ReadChunksOnce(const std::string& path, const std::function<bool(std::string_view chunk)>& consume,
                            bool* moved) {
    using TStatus = TChunkedRead::TStatus;
    const files::TOpenedForReading opened = files::OpenForReading(path);
    switch (opened.Status) {
    case files::TOpenedForReading::TStatus::Opened:
        break;
    case files::TOpenedForReading::TStatus::Missing:
        return {TStatus::Missing, {}};
    case files::TOpenedForReading::TStatus::Failed:
        return {TStatus::Unreadable, files::ErrorText(opened.Error)};
    }
    // A small file fits one chunk with a byte to spare, so that one read shows where it ends.
    const std::uint64_t expected = opened.Stamp.Size;
    const TChunkMemory chunk(expected < ReadChunkSize ? static_cast<std::size_t>(expected) + 1
                                                      : ReadChunkSize);
    if (!chunk.Data())
        return {TStatus::Unreadable, files::ErrorText(files::NoMemoryError())};
    // The first reads are short and grow to a chunk.
    std::size_t wanted = std::min(chunk.Size(), FirstReadSize);
    std::uint64_t done = 0;
    for (;;) {
        std::size_t got = 0;
        if (!files::ReadAt(opened.File.Get(), chunk.Data(), wanted, done, got))
            return {TStatus::Unreadable, files::ErrorText(files::LastError())};
        if (got == 0)
            break;
        done += got;
        if (consume(std::string_view(chunk.Data(), got)))
            break;
        // A short read at or past the size the file had is its end.
        if (got < wanted && done >= expected)
            break;
        wanted = std::min(chunk.Size(), wanted * 2);
    }
    if (moved) {
        files::TFileStamp now;
        *moved = !files::StampOfOpen(opened.File.Get(), now) || files::Moved(opened.Stamp, now);
    }
    return {TStatus::Read, {}};
}

} // namespace

TChunkedRead ReadInChunks(const std::string& path,
                          const std::function<bool(std::string_view chunk)>& consume) {
    return ReadChunksOnce(path, consume, nullptr);
}

TChunkedRead ReadInChunksSettled(const std::string& path,
                                 const std::function<bool(std::string_view chunk)>& consume,
                                 const std::function<void()>& restart) {
    for (int attempt = 1;; ++attempt) {
        bool moved = false;
        TChunkedRead read = ReadChunksOnce(path, consume, &moved);
        if (read.Status != TChunkedRead::TStatus::Read || !moved || attempt == SettledReadAttempts)
            return read;
        files::Pause(SettledReadPause);
        restart();
    }
}

} // namespace profile
