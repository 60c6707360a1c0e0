#pragma once

namespace forms {

class TFormDoor;

namespace win {

// The window class of a form's dialog.
constexpr const wchar_t* DialogClassName = L"TalverinForm";
// The dialog's child window for form.Controls()[i] has the control ID FirstControlId + i, clear
// of the IDs the dialog manager gives a meaning of its own (IDOK, IDCANCEL and the like).
constexpr int FirstControlId = 100;

// Shows form as a modal Win32 dialog on the caller's thread and returns once it closes, with
// its modal result set by the form's rules (mrCancel by the close box), or once an event method
// failed. What the front-end itself throws is rethrown once the window is gone. False, at once and
// with the form untouched, when no window can be made here.
bool RunDialog(TFormDoor& form);

} // namespace win

} // namespace forms
