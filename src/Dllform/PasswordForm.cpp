#include "PasswordForm.h"

#include "Messages.h"
#include "ModuleState.h"
#include "PasswordFormLayout.h"
#include "Resources.h"

namespace Dllform {

namespace {

namespace layout = PasswordFormLayout;

// The labels pass -1 as tabOrder; the other five controls are numbered 0 to 4.
void Place(forms::TControl& control, const layout::TBounds& bounds, int tabOrder) {
    control.Left = bounds.Left;
    control.Top = bounds.Top;
    control.Width = bounds.Width;
    control.Height = bounds.Height;
    control.TabOrder = tabOrder;
}

// Sets only what the three buttons share; how each one closes the dialog or reacts to a click is
// left to the constructor.
void SetUpButton(forms::TBitBtn& button, const layout::TBounds& bounds, int tabOrder,
                 std::string_view caption, std::string_view hint, forms::TBitmapData glyph) {
    Place(button, bounds, tabOrder);
    button.Caption = caption;
    button.Hint = hint;
    button.Glyph = glyph;
    button.Font =
        forms::TFont{std::string(layout::FontName), layout::FontHeight, true, forms::ColorWindowText};
}

} // namespace

TPasswordForm::TPasswordForm(forms::TApplication* owner) : TForm(owner) {
    ClientWidth = layout::ClientWidth;
    ClientHeight = layout::ClientHeight;
    Font = {std::string(layout::FontName), layout::FontHeight, true, forms::ColorBlack};
    Icon = forms::TBitmapData(resources::IconBmp, resources::IconBmpSize);
    ShowHint = true;

    Place(Edit1, layout::Edit1, 0);
    Edit1.MaxLength = layout::Edit1MaxLength;
    Edit1.Hint = layout::Edit1Hint;

    SetUpButton(BitBtn1, layout::BitBtn1, 1, layout::BitBtn1Caption, layout::BitBtn1Hint,
                {resources::GlyphOkBmp, resources::GlyphOkBmpSize});
    BitBtn1.Default = true;
    BitBtn1.ModalResult = layout::ClosingModalResult;
    BitBtn1.OnClick = [this] { BitBtn1Click(); };

    SetUpButton(BitBtn2, layout::BitBtn2, 2, layout::BitBtn2Caption, layout::BitBtn2Hint,
                {resources::GlyphCancelBmp, resources::GlyphCancelBmpSize});
    BitBtn2.Cancel = true;
    // The same result as OK gives, so the modal result cannot tell the two apart: only
    // SaveRequested, which this button leaves alone, can.
    BitBtn2.ModalResult = layout::ClosingModalResult;

    SetUpButton(BitBtn3, layout::BitBtn3, 3, layout::BitBtn3Caption, layout::BitBtn3Hint,
                {resources::GlyphResetBmp, resources::GlyphResetBmpSize});
    // No ModalResult is set for this button, unlike the other two.
    BitBtn3.OnClick = [this] { BitBtn3Click(); };

    Place(CheckBox1, layout::CheckBox1, 4);
    CheckBox1.Caption = layout::CheckBox1Caption;
    CheckBox1.Hint = layout::CheckBox1Hint;
    CheckBox1.OnClick = [this] { CheckBox1Click(); };

    Place(Label1, layout::Label1, -1);
    Label1.WordWrap = true;
    Label1.FocusControl = &Edit1;

    Place(Label2, layout::Label2, -1);
    Label2.Caption = layout::Label2Caption;
    Label2.Align = forms::TAlign::Bottom;
    Label2.Alignment = forms::TAlignment::Center;
    Label2.WordWrap = true;
    Label2.Font =
        forms::TFont{std::string(layout::Label2FontName), layout::FontHeight, true, forms::ColorRed};

    // Insertion order is not tab order: BitBtn2 goes in before BitBtn1, though their TabOrder
    // values are 2 and 1. The casts give the braced list the single element type it needs.
    for (forms::TControl* control :
         {static_cast<forms::TControl*>(&Edit1), static_cast<forms::TControl*>(&Label1),
          static_cast<forms::TControl*>(&BitBtn2), static_cast<forms::TControl*>(&BitBtn1),
          static_cast<forms::TControl*>(&BitBtn3), static_cast<forms::TControl*>(&Label2),
          static_cast<forms::TControl*>(&CheckBox1)})
        InsertControl(*control);
}

void TPasswordForm::Configure(TSettingView view, const TBoundedString& labelText,
                              const TBoundedString& value) {
    const bool modify = view == TSettingView::Modify;
    Caption = modify ? Messages::ModifyCaption : Messages::ViewCaption;
    Label1.Caption = labelText.View();
    Edit1.Text = value.View();
    Edit1.Enabled = modify;
    BitBtn2.Visible = modify;
    BitBtn3.Visible = modify;
}

// Relies on SavedSetting being filled before the dialog opens. SaveRequested is untouched, so the
// restored text still needs OK to be stored.
void TPasswordForm::BitBtn3Click() {
    Edit1.Text = SavedSetting.View();
}

// Runs in the view dialog too, where ShowSetting ignores the flag.
void TPasswordForm::BitBtn1Click() {
    SaveRequested = true;
}

// The list holds each control given a Hint in the constructor; one added there must be added here
// to follow the check box.
void TPasswordForm::CheckBox1Click() {
    const bool showHint = CheckBox1.Checked;
    for (forms::TControl* control :
         {static_cast<forms::TControl*>(&CheckBox1), static_cast<forms::TControl*>(&BitBtn1),
          static_cast<forms::TControl*>(&BitBtn2), static_cast<forms::TControl*>(&BitBtn3),
          static_cast<forms::TControl*>(&Edit1)})
        control->ShowHint = showHint;
}

} // namespace Dllform
