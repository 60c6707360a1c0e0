#pragma once

#include "FileBytes.h"
#include "ProfileFile.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// What the file layer asks of the system, and nothing more: the rounds of a replace
// (ReplaceRounds.cpp) and the reads (FileReads.cpp) are written once over these primitives, and each
// system answers them in a source of its own, chosen by the build (posix/FilePrimitivesPosix.cpp,
// win/FilePrimitivesWin.cpp). The primitives follow the questions the rounds ask (is the file
// there, is it still as it was read, is the lock held, may the new version take the name), so that
// neither system's way of locking or renaming is forced on the other.
namespace profile::files {

// A system's error code: errno on POSIX systems, the last error on Windows.
using TErrorCode = std::uint32_t;

// The error the last failed primitive left.
TErrorCode LastError();

// Sets the error that LastError gives.
void SetError(TErrorCode error);

// The error of a request for memory that could not be met.
TErrorCode NoMemoryError();

// The system's words for error ("Permission denied"), without a final stop.
std::string ErrorText(TErrorCode error);

// A file the system has open for the library: a descriptor on POSIX systems, a handle on Windows.
// Both systems use -1 for none.
using TNativeFile = std::intptr_t;
inline constexpr TNativeFile NoFile = -1;

// Closes file, keeping the last error as it was, since callers still read it.
void CloseFile(TNativeFile file);

// An open file, closed when it goes out of scope.
class TOwnedFile {
public:
    explicit TOwnedFile(TNativeFile file = NoFile) : file_(file) {}
    TOwnedFile(TOwnedFile&& other) noexcept : file_(std::exchange(other.file_, NoFile)) {}
    TOwnedFile& operator=(TOwnedFile&& other) noexcept {
        if (this != &other) {
            Reset();
            file_ = std::exchange(other.file_, NoFile);
        }
        return *this;
    }
    ~TOwnedFile() { Reset(); }
    TOwnedFile(const TOwnedFile&) = delete;
    TOwnedFile& operator=(const TOwnedFile&) = delete;
    TNativeFile Get() const { return file_; }
    explicit operator bool() const { return file_ != NoFile; }
    void Reset() {
        if (file_ != NoFile)
            CloseFile(file_);
        file_ = NoFile;
    }

private:
    TNativeFile file_;
};

// What tells that a file's contents moved, and what the rules of a replace ask of it. Times are
// nanoseconds since 1970 by the clock that file times are taken from (FileClockNow).
struct TFileStamp {
    std::uint64_t Size = 0;
    std::int64_t Modified = 0; // the last write of the contents
    std::int64_t Changed = 0;  // the last change of contents or metadata
    std::uint32_t Links = 1;
};

// Whether a file's contents moved between two stamps of it: its size, last write or last change.
inline bool Moved(const TFileStamp& before, const TFileStamp& after) {
    return before.Size != after.Size || before.Modified != after.Modified || before.Changed != after.Changed;
}

// Clocks and pauses. The rounds take every time from here, so that a test may script them.
// The system's time, as file times are taken (nanoseconds since 1970).
std::int64_t FileClockNow();
// The library's monotonic clock, which deadlines and waits are measured by.
std::chrono::steady_clock::time_point MonotonicNow();
// Sleeps for about pause.
void Pause(std::chrono::nanoseconds pause);

// --- Reading ---

// How opening a regular file for reading went.
struct TOpenedForReading {
    enum class TStatus {
        Opened,  // File is open for reading, Stamp describes it
        Missing, // nothing there, something that is not a regular file, or a name no file can have
        Failed,  // the file is there but the system refused; Error says why
    };
    TStatus Status = TStatus::Missing;
    TOwnedFile File;
    TFileStamp Stamp;
    TErrorCode Error = 0;
};

// Opens the regular file at path for reading, following links as the system does. Anything but a
// regular file is never opened for reading, so no driver's open runs and nothing blocks. The stamp
// may be the one the name had just before the open: a guess at the size, for a read.
TOpenedForReading OpenForReading(const std::string& path);

// The stamp of a file open for reading, now; false with the last error set when the system cannot
// tell.
bool StampOfOpen(TNativeFile file, TFileStamp& stamp);

// Reads at most size bytes at offset of file into into, and sets got (0 at the end). False with the
// last error set when the read fails; an interrupted read is tried again.
bool ReadAt(TNativeFile file, char* into, std::size_t size, std::uint64_t offset, std::size_t& got);

// --- Replacing ---

// One replace's part that is the system's own: the path as the system takes it, and the lock held
// from round to round. Made by BeginReplace, freed with the replace.
struct TSession;
struct TSessionDrop {
    void operator()(TSession* session) const noexcept;
};
using TSessionPtr = std::unique_ptr<TSession, TSessionDrop>;

// Starts a replace of path. Null with failure set when the system cannot take the path.
TSessionPtr BeginReplace(const std::string& path, std::string& failure);

// The system's part of a target: where the file is, its directory, what it must keep.
struct TPlace;
struct TPlaceDrop {
    void operator()(TPlace* place) const noexcept;
};

// The file a replace works on: the regular file the path leads to, open for reading, or the place
// where a new file goes.
struct TTarget {
    bool Exists = false;
    TOwnedFile File;
    TFileStamp Opened; // as the file was when opened
    TFileStamp Read;   // as it was when the bytes held were read
    std::unique_ptr<TPlace, TPlaceDrop> Place;
};

// Opens what path leads to, into target (made afresh): the existing regular file, or the place
// where a new one goes. nullopt when the replace can go on, else its result (a file that is not a
// regular one, a dangling link, a missing directory, a file that cannot be read).
std::optional<TReplaceResult> OpenTarget(TSession& session, const std::string& path, TTarget& target);

// How taking the lock of a replace ended.
struct TLock {
    enum class TEnd {
        Locked,        // held; the target is the file the name leads to now
        Raced,         // another writer replaced the file, or the deadline passed: go round again
        HeldByAnother, // the lock stayed put for seconds on a file that nobody replaces
        Failed,        // the system refused; Error says why
        Done,          // the replace ends with Result
    };
    TEnd End = TEnd::Locked;
    TErrorCode Error = 0;
    std::optional<TReplaceResult> Result;

