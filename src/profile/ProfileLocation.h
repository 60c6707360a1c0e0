#pragma once

#include "ProfileService.h"

#include <optional>
#include <string>
#include <string_view>

// Where profile file names lead on this system, one source for POSIX systems and one for Windows:
// LocateProfileFile, which the service's face declares (ProfileService.h), and what it builds on.
namespace profile {

// The directory that bare file names such as "win.ini" live in: $WINDIR when set, else the Wine
// prefix's drive_c/windows. Empty when none can be named.
std::string WindowsDirectory();

// The value of key in section of file as the system reads it, where the system keeps file in part
// elsewhere than on disk: on Windows the bare name "win.ini" in any letter case, which the system
// may map in part to the registry, read with GetProfileStringA (see win/SystemIni.h). nullopt for
// any other file, and for every file on POSIX systems: those are read as files.
std::optional<TSettingRead> ReadSystemProfile(std::string_view file, std::string_view section,
                                              std::string_view key);

} // namespace profile
