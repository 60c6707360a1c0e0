#include "WinFrontEnd.h"

#include "WinDialog.h"
#include "WinWarningBox.h"
#include "forms/FormDoor.h"

#include <windows.h>
#undef WriteProfileString
#undef ReplaceFile

namespace forms::win {

namespace {

// The front-end's entries. Nothing thrown here leaves through the door: what fails is answered.
int RunModal(const TalverinForm* description) {
    if (!TFormDoor::Readable(description))
        return TalverinClosedUnseen;
    try {
        TFormDoor form(*description);
        return RunDialog(form) ? TalverinShown : TalverinClosedUnseen;
    } catch (...) {
        return TalverinFrontEndFailed;
    }
}

int ShowWarning(const TalverinForm* description) {
    if (!TFormDoor::Readable(description) || description->ControlCount < 2)
        return TalverinWarningNotShown;
    try {
        TFormDoor form(*description);
        return ShowWarningBox(form) ? TalverinWarningShown : TalverinWarningNotShown;
    } catch (...) {
        return TalverinWarningNotShown;
    }
}

void Beep() {
    ::MessageBeep(0);
}

constexpr TalverinFrontEnd FrontEnd{sizeof(TalverinFrontEnd), &RunModal, &ShowWarning, &Beep};

} // namespace

const TalverinFrontEnd& Win32FrontEnd() {
    return FrontEnd;
}

} // namespace forms::win
