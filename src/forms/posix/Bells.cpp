#include "Bells.h"

#include "Displays.h"
#include "TerminalBell.h"

namespace forms {

void RingBell() {
    if (RingDisplayBell() != TX11Answer::Accepted)
        RingTerminalBell();
}

} // namespace forms
