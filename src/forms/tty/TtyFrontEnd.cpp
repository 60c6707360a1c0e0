// The terminal front-end, a module of its own: it draws the library's forms and warning boxes on
// the controlling terminal, for hosts that run where no display can be reached.
#include "forms/FormDoor.h"
#include "forms/FrontEndDoor.h"
#include "forms/posix/TerminalBell.h"

#include "TtyDialog.h"
#include "TtyTerminal.h"

#include <memory>

namespace forms::tty {

namespace {

// The front-end's entries (EnterForm: nothing thrown here leaves through the door).
int RunModal(const TalverinForm* description) {
    return EnterForm(description, TalverinClosedUnseen, TalverinFrontEndFailed, [](TFormDoor& form) {
        // Without a terminal to draw on, the form closes as by its close box, unseen.
        const std::unique_ptr<TTerminal> terminal = TTerminal::Open();
        if (!terminal)
            return TalverinClosedUnseen;
        RunForm(*terminal, form);
        return TalverinShown;
    });
}

int ShowWarning(const TalverinForm* description) {
    return EnterWarning(description, [](TFormDoor& form) {
        const std::unique_ptr<TTerminal> terminal = TTerminal::Open();
        if (!terminal)
            return TalverinWarningNotShown;
        RunWarning(*terminal, form);
        // The screen is put back once the box is gone, and the text with it.
        return TalverinWarningLeftNoTrace;
    });
}

void Beep() {
    posix::RingTerminalBell();
}

constexpr TalverinFrontEnd TtyFrontEnd{sizeof(TalverinFrontEnd), &RunModal, &ShowWarning, &Beep};

} // namespace

} // namespace forms::tty

extern "C" __attribute__((visibility("default"))) const TalverinFrontEnd*
TalverinCreateFrontEnd(int32_t door, const TalverinFrontEndSetup* setup) {
    // Without a terminal that curses can drive there is nothing to show forms on: the library then
    // says so, where a front-end that is there but cannot draw would close them silently.
    if (door != TalverinFrontEndDoor || !setup || setup->Size < sizeof(TalverinFrontEndSetup))
        return nullptr;
    try {
        return forms::tty::TTerminal::Usable() ? &forms::tty::TtyFrontEnd : nullptr;
    } catch (...) {
        return nullptr;
    }
}
