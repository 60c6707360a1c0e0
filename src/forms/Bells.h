#pragma once

// The bells the beep falls back on when no front-end is running: none of them loads a toolkit.
namespace forms {

// Rings the X bell on the display that DISPLAY names, through libX11 opened on first use; false
// when DISPLAY is unset, its server does not answer (asked first, within DisplayBudget, since Xlib
// waits without end for one that never replies) or libX11 is not installed.
bool RingX11Bell();

// The X bell when it can ring, else the controlling terminal's bell, else nothing.
void RingBell();

} // namespace forms
