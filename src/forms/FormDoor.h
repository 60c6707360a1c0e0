#pragma once

#include "Controls.h"
#include "FrontEndDoor.h"

#include <cstddef>
#include <string_view>
#include <vector>

// A front-end's side of the door of FrontEndDoor.h, inline since a front-end links nothing of the
// library: the form's description read as a C++ front-end reads it, and what the user does sent
// back through its calls. The form's rules stay with the library; this only carries them.
namespace forms {

using TControlView = TalverinControl;

// Whether the user can reach control now: it is visible and enabled.
inline bool CanFocus(const TControlView& control) {
    return control.Visible && control.Enabled;
}

inline TFont ToFont(const TalverinFont& font) {
    return TFont{std::string(std::string_view(font.Name)), font.Height, font.Bold != 0, font.Color};
}

class TFormDoor {
public:
    // Whether form is a description this front-end can read: every structure as large as the
    // ones it was built with, or larger (the fields added since are not read).
    static bool Readable(const TalverinForm* form) {
        return form && form->Size >= sizeof(TalverinForm) && form->ControlSize >= sizeof(TalverinControl) &&
               form->Calls && form->Calls->Size >= sizeof(TalverinFormCalls) &&
               (form->ControlCount == 0 || form->Controls);
    }

    // form must be Readable.
    explicit TFormDoor(const TalverinForm& form) : form_(form) {
        const auto* base = reinterpret_cast<const unsigned char*>(form.Controls);
        for (uint32_t i = 0; i < form.ControlCount; ++i)
            controls_.push_back(
                reinterpret_cast<const TControlView*>(base + std::size_t{i} * form.ControlSize));
    }
    TFormDoor(const TFormDoor&) = delete;
    TFormDoor& operator=(const TFormDoor&) = delete;

    std::string_view Caption() const { return form_.Caption; }
    int ClientWidth() const { return form_.ClientWidth; }
    int ClientHeight() const { return form_.ClientHeight; }
    TFont Font() const { return ToFont(form_.Font); }
    TBitmapData Icon() const { return form_.Icon.View(); }
    // The control's own font, else the form's.
    TFont FontOf(const TControlView& control) const {
        return control.HasFont ? ToFont(control.Font) : Font();
    }
    int ModalResult() const { return form_.ModalResult; }
    // Whether an event method failed: the dialog then ends at once, as by its close box.
    bool Failed() const { return failed_; }
    // Whether the dialog is to end: its modal result is set, or an event method failed.
    bool Ended() const { return failed_ || form_.ModalResult != mrNone; }

    // The controls, in the order they were inserted; where they lie stays while the form is shown.
    const std::vector<const TControlView*>& Controls() const { return controls_; }
    const TControlView* Control(int32_t index) const {
        return index >= 0 && static_cast<std::size_t>(index) < controls_.size() ? controls_[index] : nullptr;
    }
    int32_t IndexOf(const TControlView* control) const {
        for (std::size_t i = 0; i < controls_.size(); ++i)
            if (controls_[i] == control)
                return static_cast<int32_t>(i);
        return -1;
    }
    // The control with the focus; null for none.
    const TControlView* ActiveControl() const { return Control(form_.ActiveControl); }
    // A label's FocusControl; null for none.
    const TControlView* FocusControlOf(const TControlView& label) const {
        return Control(label.FocusControl);
    }
    // The warning box's text and button.
    const TControlView& WarningText() const { return *controls_.at(0); }
    const TControlView& WarningButton() const { return *controls_.at(1); }

    // The controls Tab visits, in its order.
    std::vector<const TControlView*> TabOrder() const {
        std::vector<const TControlView*> order;
        for (uint32_t i = 0; i < form_.TabOrderCount; ++i)
            if (const TControlView* control = Control(form_.TabOrder[i]))
                order.push_back(control);
        return order;
    }
    // The form's answers, as the library's TForm gives them; null for none.
    const TControlView* NextInTabOrder(const TControlView* from, bool forward) const {
        return Control(form_.Calls->NextInTabOrder(form_.Context, IndexOf(from), forward));
    }
    const TControlView* EnterButton() const { return Control(form_.Calls->EnterButton(form_.Context)); }
    const TControlView* AcceleratorTarget(char32_t key) const {
        return Control(form_.Calls->AcceleratorTarget(form_.Context, key));
    }

    // What the user did, for the form's rules to act on; each may end the dialog (Ended).
    void ButtonClicked(const TControlView& button) {
        Note(form_.Calls->ButtonClicked(form_.Context, IndexOf(&button)));
    }
    void CheckBoxClicked(const TControlView& checkBox, bool checked) {
        Note(form_.Calls->CheckBoxClicked(form_.Context, IndexOf(&checkBox), checked));
    }
    void TextEdited(const TControlView& edit, std::string_view text) {
        Note(form_.Calls->TextEdited(form_.Context, IndexOf(&edit), TalverinText{text.data(), text.size()}));
    }
    void Focus(const TControlView& control) { Note(form_.Calls->Focused(form_.Context, IndexOf(&control))); }
    void EnterPressed() { Note(form_.Calls->EnterPressed(form_.Context)); }
    void EscapePressed() { Note(form_.Calls->EscapePressed(form_.Context)); }
    void CloseRequested() { Note(form_.Calls->CloseRequested(form_.Context)); }
    // False when key is no accelerator here.
    bool AcceleratorPressed(char32_t key) {
        const int answer = form_.Calls->AcceleratorPressed(form_.Context, key);
        Note(answer);
        return answer != TalverinNotTaken;
    }

private:
    void Note(int answer) {
        if (answer == TalverinEventFailed)
            failed_ = true;
    }

    const TalverinForm& form_;
    std::vector<const TControlView*> controls_;
    bool failed_ = false;
};

// A front-end's entry for a form, the same in every module: a description the module cannot read
// is answered unreadable, and nothing thrown leaves through the door: it is answered failed.
// Otherwise the answer is show's, given the form.
template <typename TShow> int EnterForm(const TalverinForm* description, int unreadable, int failed, TShow&& show) {
    if (!TFormDoor::Readable(description))
        return unreadable;
    try {
        TFormDoor form(*description);
        return show(form);
    } catch (...) {
        return failed;
    }
}

// The entry for a warning box, whose form holds its text and its one button at least: one that
// cannot be shown is answered TalverinWarningNotShown, and the library writes its text elsewhere.
template <typename TShow> int EnterWarning(const TalverinForm* description, TShow&& show) {
    if (TFormDoor::Readable(description) && description->ControlCount < 2)
        return TalverinWarningNotShown;
    return EnterForm(description, TalverinWarningNotShown, TalverinWarningNotShown, show);
}

} // namespace forms
