#pragma once

namespace forms {

class TForm;

namespace win {

// Shows form as a modal Win32 dialog on the caller's thread and returns once it closes, with
// form.ModalResult set by the form's rules (left mrNone by the close box). What an event method
// throws ends the loop and is rethrown once the window is gone. False, at once and with the form
// untouched, when no window can be made here.
bool RunDialog(TForm& form);

} // namespace win

} // namespace forms
