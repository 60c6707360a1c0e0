#pragma once

#include "BoundedString.h"
#include "forms/Application.h"

#include <string>
#include <string_view>

// The texts the library shows its user. Each is defined here once; a text with parts is a
// function that puts them together, cut at MaxLength like every text the library handles.
namespace Dllform::Messages {

// The name a setting goes by in the dialog and in warnings: section + ": " + key.
inline TBoundedString SettingName(std::string_view section, std::string_view key) {
    return TBoundedString(section) + ": " + key;
}

constexpr std::string_view GoSectionMissing = "[Go] section does not exist in WIN.INI";

// For a path that this system cannot open.
inline TBoundedString CannotOpen(std::string_view path) {
    return TBoundedString("Cannot open ") + path;
}

// For a path that would not fit in MaxLength characters; shows as much of it as fits.
inline TBoundedString PathTooLong(std::string_view path) {
    return TBoundedString("Path too long: ") + path;
}

// For a null argument of procedure, named as the header names it ("Section", "Key", ...).
inline TBoundedString ArgumentMissing(std::string_view procedure, std::string_view argument) {
    return TBoundedString(procedure) + ": the " + argument + " argument is missing";
}

// For an error that escaped procedure, with its message (UnknownError when it has none).
inline TBoundedString ProcedureFailed(std::string_view procedure, std::string_view message) {
    return TBoundedString(procedure) + ": " + message;
}
constexpr std::string_view UnknownError = "unknown error";
// The message of an error that ran out of memory.
constexpr std::string_view OutOfMemory = "out of memory";

// For a setting (named by SettingName) whose value is missing or empty.
inline TBoundedString DoesNotExist(const TBoundedString& setting) {
    return setting + " Does not Exist";
}

// For a setting whose file is there but could not be read, with the system's reason.
inline TBoundedString CouldNotBeRead(const TBoundedString& setting, std::string_view path,
                                     std::string_view reason) {
    return setting + " could not be read from " + path + " (" + reason + ")";
}

// For a setting whose write failed or was refused, with the reason.
inline TBoundedString CouldNotBeSaved(const TBoundedString& setting, std::string_view path,
                                      std::string_view reason) {
    return setting + " could not be saved in " + path + " (" + reason + ")";
}

// For a setting that was saved but whose directory could not be flushed, with the reason.
inline TBoundedString MayNotSurviveACrash(const TBoundedString& setting, std::string_view path,
                                          std::string_view reason) {
    return setting + " was saved in " + path + ", but may not survive a crash (" + reason + ")";
}

// For a setting that a change would store cut short: the value is longer than the
// MaxValueLength characters that a change looks at.
inline TBoundedString LeftUnchanged(const TBoundedString& setting) {
    return setting + " is longer than " + std::to_string(MaxValueLength) +
           " characters and was left unchanged";
}

// Written on standard error when a dialog could be shown neither on a display nor in a terminal.
// The forms layer writes it, so it is defined there.
constexpr std::string_view DialogClosedUnseen = forms::ClosedUnseenText;

// The setting dialog's captions.
constexpr std::string_view ViewCaption = "View Setting";
constexpr std::string_view ModifyCaption = "Modify Setting";

} // namespace Dllform::Messages
