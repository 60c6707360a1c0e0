#include "ProfileFile.h"

#include "BlockedSignal.h"
#include "Directory.h"
#include "FileAttributes.h"
#include "FileDescriptor.h"
#include "FileLock.h"
#include "RegularFile.h"
#include "SystemError.h"
#include "TempFile.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace profile {

namespace {

// How long a writer waits for other writers of this library, which replace the file as they take
// turns, before it gives up rather than hang its host.
constexpr auto LockTimeout = std::chrono::seconds(60);
// How often the file may change under our lock (its program writing it in place, unlocked) before
// the write gives up.
constexpr int ChangedRounds = 3;
// How long ago an empty file must have been emptied before it is taken for empty: a program that
// truncates its file to write it anew may be kept off the processor for a while in between, on a
// busy machine. Short enough that a file the client has just created empty costs little.
constexpr auto EmptyFileSettle = std::chrono::seconds(1);
// How often a file emptied just now is looked at while it settles.
constexpr auto EmptyFilePoll = std::chrono::milliseconds(20);

// Whether the contents of an open file moved between two fstat calls on it.
bool Moved(const struct stat& before, const struct stat& after) {
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return before.st_size != after.st_size || !same(before.st_mtim, after.st_mtim) ||
           !same(before.st_ctim, after.st_ctim);
}

// Whether the file's contents changed less than EmptyFileSettle ago, by the coarse clock that file
// times are taken from (a file time in the future counts as now).
bool RecentlyChanged(const struct stat& status) {
    timespec now;
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return true;
    const auto age = std::chrono::seconds(now.tv_sec - status.st_mtim.tv_sec) +
                     std::chrono::nanoseconds(now.tv_nsec - status.st_mtim.tv_nsec);
    return age < EmptyFileSettle;
}

// Whether writing size bytes to a new file could pass the process's file-size limit, which raises
// SIGXFSZ. Without a limit below size it cannot, and the signal needs no blocking.
bool MayPassSizeLimit(std::size_t size) {
    rlimit limit;
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 ||
           (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < static_cast<rlim_t>(size));
}

// The path by which the kernel knows the file open at fd, or empty when it cannot tell.
std::string PathOfDescriptor(int fd) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t length = readlink(link, path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path.front() != '/')
        return {};
    path.resize(static_cast<std::size_t>(length));
    return path;
}

// The file a replace works on: the regular file that the path leads to, as the kernel follows it,
// open for reading (and locked, once a round holds the lock), and the directory that holds it; or
// the place where a new file goes.
struct TTarget {
    bool Exists = false;
    TFd File;
    struct stat Status {}; // as fstat gave it when File was opened
    struct stat Read {};   // as the file was when the bytes held were read
    TSplitPath Place;
    TFd DirectoryFd;
};

// The result for a file that cannot be read, with the system's words for error.
TReplaceResult Unreadable(int error) {
    return {TReplaceResult::TStatus::Unreadable, std::strerror(error)};
}

// Opens the file that path leads to for reading, into target; for a name that leads nowhere,
// target is left as a file that does not exist. nullopt when the replace can go on, else its result.
std::optional<TReplaceResult> OpenTarget(const std::string& path, TTarget& target) {
    // O_PATH first, so that nothing but a regular file is ever opened for reading. EAGAIN: without
    // /proc, the name came to lead to another file between the two opens.
    for (int attempt = 0; attempt < 3; ++attempt) {
        target.File = OpenRegularFile(path, target.Status);
        if (target.File || errno != EAGAIN)
            break;
    }
    target.Exists = static_cast<bool>(target.File);
    if (target.Exists)
        return std::nullopt;
    if (errno == 0)
        return TReplaceResult{TReplaceResult::TStatus::Failed, path + " is not a regular file"};
    if (errno != ENOENT) {
        // A path through a file reads as a missing file, but no file can be created there.
        if (errno == ENOTDIR)
            return TReplaceResult{TReplaceResult::TStatus::Failed, SystemError("cannot open", path, errno)};
        return Unreadable(errno);
    }
    // Only a missing name needs the look at the link itself: one that leads nowhere is not a
    // place to create a file.
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return TReplaceResult{TReplaceResult::TStatus::Failed, path + " is a dangling symbolic link"};
    return std::nullopt;
}

