#pragma once

#include "profile/IniText.h"

#include <optional>
#include <string>
#include <string_view>

// The engine's edit of a file's bytes in one call, for the tests and the fuzz targets, which check
// the bytes a write would leave without writing a file.
namespace testing_support {

// The bytes of text after setting key in section to value, or nullopt when the key already reads
// as that value: profile::PlanEdit made. The inputs must have passed profile::CheckWritable.
inline std::optional<std::string> EditText(std::string_view text, std::string_view section,
                                           std::string_view key, std::string_view value) {
    const std::optional<profile::TSplice> splice = profile::PlanEdit(text, section, key, value);
    if (!splice)
        return std::nullopt;
    return profile::ApplySplice(text, *splice);
}

} // namespace testing_support
