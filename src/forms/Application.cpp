#include "Application.h"

#include "Bells.h"
#include "Displays.h"
#include "FrontEnd.h"
#include "FrontEndLoader.h"
#include "HostState.h"
#include "TerminalText.h"

namespace forms {

constinit TApplication Application;

TFrontEnd* TApplication::FrontEnd() {
    if (TFrontEnd* standIn = FrontEndHooks().FrontEnd)
        return standIn;
    // A failed choice is made again next time: a display may have come since.
    if (!frontEnd_)
        frontEnd_ = LoadFrontEnd(FrontEndHooks().ModuleDirectory);
    return frontEnd_;
}

void TApplication::RunModal(TForm& form) {
    if (TFrontEnd* frontEnd = FrontEnd()) {
        const THostStateGuard hostState;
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
    if (TFrontEnd* frontEnd = FrontEnd()) {
        const THostStateGuard hostState;
        if (frontEnd->ShowWarning(text))
            return;
    }
    WriteStandardErrorLine(text);
}

void TApplication::Beep() {
    if (const TBeepHandler handler = FrontEndHooks().Beep) {
        handler();
        return;
    }
    // The beep loads no toolkit: it goes to a front-end already running, or to the host's own Qt,
    // else to a bell at hand.
    TFrontEnd* frontEnd = FrontEndHooks().FrontEnd ? FrontEndHooks().FrontEnd : frontEnd_;
    if (!frontEnd && HostRunsQt())
        frontEnd = FrontEnd();
    if (frontEnd) {
        const THostStateGuard hostState;
        frontEnd->Beep();
        return;
    }
    RingBell();
}

} // namespace forms
