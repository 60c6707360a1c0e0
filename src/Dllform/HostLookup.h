#pragma once

#include "BoundedString.h"

#include <cassert>
#include <string>

// How the library finds the client program: through win.ini, then the client's own files. The
// lookups only look: each hands back what it found or the warning that says why it found nothing,
// and the calling procedure decides to tell the user and return at once with nothing changed.
namespace Dllform {

// What a lookup gave: the value it found, or the text of the warning for the user. Since a failed
// lookup shows nothing, a caller that drops one drops its warning: the compiler says so.
class [[nodiscard]] TLookup {
public:
    static TLookup Found(const TBoundedString& value) { return TLookup(true, value); }
    static TLookup Failed(const TBoundedString& warning) { return TLookup(false, warning); }

    // True when the lookup found its value.
    explicit operator bool() const { return found_; }
    // The value; only for a lookup that found it.
    const TBoundedString& operator*() const {
        assert(found_);
        return text_;
    }
    const TBoundedString* operator->() const { return &**this; }
    // The warning's text; only for a lookup that failed.
    const TBoundedString& Warning() const {
        assert(!found_);
        return text_;
    }

private:
    TLookup(bool found, const TBoundedString& text) : found_(found), text_(text) {}
    bool found_;
    TBoundedString text_;
};

// The client path: the value of Executable in section GO of win.ini, with everything up to and
// including its first blank removed (a value without a blank stays whole). Fails, with the
// "[Go] section" warning, when the value is missing or empty, and with "Path too long" when the
// value is longer than MaxLength, since a cut path would name another file.
TLookup ReadHostPath();

// The file that holds the setting. For a fileName of exactly "CIS.INI" (letter case included),
// the 17 characters from the first "WINCIM" in hostPath (found regardless of case) are removed,
// or up to the end if it comes sooner, and "CIS.INI" is appended: for a ten-character file name
// inside the WINCIM folder this names CIS.INI in the folder above. Without WINCIM, "CIS.INI" is
// appended to hostPath as it is. Any other fileName gives hostPath itself. Fails, with "Path too
// long", when the result would not fit in MaxLength characters, and with "Cannot open" when it is
// a path this system cannot open. located, when given, gets the path on this system that the
// result names, so that the file is not looked for again.
TLookup ResolveSettingFile(const TBoundedString& fileName, const TBoundedString& hostPath,
                           std::string* located = nullptr);

// section qualified with the client's active session (Active in section "Active Session" of
// hostPath, empty when missing): everything from section's first "(" is replaced by "(" + session
// + ")", cut at MaxLength. The caller copies the result into its Section buffer. Fails, with
// "Cannot open", when hostPath is a path this system cannot open, and with "could not be read"
// when the session file is there but cannot be read.
TLookup QualifySection(const TBoundedString& section, const TBoundedString& hostPath);

} // namespace Dllform
