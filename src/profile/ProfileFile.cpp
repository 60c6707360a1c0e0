#include "ProfileFile.h"

#include "BlockedSignal.h"
#include "FileAttributes.h"
#include "FileDescriptor.h"
#include "IniText.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace profile {

namespace {

// How long a writer waits for other writers of this library, which replace the file as they take
// turns, before it gives up rather than hang its host.
constexpr auto LockTimeout = std::chrono::seconds(60);
// How long it waits for a lock that stays on one file, never replaced: another program holds it.
constexpr auto HeldLockTimeout = std::chrono::seconds(5);
// How often the file may change under our lock (its program writing it in place, unlocked) before
// the write gives up.
constexpr int ChangedRounds = 3;
// How long a file emptied just now must stay empty before it is taken for empty.
constexpr auto EmptyFileSettle = std::chrono::milliseconds(50);

std::string SystemError(std::string_view what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// Temporary files of a target are named stem + "<pid>-<counter>-<tick>.tmp".
std::string TempStem(const std::string& baseName) {
    // Keep the name within NAME_MAX however long the target's name is.
    return "." + baseName.substr(0, 200) + ".";
}

// A temporary file beside the target, in the directory open at directoryFd, removed again unless
// it was renamed into place. The directory's descriptor must outlive it.
class TTempFile {
public:
    explicit TTempFile(int directoryFd) : directoryFd_(directoryFd) {}
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    ~TTempFile() { Remove(); }
    // Creates the file with O_EXCL under a fresh name; false with errno set on failure.
    bool Create(const std::string& baseName, mode_t mode) {
        static unsigned counter = 0;
        const std::string stem = TempStem(baseName);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
            char suffix[64];
            std::snprintf(suffix, sizeof suffix, "%d-%u-%llx.tmp", static_cast<int>(getpid()), ++counter,
                          static_cast<unsigned long long>(tick) & 0xFFFFFFu);
            std::string candidate = stem + suffix;
            TFd fd(openat(directoryFd_, candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
            if (fd) {
                fd_ = std::move(fd);
                name_ = std::move(candidate);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        errno = EEXIST;
        return false;
    }
    int Fd() const { return fd_.Get(); }
    const std::string& Name() const { return name_; }
    // The file now lives under another name: do not remove it.
    void Release() { name_.clear(); }
    // Removes the temporary name now, unless it was released; the file lives on under the names
    // linked to it.
    void Remove() {
        if (!name_.empty())
            unlinkat(directoryFd_, name_.c_str(), 0);
        name_.clear();
    }

private:
    int directoryFd_;
    TFd fd_;
    std::string name_;
};

// Writes the pieces one after another with writev, however the system splits the writes.
bool WriteAll(int fd, std::array<std::string_view, 3> pieces) {
    std::size_t first = 0;
    for (;;) {
        while (first < pieces.size() && pieces[first].empty())
            ++first;
        if (first == pieces.size())
            return true;
        iovec vectors[3];
        int count = 0;
        for (std::size_t i = first; i < pieces.size(); ++i)
            vectors[count++] = {const_cast<char*>(pieces[i].data()), pieces[i].size()};
        const ssize_t written = writev(fd, vectors, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (std::size_t left = static_cast<std::size_t>(written); left > 0;) {
            const std::size_t taken = std::min(left, pieces[first].size());
            pieces[first].remove_prefix(taken);
            left -= taken;
            if (pieces[first].empty())
                ++first;
        }
    }
}

// Reads fd from its start until the end into bytes, in the memory it already has when that is
// enough, else in new aligned memory. Expected is the size fstat gave; a file that grew meanwhile is
// read on to its new end. False on a read error or without memory.
bool ReadAll(int fd, std::size_t expected, std::optional<TFileBytes>& bytes) {
    // One byte more than expected, so that the end shows without a second pass over the memory.
    const std::size_t room = expected == SIZE_MAX ? expected : expected + 1;
    if (!bytes || bytes->Capacity() < room) {
        bytes.reset();
        bytes = TFileBytes::Allocate(room);
        if (!bytes) {
            errno = ENOMEM;
            return false;
        }
    }
    bytes->Reuse(bytes->Capacity());
    std::size_t done = 0;
    for (;;) {
        if (done == bytes->Capacity() && !bytes->Grow(done < SIZE_MAX / 2 ? done * 2 : SIZE_MAX)) {
            errno = ENOMEM;
            return false;
        }
        const ssize_t got =
            pread(fd, bytes->Data() + done, bytes->Capacity() - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes->Shrink(done);
    return true;
}

// Whether an open of a file that is not there: these read as a missing file, all else as trouble.
bool IsMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// Opens the regular file at path for reading, following a symbolic link as the kernel does (its
// rules for links in sticky directories included). The path is first opened with O_PATH, which
// runs no driver's open and never blocks, and only a regular file is opened for reading, through
// that descriptor. Fills status. An invalid descriptor with errno set when it cannot be opened;
// with errno 0 when something other than a regular file is there.
TFd OpenRegularFile(const std::string& path, struct stat& status) {
    TFd handle(open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!handle)
        return TFd();
    if (fstat(handle.Get(), &status) != 0)
        return TFd();
    if (!S_ISREG(status.st_mode)) {
        errno = 0;
        return TFd();
    }
    char fdPath[32];
    std::snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", handle.Get());
    TFd fd(open(fdPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd && errno == ENOENT) {
        // No /proc: open the name again and make sure it is still the same file.
        fd = TFd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat reopened;
        if (fd && (fstat(fd.Get(), &reopened) != 0 || reopened.st_dev != status.st_dev ||
                   reopened.st_ino != status.st_ino)) {
            errno = EAGAIN;
            return TFd();
        }
    }
    return fd;
}

// Removes the temporary files that writers of target killed before they finished left in the
// directory open at directoryFd. Called with the target's lock held, so no live writer of an
// existing target is between creating its file and locking it; a file is taken for stale only when
// no one holds its lock and the process its name gives has ended.
void RemoveStaleTempFiles(int directoryFd, const std::string& baseName) {
    const int listFd = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listFd), closedir);
    if (!dir) {
        close(listFd);
        return;
    }
    const std::string stem = TempStem(baseName);
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(stem) || !name.ends_with(".tmp"))
            continue;
        const std::string_view rest = name.substr(stem.size());
        int pid = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (error != std::errc() || end == rest.data() || *end != '-' || pid <= 0 || pid == getpid())
            continue;
        if (kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        const std::string file(name);
        TFd fd(openat(directoryFd, file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
        struct stat status;
        if (fd && fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
            flock(fd.Get(), LOCK_EX | LOCK_NB) == 0)
            unlinkat(directoryFd, file.c_str(), 0);
    }
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether name in the directory open at directoryFd is still the file that status describes.
bool NamesFile(int directoryFd, const std::string& name, const struct stat& status) {
    struct stat named;
    return fstatat(directoryFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, status);
}

// Whether the contents of an open file moved between two fstat calls on it.
bool Moved(const struct stat& before, const struct stat& after) {
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return before.st_size != after.st_size || !same(before.st_mtim, after.st_mtim) ||
           !same(before.st_ctim, after.st_ctim);
}

// Whether the file's contents changed in the last few seconds, by the coarse clock that file
// times are taken from.
bool RecentlyChanged(const struct stat& status) {
    timespec now;
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return true;
    return now.tv_sec - status.st_mtim.tv_sec < 2;
}

enum class TLockWait { Locked, Replaced, HeldByAnother, TimedOut, Failed };

// Takes the exclusive lock on fd, the file that name in the directory open at directoryFd named
// when it was opened. Gives up when the name comes to name another file (a writer replaced it:
// the caller goes round again), when the lock stays put for HeldLockTimeout on a file nobody
// replaces, and at deadline. Failed leaves errno set.
TLockWait LockExclusive(int fd, int directoryFd, const std::string& name, const struct stat& status,
                        std::chrono::steady_clock::time_point deadline) {
    const auto start = std::chrono::steady_clock::now();
    auto pause = std::chrono::microseconds(100);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return TLockWait::Locked;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return TLockWait::Failed;
        if (!NamesFile(directoryFd, name, status))
            return TLockWait::Replaced;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return TLockWait::TimedOut;
        if (now - start >= HeldLockTimeout)
            return TLockWait::HeldByAnother;
        std::this_thread::sleep_for(pause);
        // Short pauses: a waiter that sleeps long keeps missing the lock to those that do not.
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
}

void SplitPath(const std::string& path, std::string& directory, std::string& baseName) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        directory = ".";
        baseName = path;
    } else {
        directory = slash == 0 ? "/" : path.substr(0, slash);
        baseName = path.substr(slash + 1);
    }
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
// and the directory that holds it; or the place where a new file goes.
struct TTarget {
    bool Exists = false;
    TFd Handle; // O_PATH, when it exists
    struct stat Status {};
    std::string Directory;
    std::string BaseName;
    TFd DirectoryFd;
};

// Finds the target of path: nullopt when found, else why no file can be written there. Sets
// raced when path came to name another file while it was being found: then try again.
std::optional<std::string> Locate(const std::string& path, TTarget& target, bool& raced) {
    raced = false;
    // O_PATH runs no driver's open and never blocks, and the kernel follows a link as its rules say.
    target.Handle = TFd(open(path.c_str(), O_PATH | O_CLOEXEC));
    target.Exists = static_cast<bool>(target.Handle);
    if (target.Exists) {
        if (fstat(target.Handle.Get(), &target.Status) != 0)
            return SystemError("cannot open", path, errno);
        if (!S_ISREG(target.Status.st_mode))
            return path + " is not a regular file";
        std::string real = PathOfDescriptor(target.Handle.Get());
        if (real.empty()) {
            // No /proc: the name as resolved now, checked against the handle below.
            std::unique_ptr<char, void (*)(void*)> resolved(realpath(path.c_str(), nullptr), std::free);
            if (!resolved)
                return SystemError("cannot follow", path, errno);
            real = resolved.get();
        }
        SplitPath(real, target.Directory, target.BaseName);
    } else {
        if (errno != ENOENT)
            return SystemError("cannot open", path, errno);
        struct stat link;
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return path + " is a dangling symbolic link";
        SplitPath(path, target.Directory, target.BaseName);
    }
    // Opened before anything is written, so that running out of descriptors refuses cleanly.
    target.DirectoryFd = TFd(open(target.Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target.DirectoryFd)
        return errno == ENOENT ? "directory " + target.Directory + " does not exist"
                               : SystemError("cannot open", target.Directory, errno);
    if (target.Exists && !NamesFile(target.DirectoryFd.Get(), target.BaseName, target.Status))
        raced = true;
    return std::nullopt;
}

// Why the existing target must not be replaced, or nullopt.
std::optional<std::string> CheckReplaceable(const std::string& path, const TTarget& target) {
    // A rename gives the name a new file: other names of the old one would keep the old bytes.
    if (target.Status.st_nlink > 1)
        return path + " has other hard links, which a replace would split";
    // No write bit at all is how the DOS read-only attribute reaches us; it holds even for root.
    if ((target.Status.st_mode & 0222) == 0 ||
        (faccessat(target.DirectoryFd.Get(), target.BaseName.c_str(), W_OK, AT_EACCESS) != 0 &&
         errno == EACCES))
        return path + " is read-only";
    return std::nullopt;
}

// Opens the target for reading and locking, through its O_PATH handle.
TFd OpenForReading(const TTarget& target) {
    char fdPath[32];
    std::snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", target.Handle.Get());
    TFd fd(open(fdPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd || errno != ENOENT)
        return fd;
    fd = TFd(openat(target.DirectoryFd.Get(), target.BaseName.c_str(),
                    O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    struct stat opened;
    if (fd && (fstat(fd.Get(), &opened) != 0 || !SameFile(opened, target.Status))) {
        errno = EAGAIN;
        return TFd();
    }
    return fd;
}

} // namespace

std::optional<TFileBytes> TFileBytes::Allocate(std::size_t size) {
    // Large reads into memory that starts a page in run at full speed; small ones need a cache line.
    const std::size_t alignment = size >= 4096 ? 4096 : 64;
    if (size > SIZE_MAX - alignment)
        return std::nullopt;
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment;
    TFileBytes bytes;
    bytes.data_.reset(static_cast<char*>(std::aligned_alloc(alignment, rounded)));
    if (!bytes.data_)
        return std::nullopt;
    bytes.size_ = size;
    bytes.capacity_ = rounded;
    return bytes;
}

bool TFileBytes::Grow(std::size_t capacity) {
    if (capacity <= capacity_)
        return true;
    std::optional<TFileBytes> larger = Allocate(capacity);
    if (!larger)
        return false;
    std::memcpy(larger->Data(), data_.get(), size_);
    larger->size_ = size_;
    *this = std::move(*larger);
    return true;
}

TReadResult ReadWholeFile(const std::string& path) {
    using TStatus = TReadResult::TStatus;
    struct stat status;
    const TFd fd = OpenRegularFile(path, status);
    if (!fd) {
        if (errno == 0 || IsMissing(errno))
            return {TStatus::Missing, std::nullopt, {}};
        return {TStatus::Unreadable, std::nullopt, std::strerror(errno)};
    }
    TReadResult result{TStatus::Read, std::nullopt, {}};
    if (!ReadAll(fd.Get(), static_cast<std::size_t>(status.st_size), result.Bytes))
        return {TStatus::Unreadable, std::nullopt, std::strerror(errno)};
    return result;
}

TReplaceResult ReplaceFile(const std::string& path, const TEditFunction& edit) {
    using TStatus = TReplaceResult::TStatus;
    const auto fail = [](std::string reason) { return TReplaceResult{TStatus::Failed, std::move(reason)}; };

    // The file's bytes, read first without the lock and then again under it, into the same
    // memory, so that a write holds one copy of the file at most.
    std::optional<TFileBytes> current;

    // A change that is already made needs no lock: when the file as it stands needs no edit, the
    // call is done, as if it had written just then. This costs what a read costs.
    {
        struct stat status;
        const TFd fd = OpenRegularFile(path, status);
        if (fd && ReadAll(fd.Get(), static_cast<std::size_t>(status.st_size), current)) {
            if (std::holds_alternative<TNoChange>(edit(current->View())))
                return {TStatus::Unchanged, {}};
        }
    }

    // A writer that replaced the file between our open and our lock sends us round again. Each
    // round means another writer got its change in, so those rounds are bounded by time, not
    // number: under many writers one may lose a long run of them. A file that changes under our
    // lock is another matter: its program writes it in place, and a few rounds are all it gets.
    const auto deadline = std::chrono::steady_clock::now() + LockTimeout;
    int changedRounds = 0;
    const auto changed = [&] { return ++changedRounds >= ChangedRounds; };
    const std::string changedReason = path + " changed while it was being saved; nothing was written";
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("cannot lock " + path + ": other writers kept replacing it");
        TTarget target;
        bool raced = false;
        if (std::optional<std::string> error = Locate(path, target, raced))
            return fail(std::move(*error));
        if (raced)
            continue;

        TFd fd;
        struct stat read {};
        if (target.Exists) {
            if (std::optional<std::string> refusal = CheckReplaceable(path, target))
                return fail(std::move(*refusal));
            fd = OpenForReading(target);
            if (!fd) {
                if (errno == EAGAIN)
                    continue;
                return fail(SystemError("cannot open", path, errno));
            }
            switch (
                LockExclusive(fd.Get(), target.DirectoryFd.Get(), target.BaseName, target.Status, deadline)) {
            case TLockWait::Locked:
                break;
            case TLockWait::Replaced:
            case TLockWait::TimedOut:
                continue;
            case TLockWait::HeldByAnother:
                return fail("another program holds it locked");
            case TLockWait::Failed:
                return fail(SystemError("cannot lock", path, errno));
            }
            if (!NamesFile(target.DirectoryFd.Get(), target.BaseName, target.Status))
                continue;
            struct stat before;
            if (fstat(fd.Get(), &before) != 0 ||
                !ReadAll(fd.Get(), static_cast<std::size_t>(before.st_size), current) ||
                fstat(fd.Get(), &read) != 0)
                return fail(SystemError("cannot read", path, errno));
            // Read until the end, so a file that grew is read whole; but one that changed while it was
            // read may be torn.
            bool moved =
                Moved(before, read) || static_cast<std::size_t>(read.st_size) != current->View().size();
            if (!moved && read.st_size == 0 && RecentlyChanged(read)) {
                // An empty file may be one its program has just truncated to write it anew: give
                // that write a moment to land, rather than replace the file with one key alone.
                std::this_thread::sleep_for(EmptyFileSettle);
                struct stat settled;
                moved = fstat(fd.Get(), &settled) != 0 || Moved(read, settled);
            }
            if (moved) {
                if (changed())
                    return fail(changedReason);
                continue;
            }
        }

        const std::string_view currentBytes = target.Exists ? current->View() : std::string_view();
        TEditDecision decision = edit(currentBytes);
        if (TRefusal* refusal = std::get_if<TRefusal>(&decision))
            return {TStatus::Refused, std::move(refusal->Reason)};
        const TSplice* splice = std::get_if<TSplice>(&decision);
        if (!splice)
            return {TStatus::Unchanged, {}};

        const int directoryFd = target.DirectoryFd.Get();
        if (target.Exists)
            RemoveStaleTempFiles(directoryFd, target.BaseName);
        // A new file gets the usual mode under the umask; a replaced one keeps its own.
        TTempFile temp(directoryFd);
        if (!temp.Create(target.BaseName, target.Exists ? 0600 : 0666))
            return fail(SystemError("cannot create a temporary file in", target.Directory, errno));
        // Locked before it takes the target's name, so the lock covers the file from then on.
        flock(temp.Fd(), LOCK_EX | LOCK_NB);
        {
            // Past a file-size limit the write fails with EFBIG instead of ending the host.
            const TBlockedSignal noSizeSignal(SIGXFSZ);
            if (!WriteAll(temp.Fd(), {currentBytes.substr(0, splice->Begin), splice->Insert,
                                      currentBytes.substr(splice->End)}))
                return fail(SystemError("cannot write", target.Directory + "/" + temp.Name(), errno));
        }
        if (target.Exists) {
            if (std::optional<std::string> error =
                    KeepOwnerModeAndAttributes(fd.Get(), target.Status, temp.Fd(), path))
                return fail(std::move(*error));
        }
        if (fdatasync(temp.Fd()) != 0)
            return fail(SystemError("cannot flush", target.Directory + "/" + temp.Name(), errno));

        if (target.Exists) {
            // The last look before the rename: what the file's program wrote meanwhile must not be lost.
            struct stat now;
            if (fstat(fd.Get(), &now) != 0 || Moved(read, now) ||
                !NamesFile(directoryFd, target.BaseName, target.Status)) {
                if (changed())
                    return fail(changedReason);
                continue;
            }
            if (renameat(directoryFd, temp.Name().c_str(), directoryFd, target.BaseName.c_str()) != 0)
                return fail(SystemError("cannot replace", path, errno));
            temp.Release();
        } else {
            // link() only creates: a file another writer made meanwhile is not overwritten.
            if (linkat(directoryFd, temp.Name().c_str(), directoryFd, target.BaseName.c_str(), 0) != 0) {
                if (errno == EEXIST)
                    continue;
                if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
                    return fail(SystemError("cannot create", path, errno));
                // A file system without hard links: fall back to a rename that creates only.
                if (renameat2(directoryFd, temp.Name().c_str(), directoryFd, target.BaseName.c_str(),
                              RENAME_NOREPLACE) != 0) {
                    if (errno == EEXIST)
                        continue;
                    return fail(SystemError("cannot create", path, errno));
                }
                temp.Release();
            }
            temp.Remove();
        }
        // The new file has its name: it is saved, though a crash could still lose the name.
        if (fsync(directoryFd) != 0)
            return {TStatus::WrittenNotDurable, SystemError("cannot flush", target.Directory, errno)};
        return {TStatus::Written, {}};
    }
}

} // namespace profile
