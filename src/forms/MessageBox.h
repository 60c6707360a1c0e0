#pragma once

// Tests stand in for the warning box through the seam.
#include "FrontEndSeam.h"

#include <string_view>

// The warning box and the system beep, as the library's procedures see them.
namespace forms {

// Shows text (8-bit, code page 1252) in the modal warning box and returns once it is dismissed.
// With no front-end to show it, the text goes to standard error on a line of its own.
void ShowWarning(std::string_view text);

// Sounds the system's default beep (type 0) without loading a toolkit for it.
void MessageBeep(unsigned type);

} // namespace forms
