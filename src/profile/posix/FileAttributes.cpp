#include "FileAttributes.h"

#include "../FileLayerTexts.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include <sys/xattr.h>
#include <unistd.h>

namespace profile {

namespace {

constexpr std::string_view Capability = "security.capability";

// The names of fd's extended attributes; false with errno set on failure. A file system without
// them gives none.
bool ListAttributes(int fd, std::vector<std::string>& names) {
    std::vector<char> list;
    for (;;) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        if (size == 0)
            return true;
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::find(list.begin() + at, list.end(), '\0') - list.begin();
        if (end > at)
            names.emplace_back(list.data() + at, end - at);
        at = end + 1;
    }
    // The capability goes last: setting anything else afterwards must not be able to drop it.
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& name) { return name != Capability; });
    return true;
}

// The value of attribute name of fd; false with errno set on failure.
bool ReadAttribute(int fd, const std::string& name, std::vector<char>& value) {
    for (;;) {
        const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

} // namespace

std::optional<std::string> KeepOwnerModeAndAttributes(int from, const struct stat& status, int to,
                                                      const std::string& path) {
    // The new file's group is not always the caller's: a setgid directory gives its own.
    struct stat created;
    if (fstat(to, &created) != 0)
        return texts::System(texts::CannotKeepOwner, path, errno);
    if ((created.st_uid != status.st_uid || created.st_gid != status.st_gid) &&
        fchown(to, status.st_uid, status.st_gid) != 0)
        return texts::System(texts::CannotKeepOwner, path, errno);
    if (fchmod(to, status.st_mode & 07777) != 0)
        return texts::System(texts::CannotKeepMode, path, errno);

    std::vector<std::string> names;
    if (!ListAttributes(from, names))
        return texts::System(texts::CannotReadAttributes, path, errno);
    std::vector<char> value;
    std::vector<char> present;
    for (const std::string& name : names) {
        if (!ReadAttribute(from, name, value)) {
            if (errno == ENODATA)
                continue; // removed meanwhile
            return texts::Attribute(texts::CannotReadAttribute, name, path, errno);
        }
        if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0)
            continue;
        const int error = errno;
        if (name.starts_with("security.") && (error == EPERM || error == EACCES) &&
            ReadAttribute(to, name, present) && present == value)
            continue;
        return texts::Attribute(texts::CannotKeepAttribute, name, path, error);
    }
    return std::nullopt;
}

} // namespace profile
