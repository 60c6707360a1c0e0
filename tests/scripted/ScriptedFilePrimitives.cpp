/*
 * Implements the file primitives of profile::files in memory, over one script held in a global: a
 * single file that answers to whatever path is given, a clock that real time doesn't touch, and
 * counters saying how often to tear a read, lose a race or refuse a commit. Writes and copies
 * gather bytes in a temporary, and Commit makes those bytes the file. Since all of this is shared
 * state, a scenario starts with Reset, then sets up the script, then runs the code under test.
 */
#include "ScriptedFilePrimitives.h"

#include <algorithm>
#include <cstring>

namespace scripted {

namespace {

TScript g_script;
profile::files::TErrorCode g_error = 0;
std::size_t g_nextEvent = 0;
// Set by the first lock gained and cleared only by Reset, so every read from then on counts as one
// under the lock.
bool g_locked = false;

std::int64_t WallNow() {
    return g_script.WallStart + g_script.Elapsed.count();
}

// Moves both clocks on, and lets what is due happen.
void Advance(std::chrono::nanoseconds by) {
    g_script.Elapsed += by;
    // Events must be listed in ascending At, as the loop stops at the first one not yet due. An
    // action sees the time at the end of the pause: one due at 600 ms, reached by a pause from 590
    // to 610 ms, stamps the file at 610 ms.
    while (g_nextEvent < g_script.Events.size() && g_script.Events[g_nextEvent].At <= g_script.Elapsed)
        g_script.Events[g_nextEvent++].Action();
}

} // namespace

TScript& Script() {
    return g_script;
}

void Reset() {
    g_script = TScript();
    g_error = 0;
    g_nextEvent = 0;
    g_locked = false;
}

std::chrono::nanoseconds Elapsed() {
    return g_script.Elapsed;
}

void ClientWrites(const std::string& bytes) {
    g_script.Exists = true;
    g_script.Bytes = bytes;
    g_script.Stamp.Size = bytes.size();
    // Every write gives the file a new time, however coarse the clock.
    g_script.Stamp.Modified = std::max(WallNow(), g_script.Stamp.Modified + 1);
    g_script.Stamp.Changed = g_script.Stamp.Modified;
}

// Nanoseconds from the clock's start, negative for the past. The size is taken from Bytes, so
// those are set first.
void StampFileAt(std::int64_t fromWallStart) {
    g_script.Stamp.Size = g_script.Bytes.size();
    g_script.Stamp.Modified = g_script.WallStart + fromWallStart;
    g_script.Stamp.Changed = g_script.Stamp.Modified;
}

} // namespace scripted

namespace profile::files {

using scripted::g_error;
using scripted::g_locked;
using scripted::g_script;

struct TSession {};
void TSessionDrop::operator()(TSession* session) const noexcept {
    delete session;
}

struct TPlace {};
void TPlaceDrop::operator()(TPlace* place) const noexcept {
    delete place;
}

struct TTemporary {
    bool Unnamed = false;
    std::string Bytes;
};
void TTemporaryDrop::operator()(TTemporary* temporary) const noexcept {
    delete temporary;
}

TErrorCode LastError() {
    return g_error;
}

void SetError(TErrorCode error) {
    g_error = error;
}

TErrorCode NoMemoryError() {
    return 12;
}

std::string ErrorText(TErrorCode error) {
    return "error " + std::to_string(error);
}

// The handles given out here are a bare 1 and hold no system resource, so there is nothing to
// release.
void CloseFile(TNativeFile) {}

std::int64_t FileClockNow() {
    return scripted::WallNow();
}

std::chrono::steady_clock::time_point MonotonicNow() {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(g_script.Elapsed));
}

// Takes no real time, but a scripted client write that falls due happens before it returns.
void Pause(std::chrono::nanoseconds pause) {
    scripted::Advance(pause);
}

TOpenedForReading OpenForReading(const std::string&) {
    TOpenedForReading opened;
    if (g_script.Exists) {
        opened.Status = TOpenedForReading::TStatus::Opened;
        opened.File = TOwnedFile(1);
        opened.Stamp = g_script.Stamp;
    }
    return opened;
}

// Gives the file's present stamp, not the one at opening, so a rewrite since then shows.
bool StampOfOpen(TNativeFile, TFileStamp& stamp) {
    stamp = g_script.Stamp;
    return true;
}

bool ReadAt(TNativeFile, char* into, std::size_t size, std::uint64_t offset, std::size_t& got) {
    const std::string& bytes = g_script.Bytes;
    // The client has truncated its file and writes it again, whole, just after this read.
    if (!g_locked && offset == 0 && g_script.TornReadsBefore > 0) {
        --g_script.TornReadsBefore;
        // The read succeeds with nothing, as at the end of an empty file; only the stamp, moved by
        // the write below, tells that it was torn.
        got = 0;
        const std::string whole = bytes;
        scripted::ClientWrites(whole);
        return true;
    }
    // An offset past the end is clamped and reads nothing. From 8 bytes, a read of 4 at offset 6
    // gets 2.
    const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes.size()));
    got = std::min(size, bytes.size() - at);
    std::memcpy(into, bytes.data() + at, got);
    // The client writes its file in place while a read under the lock reaches its end.
    if (at + got == bytes.size() && g_locked && g_script.ChangesUnderLock > 0) {
        // The caller already has the old bytes, so the change shows only in the stamp or in a
        // further read. A read that gets nothing at the end triggers it too.
        --g_script.ChangesUnderLock;
        scripted::ClientWrites(bytes + "#");
    }
    return true;
}

