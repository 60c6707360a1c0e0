#include "../FileBytes.h"
#include "../FileLayerTexts.h"
#include "../FilePrimitives.h"
#include "../TempNames.h"

#include "FileSecurity.h"
#include "ProfileMutex.h"
#include "WinFile.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

// The file layer's primitives on Windows. The lock is a named mutex of the file's final path, so a
// round takes it and then opens the name again under it; one that stays held for seconds while the
// file stays as it was is given up on, as on other systems; since a file replaced meanwhile may come
// back with the same size, times and even file number, the bytes under the lock are compared whole
// with those read before it. The new version goes to a temporary file beside the target, created
// with CREATE_NEW under a name of its own, written, given the original's attributes, creation
// time, owner and DACL, and flushed with FlushFileBuffers; then it is renamed over the target
// through its own handle, as MoveFileExW with MOVEFILE_REPLACE_EXISTING would. That is one rename
// on the target's volume: a reader sees either the old file or the new one, never a mix, and a
// failure leaves the original as it was. ReplaceFileW, the other way, keeps more of the original
// (its file ID, streams) but works in steps that can fail half-way, with the original moved aside
// or gone. How durable the rename is, is the file system's to say: Windows documents
// MOVEFILE_WRITE_THROUGH only for a move done as a copy, and has no way to flush a directory, so
// after a crash the new name may be lost where the new bytes were not.
namespace profile::files {

namespace {

using namespace win;

// The attributes a replaced file keeps of the original; the read-only one is refused before.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// How many fresh names a temporary file is tried under.
constexpr int CreateAttempts = 16;
// File times count 100 ns from 1601; the library's from 1970.
constexpr std::int64_t TicksFrom1601To1970 = 116444736000000000;

HANDLE Handle(TNativeFile file) {
    return reinterpret_cast<HANDLE>(file);
}

TNativeFile Native(THandle handle) {
    return reinterpret_cast<TNativeFile>(handle.Release());
}

std::int64_t Nanoseconds(std::int64_t ticks) {
    return (ticks - TicksFrom1601To1970) * 100;
}

TFileStamp StampFrom(const TFileState& state) {
    TFileStamp stamp;
    stamp.Size = state.Size;
    stamp.Modified = Nanoseconds(state.LastWrite);
    stamp.Changed = Nanoseconds(state.Change);
    stamp.Links = state.Links;
    return stamp;
}

TReplaceResult Unreadable(DWORD error) {
    return {TReplaceResult::TStatus::Unreadable, SystemReason(error)};
}

TReplaceResult Failure(std::string reason) {
    return {TReplaceResult::TStatus::Failed, std::move(reason)};
}

// The final path of the file open at handle; where the system can name none that long (Wine's
// limit is MAX_PATH), the path it was opened by, whose links then go unresolved. Empty with the
// last error set when the system cannot tell.
std::wstring FinalPathOr(HANDLE handle, const std::wstring& openedBy) {
    std::wstring final = FinalPath(handle);
    if (final.empty() && GetLastError() == ERROR_MORE_DATA)
        return openedBy;
    return final;
}

} // namespace

// The path as the system takes it, the mutex held from round to round, and the handle that holds
// the file's live byte locked for the round.
struct TSession {
    std::wstring SystemPath;
    TProfileMutex Mutex;
    THandle RangeLock;
};

void TSessionDrop::operator()(TSession* session) const noexcept {
    delete session;
}

// The target's state as the system gave it when it was opened, its final path (for a new file, its
// directory's and its name), and the directory it is or goes in with its name there.
struct TPlace {
    TFileState State;
    std::wstring Final;
    TWidePlace Place;
    // The directory held no temporary file of the target when a look under the lock listed it:
    // no leftover to sweep before this round's own is made.
    bool NoLeftovers = false;
};

void TPlaceDrop::operator()(TPlace* place) const noexcept {
    delete place;
}

// The temporary file, deleted again unless it took the target's name.
struct TTemporary {
    TTemporary() = default;
    TTemporary(const TTemporary&) = delete;
    TTemporary& operator=(const TTemporary&) = delete;
    ~TTemporary() {
        Handle.Reset();
        if (!Path.empty())
            DeleteFileW(Path.c_str());
    }
    THandle Handle;
    std::wstring Path; // empty once the file has the target's name
};

void TTemporaryDrop::operator()(TTemporary* temporary) const noexcept {
    const DWORD saved = GetLastError();
    delete temporary;
    SetLastError(saved);
}

TErrorCode LastError() {
    return GetLastError();
}

void SetError(TErrorCode error) {
    SetLastError(error);
}

TErrorCode NoMemoryError() {
    return ERROR_NOT_ENOUGH_MEMORY;
}

std::string ErrorText(TErrorCode error) {
    return SystemReason(error);
}

void CloseFile(TNativeFile file) {
    const DWORD saved = GetLastError();
    CloseHandle(Handle(file));
    SetLastError(saved);
}

std::int64_t FileClockNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return Nanoseconds(static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) |
                                                 now.dwLowDateTime));
}

