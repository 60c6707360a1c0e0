/*
 * Rings the display's bell, else the controlling terminal's.
 */
#include "Bells.h"

#include "Displays.h"
#include "TerminalBell.h"

namespace forms::posix {

void RingBell() {
    if (RingDisplayBell() != TX11Answer::Accepted)
        RingTerminalBell();
}

} // namespace forms::posix
