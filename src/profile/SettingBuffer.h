#pragma once

#include "ProfileService.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace profile {

// Puts what a read gave into buffer of size bytes (size > 0) as ReadProfileString gives it: the
// value when the key was found, else defaultValue without its trailing blanks (" " means
// "nothing", as on Windows); cut at a NUL and to size - 1 characters, then NUL-terminated. Its
// length.
inline std::size_t CopyToBuffer(const TSettingRead& read, std::string_view defaultValue, char* buffer,
                                std::size_t size) {
    const bool found = read.Status == TSettingRead::TStatus::Found;
    std::string_view text = found ? std::string_view(read.Value) : defaultValue;
    if (!found) {
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
    }
    text = text.substr(0, std::min(text.find('\0'), size - 1));
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return text.size();
}

} // namespace profile
