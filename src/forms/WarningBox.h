#pragma once

#include "Caption.h"
#include "Form.h"

#include <string_view>

// The warning box as every front-end shows it: this caption, the warning sign beside the text, and
// one button that Enter, Escape, its accelerator and the close box all press to dismiss the box.
namespace forms {

constexpr std::string_view WarningCaption = "Warning";
constexpr std::string_view WarningButtonCaption = "&OK";

// The key (folded) of the button's accelerator: Alt with it dismisses the box.
inline char32_t WarningButtonKey() {
    return ParseCaption(WarningButtonCaption).Key;
}

// The warning box as a form, made by the application object for each warning and handed to the
// front-end, which draws it its own way (the sign, the text wrapped at half the screen's width,
// the button below) and reports the user's actions to it as to any form: what they do is the
// form's rules. Label1 holds the text (1252), shown as it is: an "&" in it marks nothing, and it
// has no FocusControl, so it has no accelerator. BitBtn1 is "&OK", both the default and the
// cancel button, and closes the box with mrOk; it has the focus. The font, bold 8-point MS Sans
// Serif in black, is the form's, for every front-end.
class TWarningForm : public TForm {
public:
    TWarningForm(TApplication* owner, std::string_view text);

    TLabel Label1{"Label1"};
    TBitBtn BitBtn1{"BitBtn1"};
    // Set by a front-end whose box leaves nothing behind once it closes (the terminal's, drawn on
    // a screen that is put back as it was): the application then writes the text to standard
    // error as well, so that it stays in the terminal's scrollback after the user pressed OK.
    bool LeavesNoTrace = false;
};

} // namespace forms
