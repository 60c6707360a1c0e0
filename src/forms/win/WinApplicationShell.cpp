// The application object's primitives on Windows: the Win32 front-end is part of the library, so
// no module is looked for, and it changes nothing of the host's process that must be put back.
#include "forms/ApplicationShell.h"

#include "WinFrontEnd.h"
#include "forms/DoorFrontEnd.h"

#include <windows.h>
#undef WriteProfileString
#undef ReplaceFile

namespace forms {

TFrontEnd* ChooseFrontEnd(std::string_view /*moduleDirectory: there are no modules*/) {
    return AdoptFrontEnd(&win::Win32FrontEnd());
}

bool BeepStartsFrontEnd() {
    return false;
}

void RingFallbackBell() {
    // The system's default sound, which needs no window.
    ::MessageBeep(0);
}

void KeepHostState(void (*action)(void* context), void* context) {
    action(context);
}

} // namespace forms
