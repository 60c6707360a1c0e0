/*
 * Picks a path for a profile name by the first rule that fits: an absolute path is kept, a Windows
 * path is mapped through the Wine prefix, a name with a slash stays as given, and a bare name is
 * sought in the Windows directory.
 */
#include "../ProfileLocation.h"

#include "../Directory.h"
#include "WinePath.h"

#include <cstdlib>

namespace profile {

std::string WindowsDirectory() {
    if (const char* windir = std::getenv("WINDIR"); windir && *windir)
        return windir;
    const std::string prefix = WinePrefix();
    return prefix.empty() ? std::string() : prefix + "/drive_c/windows";
}

TLocation LocateProfileFile(std::string_view name, TSpelling spelling) {
    if (name.empty())
        return {{}, "no file name"};
    // A path that stopped at a NUL would name another file.
    if (name.find('\0') != std::string_view::npos)
        return {{}, "the file name holds a NUL character"};
    if (name.front() == '/')
        return {std::string(name), {}};
    // Comes before the slash test, since C:/app/a.ini holds a slash too.
    if (IsWindowsPath(name))
        return MapWindowsPath(name, spelling);
    if (name.find('/') != std::string_view::npos)
        return {std::string(name), {}};

    const std::string directory = WindowsDirectory();
    if (directory.empty())
        return {{}, "cannot find the Windows directory (set WINDIR)"};
    // With an existing WIN.INI, win.ini leads to it; without a match the name is joined as given.
    const std::string match =
        spelling == TSpelling::AnyCase ? FindIgnoringCase(directory, name) : std::string();
    return {JoinPath(directory, match.empty() ? name : std::string_view(match)), {}};
}

std::optional<TSettingRead> ReadSystemProfile(std::string_view, std::string_view, std::string_view) {
    return std::nullopt;
}

} // namespace profile
