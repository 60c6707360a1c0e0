#pragma once

#include "Caption.h"
#include "Controls.h"

#include <algorithm>
#include <string>
#include <vector>

namespace forms {

class TApplication;

// A modal form: its own state, its controls, and what the user's actions do to them. The dialog's
// rules live here, once for every front-end: the tab order, the first focus, what Enter, Escape
// and the accelerators press, which controls show hints. A front-end draws the state and reports
// the user's actions through the virtual methods below; the queries are inline, since a front-end
// module reads them without linking the library. Every form is drawn as a dialog of fixed size
// with only the close box in its caption bar, centred on the screen.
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
    TFont Font;
    TBitmapData Icon;
    // The form's own tooltip setting; controls do not inherit it.
    bool ShowHint = false;
    // Set to a result other than mrNone to close the form.
    int ModalResult = mrNone;
    // Set by ShowModal's front-end, or by the application without one, when the form closed without
    // being shown anywhere: nobody saw it, and ClosedUnseenText has said so on standard error.
    bool ClosedUnseen = false;
    // The control with the focus: FirstFocus() when the form opens, then as the front-end reports
    // it or as the form's rules move it; the front-end shows the focus where this points.
    TControl* ActiveControl = nullptr;

    // The controls, in the order they were inserted.
    const std::vector<TControl*>& Controls() const { return controls_; }

    // Shows the form modally through the front-end and returns once it closes, with its modal
    // result: mrCancel when it was closed by its close box, or when no front-end can show it.
    // What an event method throws ends the loop and leaves this call.
    int ShowModal();

    // The controls Tab visits, by TabOrder, ties in the order they were inserted. Those with
    // TabOrder -1 are left out; hidden and disabled ones are kept, since they may come back.
    std::vector<TControl*> TabOrder() const;
    // The control Tab (forward) or Shift+Tab moves to from from, skipping those that cannot take
    // the focus; from null or out of the tab order starts before the first or after the last.
    // Null when no control can take the focus.
    TControl* NextInTabOrder(const TControl* from, bool forward) const;
    // The control that has the focus when the form opens: the first in tab order that can take it.
    TControl* FirstFocus() const { return NextInTabOrder(nullptr, true); }
    // The button Enter presses: the focused button, else the default button; null when neither
    // can be pressed.
    TBitBtn* EnterButton() const;
    // The button Escape presses: the cancel button while it can be pressed; null otherwise.
    TBitBtn* EscapeButton() const;
    // The control whose caption's accelerator is key (any case): a button, a check box, or a
    // label whose FocusControl can take the focus; the first in insertion order of those that can
    // be reached. Null when there is none.
    TControl* AcceleratorTarget(char32_t key) const;

    // The user's actions, as a front-end reports them. After each, ActiveControl may have moved.
    // A click on a button: a closing button first marks the form to close, then runs its OnClick.
    virtual void ButtonClicked(TBitBtn& button);
    // A click that has already toggled the box.
    virtual void CheckBoxClicked(TCheckBox& checkBox);
    // The close box or the system menu's Close.
    virtual void CloseRequested();
    // Enter: presses EnterButton(), if any.
    virtual void EnterPressed();
    // Escape: presses EscapeButton(), if any.
    virtual void EscapePressed();
    // Alt with key: for AcceleratorTarget(key), clicks a button and leaves the focus where it was,
    // so that what the user types next still goes there; focuses and toggles a check box; for a
    // label focuses its FocusControl. False when key is no accelerator here.
    virtual bool AcceleratorPressed(char32_t key);

protected:
    void InsertControl(TControl& control) { controls_.push_back(&control); }

private:
    TApplication* owner_;
    std::vector<TControl*> controls_;
};

inline std::vector<TControl*> TForm::TabOrder() const {
    std::vector<TControl*> order;
    std::copy_if(controls_.begin(), controls_.end(), std::back_inserter(order),
                 [](const TControl* control) { return control->TabOrder >= 0; });
    std::stable_sort(order.begin(), order.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
    return order;
}

inline TControl* TForm::NextInTabOrder(const TControl* from, bool forward) const {
    const std::vector<TControl*> order = TabOrder();
    const int count = static_cast<int>(order.size());
    const int step = forward ? 1 : -1;
    const auto found = std::find(order.begin(), order.end(), from);
    int index = found != order.end() ? static_cast<int>(found - order.begin()) : (forward ? -1 : count);
    for (int tried = 0; tried < count; ++tried) {
        index = ((index + step) % count + count) % count;
        if (order[index]->CanFocus())
            return order[index];
    }
    return nullptr;
}

inline TBitBtn* TForm::EnterButton() const {
    if (ActiveControl && ActiveControl->Kind == TControlKind::BitBtn && ActiveControl->CanFocus())
        return static_cast<TBitBtn*>(ActiveControl);
    for (TControl* control : controls_)
        if (control->Kind == TControlKind::BitBtn && control->CanFocus() &&
            static_cast<TBitBtn*>(control)->Default)
            return static_cast<TBitBtn*>(control);
    return nullptr;
}

inline TBitBtn* TForm::EscapeButton() const {
    for (TControl* control : controls_)
        if (control->Kind == TControlKind::BitBtn && control->CanFocus() &&
            static_cast<TBitBtn*>(control)->Cancel)
            return static_cast<TBitBtn*>(control);
    return nullptr;
}

inline TControl* TForm::AcceleratorTarget(char32_t key) const {
    const char32_t folded = FoldAcceleratorKey(key);
    if (folded == 0) // a caption without an accelerator has key 0 too
        return nullptr;
    for (TControl* control : controls_) {
        if (!control->CanFocus())
            continue;
        switch (control->Kind) {
        case TControlKind::BitBtn:
            if (ParseCaption(static_cast<TBitBtn*>(control)->Caption).Key == folded)
                return control;
            break;
        case TControlKind::CheckBox:
            if (ParseCaption(static_cast<TCheckBox*>(control)->Caption).Key == folded)
                return control;
            break;
        case TControlKind::Label: {
            const auto* label = static_cast<TLabel*>(control);
            if (label->FocusControl && label->FocusControl->CanFocus() &&
                ParseCaption(label->Caption).Key == folded)
                return control;
            break;
        }
        case TControlKind::Edit:
            break;
        }
    }
    return nullptr;
}

} // namespace forms
