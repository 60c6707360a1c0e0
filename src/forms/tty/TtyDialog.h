#pragma once

#include "forms/FormDoor.h"

#include <string_view>

namespace forms::tty {

class TTerminal;

// Draws form in the terminal and runs its modal loop with the keys of the dialog: Tab, Shift+Tab
// and the arrows between controls, Enter, Escape, Alt+letter (as terminals send it: Escape and the
// letter at once), Space,
// line editing in edit boxes, mouse clicks, and Ctrl+C for the close box; what Tab, Enter, Escape
// and the letters press is the form's to say. An event method that fails ends the loop.
void RunForm(TTerminal& terminal, TFormDoor& form);

// The warning box of forms/WarningBox.h: form's text wrapped at half the terminal's width, wider
// on a terminal too short for that, beside a warning sign, and its button; Enter, Escape, Space,
// Alt+letter, a click on the button and Ctrl+C go to the form, until its modal result is set.
void RunWarning(TTerminal& terminal, TFormDoor& form);

} // namespace forms::tty
