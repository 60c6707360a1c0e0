// The terminal front-end, a module of its own: it draws the library's forms and warning boxes on
// the controlling terminal, for hosts that run where no display can be reached.
#include "forms/FrontEnd.h"
#include "forms/posix/TerminalBell.h"

#include "TtyDialog.h"
#include "TtyTerminal.h"

namespace forms::tty {

namespace {

class TTtyFrontEnd final : public TFrontEnd {
public:
    void RunModal(TForm& form) override {
        // Without a terminal to draw on, the form closes as by its close box, unseen.
        if (const std::unique_ptr<TTerminal> terminal = TTerminal::Open())
            RunForm(*terminal, form);
        else
            form.ClosedUnseen = true;
    }
    bool ShowWarning(TWarningForm& form) override {
        const std::unique_ptr<TTerminal> terminal = TTerminal::Open();
        if (!terminal)
            return false;
        RunWarning(*terminal, form);
        // The screen is put back once the box is gone, and the text with it.
        form.LeavesNoTrace = true;
        return true;
    }
    void Beep() override { posix::RingTerminalBell(); }
};

} // namespace

} // namespace forms::tty

extern "C" __attribute__((visibility("default"))) forms::TFrontEnd*
TalverinCreateFrontEnd(int abiVersion, const forms::TFrontEndSetup&) {
    // Without a terminal that curses can drive there is nothing to show forms on: the library then
    // says so, where a front-end that is there but cannot draw would close them silently.
    if (abiVersion != forms::FrontEndAbiVersion || !forms::tty::TTerminal::Usable())
        return nullptr;
    static forms::tty::TTtyFrontEnd* frontEnd = new forms::tty::TTtyFrontEnd;
    return frontEnd;
}
