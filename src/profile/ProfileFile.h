#pragma once

#include "FileBytes.h"
#include "IniText.h"
#include "ProfileLocation.h"

#include <functional>
#include <string>
#include <string_view>
#include <variant>

// Replacing profile files on disk. This header brings in the rest of the file layer too: finding
// a profile file (ProfileLocation.h) and reading it whole (FileBytes.h).
namespace profile {

// The outcome of a replace: written, nothing to write, or why nothing was written.
struct TReplaceResult {
    enum class TStatus {
        Written,
        WrittenNotDurable, // the new file has the name, but flushing its directory failed
        Unchanged,
        Refused, // the edit refused the change
        Failed,
    };
    TStatus Status = TStatus::Failed;
    std::string Reason; // Refused, Failed: why nothing was written; WrittenNotDurable: why the flush failed
};

// An edit that finds the file needs no change.
struct TNoChange {};

// An edit that refuses the change, and why.
struct TRefusal {
    std::string Reason;
};

// What an edit decides for a file's current bytes: the change to make, none, or a refusal.
using TEditDecision = std::variant<TSplice, TNoChange, TRefusal>;

// Given the current bytes of the file (empty for a file that does not exist yet), decides the change.
using TEditFunction = std::function<TEditDecision(std::string_view current)>;

// Changes the file at path under an exclusive lock held from reading to replacing, so that
// writers of this library do not lose each other's changes. The new bytes go to a temporary
// file beside the target, flushed to disk and renamed over it with the original's mode, owner and
// group; then the directory is flushed. A symbolic link is followed to the file it names; a
// dangling one, a missing directory and anything but a regular file fail the replace. On failure the
// original is untouched and no temporary file is left. edit runs once on the file as it stands,
// unlocked: when it needs no change, nothing is locked or written. It runs again under the lock,
// each time another writer got in first; its last decision is the one acted on, and a refusal then
// gives Refused with the refusal's reason.
TReplaceResult ReplaceFile(const std::string& path, const TEditFunction& edit);

} // namespace profile