    static TLock Ended(TEnd end, TErrorCode error = 0) {
        TLock lock;
        lock.End = end;
        lock.Error = error;
        return lock;
    }
    static TLock Finished(TReplaceResult result) {
        TLock lock;
        lock.End = TEnd::Done;
        lock.Result = std::move(result);
        return lock;
    }
};

// Takes the lock that writers of this library take on target (existing or not), waiting until
// deadline at most, and makes sure that the target is the file that the name leads to while it is
// held. A system whose lock belongs to the file checks the name after locking; one whose lock
// belongs to the name opens the file again under it, into target. A lock held by an earlier round
// of the session for the same file is kept; the session releases it at its end.
TLock LockForReplace(TSession& session, const std::string& path, TTarget& target,
                     std::chrono::steady_clock::time_point deadline);

// Whether, once the lock is held, a stamp of the target that has not moved since the read before
// the lock shows that those bytes are still the file's; where it does not (a file replaced
// meanwhile may come back with the same stamp), the file is read again and compared whole.
bool StampKeepsDecision();

// The stamp of the open target now; false with the last error set when the system cannot tell.
bool StampOf(const TTarget& target, TFileStamp& stamp);

// Whether the existing target may not be written: the read-only attribute, or no write permission.
bool IsReadOnly(const TTarget& target);

// Whether the name still leads to the target, unchanged since its bytes were read: the last look
// before the new version takes its place.
bool StillAsRead(TSession& session, const TTarget& target);

// The new version of a file, in a temporary file beside it until it takes its name.
struct TTemporary;
struct TTemporaryDrop {
    void operator()(TTemporary* temporary) const noexcept;
};
using TTemporaryPtr = std::unique_ptr<TTemporary, TTemporaryDrop>;

// Creates the temporary file for target: one without a name when unnamed is true and the system
// can make one, else under a fresh name of its own; where a name could not be removed again (a
// directory that keeps every name), only one without a name is made, or none. A named one is
// created only after the leftovers of writers killed before their rename are removed, where the
// lock makes that safe. Null with the last error set on failure. The target must outlive it.
TTemporaryPtr CreateTemporary(const TTarget& target, bool unnamed);

// Writes the pieces to the temporary file one after another. False with the last error set.
bool WriteTemporary(TTemporary& temporary, const std::array<std::string_view, 3>& pieces);

// Makes room on disk for the size bytes the temporary file is to hold, before they are written, so
// that a disk too full for them fails here; where the file system cannot, nothing is done. The
// file's size stays as written. False with the last error set.
bool ReserveTemporary(TTemporary& temporary, std::uint64_t size);

// How a copy of the target's bytes into the temporary file ended.
enum class TCopy {
    Copied,
    Short,  // the target ended before the bytes asked for: it shrank since it was read
    Failed, // the last error says why
};

// Writes length bytes of the target from offset to the temporary file, after what it holds.
TCopy CopyToTemporary(TTemporary& temporary, const TTarget& target, std::uint64_t offset, std::uint64_t length);

// Gives the temporary file what the replaced file keeps of the original (owner, mode, attributes,
// permissions). nullopt on success, else why not, naming path.
std::optional<std::string> KeepOriginals(const TTarget& target, TTemporary& temporary,
                                         const std::string& path);

// Flushes the temporary file to disk. False with the last error set.
bool FlushTemporary(TTemporary& temporary);

// How an attempt to give the temporary file the target's name ended.
struct TCommit {
    enum class TEnd {
        Committed,  // the new version has the name
        Raced,      // a file came to be where a new one was to go: go round again
        NeedsNamed, // an unnamed temporary file cannot be named here: go round with a named one
        Busy,       // the system refuses for now (another program holds the file open): try again
        Failed,     // the system refused; What and Error say why
    };
    TEnd End = TEnd::Committed;
    std::string_view What; // Busy, Failed: what was being done, as in "cannot replace"
    TErrorCode Error = 0;

    static TCommit Ended(TEnd end, std::string_view what = {}, TErrorCode error = 0) {
        TCommit commit;
        commit.End = end;
        commit.What = what;
        commit.Error = error;
        return commit;
    }
};

// Gives the temporary file the target's name: over the existing file, or only where no file is.
TCommit Commit(TSession& session, TTarget& target, TTemporary& temporary);

// Flushes the target's directory, so that the new name survives a crash. nullopt on success or
// where the system has no such flush, else why it failed.
std::optional<std::string> FlushDirectory(const TTarget& target);

} // namespace profile::files
