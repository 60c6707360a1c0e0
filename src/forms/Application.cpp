#include "Application.h"

#include "ApplicationShell.h"
#include "FrontEnd.h"
#include "TerminalText.h"
#include "WarningBox.h"

namespace forms {

constinit TApplication Application;

TFrontEnd* TApplication::FrontEnd() {
    if (TFrontEnd* standIn = FrontEndHooks().FrontEnd)
        return standIn;
    // A failed choice is made again next time: a display may have come since.
    if (!frontEnd_)
        frontEnd_ = ChooseFrontEnd(FrontEndHooks().ModuleDirectory);
    return frontEnd_;
}

void TApplication::RunModal(TForm& form) {
    if (TFrontEnd* frontEnd = FrontEnd())
        KeepHostState([&] { frontEnd->RunModal(form); });
    else
        form.ClosedUnseen = true;
    if (form.ClosedUnseen)
        WriteStandardErrorLine(ClosedUnseenText);
}

void TApplication::ShowWarning(std::string_view text) {
    if (const TWarningHandler handler = FrontEndHooks().Warning) {
        handler(text);
        return;
    }
    if (TFrontEnd* frontEnd = FrontEnd()) {
        TWarningForm warning(this, text);
        bool shown = false;
        KeepHostState([&] { shown = frontEnd->ShowWarning(warning); });
        if (shown && !warning.LeavesNoTrace)
            return;
    }
    WriteStandardErrorLine(text);
}

void TApplication::Beep() {
    if (const TBeepHandler handler = FrontEndHooks().Beep) {
        handler();
        return;
    }
    // The beep loads no toolkit: it goes to a front-end already running, or to one the host runs
    // itself, else to a bell at hand.
    TFrontEnd* frontEnd = FrontEndHooks().FrontEnd ? FrontEndHooks().FrontEnd : frontEnd_;
    if (!frontEnd && BeepStartsFrontEnd())
        frontEnd = FrontEnd();
    if (frontEnd) {
        KeepHostState([&] { frontEnd->Beep(); });
        return;
    }
    RingFallbackBell();
}

} // namespace forms
