#pragma once

#include "Controls.h"

#include <string>
#include <vector>

namespace forms {

class TApplication;

enum class TBorderStyle { Dialog }; // fixed size, only the close box in the caption bar
enum class TPosition { ScreenCenter };

// A modal form: its own state, its controls, and what the user's actions do to them. A front-end
// draws it and reports the user's actions through the virtual methods below.
class TForm {
public:
    // The form is owned by owner (normally &Application) until it is destroyed.
    explicit TForm(TApplication* owner);
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;
    virtual ~TForm();

    std::string Caption;
    int ClientWidth = 0;
    int ClientHeight = 0;
    TBorderStyle BorderStyle = TBorderStyle::Dialog;
    TPosition Position = TPosition::ScreenCenter;
    TFont Font;
    TBitmapData Icon;
    // The form's own tooltip setting; controls do not inherit it.
    bool ShowHint = false;
    // Set to a result other than mrNone to close the form.
    int ModalResult = mrNone;
    // The control with the focus, as the front-end last reported it.
    TControl* ActiveControl = nullptr;

    // The controls, in the order they were inserted.
    const std::vector<TControl*>& Controls() const { return controls_; }

    // Shows the form modally through the front-end and returns once it closes, with its modal
    // result: mrCancel when it was closed by its close box, or when no front-end can show it.
    // What an event method throws ends the loop and leaves this call.
    int ShowModal();

    // The user's actions, as a front-end reports them.
    // A click on a button: a closing button first marks the form to close, then runs its OnClick.
    virtual void ButtonClicked(TBitBtn& button);
    // A click that has already toggled the box.
    virtual void CheckBoxClicked(TCheckBox& checkBox);
    // The close box or the system menu's Close.
    virtual void CloseRequested();

protected:
    void InsertControl(TControl& control) { controls_.push_back(&control); }

private:
    TApplication* owner_;
    std::vector<TControl*> controls_;
};

} // namespace forms
