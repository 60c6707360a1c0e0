#include "Application.h"

#include "Bells.h"
#include "Displays.h"
#include "Form.h"
#include "FrontEnd.h"
#include "FrontEndLoader.h"
#include "HostState.h"
#include "TerminalText.h"

#include <string>

namespace forms {

constinit TApplication Application;

namespace {

constinit TFrontEnd* FrontEndOverride = nullptr;
constinit TBeepHandler BeepHandler = nullptr;

std::string& ModuleDirectoryOverride() {
    static std::string directory;
    return directory;
}

} // namespace

TFrontEnd* TApplication::FrontEnd() {
    if (FrontEndOverride)
        return FrontEndOverride;
    // A failed choice is made again next time: a display may have come since.
    if (!frontEnd_)
        frontEnd_ = LoadFrontEnd(ModuleDirectoryOverride());
    return frontEnd_;
}

void TApplication::RunModal(TForm& form) {
    if (TFrontEnd* frontEnd = FrontEnd()) {
        const THostStateGuard hostState;
        frontEnd->RunModal(form);
    }
}

void TApplication::ShowWarning(std::string_view text) {
    if (TFrontEnd* frontEnd = FrontEnd()) {
        const THostStateGuard hostState;
        if (frontEnd->ShowWarning(text))
            return;
    }
    WriteStandardErrorLine(text);
}

void TApplication::Beep() {
    if (BeepHandler) {
        BeepHandler();
        return;
    }
    // The beep loads no toolkit: it goes to a front-end already running, or to the host's own Qt,
    // else to a bell at hand.
    TFrontEnd* frontEnd = FrontEndOverride ? FrontEndOverride : frontEnd_;
    if (!frontEnd && HostRunsQt())
        frontEnd = FrontEnd();
    if (frontEnd) {
        const THostStateGuard hostState;
        frontEnd->Beep();
        return;
    }
    RingBell();
}

void TApplication::Own(TForm& form) {
    form.nextOwned_ = firstOwned_;
    firstOwned_ = &form;
}

void TApplication::Disown(TForm& form) {
    for (TForm** link = &firstOwned_; *link; link = &(*link)->nextOwned_) {
        if (*link == &form) {
            *link = form.nextOwned_;
            return;
        }
    }
}

TFrontEnd* SetFrontEnd(TFrontEnd* frontEnd) {
    TFrontEnd* previous = FrontEndOverride;
    FrontEndOverride = frontEnd;
    return previous;
}

TBeepHandler SetBeepHandler(TBeepHandler handler) {
    const TBeepHandler previous = BeepHandler;
    BeepHandler = handler;
    return previous;
}

void SetFrontEndModuleDirectory(std::string_view directory) {
    ModuleDirectoryOverride() = directory;
}

} // namespace forms
