#pragma once

#include <string_view>

// Header-only, so that the fuzz targets share it with the tests.
namespace testing_support {

// Whether a write changed one line at most: the bytes of before that after does not keep,
// between their common prefix and common suffix, hold no line break.
inline bool ChangesOneLineAtMost(std::string_view before, std::string_view after) {
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    return before.substr(prefix, before.size() - prefix - suffix).find_first_of("\r\n") ==
           std::string_view::npos;
}

} // namespace testing_support
