#pragma once

#include "ProfileService.h"

#include <optional>
#include <string>
#include <string_view>

// Where profile file names lead on this system.
namespace profile {

// Where a profile file name leads: the path to open, or why the name cannot be opened here.
struct TLocation {
    std::string Path;
    std::string Error; // empty when Path is usable
    explicit operator bool() const { return Error.empty(); }
};

// The directory that bare file names such as "win.ini" live in: $WINDIR when set, else the Wine
// prefix's drive_c/windows. Empty when none can be named.
std::string WindowsDirectory();

// How the parts of a profile file name are matched to the names on disk.
enum class TSpelling {
    AnyCase, // a part that does not exist as spelled matches one of another ASCII letter case
    Exact,   // as spelled: no directory is looked at for the parts of the name
};

// The file a profile file name means. A bare name (no "/" or "\") is that file in
// WindowsDirectory(), matched regardless of ASCII letter case when the exact name is absent. A
// Windows path (a drive letter, or a "\") is mapped into the Wine prefix by MapWindowsPath(). Any
// other name with "/" is that path. An empty name, or one holding a NUL, gives an error. With
// TSpelling::Exact each part is taken as spelled, which costs no look at the disk for a bare name:
// for a reader that tries the exact spelling first and the matching only when that finds nothing.
TLocation LocateProfileFile(std::string_view name, TSpelling spelling = TSpelling::AnyCase);

// The value of key in section of file as the system reads it, where the system keeps file in part
// elsewhere than on disk: on Windows the bare name "win.ini" in any letter case, which the system
// may map in part to the registry, read with GetProfileStringA (see win/SystemIni.h). nullopt for
// any other file, and for every file on POSIX systems: those are read as files.
std::optional<TSettingRead> ReadSystemProfile(std::string_view file, std::string_view section,
                                              std::string_view key);

} // namespace profile
