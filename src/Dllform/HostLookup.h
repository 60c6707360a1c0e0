#pragma once

#include "BoundedString.h"

#include <optional>
#include <string_view>

// How the library finds the client program: through win.ini, then the client's own files.
// Each lookup that fails has already shown its warning box when it returns nullopt; the calling
// procedure then returns at once with nothing changed.
namespace Dllform {

// The client path: the value of Executable in section GO of win.ini, with everything up to and
// including its first blank removed (a value without a blank stays whole). Fails, with the
// "[Go] section" warning, when the value is missing or empty, and with "Path too long" when the
// value is longer than MaxLength, since a cut path would name another file.
std::optional<TBoundedString> ReadHostPath();

// The file that holds the setting. For a fileName of exactly "CIS.INI" (letter case included),
// the 17 characters from the first "WINCIM" in hostPath (found regardless of case) are removed,
// or up to the end if it comes sooner, and "CIS.INI" is appended: for a ten-character file name
// inside the WINCIM folder this names CIS.INI in the folder above. Without WINCIM, "CIS.INI" is
// appended to hostPath as it is. Any other fileName gives hostPath itself. Fails, with "Path too
// long", when the result would not fit in MaxLength characters, and with "Cannot open" when it is
// a path this system cannot open.
std::optional<TBoundedString> ResolveSettingFile(const TBoundedString& fileName,
                                                 const TBoundedString& hostPath);

// section qualified with the client's active session (Active in section "Active Session" of
// hostPath, empty when missing): everything from section's first "(" is replaced by "(" + session
// + ")", cut at MaxLength. The caller copies the result into its Section buffer. Fails, with
// "Cannot open", when hostPath is a path this system cannot open, and with "could not be read"
// when the session file is there but cannot be read.
std::optional<TBoundedString> QualifySection(const TBoundedString& section, const TBoundedString& hostPath);

// Shows the warning for a setting (section + ": " + key) whose file is there but could not be read,
// with the system's reason.
void ShowCouldNotBeRead(const TBoundedString& settingName, const TBoundedString& path,
                        std::string_view reason);

} // namespace Dllform
