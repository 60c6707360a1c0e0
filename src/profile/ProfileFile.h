#pragma once

#include "IniText.h"
#include "ProfileLocation.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Finding, reading and replacing profile files on disk.
namespace profile {

// A file's bytes in memory that is aligned for fast copying, and not cleared before it is read into.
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
    struct TFree {
        void operator()(char* data) const { std::free(data); }
    };
    std::unique_ptr<char, TFree> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// What reading a whole file gave.
struct TReadResult {
    enum class TStatus {
        Read,       // Bytes holds the whole file
        Missing,    // no such file (ENOENT, ENOTDIR), or a directory, FIFO or device in its place
        Unreadable, // the file is there but could not be read: permission, I/O, memory, a link loop...
    };
    TStatus Status = TStatus::Missing;
    std::optional<TFileBytes> Bytes;
    std::string Reason; // Unreadable: why, in the system's words
};

// The whole contents of the regular file at path, read until the end however long it grew
// meanwhile. Anything but a regular file is never opened for reading, so no driver's open runs and
// a FIFO or a device never blocks.
TReadResult ReadWholeFile(const std::string& path);

// The outcome of a replace: written, nothing to write, or why nothing was written.
struct TReplaceResult {
    enum class TStatus {
        Written,
        WrittenNotDurable, // the new file has the name, but flushing its directory failed
        Unchanged,
        Refused, // the edit refused the change
        Failed,
    };
    TStatus Status = TStatus::Failed;
    std::string Reason; // Refused, Failed: why nothing was written; WrittenNotDurable: why the flush failed
};

// An edit that finds the file needs no change.
struct TNoChange {};

// An edit that refuses the change, and why.
struct TRefusal {
    std::string Reason;
};

// What an edit decides for a file's current bytes: the change to make, none, or a refusal.
using TEditDecision = std::variant<TSplice, TNoChange, TRefusal>;

// Given the current bytes of the file (empty for a file that does not exist yet), decides the change.
using TEditFunction = std::function<TEditDecision(std::string_view current)>;

// Changes the file at path under an exclusive lock held from reading to replacing, so that
// writers of this library do not lose each other's changes. The new bytes go to a temporary
// file beside the target, flushed to disk and renamed over it with the original's mode, owner and
// group; then the directory is flushed. A symbolic link is followed to the file it names; a
// dangling one, a missing directory and anything but a regular file fail the replace. On failure the
// original is untouched and no temporary file is left. edit runs once on the file as it stands,
// unlocked: when it needs no change, nothing is locked or written. It runs again under the lock,
// each time another writer got in first; its last decision is the one acted on, and a refusal then
// gives Refused with the refusal's reason.
TReplaceResult ReplaceFile(const std::string& path, const TEditFunction& edit);

} // namespace profile
