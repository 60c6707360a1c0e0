#pragma once

#include <string_view>

namespace forms::qt {

// The warning box: caption "Warning", the warning sign, text (1252) wrapping at half the screen's
// width, one "&OK" button that Enter, Escape and Alt+O press; bold 8-point MS Sans Serif, centred
// on the screen. Returns once it is dismissed.
void ShowWarningBox(std::string_view text);

} // namespace forms::qt
