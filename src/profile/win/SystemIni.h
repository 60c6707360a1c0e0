#pragma once

#include "../ProfileService.h"

#include <string_view>

// The system's own win.ini on Windows, which the system may keep in part elsewhere than in the
// file (in the registry, by its mapping of profile files): it is read through the system's profile
// functions, not from the file.
namespace profile::win {

// Whether file is the bare name "win.ini", in any letter case.
bool IsSystemIni(std::string_view file);

// The value of key in section of win.ini as GetProfileStringA gives it, whole: the buffer grows
// until the value fits. Missing when the system has no such key; the system tells no unreadable
// file from a missing one. Names and value are in the system's ANSI code page.
TSettingRead ReadSystemIni(std::string_view section, std::string_view key);

} // namespace profile::win
