#pragma once

#include "profile/ProfileService.h"

#include <optional>
#include <string>
#include <string_view>

// The change that the tests' writers make many of at once, each its own: appends token to
// [Tokens] List unless the value holds it already, so that a lost change shows as a missing token.
namespace testing_support {

inline profile::TWriteResult AddToken(const std::string& path, const std::string& token) {
    return profile::EditProfileString("Tokens", "List", path, [&](std::optional<std::string_view> current) {
        std::string value(current.value_or(""));
        if (value.find(token) != std::string::npos)
            return std::optional<std::string>();
        return std::optional<std::string>(value + token);
    });
}

} // namespace testing_support
