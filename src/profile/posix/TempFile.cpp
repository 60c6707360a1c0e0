#include "TempFile.h"

#include "../TempNames.h"
#include "Directory.h"
#include "FileLock.h"
#include "HeldFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace profile {

namespace {

// A name for a temporary file of the target that no writer has used before, most likely.
std::string FreshName(const std::string& baseName) {
    static unsigned counter = 0;
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    return temp_names::FreshName<char>(baseName, static_cast<std::uint32_t>(getpid()), ++counter,
                                       static_cast<std::uint64_t>(tick));
}

using temp_names::FreshNameAttempts;

// Whether errno, after an O_TMPFILE open failed, says that the file system (or the kernel) does
// not make unnamed files. Kernels that predate O_TMPFILE take it for O_DIRECTORY: EISDIR.
bool NoUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

} // namespace

TTempFile::~TTempFile() {
    Remove();
    if (fd_)
        CloseHeld(fd_.Release());
}

void TTempFile::Release() {
    name_.clear();
    if (fd_)
        CloseHeld(fd_.Release());
}

bool CannotLinkUnnamed(int error) {
    return error == ENOENT || error == EPERM || error == EOPNOTSUPP || error == EMLINK;
}

bool TTempFile::Create(const std::string& baseName, mode_t mode, bool anonymous) {
    if (anonymous) {
        if (CreateUnnamed(mode))
            return true;
        if (!NoUnnamedFiles(errno))
            return false;
    }
    return CreateNamed(baseName, mode);
}

bool TTempFile::CreateUnnamed(mode_t mode) {
    TFd fd(OpenHeld([&] { return openat(directoryFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); }));
    if (!fd)
        return false;
    fd_ = std::move(fd);
    unnamed_ = true;
    return true;
}

bool TTempFile::CreateNamed(const std::string& baseName, mode_t mode) {
    for (int attempt = 0; attempt < FreshNameAttempts; ++attempt) {
        std::string candidate = FreshName(baseName);
        TFd fd(OpenHeld([&] {
            return openat(directoryFd_, candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        }));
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

bool TTempFile::LinkAs(const std::string& name) {
    char fdPath[32];
    std::snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", fd_.Get());
    if (linkat(AT_FDCWD, fdPath, directoryFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    // No /proc: the descriptor itself, which the kernel allows only with CAP_DAC_READ_SEARCH.
    return linkat(fd_.Get(), "", directoryFd_, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool TTempFile::NameForRename(const std::string& baseName) {
    // One name per target: a writer holds the target's lock from before it links until after it
    // renames, so the name is free unless a writer was killed in between.
    const std::string usual = temp_names::RenameName<char>(baseName);
    bool linked = LinkAs(usual);
    if (!linked && errno == EEXIST) {
        RemoveStaleTempFiles(directoryFd_, baseName);
        linked = LinkAs(usual);
    }
    if (linked) {
        name_ = usual;
        unnamed_ = false;
        return true;
    }
    if (errno != EEXIST)
        return false;
    // A writer at work holds it: one that locked a file the target's program has since replaced.
    for (int attempt = 0; attempt < FreshNameAttempts; ++attempt) {
        std::string candidate = FreshName(baseName);
        if (LinkAs(candidate)) {
            name_ = std::move(candidate);
            unnamed_ = false;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

void TTempFile::Remove() {
    if (!name_.empty())
        unlinkat(directoryFd_, name_.c_str(), 0);
    name_.clear();
}

void RemoveStaleTempFiles(int directoryFd, const std::string& baseName) {
    const auto forEachEntry = [&](const auto& visit) {
        ForEachEntryName(TFd(openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), visit);
    };
    const auto ended = [](std::uint32_t process) {
        return kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
    };
    const auto removeIfUnheld = [&](std::string_view name) {
        const std::string file(name);
        TFd fd(openat(directoryFd, file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
        struct stat status;
        struct stat named;
        // Still the file that was locked when it is removed: a writer that finished meanwhile
        // may have left a new one under the name.
        if (fd && fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
            flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && !LiveByteHeld(fd.Get()) &&
            fstatat(directoryFd, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, status))
            unlinkat(directoryFd, file.c_str(), 0);
    };
    temp_names::SweepLeftovers<char>(baseName, static_cast<std::uint32_t>(getpid()), forEachEntry, ended,
                                     removeIfUnheld);
}

} // namespace profile