TSessionPtr BeginReplace(const std::string&, std::string&) {
    return TSessionPtr(new TSession);
}

// A missing file is no failure: the target comes back with Exists false. Whatever the target held
// before, its Read stamp included, is dropped.
std::optional<TReplaceResult> OpenTarget(TSession&, const std::string&, TTarget& target) {
    target = TTarget();
    target.Place.reset(new TPlace);
    target.Exists = g_script.Exists;
    if (target.Exists) {
        target.File = TOwnedFile(1);
        target.Opened = g_script.Stamp;
    }
    return std::nullopt;
}

TLock LockForReplace(TSession& session, const std::string& path, TTarget& target,
                     std::chrono::steady_clock::time_point deadline) {
    // Counts attempts, lost ones included.
    ++g_script.Locks;
    if (MonotonicNow() >= deadline)
        return TLock::Ended(TLock::TEnd::Raced);
    // A negative count is never used up, so every attempt is lost until the deadline check above
    // ends it; each loss moves the clock by RaceCost.
    if (g_script.RacedLocks != 0) {
        if (g_script.RacedLocks > 0)
            --g_script.RacedLocks;
        scripted::Advance(g_script.RaceCost);
        return TLock::Ended(TLock::TEnd::Raced);
    }
    g_locked = true;
    if (g_script.ChangesAtLock > 0) {
        --g_script.ChangesAtLock;
        scripted::ClientWrites(g_script.Bytes + "#");
    }
    // A lock of the name opens the file again under it.
    if (!g_script.StampKeepsDecision)
        OpenTarget(session, path, target);
    return {};
}

bool StampKeepsDecision() {
    return g_script.StampKeepsDecision;
}

bool StampOf(const TTarget&, TFileStamp& stamp) {
    stamp = g_script.Stamp;
    return true;
}

bool IsReadOnly(const TTarget&) {
    return g_script.ReadOnly;
}

// Needs target.Read to hold the stamp of the bytes the decision was made on.
bool StillAsRead(TSession&, const TTarget& target) {
    return g_script.Exists && !Moved(target.Read, g_script.Stamp);
}

TTemporaryPtr CreateTemporary(const TTarget&, bool unnamed) {
    TTemporaryPtr temporary(new TTemporary);
    temporary->Unnamed = unnamed;
    g_script.Temporaries.push_back(unnamed);
    return temporary;
}

bool WriteTemporary(TTemporary& temporary, const std::array<std::string_view, 3>& pieces) {
    for (const std::string_view piece : pieces)
        temporary.Bytes += piece;
    return true;
}

bool ReserveTemporary(TTemporary& temporary, std::uint64_t size) {
    temporary.Bytes.reserve(static_cast<std::size_t>(size));
    return true;
}

TCopy CopyToTemporary(TTemporary& temporary, const TTarget&, std::uint64_t offset, std::uint64_t length) {
    const std::string& bytes = g_script.Bytes;
    // A file now shorter than the range adds nothing to the temporary.
    if (offset + length > bytes.size())
        return TCopy::Short;
    temporary.Bytes.append(bytes, static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    g_script.CopiedBytes += length;
    // The rewrite comes after the copy, so this range holds old bytes and the next call copies new
    // ones: the mixture that must not be committed.
    if (g_script.RewritesDuringCopy > 0) {
        --g_script.RewritesDuringCopy;
        scripted::ClientWrites(g_script.Rewrite(bytes));
    }
    return TCopy::Copied;
}

std::optional<std::string> KeepOriginals(const TTarget&, TTemporary&, const std::string&) {
    return std::nullopt;
}

bool FlushTemporary(TTemporary&) {
    return true;
}

TCommit Commit(TSession&, TTarget& target, TTemporary& temporary) {
    if (g_script.BusyCommits != 0) {
        // As with races, a negative count refuses for good.
        if (g_script.BusyCommits > 0)
            --g_script.BusyCommits;
        return TCommit::Ended(TCommit::TEnd::Busy, "cannot replace", 32);
    }
    if (temporary.Unnamed && g_script.UnnamedCannotBeLinked)
        return TCommit::Ended(TCommit::TEnd::NeedsNamed);
    // The file was absent when the target was opened and has appeared since, so it is not
    // overwritten.
    if (!target.Exists && g_script.Exists)
        return TCommit::Ended(TCommit::TEnd::Raced);
    ++g_script.Commits;
    // Goes through the client's write so that the file exists afterwards and has a new stamp.
    scripted::ClientWrites(temporary.Bytes);
    return {};
}

std::optional<std::string> FlushDirectory(const TTarget&) {
    return std::nullopt;
}

} // namespace profile::files
