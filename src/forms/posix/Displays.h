#pragma once

#include "X11Probe.h"

#include <string>

// Where this process could draw a window, checked without starting a toolkit, since Qt ends the
// process when its platform cannot start and waits without end on a display that never answers.
namespace forms::posix {

// How long a display that does not answer is waited for, in all, in one call of the library.
constexpr std::chrono::milliseconds DisplayBudget{1000};

// The X server that DISPLAY names, asked as AskX11Server does within DisplayBudget; Silent when
// DISPLAY is unset or empty. For a short while after a display stayed silent (here or to the bell)
// it is asked again with a short wait only, so that one call that asks twice (the front-end's
// choice for a dialog, then again for a warning after it) does not wait the budget twice; every
// call still asks, and a server that answers again is seen at once.
TX11Answer AskDisplay();

// How long the X bell waits for the server's answer. A server answers a new client in a fraction of
// a millisecond, and within a few on a busy machine; one that has not within this is frozen, or
// resetting itself because its last client has just gone (Xvfb does, for some 40 ms), with no
// client left to hear a bell.
constexpr std::chrono::milliseconds BellBudget{50};

// Rings the bell of the X server that DISPLAY names, as RingX11Bell does within BellBudget; Silent
// when DISPLAY is unset or empty.
TX11Answer RingDisplayBell();

// While one lives, the connection of the X server that AskDisplay asked last stays open. A server
// with no client left resets itself (Xvfb does by default), and for a moment refuses the
// connection that follows; when that is Qt's own, Qt ends the process. So one is held from
// asking a display until the toolkit that uses it has connected. Holds nest; the last to end
// closes the connection.
class TDisplayHold {
public:
    TDisplayHold();
    ~TDisplayHold();
    TDisplayHold(const TDisplayHold&) = delete;
    TDisplayHold& operator=(const TDisplayHold&) = delete;
};

// Whether the Wayland compositor whose socket WAYLAND_DISPLAY names (under XDG_RUNTIME_DIR unless
// absolute) answers, as AskWaylandCompositor asks it within DisplayBudget.
bool WaylandReachable();

// The Qt platform, with its options ("offscreen:fontengine=freetype"), that can start here: the
// first entry of QT_QPA_PLATFORM (a ';'-separated list) whose plugin is installed and whose
// display or device is there, or, with QT_QPA_PLATFORM unset or empty, xcb or wayland as the
// session prefers. offscreen, minimal and vnc need nothing; xcb needs an X server that accepts
// us, wayland its socket, linuxfb its framebuffer, eglfs a DRM card or a framebuffer; other
// platforms cannot be checked and are passed over. Empty when none can start.
std::string ChooseQtPlatform();

// Whether Qt Widgets is among the objects already loaded in this process, so that the host's own
// Qt shows our forms. Reads the loader's list in memory and touches no file.
bool HostRunsQt();

// Whether this process has a controlling terminal that it can open for reading and writing.
bool HasControllingTerminal();

} // namespace forms::posix
