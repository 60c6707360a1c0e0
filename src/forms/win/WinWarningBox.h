#pragma once

#include "forms/FormDoor.h"

namespace forms::win {

// The warning box of form: its text (code page 1252) wrapped at half the screen's width beside
// the warning sign, in the form's font, with its one button as a standard push button; what the
// user does goes to the form through the front-end's one modal loop, as for any form. Returns once
// the form is closed. False when no window can be made here.
bool ShowWarningBox(TFormDoor& form);

} // namespace forms::win
