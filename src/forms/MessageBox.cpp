#include "MessageBox.h"

#include "Application.h"

namespace forms {

void ShowWarning(std::string_view text) {
    Application.ShowWarning(text);
}

void MessageBeep(unsigned /*type: every type sounds the one bell there is*/) {
    Application.Beep();
}

} // namespace forms
