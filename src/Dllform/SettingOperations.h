#pragma once

#include "BoundedString.h"
#include "CallResult.h"
#include "profile/ProfileService.h"

#include <optional>

// The two procedures behind the exports, on bounded strings. They report to the user through
// warning boxes (the lookups beneath them only hand back what to say) and to the caller through
// what they leave in its buffers and files.
namespace Dllform {

// Shows the value of key in section of the setting file that fileName selects. A missing or empty
// value gets the "Does not Exist" warning, a file that is there but cannot be read the "could not
// be read" warning, and no dialog opens. Done once the dialog was shown and closed.
TCallResult ShowSetting(const TBoundedString& section, const TBoundedString& key,
                        const TBoundedString& fileName);

// What a change leaves in the caller's buffers: each is rewritten only when set. Filled in as the
// change goes, so that what was decided before an error still reaches the caller.
struct TChangeOutcome {
    std::optional<TBoundedString> Section;
    std::optional<TBoundedString> Value;
    // Failed until the call ends otherwise, so that an error that ends it is told as one.
    TCallResult Result = TCallResult::Failed;
};

// Changes key in section, qualified with the client's active session, in the setting file that
// fileName selects, as mode says, compared exactly: "0" stores value; "3" adds value as a token
// and "4" removes it, on the value as it stands under the file's write lock, so that changes made
// at once by other hosts are kept; "4" with a token the value does not hold, and any other mode,
// let the user edit the value in the dialog. Modes "0", "3" and "4" read the setting file once, in
// the write itself, and decide on that read (the token in "4" included); the dialog reads it to show
// the value, holds no lock while the user edits, and writes after OK as "0" does. A session or
// setting file that is there but cannot be read ends the call with its warning, nothing written
// and no beep. Every path that leaves the
// file holding the intended value (or that the user cancelled) ends with the beep.
void ChangeSetting(const TBoundedString& section, const TBoundedString& key, const TBoundedString& value,
                   const TBoundedString& fileName, const TBoundedString& mode, TChangeOutcome& outcome);

// Tells the user what a write of the setting named settingName (section + ": " + key) to path did,
// when it did more or less than save the value: a write that failed or was refused gets the
// "could not be saved" warning, one whose directory could not be flushed the "may not survive a
// crash" warning. True when the file holds the value (the caller then beeps), false when not.
// result, when given, gets Refused or Failed for a write that did not save.
bool ReportWrite(const TBoundedString& settingName, const TBoundedString& path,
                 const profile::TWriteResult& result, TCallResult* callResult = nullptr);

} // namespace Dllform
