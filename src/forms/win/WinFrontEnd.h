#pragma once

// The Win32 front-end, compiled into the library: there is no module to load on Windows.
namespace forms {

class TFrontEnd;

namespace win {

// The front-end that draws forms and warning boxes with Win32 windows on the caller's thread, made
// on first use and never destroyed. It always answers; a form it cannot make a window for (no
// desktop to draw on, as under Wine without a display) counts as closed by its close box, unseen
// (TForm::ClosedUnseen), and a warning it cannot show is refused, so that the application object
// writes it to standard error.
TFrontEnd& Win32FrontEnd();

} // namespace win

} // namespace forms
