#include "Directory.h"

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <unistd.h>

namespace profile {

TSplitPath SplitPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {".", std::string(path)};
    return {slash == 0 ? "/" : std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

std::string JoinPath(std::string_view directory, std::string_view name) {
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    return path.append(directory).append("/").append(name);
}

bool ForEachEntryName(TFd directory, const std::function<void(std::string_view name)>& visit) {
    if (!directory)
        return false;
    // getdents64 straight on the descriptor: a DIR stream would first check it with fstat and
    // two fcntl calls, for each listing.
    constexpr std::size_t BufferSize = 32768;
    const std::unique_ptr<dirent64[]> records(new dirent64[BufferSize / sizeof(dirent64)]);
    char* const buffer = reinterpret_cast<char*>(records.get());
    bool listed = false;
    for (;;) {
        const ssize_t got =
            getdents64(directory.Get(), buffer, BufferSize / sizeof(dirent64) * sizeof(dirent64));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Entries already visited stay visited: the listing ends there, as readdir's does.
            return listed;
        }
        if (got == 0)
            return true;
        listed = true;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            visit(entry->d_name);
            at += entry->d_reclen;
        }
    }
}

} // namespace profile
