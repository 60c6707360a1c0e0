// The application object of the Windows build: the Win32 front-end is part of the library, so no
// module is looked for; the hooks of a TFrontEndSeam in force still come first, as everywhere.
#include "forms/Application.h"

#include "WinFrontEnd.h"
#include "forms/FrontEnd.h"
#include "forms/TerminalText.h"

#include <windows.h>
#undef WriteProfileString
#undef ReplaceFile

namespace forms {

constinit TApplication Application;

TFrontEnd* TApplication::FrontEnd() {
    if (TFrontEnd* standIn = FrontEndHooks().FrontEnd)
        return standIn;
    if (!frontEnd_)
        frontEnd_ = &win::Win32FrontEnd();
    return frontEnd_;
}

void TApplication::RunModal(TForm& form) {
    if (TFrontEnd* frontEnd = FrontEnd()) {
        frontEnd->RunModal(form);
        return;
    }
    WriteStandardErrorLine(ClosedUnseenText);
}

void TApplication::ShowWarning(std::string_view text) {
    if (const TWarningHandler handler = FrontEndHooks().Warning) {
        handler(text);
        return;
    }
    if (TFrontEnd* frontEnd = FrontEnd())
        if (frontEnd->ShowWarning(text))
            return;
    WriteStandardErrorLine(text);
}

void TApplication::Beep() {
    if (const TBeepHandler handler = FrontEndHooks().Beep) {
        handler();
        return;
    }
    if (TFrontEnd* standIn = FrontEndHooks().FrontEnd) {
        standIn->Beep();
        return;
    }
    // The system's default sound, which needs no window.
    ::MessageBeep(0);
}

} // namespace forms
