#include "FileLayerTexts.h"
#include "FilePrimitives.h"
#include "FileReads.h"
#include "ProfileFile.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

// The rounds of a replace, once for every system: the read the change is decided on, the lock,
// the read under it when the first no longer holds, the decision, the new version and its commit.
// What each system does at each step is its primitives' (FilePrimitives.h).
namespace profile {

namespace {

using namespace files;

// How long a writer waits for other writers of this library, which replace the file as they take
// turns, before it gives up rather than hang its host.
constexpr auto LockTimeout = std::chrono::seconds(60);
// How often the file may change under our lock (its program writing it in place, unlocked) before
// the write gives up.
constexpr int ChangedRounds = 3;
// How long ago an empty file must have been emptied before it is taken for empty at once: a
// program that truncates its file to write it anew may be kept off the processor for a while in
// between, on a busy machine.
constexpr auto EmptyFileSettle = std::chrono::seconds(1);
// How far a file time may lie behind the moment it stands for, where it carries no fraction of a
// second: FAT keeps 2 s, ext3, ext4 with small inodes and many network file systems whole seconds.
constexpr auto WholeSecondsResolution = std::chrono::seconds(2);
// How long any other empty file (emptied just now, or with a time that cannot be trusted: within
// the resolution, or in the future) is watched, by the monotonic clock, before it counts as empty
// whatever its time says; and how often it is looked at meanwhile. Short enough that a file the
// client has just created empty costs little.
constexpr auto EmptyFileWatch = std::chrono::seconds(1);
constexpr auto EmptyFilePoll = std::chrono::milliseconds(20);
// How long a commit that the system refuses for now (another program holds the file open) is tried
// again, and how often.
constexpr auto BusyTimeout = std::chrono::seconds(5);
constexpr auto BusyPause = std::chrono::milliseconds(50);
// Above this size a file is decided on in pieces and its new version copied from it, rather than
// held whole: the bytes of a large file would otherwise be read into fresh memory on every write.
constexpr std::uint64_t PiecesAbove = 4 * ReadChunkSize;

// Whether an empty file's time says it was emptied long enough ago to count as empty at once:
// older than the settle time plus the time's resolution. A time in the future says nothing.
bool EmptiedLongAgo(const TFileStamp& stamp) {
    constexpr std::int64_t Second = 1'000'000'000;
    const std::chrono::nanoseconds resolution = stamp.Modified % Second == 0
                                                    ? std::chrono::nanoseconds(WholeSecondsResolution)
                                                    : std::chrono::nanoseconds(0);
    return FileClockNow() - stamp.Modified >= (EmptyFileSettle + resolution).count();
}

// Whether the target, read when it was as read says and now as now says, has stayed as it was.
// An empty file may be one its program has just truncated to write it anew, which must not be
// replaced with one key alone: unless its time says it was emptied long ago, it is watched until
// EmptyFileWatch after it was first seen empty (emptySince keeps that across rounds), and is
// taken for empty only if it has not moved by then. False as soon as it moves.
bool Settled(const TTarget& target, const TFileStamp& read, const TFileStamp& now,
             std::optional<std::chrono::steady_clock::time_point>& emptySince) {
    if (Moved(read, now))
        return false;
    if (now.Size != 0 || EmptiedLongAgo(now))
        return true;
    if (!emptySince)
        emptySince = MonotonicNow();
    TFileStamp settled;
    while (MonotonicNow() - *emptySince < EmptyFileWatch) {
        Pause(EmptyFilePoll);
        if (!StampOf(target, settled) || Moved(read, settled))
            return false;
    }
    return true;
}

TReplaceResult Unreadable(TErrorCode error) {
    return {TReplaceResult::TStatus::Unreadable, ErrorText(error)};
}

TReplaceResult Failure(std::string reason) {
    return {TReplaceResult::TStatus::Failed, std::move(reason)};
}

// How one round of a replace ended: with the result to give, or sent round again because another
// writer got in first (Raced) or because the file changed under the lock (Changed).
struct TRoundEnd {
    enum class TKind { Done, Raced, Changed };
    TKind Kind = TKind::Done;
    TReplaceResult Result;
};

TRoundEnd Again(TRoundEnd::TKind kind) {
    return {kind, {}};
}

TRoundEnd Finish(TReplaceResult::TStatus status, std::string reason = {}) {
    return {TRoundEnd::TKind::Done, {status, std::move(reason)}};
}

TRoundEnd Fail(std::string reason) {
    return Finish(TReplaceResult::TStatus::Failed, std::move(reason));
}

// Where a piece of lines read into a buffer of size bytes may end: after the last line ending that
// a later byte cannot extend ("\r" may be followed by "\n"). 0 when the buffer holds no such end.
std::size_t LinesEnd(const char* data, std::size_t size) {
    if (size == 0)
        return 0;
    if (data[size - 1] == '\n')
        return size;
    for (std::size_t i = size - 1; i > 0; --i) {
        if (data[i - 1] == '\n' || data[i - 1] == '\r')
            return i;
    }
    return 0;
}

// How a decision in pieces ended.
enum class TPieceRead {
    Decided,
    Whole,  // the bytes are for the whole-text edit: a line longer than a piece, a UTF-16 file
    Failed, // the last error says why
};

// Reads the target from its start in pieces of whole lines, handing them to a fresh piece edit
// until it has its decision or the file ends. The memory is that of a read in chunks, whatever the
// file's size.
TPieceRead DecideInPieces(const TTarget& target, const TPieceEditMaker& makeEdit, TEditDecision& decision) {
    const std::unique_ptr<TPieceEdit> edit = makeEdit();
    const TChunkMemory memory(ReadChunkSize);
    if (!memory.Data()) {
        SetError(NoMemoryError());
        return TPieceRead::Failed;
    }
    char* const data = memory.Data();
    const std::size_t room = memory.Size();
    std::size_t held = 0;
    std::uint64_t offset = 0;
    for (;;) {
        std::size_t got = 0;
        if (!ReadAt(target.File.Get(), data + held, room - held, offset, got))
            return TPieceRead::Failed;
        offset += got;
        held += got;
        const bool end = got == 0;
        if (!end && held < room)
            continue;
        const std::size_t lines = end ? held : LinesEnd(data, held);
        if (lines == 0 && !end)
            return TPieceRead::Whole;
        if (edit->Feed(std::string_view(data, lines)) || end)
            break;
        std::memmove(data, data + lines, held - lines);
        held -= lines;
    }
    std::optional<TEditDecision> decided = edit->Decide();
    if (!decided)
        return TPieceRead::Whole;
    decision = std::move(*decided);
    return TPieceRead::Decided;
}

// Each step below gives nullopt when the round goes on, else how the round ends.
using TStepEnd = std::optional<TRoundEnd>;

// What a replace carries from round to round: the target as the last open found it, the bytes
// read (into the same memory each time, so that a write holds one copy of the file at most), and
// the decision edit made on them.
struct TReplace {
    const TPieceEditMaker* Pieces = nullptr;
    TSessionPtr Session;
    TTarget Target;
    std::optional<TFileBytes> Current;
    TEditDecision Decision;
    // True while Target and Current are those of the read before the lock.
    bool Unlocked = true;
    // Whether that read was a consistent one, and Decision made on it: a file its program was
    // rewriting while it was read is decided on only under the lock, read again.
    bool DecidedBefore = false;
    // False once an unnamed temporary file could not be named here.
    bool Unnamed = true;
    // When the file was first seen empty, for the watch of an empty file.
    std::optional<std::chrono::steady_clock::time_point> EmptySince;
    // True while Decision was made in pieces on the target's bytes as Target.Read says, which
    // Current does not hold.
    bool InPieces = false;

