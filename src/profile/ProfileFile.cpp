#include "ProfileFile.h"

#include "IniText.h"
#include "WinePath.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace profile {

namespace {

// How long a writer waits for another writer's lock before it gives up, rather than hang its host.
constexpr auto LockTimeout = std::chrono::seconds(60);

std::string SystemError(std::string_view what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// An open file descriptor, closed when it goes out of scope.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~TFd() { Reset(); }
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    void Reset() {
        if (fd_ >= 0) {
            // close() may change errno, which the callers still read.
            const int saved = errno;
            close(fd_);
            errno = saved;
        }
        fd_ = -1;
    }
    int fd_;
};

// Temporary files of a target are named stem + "<pid>-<counter>-<tick>.tmp".
std::string TempStem(const std::string& baseName) {
    // Keep the name within NAME_MAX however long the target's name is.
    return "." + baseName.substr(0, 200) + ".";
}

// A temporary file beside the target, removed again unless it was renamed into place.
class TTempFile {
public:
    ~TTempFile() {
        if (!path_.empty())
            unlink(path_.c_str());
    }
    // Creates the file with O_EXCL under a fresh name in directory; false with errno set on failure.
    bool Create(const std::string& directory, const std::string& baseName, mode_t mode) {
        static unsigned counter = 0;
        const std::string stem = TempStem(baseName);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
            char suffix[64];
            std::snprintf(suffix, sizeof suffix, "%d-%u-%llx.tmp", static_cast<int>(getpid()), ++counter,
                          static_cast<unsigned long long>(tick) & 0xFFFFFFu);
            std::string candidate = directory + "/" + stem + suffix;
            const int fd =
                open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (fd >= 0) {
                fd_ = std::make_unique<TFd>(fd);
                path_ = std::move(candidate);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        errno = EEXIST;
        return false;
    }
    int Fd() const { return fd_->Get(); }
    const std::string& Path() const { return path_; }
    // The file now lives under another name: do not remove it.
    void Release() { path_.clear(); }
    // Removes the temporary name now, unless it was released; the file lives on under the names
    // linked to it.
    void Remove() {
        if (!path_.empty())
            unlink(path_.c_str());
        path_.clear();
    }

private:
    std::unique_ptr<TFd> fd_;
    std::string path_;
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

// Removes the temporary files that writers of target killed before they finished left in
// directory. Called with the target's lock held, so no live writer of an existing target is
// between creating its file and locking it; a file is taken for stale only when no one holds its
// lock and the process its name gives has ended.
void RemoveStaleTempFiles(const std::string& directory, const std::string& baseName) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    if (!dir)
        return;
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
        const std::string path = directory + "/" + std::string(name);
        TFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
        struct stat status;
        if (fd && fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
            flock(fd.Get(), LOCK_EX | LOCK_NB) == 0)
            unlink(path.c_str());
    }
}

// Takes the exclusive lock on fd, waiting until deadline at most for other writers to finish.
bool LockExclusive(int fd, std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::microseconds(100);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(pause);
        // Short pauses: a waiter that sleeps long keeps missing the lock to those that do not.
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
}

bool SyncDirectory(const std::string& directory) {
    TFd fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && fsync(fd.Get()) == 0;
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

} // namespace

std::string WindowsDirectory() {
    if (const char* windir = std::getenv("WINDIR"); windir && *windir)
        return windir;
    const std::string prefix = WinePrefix();
    return prefix.empty() ? std::string() : prefix + "/drive_c/windows";
}

TLocation LocateProfileFile(std::string_view name) {
    if (name.empty())
        return {{}, "no file name"};
    // A path that stopped at a NUL would name another file.
    if (name.find('\0') != std::string_view::npos)
        return {{}, "the file name holds a NUL character"};
    if (name.front() == '/')
        return {std::string(name), {}};
    if (IsWindowsPath(name)) {
        TWinePath mapped = MapWindowsPath(name);
        return {std::move(mapped.Path), std::move(mapped.Error)};
    }
    if (name.find('/') != std::string_view::npos)
        return {std::string(name), {}};

    const std::string directory = WindowsDirectory();
    if (directory.empty())
        return {{}, "cannot find the Windows directory (set WINDIR)"};
    const std::string match = FindIgnoringCase(directory, name);
    return {directory + "/" + (match.empty() ? std::string(name) : match), {}};
}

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
        TFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat status;
        if (fd && fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
            ReadAll(fd.Get(), static_cast<std::size_t>(status.st_size), current)) {
            std::string refusal;
            if (!edit(current->View(), refusal) && refusal.empty())
                return {TStatus::Unchanged, {}};
        }
    }

    // A writer that replaced the file between our open and our lock sends us round again. Each
    // round means another writer got its change in, so the rounds are bounded by time, not number:
    // under many writers one may lose a long run of them.
    const auto deadline = std::chrono::steady_clock::now() + LockTimeout;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("cannot lock " + path + ": other writers kept replacing it");
        std::string target = path;
        struct stat status;
        if (lstat(path.c_str(), &status) == 0) {
            if (S_ISLNK(status.st_mode)) {
                std::unique_ptr<char, void (*)(void*)> real(realpath(path.c_str(), nullptr), std::free);
                if (!real)
                    return fail(errno == ENOENT ? path + " is a dangling symbolic link"
                                                : SystemError("cannot follow", path, errno));
                target = real.get();
                if (stat(target.c_str(), &status) != 0)
                    return fail(SystemError("cannot open", target, errno));
            }
            if (!S_ISREG(status.st_mode))
                return fail(target + " is not a regular file");
        } else if (errno != ENOENT) {
            return fail(SystemError("cannot open", path, errno));
        }

        std::string directory;
        std::string baseName;
        SplitPath(target, directory, baseName);

        TFd fd(open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
        const bool exists = static_cast<bool>(fd);
        if (!exists && errno != ENOENT)
            return fail(SystemError("cannot open", target, errno));

        bool read = false;
        if (exists) {
            struct stat opened;
            if (fstat(fd.Get(), &opened) != 0)
                return fail(SystemError("cannot open", target, errno));
            if (!S_ISREG(opened.st_mode))
                return fail(target + " is not a regular file");
            if (!LockExclusive(fd.Get(), deadline))
                return fail(errno == EWOULDBLOCK ? target + " is locked by another writer"
                                                 : SystemError("cannot lock", target, errno));
            struct stat named;
            if (stat(target.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
                named.st_ino != opened.st_ino)
                continue;
            status = opened;
            if (!ReadAll(fd.Get(), static_cast<std::size_t>(opened.st_size), current))
                return fail(SystemError("cannot read", target, errno));
            read = true;
        }

        std::string refusal;
        const std::string_view currentBytes = read ? current->View() : std::string_view();
        const std::optional<TSplice> splice = edit(currentBytes, refusal);
        if (!refusal.empty())
            return fail(std::move(refusal));
        if (!splice)
            return {TStatus::Unchanged, {}};

        if (exists)
            RemoveStaleTempFiles(directory, baseName);
        // A new file gets the usual mode under the umask; a replaced one keeps its own.
        TTempFile temp;
        if (!temp.Create(directory, baseName, exists ? 0600 : 0666))
            return fail(errno == ENOENT ? "directory " + directory + " does not exist"
                                        : SystemError("cannot create a temporary file in", directory, errno));
        // Locked before it takes the target's name, so the lock covers the file from then on.
        flock(temp.Fd(), LOCK_EX | LOCK_NB);
        if (!WriteAll(temp.Fd(), {currentBytes.substr(0, splice->Begin), splice->Insert,
                                  currentBytes.substr(splice->End)}))
            return fail(SystemError("cannot write", temp.Path(), errno));
        if (exists) {
            if ((status.st_uid != geteuid() || status.st_gid != getegid()) &&
                fchown(temp.Fd(), status.st_uid, status.st_gid) != 0)
                return fail(SystemError("cannot keep the owner of", target, errno));
            if (fchmod(temp.Fd(), status.st_mode & 07777) != 0)
                return fail(SystemError("cannot keep the mode of", target, errno));
        }
        if (fdatasync(temp.Fd()) != 0)
            return fail(SystemError("cannot flush", temp.Path(), errno));

        if (exists) {
            if (rename(temp.Path().c_str(), target.c_str()) != 0)
                return fail(SystemError("cannot replace", target, errno));
            temp.Release();
        } else {
            // link() only creates: a file another writer made meanwhile is not overwritten.
            if (link(temp.Path().c_str(), target.c_str()) != 0) {
                if (errno == EEXIST)
                    continue;
                if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
                    return fail(SystemError("cannot create", target, errno));
                // A file system without hard links: fall back to a plain rename.
                if (rename(temp.Path().c_str(), target.c_str()) != 0)
                    return fail(SystemError("cannot create", target, errno));
                temp.Release();
            }
            temp.Remove();
        }
        if (!SyncDirectory(directory))
            return fail(SystemError("cannot flush", directory, errno));
        return {TStatus::Written, {}};
    }
}

} // namespace profile
