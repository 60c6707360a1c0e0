#include "MessageBox.h"

#include "Application.h"

namespace forms {

namespace {

constinit TWarningHandler WarningHandler = nullptr;

} // namespace

void ShowWarning(std::string_view text) {
    if (WarningHandler)
        WarningHandler(text);
    else
        Application.ShowWarning(text);
}

void MessageBeep(unsigned /*type: every type sounds the one bell there is*/) {
    Application.Beep();
}

TWarningHandler SetWarningHandler(TWarningHandler handler) {
    const TWarningHandler previous = WarningHandler;
    WarningHandler = handler;
    return previous;
}

} // namespace forms
