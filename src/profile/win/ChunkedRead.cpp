#include "WinFile.h"

#include <algorithm>

namespace profile {

TChunkedRead ReadInChunks(const std::string& path,
                          const std::function<bool(std::string_view chunk)>& consume) {
    using TStatus = TChunkedRead::TStatus;
    const win::TSystemPath systemPath = win::SystemPath(path);
    // A name the system cannot take names no file.
    if (!systemPath.Error.empty())
        return {TStatus::Missing, {}};
    const win::TOpenedFile file = win::OpenRegularFile(systemPath.Path);
    switch (file.Status) {
    case win::TOpenedFile::TStatus::Opened:
        break;
    case win::TOpenedFile::TStatus::Missing:
    case win::TOpenedFile::TStatus::NotRegular:
        return {TStatus::Missing, {}};
    case win::TOpenedFile::TStatus::Failed:
        return {TStatus::Unreadable, win::SystemReason(file.Error)};
    }
    // A small file fits one chunk with a byte to spare, so that one read shows where it ends.
    const std::uint64_t expected = file.State.Size;
    const TChunkMemory chunk(expected < ReadChunkSize ? static_cast<std::size_t>(expected) + 1
                                                      : ReadChunkSize);
    if (!chunk.Data())
        return {TStatus::Unreadable, win::SystemReason(ERROR_NOT_ENOUGH_MEMORY)};
    // The first reads are short and grow to a chunk.
    std::size_t wanted = std::min(chunk.Size(), FirstReadSize);
    std::uint64_t done = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.Handle.Get(), chunk.Data(), static_cast<DWORD>(wanted), &got, nullptr))
            return {TStatus::Unreadable, win::SystemReason(GetLastError())};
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
    return {TStatus::Read, {}};
}

} // namespace profile
