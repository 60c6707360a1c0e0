#pragma once

// Tests stand in for the front-end and the beep through the seam.
#include "FrontEndSeam.h"

#include <cstddef>
#include <string_view>

namespace forms {

// The line written on standard error when a form could not be shown anywhere and so counts as
// closed by its close box, so that the user knows why nothing appeared.
constexpr std::string_view ClosedUnseenText = "no display or terminal: the dialog was closed unseen";

class TForm;
class TFrontEnd;

// The application object: counts the forms created for it and routes what they show and sound to
// the front-end. It starts as a constant, so loading the library runs nothing; the front-end is
// chosen the first time something must be shown (ChooseFrontEnd: on Linux Qt, else the terminal;
// on Windows Win32's), and with none a form counts as closed by its close box and a warning goes
// to standard error (WriteStandardErrorLine). What a front-end changes of the host's process while
// it loads, shows or beeps (locale, signal dispositions) is put back when it returns. The hooks of
// a TFrontEndSeam in force come first. What differs between the systems is in ApplicationShell.h.
class TApplication {
public:
    constexpr TApplication() = default;

    // Runs form's modal loop through the front-end; returns at once when there is none. A form
    // shown nowhere (no front-end, or one that had nowhere to draw it) gets ClosedUnseen, and
    // ClosedUnseenText goes to standard error.
    void RunModal(TForm& form);
    // Shows text (code page 1252) in the front-end's warning box, a TWarningForm owned by this
    // application while it shows, or writes it to standard error when there is no front-end or it
    // could not show the box; after a box that leaves no trace (the terminal's), too.
    void ShowWarning(std::string_view text);
    // The default beep, without loading a toolkit for it: through the front-end when one is
    // running or the host runs Qt itself; else the X bell, else the terminal's bell.
    void Beep();

    // The front-end that shows forms, loading it if needed; null when none can run here.
    TFrontEnd* FrontEnd();

    // How many forms created with this application as their owner are alive: 0 once every dialog
    // of a call is gone, which tests check after each one.
    std::size_t FormCount() const { return formCount_; }

private:
    friend class TForm;
    // Called by a form's constructor and destructor.
    void Own(TForm&) { ++formCount_; }
    void Disown(TForm&) { --formCount_; }

    std::size_t formCount_ = 0;
    TFrontEnd* frontEnd_ = nullptr;
};

extern constinit TApplication Application;

} // namespace forms