TOpenedForReading OpenForReading(const std::string& path) {
    TOpenedForReading opened;
    const TSystemPath systemPath = SystemPath(path);
    // A name the system cannot take names no file.
    if (!systemPath.Error.empty())
        return opened;
    TOpenedFile file = OpenRegularFile(systemPath.Path);
    switch (file.Status) {
    case TOpenedFile::TStatus::Opened:
        opened.Status = TOpenedForReading::TStatus::Opened;
        opened.Stamp = StampFrom(file.State);
        opened.File = TOwnedFile(Native(std::move(file.Handle)));
        break;
    case TOpenedFile::TStatus::Missing:
    case TOpenedFile::TStatus::NotRegular:
        break;
    case TOpenedFile::TStatus::Failed:
        opened.Status = TOpenedForReading::TStatus::Failed;
        opened.Error = file.Error;
        break;
    }
    return opened;
}

bool ReadAt(TNativeFile file, char* into, std::size_t size, std::uint64_t offset, std::size_t& got) {
    DWORD read = 0;
    if (!ReadFileAt(Handle(file), into, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), offset, read))
        return false;
    got = read;
    return true;
}

TSessionPtr BeginReplace(const std::string& path, std::string& failure) {
    TSystemPath systemPath = SystemPath(path);
    if (!systemPath.Error.empty()) {
        failure = std::move(systemPath.Error);
        return nullptr;
    }
    TSessionPtr session(new TSession);
    session->SystemPath = std::move(systemPath.Path);
    return session;
}