// Finds the directory of the target and opens it: for an existing file, the directory the kernel
// found it in; for a new one, the path's own. nullopt when found, else why no file can be written.
std::optional<std::string> OpenDirectory(const std::string& path, TTarget& target) {
    if (target.Exists) {
        std::string real = PathOfDescriptor(target.File.Get());
        if (real.empty()) {
            // No /proc: the name as resolved now, checked against the descriptor once locked.
            std::unique_ptr<char, void (*)(void*)> resolved(realpath(path.c_str(), nullptr), std::free);
            if (!resolved)
                return SystemError("cannot follow", path, errno);
            real = resolved.get();
        }
        target.Place = SplitPath(real);
    } else {
        target.Place = SplitPath(path);
    }
    // Opened before anything is written, so that running out of descriptors refuses cleanly.
    const std::string& directory = target.Place.Directory;
    target.DirectoryFd = TFd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target.DirectoryFd)
        return errno == ENOENT ? "directory " + directory + " does not exist"
                               : SystemError("cannot open", directory, errno);
    return std::nullopt;
}

// Why the existing target must not be replaced, or nullopt.
std::optional<std::string> CheckReplaceable(const std::string& path, const TTarget& target) {
    // A rename gives the name a new file: other names of the old one would keep the old bytes.
    if (target.Status.st_nlink > 1)
        return path + " has other hard links, which a replace would split";
    // No write bit at all is how the DOS read-only attribute reaches us; it holds even for root.
    if ((target.Status.st_mode & 0222) == 0 ||
        (faccessat(target.DirectoryFd.Get(), target.Place.BaseName.c_str(), W_OK, AT_EACCESS) != 0 &&
         errno == EACCES))
        return path + " is read-only";
    return std::nullopt;
}

// Whether the target still has its name: a writer that renamed another file over it got in first.
bool StillNamed(const TTarget& target) {
    return NamesFile(target.DirectoryFd.Get(), target.Place.BaseName, target.Status);
}

// How one round of a replace ended: with the result to give, or sent round again because another
// writer got in first (Raced) or because the file changed under the lock (Changed).
struct TRoundEnd {
    enum class TKind { Done, Raced, Changed };
    TKind Kind = TKind::Done;
    TReplaceResult Result;
};

// Another writer got in first: go round again.
TRoundEnd Raced() {
    return {TRoundEnd::TKind::Raced, {}};
}

// The file changed under the lock: go round again, if rounds are left.
TRoundEnd Changed() {
    return {TRoundEnd::TKind::Changed, {}};
}

// The round ends the replace with status, and reason when it has one.
TRoundEnd Finish(TReplaceResult::TStatus status, std::string reason = {}) {
    return {TRoundEnd::TKind::Done, {status, std::move(reason)}};
}

// The round ends the replace with nothing written, for reason.
TRoundEnd Fail(std::string reason) {
    return Finish(TReplaceResult::TStatus::Failed, std::move(reason));
}

// Each step below gives nullopt when the round goes on, else how the round ends.
using TStepEnd = std::optional<TRoundEnd>;

// Takes the lock of the existing target. The lock belongs to the file, not the name: once it is
// held, the name must still lead to that file, or a writer replaced it meanwhile.
TStepEnd Lock(const std::string& path, const TTarget& target,
              std::chrono::steady_clock::time_point deadline) {
    if (std::optional<std::string> refusal = CheckReplaceable(path, target))
        return Fail(std::move(*refusal));
    switch (LockExclusive(target.File.Get(), target.DirectoryFd.Get(), target.Place.BaseName, target.Status,
                          deadline)) {
    case TLockWait::Locked:
        break;
    case TLockWait::Replaced:
    case TLockWait::TimedOut: // the next round finds the deadline passed, and says so
        return Raced();
    case TLockWait::HeldByAnother:
        return Fail("another program holds it locked");
    case TLockWait::Failed:
        return Fail(SystemError("cannot lock", path, errno));
    }
    if (!StillNamed(target))
        return Raced();
    return std::nullopt;
}

