#pragma once

#include <fcntl.h>
#include <unistd.h>

// The terminal's bell, shared by the library and the terminal module. Inline, since the module
// links nothing of the library.
namespace forms::posix {

// Rings the bell of the controlling terminal, rather than the host's own output, which may be a
// pipe or a file; does nothing when the process has no controlling terminal. Never blocks.
inline void RingTerminalBell() {
    const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (tty < 0)
        return;
    const char bell = '\a';
    [[maybe_unused]] const ssize_t written = write(tty, &bell, 1);
    close(tty);
}

} // namespace forms::posix