    std::string_view Bytes() const {
        return Target.Exists && !InPieces && Current ? Current->View() : std::string_view();
    }
    // The size of the bytes the decision was made on.
    std::uint64_t DecidedSize() const { return InPieces ? Target.Read.Size : Bytes().size(); }
    // Whether a file of size bytes is decided on in pieces.
    bool TakesPieces(std::uint64_t size) const {
        return Pieces && *Pieces && size > PiecesAbove && StampKeepsDecision();
    }
};

// Decides on a target of size bytes in pieces where the replace takes them. InPieces says whether
// it did; where it did not, the bytes are left to a read of them whole. nullopt unless the read
// failed.
std::optional<TReplaceResult> TryPieces(TReplace& replace, std::uint64_t size) {
    replace.InPieces = false;
    if (!replace.TakesPieces(size))
        return std::nullopt;
    switch (DecideInPieces(replace.Target, *replace.Pieces, replace.Decision)) {
    case TPieceRead::Decided:
        replace.InPieces = true;
        // The whole bytes of an earlier round are not needed again.
        replace.Current.reset();
        break;
    case TPieceRead::Whole:
        break;
    case TPieceRead::Failed:
        return Unreadable(LastError());
    }
    return std::nullopt;
}

// Takes the lock, and refuses an existing target that a replace must not touch.
TStepEnd Lock(const std::string& path, TReplace& replace, std::chrono::steady_clock::time_point deadline) {
    TTarget& target = replace.Target;
    TLock lock = LockForReplace(*replace.Session, path, target, deadline);
    switch (lock.End) {
    case TLock::TEnd::Locked:
        break;
    case TLock::TEnd::Raced: // a deadline passed is found by the next round, which says so
        return Again(TRoundEnd::TKind::Raced);
    case TLock::TEnd::HeldByAnother:
        return Fail(std::string(texts::HeldByAnother));
    case TLock::TEnd::Failed:
        return Fail(texts::System(texts::CannotLock, path, lock.Error));
    case TLock::TEnd::Done:
        return TRoundEnd{TRoundEnd::TKind::Done, std::move(*lock.Result)};
    }
    if (!target.Exists)
        return std::nullopt;
    // A rename gives the name a new file: other names of the old one would keep the old bytes.
    if (target.Opened.Links > 1)
        return Fail(texts::HardLinks(path));
    if (IsReadOnly(target))
        return Fail(texts::ReadOnly(path));
    return std::nullopt;
}

// Whether the bytes read before the lock are still the file's, by its stamp.
bool StillAsReadBefore(TReplace& replace) {
    const TTarget& target = replace.Target;
    TFileStamp now;
    return StampOf(target, now) && now.Size == replace.DecidedSize() &&
           Settled(target, target.Read, now, replace.EmptySince);
}

// Reads the locked target whole into current, or decides on it in pieces (InPieces says which).
// The lock keeps writers of this library out, not the file's own program, which may write it in
// place: bytes that moved while they were read may be torn, and the round goes again.
TStepEnd ReadConsistently(TReplace& replace) {
    TTarget& target = replace.Target;
    std::optional<TFileBytes>& current = replace.Current;
    TFileStamp before;
    if (!StampOf(target, before))
        return TRoundEnd{TRoundEnd::TKind::Done, Unreadable(LastError())};
    if (std::optional<TReplaceResult> end = TryPieces(replace, before.Size))
        return TRoundEnd{TRoundEnd::TKind::Done, std::move(*end)};
    if ((!replace.InPieces && !ReadAll(target.File.Get(), before.Size, current)) || !StampOf(target, target.Read))
        return TRoundEnd{TRoundEnd::TKind::Done, Unreadable(LastError())};
    // Read until the end, so a file that grew is read whole; in pieces, as far as the decision
    // needed, of a file that has not moved meanwhile.
    if (Moved(before, target.Read) || target.Read.Size != replace.DecidedSize() ||
        !Settled(target, target.Read, target.Read, replace.EmptySince))
        return Again(TRoundEnd::TKind::Changed);
    return std::nullopt;
}

// Writes the new version of a file decided on in pieces: its bytes before the splice, the splice's,
// its bytes after, copied from the target, which must still hold size bytes.
TStepEnd CopyNewVersion(const std::string& path, const TTarget& target, std::uint64_t size,
                        const TSplice& splice, TTemporary& temporary) {
    if (splice.Begin > splice.End || splice.End > size)
        return Again(TRoundEnd::TKind::Changed);
    if (!ReserveTemporary(temporary, size - (splice.End - splice.Begin) + splice.Insert.size()))
        return Fail(texts::System(texts::CannotWrite, path, LastError()));
    const auto copy = [&](std::uint64_t offset, std::uint64_t length) -> TStepEnd {
        switch (CopyToTemporary(temporary, target, offset, length)) {
        case TCopy::Copied:
            return std::nullopt;
        case TCopy::Short: // the file moved, as the last look will find
            return Again(TRoundEnd::TKind::Changed);
        case TCopy::Failed:
            break;
        }
        return Fail(texts::System(texts::CannotWrite, path, LastError()));
    };
    if (TStepEnd end = copy(0, splice.Begin))
        return end;
    if (!WriteTemporary(temporary, {std::string_view(), splice.Insert, std::string_view()}))
        return Fail(texts::System(texts::CannotWrite, path, LastError()));
    return copy(splice.End, size - splice.End);
}

// Writes the new bytes (the file's with splice made) to a fresh temporary file beside the target,
// with what it keeps of the original, and flushes it: all of it before the target's name is
// touched, so that a failure here leaves the original as it was. The bytes are current's, or, for
// a decision made in pieces, copied from the target as Target.Read says it was.
TStepEnd WriteNewVersion(const std::string& path, const TReplace& replace, const TSplice& splice,
                         TTemporaryPtr& temporary) {
    const TTarget& target = replace.Target;
    temporary = CreateTemporary(target, replace.Unnamed);
    if (!temporary)
        return Fail(texts::System(texts::CannotCreateTemporary, path, LastError()));
    if (replace.InPieces) {
        if (TStepEnd end = CopyNewVersion(path, target, target.Read.Size, splice, *temporary))
            return end;
    } else {
        const std::string_view current = replace.Bytes();
        if (!WriteTemporary(*temporary,
                            {current.substr(0, splice.Begin), splice.Insert, current.substr(splice.End)}))
            return Fail(texts::System(texts::CannotWrite, path, LastError()));
    }
    if (target.Exists) {
        if (std::optional<std::string> error = KeepOriginals(target, *temporary, path))
            return Fail(std::move(*error));
    }
    if (!FlushTemporary(*temporary))
        return Fail(texts::System(texts::CannotFlushNew, path, LastError()));
    return std::nullopt;
}

// Puts the temporary file in the target's place, after a last look at the target: what the file's
// program wrote since it was read must not be lost, and a copy made from it since must not be
// taken for its new version. While the system refuses for now, the commit
// is tried again for up to BusyTimeout. Then the directory is flushed, so that the new name
// survives a crash.
TRoundEnd CommitNewVersion(const std::string& path, TReplace& replace, TTemporary& temporary) {
    TTarget& target = replace.Target;
    const auto busyUntil = MonotonicNow() + BusyTimeout;
    for (;;) {
        if (target.Exists && !StillAsRead(*replace.Session, target))
            return Again(TRoundEnd::TKind::Changed);
        const TCommit commit = Commit(*replace.Session, target, temporary);
        switch (commit.End) {
        case TCommit::TEnd::Committed:
            break;
        case TCommit::TEnd::Raced:
            return Again(TRoundEnd::TKind::Raced);
        case TCommit::TEnd::NeedsNamed:
            replace.Unnamed = false;
            return Again(TRoundEnd::TKind::Raced);
        case TCommit::TEnd::Failed:
            return Fail(texts::System(commit.What, path, commit.Error));
        case TCommit::TEnd::Busy:
            if (MonotonicNow() >= busyUntil)
                return Fail(texts::System(commit.What, path, commit.Error) + std::string(texts::KeptOpen));
            Pause(BusyPause);
            continue;
        }
        break;
    }
    // The new file has its name: it is saved, though a crash could still lose the name.
    if (std::optional<std::string> error = FlushDirectory(target))
        return Finish(TReplaceResult::TStatus::WrittenNotDurable, std::move(*error));
    return Finish(TReplaceResult::TStatus::Written);
}

// One round of a replace: find the file, lock it, read it unless the bytes read before the lock
// still hold, let edit decide, write and commit.
TRoundEnd ReplaceOnce(const std::string& path, const TEditFunction& edit, TReplace& replace,
                      std::chrono::steady_clock::time_point deadline) {
    TTarget& target = replace.Target;
    const bool unlocked = std::exchange(replace.Unlocked, false);
    if (!unlocked) {
        if (std::optional<TReplaceResult> end = OpenTarget(*replace.Session, path, target))
            return {TRoundEnd::TKind::Done, std::move(*end)};
    }
    const bool wasThere = target.Exists;
    if (TStepEnd end = Lock(path, replace, deadline))
        return std::move(*end);
    // The decision made before the lock holds while the file is as it was then.
    const bool first = unlocked && replace.DecidedBefore;
    bool decided = first && !wasThere && !target.Exists;
    if (target.Exists) {
        const bool byStamp = StampKeepsDecision();
        bool kept = first && wasThere && byStamp && StillAsReadBefore(replace);
        if (!kept) {
            std::optional<TFileBytes> before;
            if (first && wasThere && !byStamp)
                before = std::exchange(replace.Current, std::nullopt);
            if (TStepEnd end = ReadConsistently(replace))
                return std::move(*end);
            kept = replace.InPieces || (before && before->View() == replace.Current->View());
        }
        decided = kept;
    } else {
        replace.InPieces = false;
    }
    if (!decided)
        replace.Decision = edit(replace.Bytes());
    if (TRefusal* refusal = std::get_if<TRefusal>(&replace.Decision))
        return Finish(TReplaceResult::TStatus::Refused, std::move(refusal->Reason));
    const TSplice* splice = std::get_if<TSplice>(&replace.Decision);
    if (!splice)
        return Finish(TReplaceResult::TStatus::Unchanged);
    // Removed at the round's end, before the target's directory is let go.
    TTemporaryPtr temporary;
    if (TStepEnd end = WriteNewVersion(path, replace, *splice, temporary))
        return std::move(*end);
    return CommitNewVersion(path, replace, *temporary);
}

// Whether a read of size bytes from the target, opened as target.Opened says and now as after
// says, holds the file as it was: it has not moved, the read reached its end, and an empty file was
// emptied long enough ago not to be one its program is about to write again.
bool ReadWhole(const TTarget& target, const TFileStamp& after, std::uint64_t size) {
    return !Moved(target.Opened, after) && after.Size == size && (size != 0 || EmptiedLongAgo(after));
}

// The rounds under the lock, until one is done: those another writer won are bounded by time, the
// ones where the file changed under our lock by number.
TReplaceResult LockedRounds(const std::string& path, const TEditFunction& edit, TReplace& replace) {
    // A writer that replaced the file between our open and our lock sends us round again. Each
    // round means another writer got its change in, so those rounds are bounded by time, not
    // number: under many writers one may lose a long run of them. A file that changes under our
    // lock is another matter: its program writes it in place, and a few rounds are all it gets.
    const auto deadline = MonotonicNow() + LockTimeout;
    int changedRounds = 0;
    for (;;) {
        if (MonotonicNow() >= deadline)
            return Failure(texts::KeptReplacing(path));
        TRoundEnd end = ReplaceOnce(path, edit, replace, deadline);
        switch (end.Kind) {
        case TRoundEnd::TKind::Done:
            return std::move(end.Result);
        case TRoundEnd::TKind::Raced:
            break;
        case TRoundEnd::TKind::Changed:
            if (++changedRounds >= ChangedRounds)
                return Failure(texts::ChangedWhileSaved(path));
            break;
        }
    }
}

} // namespace

TReplaceResult ReplaceFile(const std::string& path, const TEditFunction& edit, const TPieceEditMaker& pieces) {
    TReplace replace;
    replace.Pieces = &pieces;
    std::string failure;
    replace.Session = BeginReplace(path, failure);
    if (!replace.Session)
        return Failure(std::move(failure));
    TTarget& target = replace.Target;
    // The one read the change is decided on, without the lock, when it holds the file whole: a
    // change that is already made needs no lock, and the bytes serve the locked round too when
    // they still hold then.
    if (std::optional<TReplaceResult> end = OpenTarget(*replace.Session, path, target))
        return std::move(*end);
    if (target.Exists) {
        if (std::optional<TReplaceResult> end = TryPieces(replace, target.Opened.Size))
            return std::move(*end);
        if (!replace.InPieces && !ReadAll(target.File.Get(), target.Opened.Size, replace.Current))
            return Unreadable(LastError());
        target.Read = target.Opened;
        // Caught while its program rewrote it (truncated, half written), the read may lack what the
        // file holds: nothing is decided on it, and the locked round reads it again.
        TFileStamp after;
        if (!StampOf(target, after))
            return Unreadable(LastError());
        if (!ReadWhole(target, after, replace.DecidedSize()))
            return LockedRounds(path, edit, replace);
    }
    if (!replace.InPieces)
        replace.Decision = edit(replace.Bytes());
    replace.DecidedBefore = true;
    if (std::holds_alternative<TNoChange>(replace.Decision))
        return {TReplaceResult::TStatus::Unchanged, {}};
    if (TRefusal* refusal = std::get_if<TRefusal>(&replace.Decision))
        return {TReplaceResult::TStatus::Refused, std::move(refusal->Reason)};
    return LockedRounds(path, edit, replace);
}

} // namespace profile
