#pragma once

#include "profile/Cp1252.h"

#include <optional>
#include <string>
#include <string_view>

// Text between the library (8-bit code page 1252) and Win32's wide functions, through the library's
// own table (profile/Cp1252.h), so that a text shows the same whatever the system's ANSI code page
// is and whatever its code-page tables say. No <windows.h> here.
namespace forms::win {

// text (1252) in UTF-16; every byte has a character (the five 1252 leaves undefined are the C1
// controls of their number, as the system converts them), so nothing is lost.
inline std::wstring ToWide(std::string_view text) {
    return profile::cp1252::ToWide(text);
}

// text in 1252, or nullopt when a character of it has no byte there (no best-fit look-alike is
// taken in its place), or it holds a lone surrogate.
inline std::optional<std::string> FromWide(std::wstring_view text) {
    return profile::cp1252::FromWide(text);
}

// Whether the UTF-16 unit c, typed on its own, can go into a 1252 text: a control character (the
// edit box's own keys: backspace, Ctrl+A and the like) or a character that 1252 holds. A surrogate
// never can, since 1252 holds nothing beyond the Basic Multilingual Plane.
inline bool IsCp1252Unit(wchar_t c) {
    return c < 0x20 || c == 0x7F || profile::cp1252::FromUnicode(static_cast<char32_t>(c)).has_value();
}

} // namespace forms::win
