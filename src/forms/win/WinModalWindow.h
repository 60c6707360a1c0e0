#pragma once

#include "WinSupport.h"
#include "forms/FormDoor.h"

#include <exception>

namespace forms::win {

// The modal loop of every window the Win32 front-end shows for a form, the dialog and the warning
// box, with the keys that go to the form's rules: Enter, Escape, and Alt with the key of one of
// its accelerators (whose release then does not open the system menu, as Alt alone would). A
// window of its own derives from this, makes its window and, through the hooks below, keeps it
// and the form's state in step.
class TModalWindow {
public:
    TModalWindow(const TModalWindow&) = delete;
    TModalWindow& operator=(const TModalWindow&) = delete;

protected:
    // The window's class is className, with procedure, registered for as long as this stands.
    TModalWindow(TFormDoor& form, const wchar_t* className, WNDPROC procedure)
        : form_(form), class_(className, procedure) {}
    virtual ~TModalWindow() { Destroy(); }

    // Destroys the window, once, after enabling the owner, so that the activation goes back to it.
    // A derived window calls it first in its destructor, before what the window draws with goes.
    void Destroy();

    // Shows window_ centred, disables the owner, and runs the loop until the form's modal result
    // is set, the window is closed or an event method failed; then rethrows what the window's
    // procedure caught. A quit request
    // closes the form as by its close box and stays for the host's own loop.
    void RunModal();
    // Runs one of the form's reactions to the user; an error ends the loop, a modal result closes
    // it, a focus the form moved is shown.
    template <typename TAction> void Dispatch(TAction&& action);
    // The close box and the system menu's Close: the form decides, and the window closes anyway.
    void CloseBox();
    // What the window's procedure caught (the front-end's own error, such as memory): it ends the
    // loop and is rethrown once the window is gone.
    void Fail(std::exception_ptr error);
    void Finish() {
        finished_ = true;
        // Wakes the loop if this came from a message sent from elsewhere.
        PostMessageW(window_, WM_NULL, 0, 0);
    }

    // Brings the windows up to date with the form's state, after each of its reactions.
    virtual void Sync() {}
    // Puts the keyboard focus where the form's ActiveControl points.
    virtual void ShowFocus() = 0;
    // The form's ActiveControl follows the keyboard focus, after each message.
    virtual void TrackFocus() {}

    TFormDoor& form_;
    // Before everything that holds a window, so that it goes after them.
    TFormClass class_;
    TModalOwner owner_;
    HWND window_ = nullptr;
    bool finished_ = false;

private:
    // Gives Enter, Escape and the form's accelerators to the form; false for every other message.
    bool HandleFormKey(const MSG& message);

    std::exception_ptr error_;
    // An accelerator's key was taken while Alt was down: the release of Alt that follows must not
    // open the system menu, as it would after Alt alone.
    bool altUsed_ = false;
};

template <typename TAction> void TModalWindow::Dispatch(TAction&& action) {
    if (finished_)
        return;
    TrackFocus();
    const TControlView* focused = form_.ActiveControl();
    action();
    if (form_.Failed()) {
        Finish();
        return;
    }
    Sync();
    if (form_.ModalResult() != mrNone)
        Finish();
    else if (form_.ActiveControl() != focused)
        ShowFocus();
    TrackFocus();
}

} // namespace forms::win
