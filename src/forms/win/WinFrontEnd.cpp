#include "WinFrontEnd.h"

#include "WinDialog.h"
#include "WinWarningBox.h"
#include "forms/Application.h"
#include "forms/FrontEnd.h"

#include <windows.h>
#undef WriteProfileString
#undef ReplaceFile

namespace forms::win {

namespace {

class TWin32FrontEnd final : public TFrontEnd {
public:
    void RunModal(TForm& form) override {
        if (!RunDialog(form))
            form.ClosedUnseen = true;
    }
    bool ShowWarning(TWarningForm& form) override { return ShowWarningBox(form); }
    void Beep() override { ::MessageBeep(0); }
};

} // namespace

TFrontEnd& Win32FrontEnd() {
    static TWin32FrontEnd frontEnd;
    return frontEnd;
}

} // namespace forms::win
