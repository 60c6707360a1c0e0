#pragma once

// Names match as profile::EqualIgnoringAsciiCase says; the service's callers fold ASCII alike.
#include "AsciiCase.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The profile functions that the library reads and writes settings with: the engine's
// counterparts of GetPrivateProfileString and WritePrivateProfileString.
//
// A file is named as LocateProfileFile() takes it: a bare name such as "win.ini" lives in the
// Windows directory, a name with "/" is that path. Section and key names match regardless of
// ASCII letter case. No file is cached: every call reads the file afresh. A file that starts with
// the UTF-16LE byte-order mark is read as the platform reads it, converted to code page 1252: in a
// value, a character that code page 1252 lacks reads as the platform's look-alike for it ("A" for A
// with a macron) or "?"; in a name, as "?". A UTF-16BE file reads as empty.
namespace profile {

// Copies the value of key in section of file into buffer, cut to size - 1 characters and
// NUL-terminated, and returns the number of characters copied. A missing key, section or file,
// an empty value and an unreadable file give defaultValue instead, without its trailing blanks,
// so the one-blank default gives 0 and an empty buffer. Writes nothing when buffer is null or
// size is 0, and returns 0 then. The caller owns buffer, which must hold size bytes.
std::size_t ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              char* buffer, std::size_t size, std::string_view file);

// The whole value of key in section of file, not cut; empty when the key is missing or empty or
// the file cannot be read.
std::string ReadProfileValue(std::string_view section, std::string_view key, std::string_view file);

// What reading one setting gave: the value, the key missing, or a file that cannot be read.
struct TSettingRead {
    enum class TStatus {
        Found,      // Value holds the whole value, unquoted; it may be empty
        Missing,    // no such file (or a directory, FIFO or device in its place), section or key
        Unreadable, // the file is there but could not be read; Reason says why
    };
    TStatus Status = TStatus::Missing;
    std::string Value;
    std::string Reason;
};

// How a read takes a file that its own program may be rewriting in place meanwhile.
enum class TReadWay {
    Once,         // as it is read
    UntilSettled, // read again while it moved during the read: for what is shown to a user
};

// The value of key in section of file, whole, telling a missing key from a file that exists but
// cannot be read (permission, I/O, memory, a link loop...). A name that cannot be located reads as
// missing.
TSettingRead ReadProfileSetting(std::string_view section, std::string_view key, std::string_view file,
                                TReadWay way = TReadWay::Once);

// What a write did. Saved or Unchanged mean the file holds the value; otherwise Reason says why not
// (for Unreadable, in the system's words alone, as TSettingRead gives them).
struct TWriteResult {
    enum class TStatus {
        Saved,           // the file was replaced with the new value in place
        SavedNotDurable, // as Saved, but the directory could not be flushed: a crash may lose it
        Unchanged,       // the key already read as this value; the file was not touched
        Refused,         // the input would add, split or hide a line, or the file is UTF-16BE
        Failed,          // the system refused: permission, space, a size limit, a dangling link...
        Unreadable,      // the file is there but could not be read, so nothing was written
    };
    TStatus Status = TStatus::Failed;
    std::string Reason;
    // True when the file holds the value; Reason then says why a SavedNotDurable may not last.
    explicit operator bool() const {
        return Status != TStatus::Refused && Status != TStatus::Failed && Status != TStatus::Unreadable;
    }
};

// Stores value as the value of key in section of file, creating the key, the section and the
// file as needed (a new file has CRLF endings). The file is read once, and a file that is there but
// cannot be read gives Unreadable. Only the key's line changes, or one line is added
// (two for a new section); every other byte of the file stays. The write is atomic and durable:
// after a Saved result the change survives a crash; after a failure the file is as it was.
// Leading blanks of value are not written, since a reader would drop them. A file that starts with
// the UTF-16LE byte-order mark is read in code page 1252 and stays UTF-16LE: only the units of the
// changed line change. A UTF-16BE file is refused.
TWriteResult WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                                std::string_view file);

