#pragma once

#include <string_view>

namespace forms::qt {

// The warning box of forms/WarningBox.h: its caption, the warning sign, text (1252) wrapping at
// half the screen's width, its one button; bold 8-point MS Sans Serif, centred on the screen.
// Returns once it is dismissed.
void ShowWarningBox(std::string_view text);

} // namespace forms::qt
