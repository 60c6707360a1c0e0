#include "Form.h"

#include "Application.h"

namespace forms {

TForm::TForm(TApplication* owner) : owner_(owner) {
    if (owner_)
        owner_->Own(*this);
}

TForm::~TForm() {
    if (owner_)
        owner_->Disown(*this);
}

int TForm::ShowModal() {
    ModalResult = mrNone;
    ClosedUnseen = false;
    ActiveControl = FirstFocus();
    Application.RunModal(*this);
    if (ModalResult == mrNone)
        ModalResult = mrCancel;
    return ModalResult;
}

void TForm::ButtonClicked(TBitBtn& button) {
    if (!button.CanFocus())
        return;
    // Set before OnClick runs, so the handler can still replace the result.
    if (button.ModalResult != mrNone)
        ModalResult = button.ModalResult;
    if (button.OnClick)
        button.OnClick();
}

void TForm::CheckBoxClicked(TCheckBox& checkBox) {
    if (checkBox.OnClick)
        checkBox.OnClick();
}

void TForm::CloseRequested() {
    ModalResult = mrCancel;
}

void TForm::EnterPressed() {
    if (TBitBtn* button = EnterButton())
        ButtonClicked(*button);
}

void TForm::EscapePressed() {
    if (TBitBtn* button = EscapeButton())
        ButtonClicked(*button);
}

bool TForm::AcceleratorPressed(char32_t key) {
    TControl* target = AcceleratorTarget(key);
    if (!target)
        return false;
    switch (target->Kind) {
    case TControlKind::BitBtn:
        ButtonClicked(static_cast<TBitBtn&>(*target));
        break;
    case TControlKind::CheckBox: {
        auto& checkBox = static_cast<TCheckBox&>(*target);
        ActiveControl = target;
        // CheckBoxClicked expects the box to be toggled already.
        checkBox.Checked = !checkBox.Checked;
        CheckBoxClicked(checkBox);
        break;
    }
    case TControlKind::Label:
        // Never null here: AcceleratorTarget skips labels whose FocusControl is null or
        // unreachable.
        ActiveControl = static_cast<TLabel&>(*target).FocusControl;
        break;
    case TControlKind::Edit:
        break;
    }
    return true;
}

} // namespace forms