// Whether the file open at fd, read when it was as read says and now as now says, has stayed as it
// was: an empty file that changed just now may be one its program has truncated to write it anew,
// and it must stay so until it was emptied EmptyFileSettle ago before it is taken for empty,
// rather than replaced with one key alone. False as soon as it moves.
bool Settled(int fd, const struct stat& read, const struct stat& now) {
    if (Moved(read, now))
        return false;
    for (struct stat settled = now; settled.st_size == 0 && RecentlyChanged(settled);) {
        std::this_thread::sleep_for(EmptyFilePoll);
        if (fstat(fd, &settled) != 0 || Moved(read, settled))
            return false;
    }
    return true;
}

// Whether the bytes read before the lock are still the file's: its size, mtime and ctime as they
// were when it was opened for that read.
bool StillAsRead(const TTarget& target, std::string_view bytes) {
    struct stat now;
    return fstat(target.File.Get(), &now) == 0 && static_cast<std::size_t>(now.st_size) == bytes.size() &&
           Settled(target.File.Get(), target.Read, now);
}

// Reads the locked target whole into current. The lock keeps writers of this library out, not the
// file's own program, which may write it in place: bytes that moved while they were read may be
// torn, and the round goes again.
TStepEnd ReadConsistently(TTarget& target, std::optional<TFileBytes>& current) {
    const int fd = target.File.Get();
    struct stat before;
    if (fstat(fd, &before) != 0 || !ReadAll(fd, static_cast<std::size_t>(before.st_size), current) ||
        fstat(fd, &target.Read) != 0)
        return TRoundEnd{TRoundEnd::TKind::Done, Unreadable(errno)};
    // Read until the end, so a file that grew is read whole.
    if (Moved(before, target.Read) ||
        static_cast<std::size_t>(target.Read.st_size) != current->View().size() ||
        !Settled(fd, target.Read, target.Read))
        return Changed();
    return std::nullopt;
}

// Writes the new bytes (current with splice made) to a fresh temporary file beside the target,
// with the original's owner, mode and attributes, and flushes it: all of it before the target's
// name is touched, so that a failure here leaves the original as it was.
TStepEnd WriteTemporary(const std::string& path, const TTarget& target, std::string_view current,
                        const TSplice& splice, bool unnamed, TTempFile& temp) {
    const std::string& directory = target.Place.Directory;
    // A new file gets the usual mode under the umask; a replaced one keeps its own.
    if (!temp.Create(target.Place.BaseName, target.Exists ? 0600 : 0666, unnamed))
        return Fail(SystemError("cannot create a temporary file in", directory, errno));
    // Only named temporary files are left behind by killed writers. With the target's lock held, no
    // live writer of ours is between creating its file and locking it.
    if (!temp.Unnamed() && target.Exists)
        RemoveStaleTempFiles(target.DirectoryFd.Get(), target.Place.BaseName);
    // Locked before it takes the target's name, so the lock covers the file from then on.
    flock(temp.Fd(), LOCK_EX | LOCK_NB);
    {
        const std::size_t size = current.size() - (splice.End - splice.Begin) + splice.Insert.size();
        // Past a file-size limit the write fails with EFBIG instead of ending the host.
        std::optional<TBlockedSignal> noSizeSignal;
        if (MayPassSizeLimit(size))
            noSizeSignal.emplace(SIGXFSZ);
        if (!WriteAll(temp.Fd(),
                      {current.substr(0, splice.Begin), splice.Insert, current.substr(splice.End)}))
            return Fail(SystemError("cannot write the new version of", path, errno));
    }
    if (target.Exists) {
        if (std::optional<std::string> error =
                KeepOwnerModeAndAttributes(target.File.Get(), target.Status, temp.Fd(), path))
            return Fail(std::move(*error));
    }
    if (fdatasync(temp.Fd()) != 0)
        return Fail(SystemError("cannot flush the new version of", path, errno));
    return std::nullopt;
}

