#pragma once

#include "Win32.h"

#include <optional>
#include <string>

// What a replaced file keeps of the original's security on Windows.
namespace profile::win {

// Gives the file open at to (with WRITE_DAC) the DACL of the file open at from (with READ_CONTROL),
// and its owner where that differs: giving a file away takes a privilege. nullopt on success, else
// why not, naming path.
std::optional<std::string> KeepSecurity(HANDLE from, HANDLE to, const std::string& path);

} // namespace profile::win
