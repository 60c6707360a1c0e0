#pragma once

#include "ProfileService.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// What reads and writes the profile files beneath the service's face: the library's own engine
// (EngineBackend.cpp), or on Windows the system's profile functions (win/SystemBackend.cpp), one of
// them chosen by the build. The face (ProfileService.cpp) holds every rule the two share: it checks
// the names, finds the file, refuses in one order and fills the caller's buffer; a backend does only
// what it does its own way. Each takes the file by the path LocateProfileFile gave, and names as the
// caller gave them.
namespace profile::backend {

// Why path and texts cannot be handed to the backend as they are, or nullopt. The engine takes any;
// the system's A functions take no path of MAX_PATH characters or more, and text only in the
// system's ANSI code page.
std::optional<std::string> CheckNames(const std::string& path, std::initializer_list<std::string_view> texts);

// Why the file at path must not be changed by the backend, as the result to give, or nullopt:
// what is there is no regular file (a device, by any of its names) or cannot be opened. The face
// asks before the backend reads or writes anything for a change; a file that is not there yet may
// be created. The engine's replace judges the file itself as it opens it, so the engine says
// nullopt; the system's functions would write to a device and tell success, so that backend
// refuses what the engine's replace refuses, in its words.
std::optional<TWriteResult> CheckTarget(const std::string& path);

// The value of key in section of the file at path, as ReadProfileSetting gives it, read the way
// it asks where the backend can.
TSettingRead ReadSetting(const std::string& path, std::string_view section, std::string_view key,
                         TReadWay way = TReadWay::Once);

// The section names of the file at path, as ListProfileSections gives them.
TNameList ListSections(const std::string& path);

// The key names of section in the file at path, as ListProfileKeys gives them.
TNameList ListKeys(const std::string& path, std::string_view section);

// What a change stores: this value, or what the edit makes of the current one.
using TNewValue = std::variant<std::string_view, const TValueEdit*>;

// Stores what value says as the value of key in section of the file at path, under the file's lock
// from the read to the write, with the results of WriteProfileString and EditProfileString. The
// names have passed CheckWritable; an edit's value has not, and is refused as it says.
TWriteResult Change(const std::string& path, std::string_view section, std::string_view key,
                    const TNewValue& value);

// Deletes key (nullopt: the whole section) in section of the file at path, which is there, under
// its lock, with the results of DeleteProfileKey and DeleteProfileSection.
TWriteResult Delete(const std::string& path, std::string_view section, std::optional<std::string_view> key);

} // namespace profile::backend