// Renames the temporary file over the existing target, after a last look at it: what the file's
// program wrote since it was read must not be lost. An unnamed temporary file gets its name only
// after that look, so that a round sent again leaves no name behind; when it cannot be linked here,
// needsNamed is set and the round goes again, with a named one.
TStepEnd RenameOver(const std::string& path, const TTarget& target, TTempFile& temp, bool& needsNamed) {
    const int directoryFd = target.DirectoryFd.Get();
    struct stat now;
    if (fstat(target.File.Get(), &now) != 0 || Moved(target.Read, now) || !StillNamed(target))
        return Changed();
    if (temp.Unnamed() && !temp.NameForRename(target.Place.BaseName)) {
        if (CannotLinkUnnamed(errno)) {
            needsNamed = true;
            return Raced();
        }
        return Fail(SystemError("cannot name the new version of", path, errno));
    }
    if (renameat(directoryFd, temp.Name().c_str(), directoryFd, target.Place.BaseName.c_str()) != 0)
        return Fail(SystemError("cannot replace", path, errno));
    temp.Release();
    return std::nullopt;
}

// Gives the temporary file the name of a target that did not exist. link() only creates: a file
// another writer made meanwhile is not overwritten, and the round goes again to edit that one. An
// unnamed file that cannot be linked here sets needsNamed, as in RenameOver.
TStepEnd LinkNew(const std::string& path, const TTarget& target, TTempFile& temp, bool& needsNamed) {
    const int directoryFd = target.DirectoryFd.Get();
    const char* name = target.Place.BaseName.c_str();
    if (temp.Unnamed()) {
        if (temp.LinkAs(target.Place.BaseName))
            return std::nullopt;
        if (errno == EEXIST)
            return Raced();
        if (CannotLinkUnnamed(errno)) {
            needsNamed = true;
            return Raced();
        }
        return Fail(SystemError("cannot create", path, errno));
    }
    if (linkat(directoryFd, temp.Name().c_str(), directoryFd, name, 0) != 0) {
        if (errno == EEXIST)
            return Raced();
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
            return Fail(SystemError("cannot create", path, errno));
        // A file system without hard links: fall back to a rename that creates only.
        if (renameat2(directoryFd, temp.Name().c_str(), directoryFd, name, RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST)
                return Raced();
            return Fail(SystemError("cannot create", path, errno));
        }
        temp.Release();
    }
    temp.Remove();
    return std::nullopt;
}

// Puts the temporary file in the target's place, then flushes the directory so that the new name
// survives a crash.
TRoundEnd Commit(const std::string& path, const TTarget& target, TTempFile& temp, bool& needsNamed) {
    if (TStepEnd end = target.Exists ? RenameOver(path, target, temp, needsNamed)
                                     : LinkNew(path, target, temp, needsNamed))
        return std::move(*end);
    // The new file has its name: it is saved, though a crash could still lose the name.
    if (fsync(target.DirectoryFd.Get()) != 0)
        return Finish(TReplaceResult::TStatus::WrittenNotDurable,
                      SystemError("cannot flush", target.Place.Directory, errno));
    return Finish(TReplaceResult::TStatus::Written);
}

// What a replace carries from round to round: the target as the last open found it, the bytes
// read (into the same memory each time, so that a write holds one copy of the file at most), and
// the decision edit made on them.
struct TReplace {
    TTarget Target;
    std::optional<TFileBytes> Current;
    TEditDecision Decision;
    // True while Target and Current are those of the read before the lock.
    bool Unlocked = true;
    // False once an unnamed temporary file could not be linked here.
    bool Unnamed = true;

