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
    Application.RunModal(*this);
    if (ModalResult == mrNone)
        ModalResult = mrCancel;
    return ModalResult;
}

void TForm::ButtonClicked(TBitBtn& button) {
    if (!button.Enabled || !button.Visible)
        return;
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

} // namespace forms
