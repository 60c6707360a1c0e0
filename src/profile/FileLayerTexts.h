#pragma once

#include "FilePrimitives.h"

#include <string>
#include <string_view>

// Every text the file layer gives a developer, once for both systems: what a failed replace says.
namespace profile::texts {

// What was being done when a system call failed, as in "cannot open /x/a.ini: Permission denied".
inline constexpr std::string_view CannotOpen = "cannot open";
inline constexpr std::string_view CannotFollow = "cannot follow";
inline constexpr std::string_view CannotOpenDirectory = "cannot open the directory of";
inline constexpr std::string_view CannotFollowDirectory = "cannot follow the directory of";
inline constexpr std::string_view CannotLock = "cannot lock";
inline constexpr std::string_view CannotCreateTemporary = "cannot create a temporary file beside";
inline constexpr std::string_view CannotWrite = "cannot write the new version of";
inline constexpr std::string_view CannotFlushNew = "cannot flush the new version of";
inline constexpr std::string_view CannotName = "cannot name the new version of";
inline constexpr std::string_view CannotReplace = "cannot replace";
inline constexpr std::string_view CannotCreate = "cannot create";
inline constexpr std::string_view CannotFlush = "cannot flush";
// What a replaced file keeps of the original.
inline constexpr std::string_view CannotKeepOwner = "cannot keep the owner of";
inline constexpr std::string_view CannotKeepMode = "cannot keep the mode of";
inline constexpr std::string_view CannotKeepAttributes = "cannot keep the attributes of";
inline constexpr std::string_view CannotKeepPermissions = "cannot keep the permissions of";
inline constexpr std::string_view CannotReadAttributes = "cannot read the attributes of";
inline constexpr std::string_view CannotReadPermissions = "cannot read the permissions of";
inline constexpr std::string_view CannotReadOwner = "cannot read the owner of";
// With Attribute below: "cannot read the attribute user.x of /x/a.ini: ...".
inline constexpr std::string_view CannotReadAttribute = "cannot read";
inline constexpr std::string_view CannotKeepAttribute = "cannot keep";

// what, path, and the system's words for error.
inline std::string System(std::string_view what, const std::string& path, files::TErrorCode error) {
    return std::string(what) + " " + path + ": " + files::ErrorText(error);
}

// The same for the attribute name of the file at path.
inline std::string Attribute(std::string_view what, const std::string& name, const std::string& path,
                             files::TErrorCode error) {
    return std::string(what) + " the attribute " + name + " of " + path + ": " + files::ErrorText(error);
}

inline std::string NotRegular(const std::string& path) {
    return path + " is not a regular file";
}

inline std::string DanglingLink(const std::string& path) {
    return path + " is a dangling symbolic link";
}

// A missing directory: a POSIX path names it, where a Windows path may reach it through links and
// drives, and the file it was to hold is named instead.
inline std::string NoDirectory(const std::string& directory) {
    return "directory " + directory + " does not exist";
}
inline std::string NoDirectoryOf(const std::string& path) {
    return "the directory of " + path + " does not exist";
}

inline std::string HardLinks(const std::string& path) {
    return path + " has other hard links, which a replace would split";
}

inline std::string ReadOnly(const std::string& path) {
    return path + " is read-only";
}

// A directory that lets no name go (chattr +a): a replace could neither take the file's name nor
// remove the copy it wrote.
inline std::string AppendOnlyDirectory(const std::string& path) {
    return "the directory of " + path + " is append-only, where the file cannot be replaced";
}

inline constexpr std::string_view HeldByAnother = "another program holds it locked";

inline std::string KeptReplacing(const std::string& path) {
    return "cannot lock " + path + ": other writers kept replacing it";
}

inline std::string ChangedWhileSaved(const std::string& path) {
    return path + " changed while it was being saved; nothing was written";
}

inline constexpr std::string_view KeptOpen = " (another program keeps it open)";

} // namespace profile::texts
