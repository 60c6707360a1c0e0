/*
 * Maps Windows paths to paths under the Wine prefix. MapWindowsPath first turns the root into a
 * starting directory, then splits the rest into components and walks down from there, looking up
 * each one's real spelling in the directory reached so far. The prefix and the drives are worked
 * out afresh on each call, from the environment and the file system.
 */
#include "WinePath.h"

#include "../AsciiCase.h"
#include "../Directory.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace profile {

namespace {

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    passwd entry{};
    passwd* found = nullptr;
    // Holds the strings that entry points to, so the directory is copied into the result before it
    // goes. An entry too large for it makes the call fail, and no home is found.
    std::string buffer(16384, '\0');
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// A link counts as existing even when what it leads to is gone, since lstat does not follow it.
bool Exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// The components of a path after its root, with "." dropped and ".." taking away the one before
// it, as Windows resolves them in the text; ".." at the root stays at the root.
std::vector<std::string_view> Components(std::string_view rest) {
    std::vector<std::string_view> components;
    // For \a\.\b\..\c.ini this leaves a and c.ini: the leading separator gives an empty piece, and
    // ".." takes b away.
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        const std::string_view component = rest.substr(0, end);
        // The separator goes with its component, except at the end, where end + 1 would run past
        // the view.
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            if (!components.empty())
                components.pop_back();
            continue;
        }
        components.push_back(component);
    }
    return components;
}

// The directory that drive letter stands for in the prefix, or an error.
TLocation DriveDirectory(char letter) {
    const std::string prefix = WinePrefix();
    if (prefix.empty())
        return {{}, "cannot find the Wine prefix (set WINEPREFIX)"};
    const char lower = LowerAscii(letter);
    std::string device = prefix + "/dosdevices/" + lower + ":";
    if (Exists(device))
        return {std::move(device), {}};
    if (lower == 'c')
        return {prefix + "/drive_c", {}};
    return {{}, std::string("drive ") + FoldAscii(lower) + ": is not mapped in " + prefix};
}

} // namespace

std::string WinePrefix() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
        return prefix;
    const std::string home = HomeDirectory();
    return home.empty() ? std::string() : home + "/.wine";
}

bool IsWindowsPath(std::string_view name) {
    const bool driveLetter = name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0]);
    return driveLetter || name.find('\\') != std::string_view::npos;
}

TLocation MapWindowsPath(std::string_view name, TSpelling spelling) {
    std::string path;
    if (name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0])) {
        TLocation drive = DriveDirectory(name[0]);
        if (!drive)
            return drive;
        path = std::move(drive.Path);
        // What follows the colon is taken from the drive's root, so C:a.ini and C:\a.ini come out
        // alike.
        name.remove_prefix(2);
    } else if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
        // Tested ahead of the single separator, which \\server\share would also match and so land
        // on C:.
        return {{}, "network paths cannot be opened on this system"};
    } else if (!name.empty() && IsSeparator(name[0])) {
        TLocation drive = DriveDirectory('C');
        if (!drive)
            return drive;
        path = std::move(drive.Path);
    } else {
        path = ".";
    }

    const std::vector<std::string_view> components = Components(name);
    if (components.empty())
        return {{}, "the path names a directory, not a file"};
    // False once a directory is missing: the rest is kept as given.
    bool matching = spelling == TSpelling::AnyCase;
    for (const std::string_view component : components) {
        std::string entry;
        if (matching) {
            entry = FindIgnoringCase(path, component);
            // Once one lookup fails, nothing below it can match, so no more directories are read.
            matching = !entry.empty();
        }
        path = JoinPath(path, matching ? std::string_view(entry) : component);
    }
    return {std::move(path), {}};
}

std::string FindIgnoringCase(const std::string& directory, std::string_view name) {
    // An exact name wins over other spellings and spares reading the directory.
    if (Exists(JoinPath(directory, name)))
        return std::string(name);
    std::string best;
    ForEachEntryName(TFd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                     [&](std::string_view entry) {
                         // Of Setup.ini and SETUP.INI the second is kept, as capitals sort first.
                         if (EqualIgnoringAsciiCase(entry, name) && (best.empty() || entry < best))
                             best = entry;
                     });
    return best;
}

} // namespace profile
