#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace profile {

// A developer's message for a failed system call: what was being done, to which path, and the
// system's words for error ("cannot open /x/a.ini: Permission denied").
inline std::string SystemError(std::string_view what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

} // namespace profile
