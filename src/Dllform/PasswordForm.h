#pragma once

#include "BoundedString.h"
#include "forms/Controls.h"
#include "forms/Form.h"

// The setting dialog: a caption line (section: key) above an edit box that holds the value, the
// OK, Cancel and Reset buttons, and "Show Help", which turns the tooltips on and off. It reads and
// writes no file; it reports through the module state (SaveRequested, SavedSetting) and the text
// left in Edit1.
namespace Dllform {

enum class TSettingView {
    View,   // "View Setting": the value can be seen, not edited; only OK and Show Help
    Modify, // "Modify Setting": the value can be edited; Cancel and Reset too
};

class TPasswordForm : public forms::TForm {
public:
    // A fresh dialog, owned by owner: "Show Help" unchecked, every tooltip off.
    explicit TPasswordForm(forms::TApplication* owner);

    // Applies one of the two configurations: the caption, Label1 = labelText (with "&" accelerators,
    // as the caller gives it), Edit1 = value, and which controls can be used.
    void Configure(TSettingView view, const TBoundedString& labelText, const TBoundedString& value);

    forms::TEdit Edit1{"Edit1"};
    forms::TLabel Label1{"Label1"};
    forms::TBitBtn BitBtn2{"BitBtn2"};
    forms::TBitBtn BitBtn1{"BitBtn1"};
    forms::TBitBtn BitBtn3{"BitBtn3"};
    forms::TLabel Label2{"Label2"};
    forms::TCheckBox CheckBox1{"CheckBox1"};

    // Reset: puts back SavedSetting, the value read when the change began. The dialog stays open.
    void BitBtn3Click();
    // OK: sets SaveRequested; the button's modal result closes the dialog.
    void BitBtn1Click();
    // Show Help: gives CheckBox1's state to the tooltips of CheckBox1, BitBtn1, BitBtn2, BitBtn3
    // and Edit1. The labels never show one.
    void CheckBox1Click();
};

} // namespace Dllform
