#include "../ProfileFile.h"

#include "ProfileMutex.h"
#include "WinFile.h"

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// The replace on Windows. The new bytes go to a temporary file beside the target, created with
// CREATE_NEW under a name of its own, written, given the original's attributes, creation time,
// owner and DACL, and flushed with FlushFileBuffers; then MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH renames it over the target. That is one
// rename on the target's volume: a reader sees either the old file or the new one, never a mix,
// and a failure leaves the original as it was. ReplaceFileW, the other way, keeps more of the
// original (its file ID, streams) but works in steps that can fail half-way, with the original
// moved aside or gone. How durable the rename is, is the file system's to say: Windows documents
// MOVEFILE_WRITE_THROUGH only for a move done as a copy, and has no way to flush a directory, so
// after a crash the new name may be lost where the new bytes were not. A writer killed before its
// rename leaves its temporary file; the next writer of the target removes it under the mutex.
namespace profile {

namespace {

using namespace win;

// How long a writer waits for other writers of this library before it gives up rather than hang
// its host.
constexpr auto LockTimeout = std::chrono::seconds(60);
// How long a target that another program holds open without sharing deletion is waited for: the
// system refuses to replace it until that program closes it.
constexpr auto BusyTimeout = std::chrono::seconds(5);
constexpr auto BusyPause = std::chrono::milliseconds(50);
// How often the file may change under our lock (its program writing it in place, unlocked) before
// the write gives up.
constexpr int ChangedRounds = 3;
// How long a file emptied just now must stay empty before it is taken for empty.
constexpr auto EmptyFileSettle = std::chrono::milliseconds(50);
// The attributes a replaced file keeps of the original; the read-only one is refused before.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The file a replace works on: the regular file the path leads to, open for reading, with its final
// path; or the place where a new file goes.
struct TTarget {
    bool Exists = false;
    TOpenedFile File;
    TFileState Read;    // as the file was when the bytes held were read
    std::wstring Final; // the existing file's final path; for a new one, its directory's and its name
    TWidePlace Place;   // the directory the file is or goes in, and its name there
};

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

// Opens what systemPath leads to into target: the existing file, or the directory a new one goes
// in. nullopt when the replace can go on, else its result.
std::optional<TReplaceResult> OpenTarget(const std::string& path, const std::wstring& systemPath,
                                         TTarget& target) {
    target = TTarget();
    target.File = OpenRegularFile(systemPath);
    switch (target.File.Status) {
    case TOpenedFile::TStatus::Opened:
        target.Exists = true;
        target.Final = FinalPathOr(target.File.Handle.Get(), systemPath);
        if (target.Final.empty())
            return Failure(SystemError("cannot follow", path, GetLastError()));
        target.Place = SplitSystemPath(target.Final);
        return std::nullopt;
    case TOpenedFile::TStatus::NotRegular:
        return Failure(path + " is not a regular file");
    case TOpenedFile::TStatus::Failed:
        return Unreadable(target.File.Error);
    case TOpenedFile::TStatus::Missing:
        break;
    }
    // Nothing opens there; a name that is there all the same is a link that leads nowhere, and
    // no place to create a file.
    if (GetFileAttributesW(systemPath.c_str()) != INVALID_FILE_ATTRIBUTES)
        return Failure(path + " is a link that leads nowhere");
    target.Place = SplitSystemPath(systemPath);
    const THandle directory(CreateFileW(target.Place.Directory.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!directory) {
        const DWORD error = GetLastError();
        if (IsMissingError(error))
            return Failure("the directory of " + path + " does not exist");
        return Failure(SystemError("cannot open the directory of", path, error));
    }
    TFileState state;
    if (!QueryState(directory.Get(), state))
        return Failure(SystemError("cannot open the directory of", path, GetLastError()));
    if ((state.Attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return Failure(SystemError("cannot create", path, ERROR_DIRECTORY));
    const std::wstring final = FinalPathOr(directory.Get(), target.Place.Directory);
    if (final.empty())
        return Failure(SystemError("cannot follow the directory of", path, GetLastError()));
    target.Final = JoinSystemPath(final, target.Place.Name);
    return std::nullopt;
}

// Why the existing target must not be replaced, or nullopt.
std::optional<std::string> CheckReplaceable(const std::string& path, const TTarget& target) {
    // A rename gives the name a new file: other names of the old one would keep the old bytes.
    if (target.File.State.Links > 1)
        return path + " has other hard links, which a replace would split";
    if ((target.File.State.Attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return path + " is read-only";
    return std::nullopt;
}

// Whether the file has the state its bytes were read in, and an empty file that changed in the last
// seconds has stayed so for a moment: its program may have just truncated it to write it anew.
bool Settled(HANDLE handle, const TFileState& read) {
    TFileState now;
    if (!QueryState(handle, now) || Moved(read, now))
        return false;
    if (now.Size != 0)
        return true;
    FILETIME clock;
    GetSystemTimeAsFileTime(&clock);
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(clock.dwHighDateTime) << 32) | clock.dwLowDateTime);
    constexpr std::int64_t TwoSeconds = 2 * 10'000'000;
    if (ticks - now.LastWrite >= TwoSeconds && ticks - now.Change >= TwoSeconds)
        return true;
    std::this_thread::sleep_for(EmptyFileSettle);
    return QueryState(handle, now) && !Moved(read, now);
}

// What the temporary files of the target name start with: "." + name, cut to 200 units, + ".".
std::wstring TempPrefix(std::wstring_view name) {
    std::wstring base(name.substr(0, 200));
    // A cut through a surrogate pair would leave half a character.
    if (!base.empty() && base.back() >= 0xD800 && base.back() <= 0xDBFF)
        base.pop_back();
    return L"." + base + L".";
}

// A unique name for a temporary file beside the target name: TempPrefix(name) +
// "<process>-<counter>-<tick>.tmp".
std::wstring TempName(std::wstring_view name) {
    static std::atomic<unsigned> counter{0};
    return TempPrefix(name) + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) +
           L"-" + std::to_wstring(GetTickCount64()) + L".tmp";
}

// The process number of a temporary file of the target name, from its name; 0 when entry is not
// one ("<digits>-<digits>-<digits>.tmp" after the prefix, nothing else).
DWORD TempWriter(std::wstring_view entry, std::wstring_view prefix) {
    constexpr std::wstring_view Suffix = L".tmp";
    if (entry.size() <= prefix.size() + Suffix.size() || entry.substr(0, prefix.size()) != prefix ||
        entry.substr(entry.size() - Suffix.size()) != Suffix)
        return 0;
    const std::wstring_view stamp = entry.substr(prefix.size(), entry.size() - prefix.size() - Suffix.size());
    std::uint64_t process = 0;
    int part = 0;
    bool digits = false;
    for (const wchar_t c : stamp) {
        if (c >= L'0' && c <= L'9') {
            if (part == 0 && (process = process * 10 + static_cast<unsigned>(c - L'0')) > MAXDWORD)
                return 0;
            digits = true;
        } else if (c == L'-' && digits && part < 2) {
            ++part;
            digits = false;
        } else {
            return 0;
        }
    }
    return part == 2 && digits ? static_cast<DWORD>(process) : 0;
}

// Whether the process numbered process has ended: a writer that was killed before it renamed its
// temporary file. One that cannot be looked at is taken for alive.
bool Ended(DWORD process) {
    const THandle handle(OpenProcess(SYNCHRONIZE, FALSE, process));
    if (!handle)
        return GetLastError() == ERROR_INVALID_PARAMETER; // no such process
    return WaitForSingleObject(handle.Get(), 0) == WAIT_OBJECT_0;
}

// Deletes the temporary files of the target name in directory that writers killed before they
// finished left there. Called with the target's mutex held, under which our writers create theirs;
// a file is taken for a leftover only when the process its name gives has ended, since another
// target whose name starts with the same 200 units has a lock of its own.
void RemoveStaleTempFiles(const std::wstring& directory, std::wstring_view name) {
    const std::wstring prefix = TempPrefix(name);
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileExW(JoinSystemPath(directory, prefix + L"*").c_str(), FindExInfoBasic,
                                         &entry, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const DWORD process = TempWriter(entry.cFileName, prefix);
        if (process != 0 && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && Ended(process))
            DeleteFileW(JoinSystemPath(directory, entry.cFileName).c_str());
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

// The temporary file, deleted again unless it took the target's name.
class TTempFile {
public:
    TTempFile() = default;
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    ~TTempFile() { Remove(); }
    // Creates a fresh file in directory for the target name; false with the last error set.
    bool Create(const std::wstring& directory, std::wstring_view name) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            path_ = JoinSystemPath(directory, TempName(name));
            handle_ = THandle(CreateFileW(path_.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (handle_)
                return true;
            if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
                break;
        }
        path_.clear();
        return false;
    }
    HANDLE Handle() const { return handle_.Get(); }
    const std::wstring& Path() const { return path_; }
    // Closes the file, as the rename needs.
    void Close() { handle_.Reset(); }
    // The file now lives under the target's name: do not delete it.
    void Release() { path_.clear(); }
    void Remove() {
        handle_.Reset();
        if (!path_.empty()) {
            const DWORD saved = GetLastError();
            DeleteFileW(path_.c_str());
            SetLastError(saved);
        }
        path_.clear();
    }

private:
    THandle handle_;
    std::wstring path_;
};

// Writes the pieces one after another; false with the last error set.
bool WriteAll(HANDLE handle, const std::array<std::string_view, 3>& pieces) {
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(piece.size(), 1u << 30));
            DWORD written = 0;
            if (!WriteFile(handle, piece.data(), wanted, &written, nullptr))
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

// The security descriptor of the object open at handle, for what; empty with the last error set.
std::vector<unsigned char> SecurityOf(HANDLE handle, SECURITY_INFORMATION what) {
    std::vector<unsigned char> descriptor(256);
    for (;;) {
        DWORD needed = 0;
        if (GetKernelObjectSecurity(handle, what, descriptor.data(), static_cast<DWORD>(descriptor.size()),
                                    &needed)) {
            return descriptor;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor.size())
            return {};
        descriptor.resize(needed);
    }
}

// Gives the temporary file the original's attributes, creation time, DACL and owner. nullopt on
// success, else why the new version cannot keep them.
std::optional<std::string> KeepAttributesAndSecurity(const std::string& path, const TTarget& target,
                                                     const TTempFile& temp) {
    FILE_BASIC_INFO basic{};
    basic.CreationTime.QuadPart = target.File.State.Creation;
    const DWORD kept = target.File.State.Attributes & KeptAttributes;
    basic.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(temp.Handle(), FileBasicInfo, &basic, sizeof basic))
        return SystemError("cannot give the new version the attributes of", path, GetLastError());
    const HANDLE original = target.File.Handle.Get();
    std::vector<unsigned char> dacl = SecurityOf(original, DACL_SECURITY_INFORMATION);
    if (dacl.empty())
        return SystemError("cannot read the permissions of", path, GetLastError());
    if (!SetKernelObjectSecurity(temp.Handle(), DACL_SECURITY_INFORMATION, dacl.data()))
        return SystemError("cannot give the new version the permissions of", path, GetLastError());
    // The owner is set only where it differs: giving a file away takes a privilege.
    std::vector<unsigned char> owner = SecurityOf(original, OWNER_SECURITY_INFORMATION);
    std::vector<unsigned char> newOwner = SecurityOf(temp.Handle(), OWNER_SECURITY_INFORMATION);
    if (owner.empty() || newOwner.empty())
        return SystemError("cannot read the owner of", path, GetLastError());
    PSID ownerSid = nullptr;
    PSID newOwnerSid = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(owner.data(), &ownerSid, &defaulted) ||
        !GetSecurityDescriptorOwner(newOwner.data(), &newOwnerSid, &defaulted))
        return SystemError("cannot read the owner of", path, GetLastError());
    if (ownerSid && newOwnerSid && !EqualSid(ownerSid, newOwnerSid)) {
        const THandle writable(ReOpenFile(temp.Handle(), WRITE_OWNER, 0, 0));
        if (!writable || !SetKernelObjectSecurity(writable.Get(), OWNER_SECURITY_INFORMATION, owner.data()))
            return SystemError("cannot give the new version the owner of", path, GetLastError());
    }
    return std::nullopt;
}

// How a round of the replace ended: done with a result, or to be run again because another writer
// got in first (Raced) or the file's program changed the file under our lock (Changed).
struct TRoundEnd {
    enum class TKind { Done, Raced, Changed };
    TKind Kind = TKind::Done;
    TReplaceResult Result;
};

TRoundEnd Finish(TReplaceResult::TStatus status, std::string reason = {}) {
    return {TRoundEnd::TKind::Done, {status, std::move(reason)}};
}

TRoundEnd Fail(std::string reason) {
    return Finish(TReplaceResult::TStatus::Failed, std::move(reason));
}

TRoundEnd Again(TRoundEnd::TKind kind) {
    return {kind, {}};
}

// What a replace carries from round to round.
struct TReplace {
    std::wstring SystemPath;
    TTarget Target;
    std::optional<TFileBytes> Current;
    TEditDecision Decision;
    // True while Target and Current are those of the read before the lock.
    bool Unlocked = true;
    TProfileMutex Mutex;

    std::string_view Bytes() const { return Target.Exists ? Current->View() : std::string_view(); }
};

// Whether the target's name still leads to the file read, as it was read: nothing renamed over it
// and its program has not written it since.
bool StillAsRead(const TReplace& replace) {
    const TOpenedFile now = OpenRegularFile(replace.SystemPath);
    if (now.Status != TOpenedFile::TStatus::Opened)
        return false;
    const TFileState& read = replace.Target.Read;
    return now.State.Volume == read.Volume && now.State.Index == read.Index && !Moved(read, now.State);
}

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

// Renames the temporary file over the existing target, after a last look that what the file's
// program wrote since the read is not lost. While another program holds the target open, the
// rename is tried again for up to BusyTimeout.
TRoundEnd RenameOver(const std::string& path, TReplace& replace, TTempFile& temp) {
    TTarget& target = replace.Target;
    const auto busyUntil = std::chrono::steady_clock::now() + BusyTimeout;
    // Our own handle must go first.
    target.File.Handle.Reset();
    for (;;) {
        if (!StillAsRead(replace))
            return Again(TRoundEnd::TKind::Changed);
        if (MoveFileExW(temp.Path().c_str(), target.Final.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            temp.Release();
            return Finish(TReplaceResult::TStatus::Written);
        }
        const DWORD error = GetLastError();
        if (!MayPassLater(target.Final, error))
            return Fail(SystemError("cannot replace", path, error));
        if (std::chrono::steady_clock::now() >= busyUntil)
            return Fail(SystemError("cannot replace", path, error) + " (another program keeps it open)");
        std::this_thread::sleep_for(BusyPause);
    }
}

// Gives the temporary file the name of a target that did not exist. Without
// MOVEFILE_REPLACE_EXISTING the move only creates: a file another program made meanwhile is not
// overwritten, and the round goes again to edit that one.
TRoundEnd MoveNew(const std::string& path, const TTarget& target, TTempFile& temp) {
    if (MoveFileExW(temp.Path().c_str(), target.Final.c_str(), MOVEFILE_WRITE_THROUGH)) {
        temp.Release();
        return Finish(TReplaceResult::TStatus::Written);
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return Again(TRoundEnd::TKind::Raced);
    return Fail(SystemError("cannot create", path, error));
}

// Reads the locked target whole. The lock keeps writers of this library out, not the file's own
// program, which may write it in place: bytes that moved while they were read may be torn.
std::optional<TRoundEnd> ReadConsistently(TTarget& target, std::optional<TFileBytes>& current) {
    const HANDLE handle = target.File.Handle.Get();
    TFileState before;
    if (!QueryState(handle, before) || !ReadAll(handle, before.Size, current) ||
        !QueryState(handle, target.Read))
        return TRoundEnd{TRoundEnd::TKind::Done, Unreadable(GetLastError())};
    if (Moved(before, target.Read) || target.Read.Size != current->View().size() ||
        !Settled(handle, target.Read))
        return Again(TRoundEnd::TKind::Changed);
    return std::nullopt;
}

// One round: lock the file's mutex, open and read the file again under it (the first round keeps
// the decision made before the lock while the file holds the same bytes), let edit decide, write
// and rename.
TRoundEnd ReplaceOnce(const std::string& path, const TEditFunction& edit, TReplace& replace,
                      std::chrono::steady_clock::time_point deadline) {
    TTarget& target = replace.Target;
    const bool unlocked = std::exchange(replace.Unlocked, false);
    const std::wstring name = ProfileMutexName(target.Final);
    if (replace.Mutex.Name() != name) {
        switch (replace.Mutex.Lock(name, deadline)) {
        case TMutexWait::Locked:
            break;
        case TMutexWait::TimedOut:
            return Fail("cannot lock " + path + ": another writer kept it locked");
        case TMutexWait::Failed:
            return Fail(SystemError("cannot lock", path, GetLastError()));
        }
    }
    // Under the lock, the name is opened again: another writer may have replaced the file before.
    TTarget locked;
    if (std::optional<TReplaceResult> end = OpenTarget(path, replace.SystemPath, locked))
        return {TRoundEnd::TKind::Done, std::move(*end)};
    // A file that now has another final path has another lock.
    if (ProfileMutexName(locked.Final) != name) {
        target = std::move(locked);
        return Again(TRoundEnd::TKind::Raced);
    }
    const bool wasThere = target.Exists;
    target = std::move(locked);
    bool decided = unlocked && !wasThere && !target.Exists;
    if (target.Exists) {
        if (std::optional<std::string> refusal = CheckReplaceable(path, target))
            return Fail(std::move(*refusal));
        std::optional<TFileBytes> before;
        if (unlocked && wasThere) {
            before = std::move(replace.Current);
            replace.Current.reset();
        }
        if (std::optional<TRoundEnd> end = ReadConsistently(target, replace.Current))
            return std::move(*end);
        // The decision on the bytes read before the lock holds when the file still has those bytes.
        // They are compared whole: a file that another writer replaced meanwhile may come back with
        // the same size and times, and even under the same file number, once the old one is freed.
        decided = before && before->View() == replace.Current->View();
    }
    if (!decided)
        replace.Decision = edit(replace.Bytes());
    if (TRefusal* refusal = std::get_if<TRefusal>(&replace.Decision))
        return Finish(TReplaceResult::TStatus::Refused, std::move(refusal->Reason));
    const TSplice* splice = std::get_if<TSplice>(&replace.Decision);
    if (!splice)
        return Finish(TReplaceResult::TStatus::Unchanged);

    RemoveStaleTempFiles(target.Place.Directory, target.Place.Name);
    TTempFile temp;
    if (!temp.Create(target.Place.Directory, target.Place.Name))
        return Fail(SystemError("cannot create a temporary file beside", path, GetLastError()));
    const std::string_view current = replace.Bytes();
    if (!WriteAll(temp.Handle(),
                  {current.substr(0, splice->Begin), splice->Insert, current.substr(splice->End)}))
        return Fail(SystemError("cannot write the new version of", path, GetLastError()));
    if (target.Exists) {
        if (std::optional<std::string> error = KeepAttributesAndSecurity(path, target, temp))
            return Fail(std::move(*error));
    }
    if (!FlushFileBuffers(temp.Handle()))
        return Fail(SystemError("cannot flush the new version of", path, GetLastError()));
    temp.Close();
    return target.Exists ? RenameOver(path, replace, temp) : MoveNew(path, target, temp);
}

} // namespace

bool NoFileAt(const std::string& path) {
    const TSystemPath systemPath = SystemPath(path);
    if (!systemPath.Error.empty())
        return true;
    const TOpenedFile file = OpenRegularFile(systemPath.Path);
    return file.Status == TOpenedFile::TStatus::Missing && file.Error != ERROR_SUCCESS;
}

TReplaceResult ReplaceFile(const std::string& path, const TEditFunction& edit) {
    TReplace replace;
    TSystemPath systemPath = SystemPath(path);
    if (!systemPath.Error.empty())
        return Failure(std::move(systemPath.Error));
    replace.SystemPath = std::move(systemPath.Path);
    TTarget& target = replace.Target;
    // The one read the change is decided on, without the lock: a change that is already made
    // needs no lock, and the bytes serve the locked round too when they still hold then.
    if (std::optional<TReplaceResult> end = OpenTarget(path, replace.SystemPath, target))
        return std::move(*end);
    if (target.Exists) {
        if (!ReadAll(target.File.Handle.Get(), target.File.State.Size, replace.Current))
            return Unreadable(GetLastError());
        target.Read = target.File.State;
    }
    replace.Decision = edit(replace.Bytes());
    if (std::holds_alternative<TNoChange>(replace.Decision))
        return {TReplaceResult::TStatus::Unchanged, {}};
    if (TRefusal* refusal = std::get_if<TRefusal>(&replace.Decision))
        return {TReplaceResult::TStatus::Refused, std::move(refusal->Reason)};
    // The read handle is not needed while the lock is awaited; the locked round opens the file again.
    target.File.Handle.Reset();

    const auto deadline = std::chrono::steady_clock::now() + LockTimeout;
    int changedRounds = 0;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            return Failure("cannot lock " + path + ": other writers kept replacing it");
        TRoundEnd end = ReplaceOnce(path, edit, replace, deadline);
        switch (end.Kind) {
        case TRoundEnd::TKind::Done:
            return std::move(end.Result);
        case TRoundEnd::TKind::Raced:
            break;
        case TRoundEnd::TKind::Changed:
            if (++changedRounds >= ChangedRounds)
                return Failure(path + " changed while it was being saved; nothing was written");
            break;
        }
    }
}

} // namespace profile
