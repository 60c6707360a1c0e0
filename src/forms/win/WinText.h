#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text between the library (8-bit code page 1252) and Win32's wide functions, and the standard
// error line of the Windows build. The conversions name code page 1252 explicitly, so that a text
// shows the same whatever the system's ANSI code page is. No <windows.h> here.
namespace forms::win {

// text (1252) in UTF-16; every byte has a character, so nothing is lost.
std::wstring ToWide(std::string_view text);

// text in 1252, or nullopt when a character of it has no byte there (no best-fit look-alike is
// taken in its place), or it holds a lone surrogate.
std::optional<std::string> FromWide(std::wstring_view text);

// Whether the UTF-16 unit c, typed on its own, can go into a 1252 text: a control character (the
// edit box's own keys: backspace, Ctrl+A and the like) or a character that 1252 holds. A surrogate
// never can, since 1252 holds nothing beyond the Basic Multilingual Plane.
bool IsCp1252Unit(wchar_t c);

// text (1252) as it may go to standard error: C0 controls and DEL as ^@ to ^_ and ^?, the five
// bytes 1252 leaves undefined as \xNN, every other byte as it is, so that no control reaches a
// console that shows it.
std::string VisibleText(std::string_view text);

} // namespace forms::win
