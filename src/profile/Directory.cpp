#include "Directory.h"

#include <memory>

#include <dirent.h>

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
    std::unique_ptr<DIR, int (*)(DIR*)> list(fdopendir(directory.Get()), closedir);
    if (!list)
        return false;
    // The listing owns the descriptor now, and closes it.
    directory.Release();
    while (const dirent* entry = readdir(list.get()))
        visit(entry->d_name);
    return true;
}

} // namespace profile
