#include "../FileLayerTexts.h"
#include "../FileBytes.h"
#include "../FilePrimitives.h"
#include "../TempNames.h"

#include "BlockedSignal.h"
#include "Directory.h"
#include "FileAttributes.h"
#include "FileDescriptor.h"
#include "FileLock.h"
#include "HeldFiles.h"
#include "RegularFile.h"
#include "TempFile.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

// The file layer's primitives on POSIX systems. The lock is flock on the open file: it belongs to
// the file, not the name, so a round locks the file it opened and then checks that the name still
// leads to it; a stamp that has not moved then keeps the decision made before the lock. The new
// version is written to an unnamed file (O_TMPFILE) where the file system makes one, given the
// original's owner, mode and extended attributes, flushed with fdatasync, and renamed over the
// target (or linked where no file is, so that nothing made meanwhile is overwritten); then the
// directory is flushed.
namespace profile::files {

namespace {

int Fd(TNativeFile file) {
    return static_cast<int>(file);
}

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

TFileStamp StampFrom(const struct stat& status) {
    TFileStamp stamp;
    stamp.Size = static_cast<std::uint64_t>(status.st_size);
    stamp.Modified = Nanoseconds(status.st_mtim);
    stamp.Changed = Nanoseconds(status.st_ctim);
    stamp.Links = static_cast<std::uint32_t>(status.st_nlink);
    return stamp;
}

TReplaceResult Unreadable(int error) {
    return {TReplaceResult::TStatus::Unreadable, std::strerror(error)};
}

TReplaceResult Failure(std::string reason) {
    return {TReplaceResult::TStatus::Failed, std::move(reason)};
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

} // namespace

// Nothing a POSIX replace keeps from round to round but its target.
// How long the replace's wait for the lock pauses now, kept from round to round.
struct TSession {
    std::chrono::microseconds LockPause = FirstLockPause;
};

void TSessionDrop::operator()(TSession* session) const noexcept {
    delete session;
}

// The target's status as fstat gave it when it was opened, and the directory that holds it, as the
// kernel found the file (or the path's own, for a new file).
struct TPlace {
    struct stat Status {};
    TSplitPath Path;
    TFd DirectoryFd;
    // The directory lets no name in it go (append-only): nothing named may be made there.
    bool KeepsNames = false;
    // The path's last name is a link, which the open followed.
    bool ThroughLink = false;
};

void TPlaceDrop::operator()(TPlace* place) const noexcept {
    delete place;
}

// The new version, removed again unless it took the target's name.
struct TTemporary {
    explicit TTemporary(int directoryFd) : File(directoryFd) {}
    TTempFile File;
    std::uint64_t Reserved = 0; // the size it was given room for
};

void TTemporaryDrop::operator()(TTemporary* temporary) const noexcept {
    const int saved = errno;
    delete temporary;
    errno = saved;
}

TErrorCode LastError() {
    return static_cast<TErrorCode>(errno);
}

void SetError(TErrorCode error) {
    errno = static_cast<int>(error);
}

TErrorCode NoMemoryError() {
    return ENOMEM;
}

std::string ErrorText(TErrorCode error) {
    return std::strerror(static_cast<int>(error));
}

void CloseFile(TNativeFile file) {
    CloseHeld(Fd(file));
}

std::int64_t FileClockNow() {
    // The coarse clock is the one file times are taken from: a time just written never reads as
    // later than this clock's now.
    timespec now;
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return 0;
    return Nanoseconds(now);
}

TOpenedForReading OpenForReading(const std::string& path) {
    TOpenedForReading opened;
    struct stat status;
    TFd fd = OpenRegularFile(path, status, TLookedAt::Name);
    if (!fd) {
        const bool missing = errno == 0 || errno == ENOENT || errno == ENOTDIR;
        opened.Status = missing ? TOpenedForReading::TStatus::Missing : TOpenedForReading::TStatus::Failed;
        opened.Error = LastError();
        return opened;
    }
    opened.Status = TOpenedForReading::TStatus::Opened;
    opened.Stamp = StampFrom(status);
    opened.File = TOwnedFile(fd.Release());
    return opened;
}

bool StampOfOpen(TNativeFile file, TFileStamp& stamp) {
    struct stat status;
    if (fstat(Fd(file), &status) != 0)
        return false;
    stamp = StampFrom(status);
    return true;
}

bool ReadAt(TNativeFile file, char* into, std::size_t size, std::uint64_t offset, std::size_t& got) {
    for (;;) {
        const ssize_t read = pread(Fd(file), into, size, static_cast<off_t>(offset));
        if (read >= 0) {
            got = static_cast<std::size_t>(read);
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

TSessionPtr BeginReplace(const std::string&, std::string&) {
    return TSessionPtr(new TSession);
}

std::optional<TReplaceResult> OpenTarget(TSession&, const std::string& path, TTarget& target) {
    target = TTarget();
    target.Place.reset(new TPlace);
    TPlace& place = *target.Place;
    // O_PATH first, so that nothing but a regular file is ever opened for reading. EAGAIN: without
    // /proc, the name came to lead to another file between the two opens.
    // The target is locked through this descriptor: a child forked meanwhile must not keep it.
    TFd file;
    for (int attempt = 0; attempt < 3; ++attempt) {
        file = TFd(OpenHeld(
            [&] { return OpenRegularFile(path, place.Status, TLookedAt::File, &place.ThroughLink).Release(); }));
        if (file || errno != EAGAIN)
            break;
    }
    target.Exists = static_cast<bool>(file);
    if (target.Exists) {
        target.File = TOwnedFile(file.Release());
        target.Opened = StampFrom(place.Status);
        return std::nullopt;
    }
    if (errno == 0)
        return Failure(texts::NotRegular(path));
    if (errno != ENOENT) {
        // A path through a file reads as a missing file, but no file can be created there.
        if (errno == ENOTDIR)
            return Failure(texts::System(texts::CannotOpen, path, LastError()));
        return Unreadable(errno);
    }
    // Only a missing name needs the look at the link itself: one that leads nowhere is not a
    // place to create a file.
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return Failure(texts::DanglingLink(path));
    return std::nullopt;
}

namespace {

// Whether the directory open at fd lets no name in it be removed or renamed over: append-only. A
// file system without such flags has none.
bool KeepsEveryName(int fd) {
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// Finds the directory of the target and opens it: for an existing file, the directory the kernel
// found it in; for a new one, the path's own. nullopt when found, else why no file can be written.
// An existing file in a directory that keeps every name cannot be replaced: the rename over it is
// refused, and the new version would stay beside it for good. It is refused before anything is
// written.
std::optional<std::string> OpenDirectory(const std::string& path, TTarget& target) {
    TPlace& place = *target.Place;
    if (target.Exists && !place.ThroughLink) {
        // The file is in the directory the path names: opened as the path's own, it is checked
        // against the file once locked, as every target is.
        place.Path = SplitPath(path);
    } else if (target.Exists) {
        std::string real = PathOfDescriptor(Fd(target.File.Get()));
        if (real.empty()) {
            // No /proc: the name as resolved now, checked against the descriptor once locked.
            std::unique_ptr<char, void (*)(void*)> resolved(realpath(path.c_str(), nullptr), std::free);
            if (!resolved)
                return texts::System(texts::CannotFollow, path, LastError());
            real = resolved.get();
        }
        place.Path = SplitPath(real);
    } else {
        place.Path = SplitPath(path);
    }
    // Opened before anything is written, so that running out of descriptors refuses cleanly.
    place.DirectoryFd = TFd(open(place.Path.Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!place.DirectoryFd)
        return errno == ENOENT ? texts::NoDirectory(place.Path.Directory)
                               : texts::System(texts::CannotOpenDirectory, path, LastError());
    place.KeepsNames = KeepsEveryName(place.DirectoryFd.Get());
    if (place.KeepsNames && target.Exists)
        return texts::AppendOnlyDirectory(path);
    return std::nullopt;
}

// Whether the target still has its name: a writer that renamed another file over it got in first.
bool StillNamed(const TPlace& place) {
    return NamesFile(place.DirectoryFd.Get(), place.Path.BaseName, place.Status);
}

// How long a round waits for another writer's pending rename before it looks again.
constexpr auto NewVersionPause = std::chrono::milliseconds(2);

// Whether a writer that let go of the target's lock is about to rename its new version over it: a
// file under the rename name whose live byte is held. A writer of this build keeps its lock until
// after its rename, so only one of the Windows build is ever found so. Where no such name is, one
// look at the directory tells; a file of another kind there is never opened.
bool NewVersionPending(const TPlace& place) {
    const std::string name = temp_names::RenameName<char>(place.Path.BaseName);
    struct stat status;
    if (fstatat(place.DirectoryFd.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return false;
    const TFd file(openat(place.DirectoryFd.Get(), name.c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    return file && LiveByteHeld(file.Get());
}

} // namespace

TLock LockForReplace(TSession& session, const std::string& path, TTarget& target,
                     std::chrono::steady_clock::time_point deadline) {
    if (std::optional<std::string> error = OpenDirectory(path, target))
        return TLock::Finished(Failure(std::move(*error)));
    // A new file takes no lock: its name is made with link(), which only creates.
    if (!target.Exists)
        return {};
    const TPlace& place = *target.Place;
    switch (LockExclusive(Fd(target.File.Get()), place.DirectoryFd.Get(), place.Path.BaseName, place.Status,
                          deadline, session.LockPause)) {
    case TLockWait::Locked:
        break;
    case TLockWait::Replaced:
    case TLockWait::TimedOut:
        return TLock::Ended(TLock::TEnd::Raced);
    case TLockWait::HeldByAnother:
        return TLock::Ended(TLock::TEnd::HeldByAnother);
    case TLockWait::Failed:
        return TLock::Ended(TLock::TEnd::Failed, LastError());
    }
    // The lock belongs to the file, not the name: once it is held, the name must still lead to
    // that file, or a writer replaced it meanwhile. A writer of the Windows build lets go of its
    // lock before it renames its new version over the file (Windows renames over no open file),
    // and until then that version is under the rename name, its live byte held: the round waits
    // for that rename.
    if (!StillNamed(place))
        return TLock::Ended(TLock::TEnd::Raced);
    if (NewVersionPending(place)) {
        Pause(NewVersionPause);
        return TLock::Ended(TLock::TEnd::Raced);
    }
    return {};
}

bool StampKeepsDecision() {
    return true;
}

bool StampOf(const TTarget& target, TFileStamp& stamp) {
    struct stat status;
    if (fstat(Fd(target.File.Get()), &status) != 0)
        return false;
    stamp = StampFrom(status);
    return true;
}

bool IsReadOnly(const TTarget& target) {
    const TPlace& place = *target.Place;
    // No write bit at all is how the DOS read-only attribute reaches us; it holds even for root.
    return (place.Status.st_mode & 0222) == 0 ||
           (faccessat(place.DirectoryFd.Get(), place.Path.BaseName.c_str(), W_OK, AT_EACCESS) != 0 &&
            errno == EACCES);
}

bool StillAsRead(TSession&, const TTarget& target) {
    TFileStamp now;
    return StampOf(target, now) && !Moved(target.Read, now) && StillNamed(*target.Place);
}

TTemporaryPtr CreateTemporary(const TTarget& target, bool unnamed) {
    const TPlace& place = *target.Place;
    TTemporaryPtr temporary(new TTemporary(place.DirectoryFd.Get()));
    TTempFile& file = temporary->File;
    // A new file gets the usual mode under the umask; a replaced one keeps its own.
    const mode_t mode = target.Exists ? 0600 : 0666;
    if (place.KeepsNames) {
        // Where no name can be removed, only a file without one may be made: linked to the new
        // file's name, it leaves nothing behind, and when it cannot be made or linked, nothing is.
        if (!unnamed) {
            errno = EPERM;
            return nullptr;
        }
        if (!file.CreateUnnamed(mode))
            return nullptr;
    } else if (!file.Create(place.Path.BaseName, mode, unnamed)) {
        return nullptr;
    }
    // Only named temporary files are left behind by killed writers. With the target's lock held, no
    // live writer of ours is between creating its file and locking it.
    if (!file.Unnamed() && target.Exists)
        RemoveStaleTempFiles(place.DirectoryFd.Get(), place.Path.BaseName);
    // Locked before it takes the target's name, so the lock covers the file from then on.
    flock(file.Fd(), LOCK_EX | LOCK_NB);
    return temporary;
}

bool WriteTemporary(TTemporary& temporary, const std::array<std::string_view, 3>& pieces) {
    const std::size_t size = pieces[0].size() + pieces[1].size() + pieces[2].size();
    // Past a file-size limit the write fails with EFBIG instead of ending the host.
    std::optional<TBlockedSignal> noSizeSignal;
    if (MayPassSizeLimit(std::max<std::uint64_t>(size, temporary.Reserved)))
        noSizeSignal.emplace(SIGXFSZ);
    return WriteAll(temporary.File.Fd(), pieces);
}

bool ReserveTemporary(TTemporary& temporary, std::uint64_t size) {
    temporary.Reserved = size;
    if (size == 0 || size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EFBIG;
        return size == 0;
    }
    std::optional<TBlockedSignal> noSizeSignal;
    if (MayPassSizeLimit(size))
        noSizeSignal.emplace(SIGXFSZ);
    // The size stays as written: a round that ends early leaves no tail of zeros behind.
    if (fallocate(temporary.File.Fd(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0)
        return true;
    return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL || errno == EINTR;
}

namespace {

// Copies length bytes of from at offset to the position of to, through the kernel's own copy:
// no user memory, and on a file system that shares extents, no copy at all. False with errno set
// where the kernel cannot copy between these files, or on an error; offset and length then say
// what is left, and ended that the source ended first.
bool CopyInKernel(int from, int to, std::uint64_t& offset, std::uint64_t& length, bool& ended) {
    while (length > 0) {
        loff_t at = static_cast<loff_t>(offset);
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
        const ssize_t copied = copy_file_range(from, &at, to, nullptr, wanted, 0);
        if (copied < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (copied == 0) {
            ended = true;
            return true;
        }
        offset += static_cast<std::uint64_t>(copied);
        length -= static_cast<std::uint64_t>(copied);
    }
    return true;
}

// Whether the kernel's copy of the file open at fd beats a copy through memory: where the file
// system shares the extents (btrfs, XFS, bcachefs) or the server copies (NFS, SMB). Elsewhere, on
// ext4 say, it copies the pages one by one as a read and a write would, and measured slower.
bool KernelCopiesFaster(int fd) {
    struct statfs system;
    if (fstatfs(fd, &system) != 0)
        return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case 0x9123683EUL: // btrfs
    case 0x58465342UL: // XFS
    case 0xCA451A4EUL: // bcachefs
    case 0x6969UL:     // NFS
    case 0xFE534D42UL: // SMB2
    case 0xFF534D42UL: // CIFS
        return true;
    default:
        return false;
    }
}

// The same through a chunk of memory, where the kernel's copy is not the faster or cannot be made.
bool CopyThroughMemory(int from, int to, std::uint64_t& offset, std::uint64_t& length, bool& ended) {
    const TChunkMemory chunk(ReadChunkSize);
    if (!chunk.Data()) {
        errno = ENOMEM;
        return false;
    }
    while (length > 0) {
        std::size_t got = 0;
        if (!ReadAt(from, chunk.Data(), static_cast<std::size_t>(std::min<std::uint64_t>(length, chunk.Size())),
                    offset, got))
            return false;
        if (got == 0) {
            ended = true;
            return true;
        }
        if (!WriteAll(to, {std::string_view(chunk.Data(), got), {}, {}}))
            return false;
        offset += got;
        length -= got;
    }
    return true;
}

} // namespace

TCopy CopyToTemporary(TTemporary& temporary, const TTarget& target, std::uint64_t offset, std::uint64_t length) {
    // Past a file-size limit the write fails with EFBIG instead of ending the host.
    std::optional<TBlockedSignal> noSizeSignal;
    if (MayPassSizeLimit(std::max(temporary.Reserved, length)))
        noSizeSignal.emplace(SIGXFSZ);
    const int from = Fd(target.File.Get());
    const int to = temporary.File.Fd();
    bool ended = false;
    if (KernelCopiesFaster(from) && !CopyInKernel(from, to, offset, length, ended)) {
        // Kernels and file systems that do not copy between these files say so; the rest goes
        // through memory.
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL && errno != EBADF &&
            errno != ETXTBSY && errno != EPERM)
            return TCopy::Failed;
    }
    if (!ended && length > 0 && !CopyThroughMemory(from, to, offset, length, ended))
        return TCopy::Failed;
    return ended ? TCopy::Short : TCopy::Copied;
}

std::optional<std::string> KeepOriginals(const TTarget& target, TTemporary& temporary,
                                         const std::string& path) {
    return KeepOwnerModeAndAttributes(Fd(target.File.Get()), target.Place->Status, temporary.File.Fd(), path);
}

bool FlushTemporary(TTemporary& temporary) {
    return fdatasync(temporary.File.Fd()) == 0;
}

namespace {

TCommit CommitFailed(std::string_view what) {
    return TCommit::Ended(TCommit::TEnd::Failed, what, LastError());
}

// Renames the temporary file over the existing target. An unnamed temporary file gets its name only
// now, after the last look at the target, so that a round sent again leaves no name behind.
TCommit RenameOver(const TPlace& place, TTempFile& temp) {
    const int directoryFd = place.DirectoryFd.Get();
    if (temp.Unnamed() && !temp.NameForRename(place.Path.BaseName)) {
        if (CannotLinkUnnamed(errno))
            return TCommit::Ended(TCommit::TEnd::NeedsNamed);
        return CommitFailed(texts::CannotName);
    }
    if (renameat(directoryFd, temp.Name().c_str(), directoryFd, place.Path.BaseName.c_str()) != 0)
        return CommitFailed(texts::CannotReplace);
    temp.Release();
    return {};
}

// Gives the temporary file the name of a target that did not exist. link() only creates: a file
// another writer made meanwhile is not overwritten, and the round goes again to edit that one.
TCommit LinkNew(const TPlace& place, TTempFile& temp) {
    const int directoryFd = place.DirectoryFd.Get();
    const char* name = place.Path.BaseName.c_str();
    if (temp.Unnamed()) {
        if (temp.LinkAs(place.Path.BaseName))
            return {};
        if (errno == EEXIST)
            return TCommit::Ended(TCommit::TEnd::Raced);
        if (CannotLinkUnnamed(errno))
            return TCommit::Ended(TCommit::TEnd::NeedsNamed);
        return CommitFailed(texts::CannotCreate);
    }
    if (linkat(directoryFd, temp.Name().c_str(), directoryFd, name, 0) != 0) {
        if (errno == EEXIST)
            return TCommit::Ended(TCommit::TEnd::Raced);
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
            return CommitFailed(texts::CannotCreate);
        // A file system without hard links: fall back to a rename that creates only.
        if (renameat2(directoryFd, temp.Name().c_str(), directoryFd, name, RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST)
                return TCommit::Ended(TCommit::TEnd::Raced);
            return CommitFailed(texts::CannotCreate);
        }
        temp.Release();
    }
    temp.Remove();
    return {};
}

} // namespace

TCommit Commit(TSession&, TTarget& target, TTemporary& temporary) {
    const TCommit commit =
        target.Exists ? RenameOver(*target.Place, temporary.File) : LinkNew(*target.Place, temporary.File);
    // Once the new version has the name, the next writer may have it at once: the locks of the
    // replaced file and of the new version go now, not after the directory's flush. That writer's
    // own rename and flush come after this one's rename, so nothing it does can undo this change.
    if (commit.End == TCommit::TEnd::Committed)
        target.File.Reset();
    return commit;
}

std::optional<std::string> FlushDirectory(const TTarget& target) {
    const TPlace& place = *target.Place;
    if (fsync(place.DirectoryFd.Get()) != 0)
        return texts::System(texts::CannotFlush, place.Path.Directory, LastError());
    return std::nullopt;
}

} // namespace profile::files

namespace profile {

bool NoFileAt(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

} // namespace profile
