/*
 * Builds the warning form: its text, its font and one button that Enter and Escape both press.
 */
#include "WarningBox.h"

namespace forms {

TWarningForm::TWarningForm(TApplication* owner, std::string_view text) : TForm(owner) {
    Caption = WarningCaption;
    Font = TFont{"MS Sans Serif", -11, true, ColorBlack};
    Label1.Caption = text;
    Label1.WordWrap = true;
    BitBtn1.Caption = WarningButtonCaption;
    BitBtn1.Default = true;
    BitBtn1.Cancel = true;
    BitBtn1.ModalResult = mrOk;
    BitBtn1.TabOrder = 0;
    // The label goes in first: front-ends find the text at index 0, the button at 1.
    InsertControl(Label1);
    InsertControl(BitBtn1);
    ActiveControl = FirstFocus();
}

} // namespace forms
