// The application object's primitives on Linux: front-ends are modules, loaded once something must
// be shown, and the host's locale and signal dispositions are put back around whatever they do.
#include "forms/ApplicationShell.h"

#include "Bells.h"
#include "Displays.h"
#include "FrontEndLoader.h"
#include "HostState.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace forms {

namespace {

// Opens /dev/null on each of the standard descriptors that the host has closed (a daemon, a
// launcher), so that what a front-end opens and keeps (Qt's X socket, curses' terminal) lands above
// them: else the host's next write to its standard output would go into that connection.
void FillClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor, which is fd while the ones below it are open.
        const int null = open("/dev/null", O_RDWR | O_NOCTTY);
        if (null < 0)
            return;
        // Another thread of the host's took fd meanwhile.
        if (null > STDERR_FILENO)
            close(null);
    }
}

} // namespace

TFrontEnd* ChooseFrontEnd(std::string_view moduleDirectory) {
    FillClosedStandardDescriptors();
    return posix::LoadFrontEnd(moduleDirectory);
}

bool BeepStartsFrontEnd() {
    return posix::HostRunsQt();
}

void RingFallbackBell() {
    posix::RingBell();
}

void KeepHostState(void (*action)(void* context), void* context) {
    const posix::THostStateGuard hostState;
    action(context);
}

} // namespace forms