    std::string_view Bytes() const { return Target.Exists ? Current->View() : std::string_view(); }
};

// One round of a replace: find the file, lock it, read it unless the bytes read before the lock
// still hold, let edit decide, write and commit.
TRoundEnd ReplaceOnce(const std::string& path, const TEditFunction& edit, TReplace& replace,
                      std::chrono::steady_clock::time_point deadline) {
    TTarget& target = replace.Target;
    const bool unlocked = std::exchange(replace.Unlocked, false);
    if (!unlocked) {
        target = TTarget();
        if (std::optional<TReplaceResult> end = OpenTarget(path, target))
            return {TRoundEnd::TKind::Done, std::move(*end)};
    }
    if (std::optional<std::string> error = OpenDirectory(path, target))
        return Fail(std::move(*error));
    bool decided = unlocked;
    if (target.Exists) {
        if (TStepEnd end = Lock(path, target, deadline))
            return std::move(*end);
        if (!unlocked || !StillAsRead(target, replace.Bytes())) {
            if (TStepEnd end = ReadConsistently(target, replace.Current))
                return std::move(*end);
            decided = false;
        }
    }
    if (!decided)
        replace.Decision = edit(replace.Bytes());
    if (TRefusal* refusal = std::get_if<TRefusal>(&replace.Decision))
        return Finish(TReplaceResult::TStatus::Refused, std::move(refusal->Reason));
    const TSplice* splice = std::get_if<TSplice>(&replace.Decision);
    if (!splice)
        return Finish(TReplaceResult::TStatus::Unchanged);
    // Declared after target, so that it is removed before the directory's descriptor is closed.
    TTempFile temp(target.DirectoryFd.Get());
    if (TStepEnd end = WriteTemporary(path, target, replace.Bytes(), *splice, replace.Unnamed, temp))
        return std::move(*end);
    bool needsNamed = false;
    TRoundEnd end = Commit(path, target, temp, needsNamed);
    if (needsNamed)
        replace.Unnamed = false;
    return end;
}

} // namespace

bool NoFileAt(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

TReplaceResult ReplaceFile(const std::string& path, const TEditFunction& edit) {
    TReplace replace;
    TTarget& target = replace.Target;
    // The one read the change is decided on, without the lock: a change that is already made
    // needs no lock, and the bytes serve the locked round too when they still hold then.
    if (std::optional<TReplaceResult> end = OpenTarget(path, target))
        return std::move(*end);
    if (target.Exists) {
        if (!ReadAll(target.File.Get(), static_cast<std::size_t>(target.Status.st_size), replace.Current))
            return Unreadable(errno);
        target.Read = target.Status;
    }
    replace.Decision = edit(replace.Bytes());
    if (std::holds_alternative<TNoChange>(replace.Decision))
        return {TReplaceResult::TStatus::Unchanged, {}};
    if (TRefusal* refusal = std::get_if<TRefusal>(&replace.Decision))
        return {TReplaceResult::TStatus::Refused, std::move(refusal->Reason)};

    // A writer that replaced the file between our open and our lock sends us round again. Each
    // round means another writer got its change in, so those rounds are bounded by time, not
    // number: under many writers one may lose a long run of them. A file that changes under our
    // lock is another matter: its program writes it in place, and a few rounds are all it gets.
    const auto deadline = std::chrono::steady_clock::now() + LockTimeout;
    int changedRounds = 0;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            return {TReplaceResult::TStatus::Failed,
                    "cannot lock " + path + ": other writers kept replacing it"};
        TRoundEnd end = ReplaceOnce(path, edit, replace, deadline);
        switch (end.Kind) {
        case TRoundEnd::TKind::Done:
            return std::move(end.Result);
        case TRoundEnd::TKind::Raced:
            break;
        case TRoundEnd::TKind::Changed:
            if (++changedRounds >= ChangedRounds)
                return {TReplaceResult::TStatus::Failed,
                        path + " changed while it was being saved; nothing was written"};
            break;
        }
    }
}

} // namespace profile
