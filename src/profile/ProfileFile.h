#pragma once

#include "FileBytes.h"
#include "IniText.h"
#include "ProfileLocation.h"

#include <functional>
#include <memory>
#include <optional>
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
        Refused,    // the edit refused the change
        Failed,     // nothing was written; Reason says why
        Unreadable, // the file is there but could not be read, so nothing was decided or written
    };
    TStatus Status = TStatus::Failed;
    // Refused, Failed: why nothing was written; WrittenNotDurable: why the flush failed;
    // Unreadable: why the read failed, in the system's words alone ("Permission denied").
    std::string Reason;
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

// An edit that decides on a file's bytes handed over in pieces, for a file too large to be held
// whole: every piece but the last ends with a line's ending (a "\n", or a "\r" that the next
// piece does not start with "\n"), and the first starts the file.
class TPieceEdit {
public:
    virtual ~TPieceEdit() = default;
    // Takes the next bytes. True once the decision is known, or known to need the whole bytes.
    virtual bool Feed(std::string_view lines) = 0;
    // Once the bytes have ended or Feed gave true: the decision, as the whole-text edit would make
    // it on the same bytes; nullopt when these bytes are for that edit alone (a UTF-16 file).
    virtual std::optional<TEditDecision> Decide() = 0;
};

// Makes a fresh piece edit for each read in pieces.
using TPieceEditMaker = std::function<std::unique_ptr<TPieceEdit>()>;

// Changes the file at path under an exclusive lock held from reading to replacing, so that
// writers of this library do not lose each other's changes. The new bytes go to a temporary
// file beside the target (one without a name where the file system allows, see TTempFile), flushed
// to disk and renamed over it with the original's mode, owner and group; then the directory is
// flushed. A symbolic link is followed to the file it names; a dangling one, a missing directory
// and anything but a regular file fail the replace. On failure the original is untouched and no
// temporary file is left.
//
// The file is read once, unlocked, and edit decides on those bytes: when it needs no change,
// nothing is locked or written, and when the file cannot be read the result is Unreadable. A read
// that the file's own program may have torn (the file moved while it was read, the read did not
// reach its end, or the file was emptied just now) is not decided on: the file is read again under
// the lock, where edit decides on a consistent read or the replace gives up and says so. Once
// the lock is held on that same descriptor, the bytes and the decision are kept when the file's
// size, mtime and ctime have not moved and its name still leads to it; otherwise the file is read
// again under the lock and edit runs again, as it does each time another writer got in first. Its
// last decision is the one acted on, and a refusal then gives Refused with the refusal's reason.
//
// The rounds are the same on every system; what each system does at each step is its primitives'
// (FilePrimitives.h). On Windows the lock is a named mutex of the file's final path, the bytes
// under it are compared whole with those read before it, and the temporary file takes the target's
// name with MoveFileExW, keeping its attributes and DACL (see win/FilePrimitivesWin.cpp for what
// that promises).
//
// Given pieces, a file larger than a few chunks is decided on in pieces and its new version copied
// from it (on a system where a stamp keeps a decision): its bytes are never held whole. The last
// look before the commit then covers the copy too, so that a copy of a file its program wrote
// meanwhile never takes its name. A file the pieces leave to edit is read and decided on whole.
TReplaceResult ReplaceFile(const std::string& path, const TEditFunction& edit,
                           const TPieceEditMaker& pieces = {});

// Whether path leads to no file at all: nothing there, a dangling link, or a path through a file.
// A deletion there has nothing to delete, where a write would fail to create the file.
bool NoFileAt(const std::string& path);

} // namespace profile
