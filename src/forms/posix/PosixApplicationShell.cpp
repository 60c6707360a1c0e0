// The application object's primitives on Linux: front-ends are modules, loaded once something must
// be shown, and the host's locale and signal dispositions are put back around whatever they do.
#include "forms/ApplicationShell.h"

#include "Bells.h"
#include "Displays.h"
#include "FrontEndLoader.h"
#include "HostState.h"

namespace forms {

TFrontEnd* ChooseFrontEnd(std::string_view moduleDirectory) {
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
