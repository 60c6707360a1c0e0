/*
 * Creates, fills and cleans up the temporary files that sit beside a target. Create claims a name
 * that does not exist yet, WriteAll puts the content into a descriptor, and Remove unlinks the
 * name if the object still has one. RemoveStaleTempFiles parses the same name pattern to find the
 * writer's pid, so the format in Create and the parsing there must change together.
 */
#include "TempFile.h"

#include "Directory.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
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

// Temporary files of a target are named stem + "<pid>-<counter>-<tick>.tmp".
std::string TempStem(const std::string& baseName) {
    // Keep the name within NAME_MAX however long the target's name is.
    return "." + baseName.substr(0, 200) + ".";
}

} // namespace

bool TTempFile::Create(const std::string& baseName, mode_t mode) {
    static unsigned counter = 0;
    const std::string stem = TempStem(baseName);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, "%d-%u-%llx.tmp", static_cast<int>(getpid()), ++counter,
                      static_cast<unsigned long long>(tick) & 0xFFFFFFu);
        std::string candidate = stem + suffix;
        TFd fd(openat(directoryFd_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      mode));
        if (fd) {
            fd_ = std::move(fd);
            name_ = std::move(candidate);
            return true;
        }
        // Only a taken name is worth another try; any other error would come back for the next
        // name too.
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

void TTempFile::Remove() {
    // An empty name means never created, released or already removed, so the destructor may follow
    // an explicit Remove.
    if (!name_.empty())
        unlinkat(directoryFd_, name_.c_str(), 0);
    name_.clear();
}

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
        // A short write can end inside a piece: with sizes 5, 0, 7 and 6 bytes written, the first
        // two are passed and the third keeps 6.
        for (std::size_t left = static_cast<std::size_t>(written); left > 0;) {
            const std::size_t taken = std::min(left, pieces[first].size());
            pieces[first].remove_prefix(taken);
            left -= taken;
            if (pieces[first].empty())
                ++first;
        }
    }
}

void RemoveStaleTempFiles(int directoryFd, const std::string& baseName) {
    const std::string stem = TempStem(baseName);
    // Opening "." anew gives the listing its own read position, apart from directoryFd's.
    ForEachEntryName(
        TFd(openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), [&](std::string_view name) {
            if (!name.starts_with(stem) || !name.ends_with(".tmp"))
                return;
            const std::string_view rest = name.substr(stem.size());
            int pid = 0;
            const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
            // The name ends in "p", so end stops inside rest and can be read. Zero or negative
            // pids must not reach kill, where they mean process groups.
            if (error != std::errc() || end == rest.data() || *end != '-' || pid <= 0 || pid == getpid())
                return;
            // Signal 0 only probes; an error such as EPERM still means the process exists.
            if (kill(pid, 0) == 0 || errno != ESRCH)
                return;
            const std::string file(name);
            // O_NONBLOCK keeps a FIFO of that name from blocking the open.
            TFd fd(
                openat(directoryFd, file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
            struct stat status;
            if (fd && fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
                flock(fd.Get(), LOCK_EX | LOCK_NB) == 0)
                unlinkat(directoryFd, file.c_str(), 0);
        });
}

} // namespace profile
