#include "../ProfileLocation.h"

#include "SystemIni.h"
#include "Win32.h"

namespace profile {

namespace {

bool IsDriveSpecifier(std::string_view name, std::size_t at) {
    return name.size() > at + 1 && name[at + 1] == ':' &&
           ((name[at] >= 'A' && name[at] <= 'Z') || (name[at] >= 'a' && name[at] <= 'z'));
}

// Whether name holds a ":" other than a drive's: the system would take what follows it for a
// stream of the file, and a write would go to that stream instead.
bool NamesStream(std::string_view name) {
    std::size_t allowed = std::string_view::npos;
    if (IsDriveSpecifier(name, 0))
        allowed = 1;
    else if (name.substr(0, 4) == "\\\\?\\" && IsDriveSpecifier(name, 4))
        allowed = 5;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == ':' && i != allowed)
            return true;
    return false;
}

} // namespace

std::string WindowsDirectory() {
    std::wstring directory(MAX_PATH, L'\0');
    for (;;) {
        const UINT length = GetWindowsDirectoryW(directory.data(), static_cast<UINT>(directory.size()));
        if (length == 0)
            return {};
        if (length < directory.size()) {
            directory.resize(length);
            break;
        }
        directory.resize(length + 1);
    }
    std::string text;
    if (!win::ToLibraryText(directory, text))
        return {};
    return text;
}

TLocation LocateProfileFile(std::string_view name, TSpelling) {
    if (name.empty())
        return {{}, "no file name"};
    // A path that stopped at a NUL would name another file.
    if (name.find('\0') != std::string_view::npos)
        return {{}, "the file name holds a NUL character"};
    if (NamesStream(name))
        return {{}, "the file name holds a \":\" that is not a drive's"};
    // Windows paths, relative ones too, are the system's to resolve; its file names match
    // regardless of case, so no spelling is looked for.
    if (name.find_first_of("\\/") != std::string_view::npos || IsDriveSpecifier(name, 0))
        return {std::string(name), {}};
    const std::string directory = WindowsDirectory();
    if (directory.empty())
        return {{}, "cannot find the Windows directory"};
    std::string path = directory;
    if (path.back() != '\\')
        path += '\\';
    path.append(name);
    return {std::move(path), {}};
}

std::optional<TSettingRead> ReadSystemProfile(std::string_view file, std::string_view section,
                                              std::string_view key) {
    if (!win::IsSystemIni(file))
        return std::nullopt;
    return win::ReadSystemIni(section, key);
}

} // namespace profile
