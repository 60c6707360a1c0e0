#pragma once

#include "forms/FormDoor.h"

namespace forms::qt {

// The warning box of forms/WarningBox.h, as the door describes it: form's caption, the warning sign, its text
// (1252) wrapping at half the screen's width, its one button, in the form's font, centred on the screen.
// Returns once the form's rules have dismissed it.
void ShowWarningBox(TFormDoor& form);

} // namespace forms::qt
