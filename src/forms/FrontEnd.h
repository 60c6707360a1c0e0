#pragma once

#include <string>
#include <string_view>

// The one door between the library and a front-end module (Qt, the terminal). A module exports
// only the factory below; everything else it reaches through the objects handed to it.
namespace forms {

class TForm;
class TWarningForm;

// Raised with every change to the classes a front-end reads, so that a stale module is refused.
constexpr int FrontEndAbiVersion = 9;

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
    // A front-end lives as long as its module, which stays loaded: the library never deletes one.
    ~TFrontEnd() = default;
};

// What the library hands a module that it loads.
struct TFrontEndSetup {
    // The Qt platform, with its options, that can start here, for an application object the Qt
    // module must create itself; empty when none can; null when not looked for yet, and then
    // ChooseQtPlatform finds it (it may wait for a display, so it is asked only when needed).
    const char* QtPlatform;
    std::string (*ChooseQtPlatform)();
    // Whether the message bus of the accessibility bridge answers in time; asked only for an
    // application object the Qt module creates itself, whose bridge is then kept off a bus that
    // does not.
    bool (*AccessibilityBusAnswers)();
    // Whether the X authority file may be read by Qt, asked likewise: one that the library's own
    // look at the display passed over (a FIFO, a device) is not handed to Qt either.
    bool (*AuthorityFileReadable)();
};

// The module's factory: a front-end ready to show forms, or null when it cannot run here (no
// display, no usable application object) or was built for another abiVersion.
using TCreateFrontEnd = TFrontEnd* (*)(int abiVersion, const TFrontEndSetup& setup);
constexpr const char* FrontEndFactoryName = "TalverinCreateFrontEnd";

} // namespace forms
