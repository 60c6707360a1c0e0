#pragma once

#include <chrono>
#include <string_view>

// Whether the message bus that Qt's accessibility bridge would talk to answers, asked on a socket
// of our own that never blocks: the bridge calls the bus as soon as the first control is made and
// waits on it without end, so a bus daemon that has frozen, or a socket a hung process holds,
// would keep every form from ever being shown.
namespace forms::posix {

// Whether the bus at address (the message bus's address syntax: entries "transport:key=value,..."
// separated by ';', tried in turn as its library tries them) answers the start of an EXTERNAL
// authentication within budget. Entries over "unix" (path= or abstract=) and "tcp" to a numeric
// host are asked; an entry that cannot be reached is passed over; one of another transport
// (autolaunch, launchd, ...) cannot be asked without side effects and counts as not answering.
bool AskBus(std::string_view address, std::chrono::milliseconds budget);

// The bus Qt's bridge would use, asked as AskBus asks it: AT_SPI_BUS_ADDRESS when set, else the
// session bus of DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in XDG_RUNTIME_DIR; false when
// there is none (the bus library would then launch one of its own).
bool AccessibilityBusAnswers(std::chrono::milliseconds budget);

} // namespace forms::posix
