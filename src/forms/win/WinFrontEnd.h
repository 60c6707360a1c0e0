#pragma once

#include "forms/FrontEndDoor.h"

// The Win32 front-end, compiled into the library: there is no module to load on Windows. The
// library reaches it through the same door as a module, as every front-end.
namespace forms::win {

// The front-end that draws forms and warning boxes with Win32 windows on the caller's thread. It
// always answers; a form it cannot make a window for (no desktop to draw on, as under Wine without
// a display) closes unseen, and a warning it cannot show is refused, so that the application
// object writes it to standard error.
const TalverinFrontEnd& Win32FrontEnd();

} // namespace forms::win
