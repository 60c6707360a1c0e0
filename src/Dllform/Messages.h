#pragma once

#include <string_view>

// The texts the library shows its user. Each is defined here once.
namespace Dllform::Messages {

constexpr std::string_view GoSectionMissing = "[Go] section does not exist in WIN.INI";
// Followed by the path that this system cannot open.
constexpr std::string_view CannotOpen = "Cannot open ";
// Followed by the path, as far as it fits.
constexpr std::string_view PathTooLong = "Path too long: ";
// Between the procedure's name and the argument's name, and after it.
constexpr std::string_view ArgumentMissingBefore = ": the ";
constexpr std::string_view ArgumentMissingAfter = " argument is missing";

// After section + ": " + key, when the value is missing or empty.
constexpr std::string_view DoesNotExist = " Does not Exist";
// After section + ": " + key, then the path, " (", the reason and ")".
constexpr std::string_view CouldNotBeSaved = " could not be saved in ";
// After section + ": " + key, then the path, " (", the reason and ")", when the file is there but
// cannot be read.
constexpr std::string_view CouldNotBeRead = " could not be read from ";
// After section + ": " + key, then the path, NotDurable, the reason and ")", when the file was
// replaced but its directory could not be flushed.
constexpr std::string_view WasSaved = " was saved in ";
constexpr std::string_view NotDurable = ", but may not survive a crash (";
// After section + ": " + key, when a change would store a value cut short.
constexpr std::string_view LeftUnchanged = " is longer than 59 characters and was left unchanged";

// The setting dialog's captions.
constexpr std::string_view ViewCaption = "View Setting";
constexpr std::string_view ModifyCaption = "Modify Setting";

} // namespace Dllform::Messages
