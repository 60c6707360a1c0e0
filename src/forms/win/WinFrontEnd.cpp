#include "WinFrontEnd.h"

#include "WinDialog.h"
#include "WinWarningBox.h"
#include "forms/FormDoor.h"

#include <windows.h>
#undef WriteProfileString
#undef ReplaceFile

namespace forms::win {

namespace {

// The front-end's entries (EnterForm: nothing thrown here leaves through the door).
int RunModal(const TalverinForm* description) {
    return EnterForm(description, TalverinClosedUnseen, TalverinFrontEndFailed, [](TFormDoor& form) {
        return RunDialog(form) ? TalverinShown : TalverinClosedUnseen;
    });
}

int ShowWarning(const TalverinForm* description) {
    return EnterWarning(description, [](TFormDoor& form) {
        return ShowWarningBox(form) ? TalverinWarningShown : TalverinWarningNotShown;
    });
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