std::optional<TReplaceResult> OpenTarget(TSession& session, const std::string& path, TTarget& target) {
    const std::wstring& systemPath = session.SystemPath;
    target = TTarget();
    target.Place.reset(new TPlace);
    TPlace& place = *target.Place;
    TOpenedFile file = OpenRegularFile(systemPath);
    switch (file.Status) {
    case TOpenedFile::TStatus::Opened:
        target.Exists = true;
        place.State = file.State;
        target.Opened = StampFrom(file.State);
        place.Final = FinalPathOr(file.Handle.Get(), systemPath);
        if (place.Final.empty())
            return Failure(texts::System(texts::CannotFollow, path, GetLastError()));
        place.Place = SplitSystemPath(place.Final);
        target.File = TOwnedFile(Native(std::move(file.Handle)));
        return std::nullopt;
    case TOpenedFile::TStatus::NotRegular:
        return Failure(texts::NotRegular(path));
    case TOpenedFile::TStatus::Failed:
        return Unreadable(file.Error);
    case TOpenedFile::TStatus::Missing:
        break;
    }
    // Nothing opens there; a name that is there all the same is a link that leads nowhere, and
    // no place to create a file.
    if (GetFileAttributesW(systemPath.c_str()) != INVALID_FILE_ATTRIBUTES)
        return Failure(texts::DanglingLink(path));
    place.Place = SplitSystemPath(systemPath);
    const THandle directory(CreateFileW(place.Place.Directory.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!directory) {
        const DWORD error = GetLastError();
        if (IsMissingError(error))
            return Failure(texts::NoDirectoryOf(path));
        return Failure(texts::System(texts::CannotOpenDirectory, path, error));
    }
    TFileState state;
    if (!QueryState(directory.Get(), state))
        return Failure(texts::System(texts::CannotOpenDirectory, path, GetLastError()));
    if ((state.Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return Failure(texts::System(texts::CannotCreate, path, ERROR_DIRECTORY));
    const std::wstring final = FinalPathOr(directory.Get(), place.Place.Directory);
    if (final.empty())
        return Failure(texts::System(texts::CannotFollowDirectory, path, GetLastError()));
    place.Final = JoinSystemPath(final, place.Place.Name);
    return std::nullopt;
}

namespace {

// A byte far beyond any data a file can hold, which a writer locks on the file it replaces for the
// round, and on its temporary file for as long as it holds it: the file system keeps such a lock
// across the sessions, machines and Wine servers that share the folder, where the mutex, process
// numbers and, under Wine, sharing modes hold only within one session or server. Windows locks
// are mandatory, so no data may lie there; Wine mirrors the lock as a Unix record lock, which it
// leaves out past 2^63 - 1, so it lies below.
constexpr ULONGLONG LiveByte = 1ull << 62;

// Locks the live byte of the file open at handle, without waiting; false when another holds it.
bool LockLiveByte(HANDLE handle) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(LiveByte);
    at.OffsetHigh = static_cast<DWORD>(LiveByte >> 32);
    return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// How often a writer looks again for the live byte of a file another writer holds.
constexpr auto LiveBytePause = std::chrono::milliseconds(5);

// Whether a writer of this library is between letting go of the target's lock and renaming its
// new version over it: a temporary file of the target's whose live byte is held, or that another
// program holds open (the rename name's, which writers of the Linux build look at too, or an older
// writer's own). Until that rename, the name still leads to the file this round has locked.
// Sets noTemporaries when the directory holds no temporary file of the target at all.
bool NewVersionPending(const TWidePlace& place, bool& noTemporaries) {
    noTemporaries = false;
    WIN32_FIND_DATAW entry;
    const std::wstring stem = temp_names::Stem<wchar_t>(place.Name);
    const HANDLE find = FindFirstFileExW(JoinSystemPath(place.Directory, stem + L"*").c_str(), FindExInfoBasic,
                                         &entry, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        noTemporaries = GetLastError() == ERROR_FILE_NOT_FOUND;
        return false;
    }
    bool pending = false;
    bool temporaries = false;
    do {
        if (!temp_names::LeftoverOf<wchar_t>(entry.cFileName, stem).IsTemporary)
            continue;
        temporaries = true;
        if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            continue;
        const THandle file(CreateFileW(JoinSystemPath(place.Directory, entry.cFileName).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file)
            pending = GetLastError() == ERROR_SHARING_VIOLATION;
        else
            pending = !LockLiveByte(file.Get());
    } while (!pending && FindNextFileW(find, &entry));
    noTemporaries = !temporaries && GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(find);
    return pending;
}

// Whether the name still leads to the file target opened, as it was then; for a target that was
// not there, whether nothing is there still. A file the system will not open now tells nothing.
bool Unmoved(const TSession& session, const TTarget& target) {
    const TOpenedFile now = OpenRegularFile(session.SystemPath);
    switch (now.Status) {
    case TOpenedFile::TStatus::Failed:
        return true;
    case TOpenedFile::TStatus::Missing:
    case TOpenedFile::TStatus::NotRegular:
        return !target.Exists;
    case TOpenedFile::TStatus::Opened:
        break;
    }
    return target.Exists && SameFile(now.State, target.Place->State) && !Moved(target.Opened, StampFrom(now.State));
}

} // namespace

namespace {

// Takes the live byte of the target, which the session's mutex leaves to writers of other sessions,
// servers and machines, waiting as for the mutex; then makes sure that the name still leads to that
// file and that no writer is about to rename over it. A new file has no byte to lock: it is made
// with a rename that only creates. A file that may not be written (a read-only one, refused next)
// is not locked.
TLock LockLiveByteOf(TSession& session, TTarget& target, std::chrono::steady_clock::time_point deadline) {
    session.RangeLock.Reset();
    if (!target.Exists)
        return {};
    // Opened for reading and for its extended attributes, which no program's sharing mode denies:
    // the system locks for a handle that may read, and Wine, whose Unix lock must be one for writing,
    // opens the Unix file for writing for the attributes.
    THandle lock(ReOpenFile(Handle(target.File.Get()), GENERIC_READ | FILE_WRITE_EA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0));
    if (!lock)
        return GetLastError() == ERROR_ACCESS_DENIED ? TLock() : TLock::Ended(TLock::TEnd::Failed, GetLastError());
    TFileState state;
    if (!QueryState(lock.Get(), state))
        return TLock::Ended(TLock::TEnd::Failed, GetLastError());
    const TFileState& opened = target.Place->State;
    if (!SameFile(state, opened))
        return TLock::Ended(TLock::TEnd::Raced);
    const auto heldUntil = MonotonicNow() + HeldMutexTimeout;
    while (!LockLiveByte(lock.Get())) {
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING)
            return TLock::Ended(TLock::TEnd::Failed, GetLastError());
        const auto now = MonotonicNow();
        if (now >= deadline || !Unmoved(session, target))
            return TLock::Ended(TLock::TEnd::Raced);
        if (now >= heldUntil)
            return TLock::Ended(TLock::TEnd::HeldByAnother);
        Pause(LiveBytePause);
    }
    // The lock belongs to the file, not the name: a writer may have renamed over it meanwhile, or
    // be about to, having let go of its own lock to rename. What the file's own program writes in
    // place is the read's to find, and so is a file the system will not open now.
    const TOpenedFile named = OpenRegularFile(session.SystemPath);
    if (named.Status != TOpenedFile::TStatus::Failed &&
        (named.Status != TOpenedFile::TStatus::Opened || !SameFile(named.State, opened)))
        return TLock::Ended(TLock::TEnd::Raced);
    if (NewVersionPending(target.Place->Place, target.Place->NoLeftovers)) {
        Pause(LiveBytePause);
        return TLock::Ended(TLock::TEnd::Raced);
    }
    session.RangeLock = std::move(lock);
    return {};
}

} // namespace

TLock LockForReplace(TSession& session, const std::string& path, TTarget& target,
                     std::chrono::steady_clock::time_point deadline) {
    session.RangeLock.Reset();
    // The read handle is not kept while the lock is awaited: the system renames over no open file,
    // so it would hold up the writer that has the lock.
    target.File.Reset();
    const std::wstring name = ProfileMutexName(target.Place->Final);
    if (session.Mutex.Name() != name) {
        // A mutex that stays held on a file nobody replaces is another program's, hung or not,
        // and is given up on, as the rounds ask.
        switch (session.Mutex.LockWatching(name, deadline, [&] { return Unmoved(session, target); })) {
        case TMutexWait::Locked:
            break;
        case TMutexWait::TimedOut: // the next round finds the deadline passed, and says so
        case TMutexWait::Moved:
            return TLock::Ended(TLock::TEnd::Raced);
        case TMutexWait::HeldStill:
            return TLock::Ended(TLock::TEnd::HeldByAnother);
        case TMutexWait::Failed:
            return TLock::Ended(TLock::TEnd::Failed, GetLastError());
        }
    }
    // Under the lock, the name is opened again: another writer may have replaced the file before.
    TTarget locked;
    if (std::optional<TReplaceResult> end = OpenTarget(session, path, locked))
        return TLock::Finished(std::move(*end));
    // A file that now has another final path has another lock.
    const bool sameLock = ProfileMutexName(locked.Place->Final) == name;
    target = std::move(locked);
    if (!sameLock)
        return TLock::Ended(TLock::TEnd::Raced);
    return LockLiveByteOf(session, target, deadline);
}

bool StampKeepsDecision() {
    return false;
}

bool StampOfOpen(TNativeFile file, TFileStamp& stamp) {
    TFileState state;
    if (!QueryState(Handle(file), state))
        return false;
    stamp = StampFrom(state);
    return true;
}

bool StampOf(const TTarget& target, TFileStamp& stamp) {
    TFileState state;
    if (!QueryState(Handle(target.File.Get()), state))
        return false;
    stamp = StampFrom(state);
    return true;
}

bool IsReadOnly(const TTarget& target) {
    return (target.Place->State.Attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool StillAsRead(TSession& session, const TTarget& target) {
    const TOpenedFile now = OpenRegularFile(session.SystemPath);
    if (now.Status != TOpenedFile::TStatus::Opened || !SameFile(now.State, target.Place->State) ||
        Moved(target.Read, StampFrom(now.State)))
        return false;
    // The one look at the volume in a replace, the last before the rename: a file number is unique
    // only on its volume, and the final path names the volume as well as the place on it, which is
    // where the new version goes.
    return FinalPathOr(now.Handle.Get(), session.SystemPath) == target.Place->Final;
}

namespace {

// Deletes the file at path when no one holds it: opened with no sharing at all, which fails while
// any program of this system has it open, and its live byte locked, which fails while a writer of
// another has it. Deleted through that handle, so that what was checked is what goes.
void DeleteIfUnheld(const std::wstring& path) {
    const THandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file || !LockLiveByte(file.Get()))
        return;
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    SetFileInformationByHandle(file.Get(), FileDispositionInfo, &dispose, sizeof dispose);
}

// Deletes the temporary files of the target that writers killed before they finished left beside
// it. A writer's process number names no process outside its own session or server, so a file is
// taken for a leftover only when no one holds it.
void RemoveStaleTempFiles(const TWidePlace& place) {
    const auto forEachEntry = [&](const auto& visit) {
        WIN32_FIND_DATAW entry;
        const std::wstring pattern =
            JoinSystemPath(place.Directory, temp_names::Stem<wchar_t>(place.Name) + L"*");
        const HANDLE find =
            FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
        if (find == INVALID_HANDLE_VALUE)
            return;
        do {
            if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
                visit(std::wstring_view(entry.cFileName));
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    };
    const auto remove = [&](std::wstring_view name) { DeleteIfUnheld(JoinSystemPath(place.Directory, name)); };
    // No process is taken for ours, and each for ended: whether one is held decides.
    temp_names::SweepLeftovers<wchar_t>(
        place.Name, 0, forEachEntry, [](std::uint32_t) { return true; }, remove);
}

} // namespace

TTemporaryPtr CreateTemporary(const TTarget& target, bool) {
    static std::atomic<unsigned> counter{0};
    const TWidePlace& place = target.Place->Place;
    // A look that found none under the lock this round leaves nothing to sweep: a temporary file
    // made since is a live writer's.
    if (!target.Place->NoLeftovers)
        RemoveStaleTempFiles(place);
    TTemporaryPtr temporary(new TTemporary);
    // Under the rename name, which only the holder of the target's lock makes, so that the next
    // writer finds it pending in one look; a fresh name where that one is kept (a file left there
    // that another program holds open).
    for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
        std::wstring path = JoinSystemPath(
            place.Directory, attempt == 0 ? temp_names::RenameName<wchar_t>(place.Name)
                                          : temp_names::FreshName<wchar_t>(place.Name, GetCurrentProcessId(),
                                                                           ++counter, GetTickCount64()));
        // Held open until renamed, and so shared as the target is once it has the name: for
        // deletion, so that the rename may go through, and for reading and writing, so that the
        // target's readers and its own program are not kept out meanwhile. A sweep's open, which
        // shares nothing, fails.
        // With DELETE, so that it is renamed through this handle.
        temporary->Handle = THandle(CreateFileW(path.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC | DELETE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (temporary->Handle) {
            temporary->Path = std::move(path);
            // Held, and locked, until it has the target's name.
            if (!LockLiveByte(temporary->Handle.Get()))
                return nullptr;
            return temporary;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    return nullptr;
}

bool WriteTemporary(TTemporary& temporary, const std::array<std::string_view, 3>& pieces) {
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(piece.size(), 1u << 30));
            DWORD written = 0;
            if (!WriteFile(temporary.Handle.Get(), piece.data(), wanted, &written, nullptr))
                return false;
            if (written == 0) {
                SetLastError(ERROR_WRITE_FAULT);
                return false;
            }
            piece.remove_prefix(written);
        }
    }
    return true;
}

bool ReserveTemporary(TTemporary& temporary, std::uint64_t size) {
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (SetFileInformationByHandle(temporary.Handle.Get(), FileAllocationInfo, &allocation, sizeof allocation))
        return true;
    // A file system that allocates as it writes says so; one without room does not.
    const DWORD error = GetLastError();
    return error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL;
}

TCopy CopyToTemporary(TTemporary& temporary, const TTarget& target, std::uint64_t offset, std::uint64_t length) {
    const TChunkMemory chunk(ReadChunkSize);
    if (!chunk.Data()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return TCopy::Failed;
    }
    while (length > 0) {
        std::size_t got = 0;
        if (!ReadAt(target.File.Get(), chunk.Data(),
                    static_cast<std::size_t>(std::min<std::uint64_t>(length, chunk.Size())), offset, got))
            return TCopy::Failed;
        if (got == 0)
            return TCopy::Short;
        if (!WriteTemporary(temporary, {std::string_view(chunk.Data(), got), {}, {}}))
            return TCopy::Failed;
        offset += got;
        length -= got;
    }
    return TCopy::Copied;
}

std::optional<std::string> KeepOriginals(const TTarget& target, TTemporary& temporary,
                                         const std::string& path) {
    const TFileState& state = target.Place->State;
    const HANDLE temp = temporary.Handle.Get();
    FILE_BASIC_INFO basic{};
    basic.CreationTime.QuadPart = state.Creation;
    const DWORD kept = state.Attributes & KeptAttributes;
    basic.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(temp, FileBasicInfo, &basic, sizeof basic))
        return texts::System(texts::CannotKeepAttributes, path, GetLastError());
    return KeepSecurity(Handle(target.File.Get()), temp, path);
}

bool FlushTemporary(TTemporary& temporary) {
    // Kept open through the rename: a file no one holds is a killed writer's leftover.
    return FlushFileBuffers(temporary.Handle.Get()) != 0;
}

namespace {

// Whether a rename over the file at path that failed with error may go through later: another
// program has it open (the system renames over no open file, not even one opened with
// FILE_SHARE_DELETE), rather than the file being closed to us for good.
bool MayPassLater(const std::wstring& path, DWORD error) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return true;
    if (error != ERROR_ACCESS_DENIED)
        return false;
    // Deletion is what the rename asks of the target: when that may be had, what refused the
    // rename is an open handle; when it is denied, the file's permissions.
    const THandle probe(CreateFileW(path.c_str(), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return probe || GetLastError() == ERROR_SHARING_VIOLATION;
}

// Gives the temporary file the name final (a system path), over a file there when replace is
// true. Through the handle the temporary file is held by: MoveFileExW would open it again by its
// name to do the same, which costs Wine a second open. MOVEFILE_WRITE_THROUGH, which only a move
// done as a copy heeds, is nothing to a rename within the target's directory.
bool RenameTemporary(TTemporary& temporary, const std::wstring& final, bool replace) {
    constexpr std::wstring_view Win32Prefix = L"\\\\?\\";
    constexpr std::wstring_view NtPrefix = L"\\??\\";
    // The system takes an NT path there: a "\\?\" path is one, under another prefix.
    if (final.compare(0, Win32Prefix.size(), Win32Prefix) != 0)
        return MoveFileExW(temporary.Path.c_str(), final.c_str(),
                           (replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH) != 0;
    const std::wstring name = std::wstring(NtPrefix) + final.substr(Win32Prefix.size());
    const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + (name.size() + 1) * sizeof(wchar_t);
    std::vector<std::uint64_t> memory((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    FILE_RENAME_INFO* const info = reinterpret_cast<FILE_RENAME_INFO*>(memory.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    info->FileName[name.size()] = L'\0';
    return SetFileInformationByHandle(temporary.Handle.Get(), FileRenameInfo, info, static_cast<DWORD>(size)) != 0;
}

// Lets go of a temporary file that has the target's name: closed at once, since the system
// renames over no open file and the next writer's rename waits for none.
void Committed(TTemporary& temporary) {
    temporary.Path.clear();
    temporary.Handle.Reset();
}

} // namespace

TCommit Commit(TSession& session, TTarget& target, TTemporary& temporary) {
    const std::wstring& final = target.Place->Final;
    if (target.Exists) {
        // Our own handles must go first, and the live byte with them: the new version holds its own.
        target.File.Reset();
        session.RangeLock.Reset();
        if (RenameTemporary(temporary, final, true)) {
            Committed(temporary);
            return {};
        }
        const DWORD error = GetLastError();
        return TCommit::Ended(MayPassLater(final, error) ? TCommit::TEnd::Busy : TCommit::TEnd::Failed,
                              texts::CannotReplace, error);
    }
    // Without MOVEFILE_REPLACE_EXISTING the move only creates: a file another program made
    // meanwhile is not overwritten, and the round goes again to edit that one.
    if (RenameTemporary(temporary, final, false)) {
        Committed(temporary);
        return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return TCommit::Ended(TCommit::TEnd::Raced);
    return TCommit::Ended(TCommit::TEnd::Failed, texts::CannotCreate, error);
}

std::optional<std::string> FlushDirectory(const TTarget&) {
    // Windows has no way to flush a directory; MOVEFILE_WRITE_THROUGH is all there is.
    return std::nullopt;
}

} // namespace profile::files

namespace profile {

bool NoFileAt(const std::string& path) {
    const win::TSystemPath systemPath = win::SystemPath(path);
    if (!systemPath.Error.empty())
        return true;
    const win::TOpenedFile file = win::OpenRegularFile(systemPath.Path);
    return file.Status == win::TOpenedFile::TStatus::Missing && file.Error != ERROR_SUCCESS;
}

} // namespace profile
