#pragma once

// What shows the library's forms: a front-end seen through the door of FrontEndDoor.h
// (DoorFrontEnd.h), or a test's stand-in, which works on the forms themselves.
namespace forms {

class TForm;
class TWarningForm;

class TFrontEnd {
public:
    // Draws form and runs its modal loop until form.ModalResult is set or the form is closed.
    // What an event method throws ends the loop and is rethrown from here, once the window is gone.
    virtual void RunModal(TForm& form) = 0;
    // The warning box of form (WarningBox.h): its text with a warning sign and its one button, run
    // until form.ModalResult is set, the user's keys and clicks going to the form as in RunModal.
    // False when it could not be shown here after all; the library then writes the text to
    // standard error.
    virtual bool ShowWarning(TWarningForm& form) = 0;
    virtual void Beep() = 0;

protected:
    // A front-end lives as long as the library: the library never deletes one.
    ~TFrontEnd() = default;
};

} // namespace forms
