#pragma once

// The bell the beep falls back on when no front-end is running: it loads no toolkit and no X
// library.
namespace forms::posix {

// The X bell of the display that DISPLAY names, as RingDisplayBell rings it, when its server takes
// us; else (no display, nothing listening, a server that refused us or did not answer within
// BellBudget) the controlling terminal's bell; else nothing.
void RingBell();

} // namespace forms::posix
