#pragma once

#include <string_view>

namespace forms::win {

// The warning box: text (code page 1252) wrapped at half the screen's width beside the warning
// sign, with one "&OK" button that Enter, Escape, Alt+O and the close box all press; returns once
// it is dismissed. False when no window can be made here.
bool ShowWarningBox(std::string_view text);

} // namespace forms::win