// Given the current value of a key as it reads (unquoted; nullopt when the key is missing), the
// value to store, or nullopt to leave the file as it is.
using TValueEdit = std::function<std::optional<std::string>(std::optional<std::string_view> current)>;

// Changes the value of key in section of file to what edit makes of its current value, with the
// file locked from the read to the replace, so that writers of this library never undo each
// other's edits. edit may run more than once (before the lock, and again each time another writer
// got in first); the value of its last run is the one that was acted on. The result, the refusals
// and the atomic, durable write are those of WriteProfileString, the refusals judged on the value
// edit returns; edit does not run for a UTF-16BE file, or when the file cannot be opened or read
// (Unreadable then). Its first run is on the file as read before the lock: when it leaves the file
// as it is, no lock is taken and edit runs no more. When the file has not moved by the time the
// lock is held, that first decision is the one acted on, and edit runs once in all.
TWriteResult EditProfileString(std::string_view section, std::string_view key, std::string_view file,
                               const TValueEdit& edit);

// Deletes key in section of file, as WritePrivateProfileString does with a null value: the line of
// the first key of that name goes, with its ending (a line of that name without "=" too), from the
// first section of that name that has one, and every other byte stays. Names match as they do for
// reading. Deleting a key, section or file that
// does not exist changes nothing and succeeds (Unchanged); no file is created. An empty name, or
// one with a line break or a NUL, is Refused. The replace is that of WriteProfileString: locked,
// atomic and durable.
TWriteResult DeleteProfileKey(std::string_view section, std::string_view key, std::string_view file);

// Deletes the whole section (its header and every line up to the next header), as
// WritePrivateProfileString does with a null key: the first section of that name goes, blank
// lines, comments and lines without "=" with it. Results, refusals and the replace as for
// DeleteProfileKey.
TWriteResult DeleteProfileSection(std::string_view section, std::string_view file);

// What listing names gave: the names in file order, or why the file could not be read.
struct TNameList {
    // Found (Names may be empty), Missing (no such file, or for keys no such section), Unreadable
    TSettingRead::TStatus Status = TSettingRead::TStatus::Missing;
    std::vector<std::string> Names;
    std::string Reason; // Unreadable: why, in the system's words
};

// The section names of file, in file order, as GetPrivateProfileSectionNames lists them: as
// spelled in the file, trimmed, a name that appears twice twice, an empty name left out.
TNameList ListProfileSections(std::string_view file);

// The key names of section, in file order, as GetPrivateProfileString with a null key lists them:
// those of the first section of that name, as spelled, trimmed; only lines with "=" count, and a
// name that is empty or starts with ";" is left out.
TNameList ListProfileKeys(std::string_view section, std::string_view file);

// Where a profile file name leads: the path on this system that the functions above open for it,
// or why the name cannot be opened here. A caller that found it once hands on Path, so that the file
// is not looked for again.
struct TLocation {
    std::string Path;
    std::string Error; // empty when Path is usable
    explicit operator bool() const { return Error.empty(); }
};

// How the parts of a profile file name are matched to the names on disk.
enum class TSpelling {
    AnyCase, // a part that does not exist as spelled matches one of another ASCII letter case
    Exact,   // as spelled: no directory is looked at for the parts of the name
};

// The file a profile file name means. A bare name (no "/" or "\") is that file in the Windows
// directory (WindowsDirectory() in ProfileLocation.h), matched regardless of ASCII letter case when
// the exact name is absent. On POSIX systems a Windows path (a drive letter, or a "\") is mapped
// into the Wine prefix by MapWindowsPath(), and any other name with "/" is that path; on Windows
// such names are the system's to resolve, and a ":" other than a drive's (a stream) is an error. An
// empty name, or one holding a NUL, gives an error. With TSpelling::Exact each part is taken as
// spelled, which costs no look at the disk for a bare name: for a reader that tries the exact
// spelling first and the matching only when that finds nothing.
TLocation LocateProfileFile(std::string_view name, TSpelling spelling = TSpelling::AnyCase);

} // namespace profile
