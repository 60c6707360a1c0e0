// The service's face, the same over either backend (ProfileBackend.h): the names are checked, the
// file found and every refusal made in one order before the backend is called, and the caller's
// buffer is filled here.
#include "ProfileService.h"

#include "IniText.h"
#include "ProfileBackend.h"
#include "ProfileFile.h"
#include "ProfileLocation.h"
#include "SettingBuffer.h"

#include <initializer_list>
#include <utility>

namespace profile {

namespace {

using TRead = TSettingRead::TStatus;
using TWrite = TWriteResult::TStatus;

TSettingRead LookUp(std::string_view section, std::string_view key, std::string_view file,
                    TReadWay way = TReadWay::Once) {
    // A file that the system keeps in part elsewhere is the system's to read.
    if (std::optional<TSettingRead> kept = ReadSystemProfile(file, section, key))
        return std::move(*kept);
    const TLocation location = LocateProfileFile(file);
    if (!location || backend::CheckNames(location.Path, {section, key}))
        return {TRead::Missing, {}, {}};
    return backend::ReadSetting(location.Path, section, key, way);
}

// The path that a change of file goes to, once its name leads to one and the backend takes it with
// texts; otherwise the refusal.
std::optional<TWriteResult> Target(std::string_view file, std::initializer_list<std::string_view> texts,
                                   std::string& path) {
    TLocation location = LocateProfileFile(file);
    if (!location)
        return TWriteResult{TWrite::Refused, std::move(location.Error)};
    if (std::optional<std::string> refusal = backend::CheckNames(location.Path, texts))
        return TWriteResult{TWrite::Refused, std::move(*refusal)};
    path = std::move(location.Path);
    return std::nullopt;
}

// Changes key in section of file to what value says, once the names have passed CheckWritable.
TWriteResult Change(std::string_view section, std::string_view key, std::string_view file,
                    std::initializer_list<std::string_view> texts, const backend::TNewValue& value) {
    std::string path;
    if (std::optional<TWriteResult> refusal = Target(file, texts, path))
        return std::move(*refusal);
    if (std::optional<TWriteResult> refusal = backend::CheckTarget(path))
        return std::move(*refusal);
    return backend::Change(path, section, key, value);
}

// Deletes key (nullopt: the whole section) in section of file. Nothing to delete where there is no
// file: that succeeds and creates none.
TWriteResult Delete(std::string_view section, std::optional<std::string_view> key, std::string_view file) {
    if (std::optional<std::string> refusal = CheckDeletable(section, key))
        return {TWrite::Refused, std::move(*refusal)};
    std::string path;
    if (std::optional<TWriteResult> refusal = Target(file, {section, key.value_or("")}, path))
        return std::move(*refusal);
    if (NoFileAt(path))
        return {TWrite::Unchanged, {}};
    if (std::optional<TWriteResult> refusal = backend::CheckTarget(path))
        return std::move(*refusal);
    return backend::Delete(path, section, key);
}

// The names list gives of file; Missing where the name leads to no file the backend can take.
template <typename TList>
TNameList ListNames(std::string_view file, std::initializer_list<std::string_view> texts, const TList& list) {
    const TLocation location = LocateProfileFile(file);
    if (!location || backend::CheckNames(location.Path, texts))
        return {TRead::Missing, {}, {}};
    return list(location.Path);
}

} // namespace

std::size_t ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              char* buffer, std::size_t size, std::string_view file) {
    if (!buffer || size == 0)
        return 0;
    return CopyToBuffer(LookUp(section, key, file), defaultValue, buffer, size);
}

std::string ReadProfileValue(std::string_view section, std::string_view key, std::string_view file) {
    return LookUp(section, key, file).Value;
}

TSettingRead ReadProfileSetting(std::string_view section, std::string_view key, std::string_view file,
                                TReadWay way) {
    return LookUp(section, key, file, way);
}

TWriteResult WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                                std::string_view file) {
    if (std::optional<std::string> refusal = CheckWritable(section, key, value))
        return {TWrite::Refused, std::move(*refusal)};
    return Change(section, key, file, {section, key, value}, value);
}

TWriteResult EditProfileString(std::string_view section, std::string_view key, std::string_view file,
                               const TValueEdit& edit) {
    if (std::optional<std::string> refusal = CheckWritable(section, key, {}))
        return {TWrite::Refused, std::move(*refusal)};
    return Change(section, key, file, {section, key}, &edit);
}

TWriteResult DeleteProfileKey(std::string_view section, std::string_view key, std::string_view file) {
    return Delete(section, key, file);
}

TWriteResult DeleteProfileSection(std::string_view section, std::string_view file) {
    return Delete(section, std::nullopt, file);
}

TNameList ListProfileSections(std::string_view file) {
    return ListNames(file, {}, [](const std::string& path) { return backend::ListSections(path); });
}

TNameList ListProfileKeys(std::string_view section, std::string_view file) {
    return ListNames(file, {section},
                     [&](const std::string& path) { return backend::ListKeys(path, section); });
}

} // namespace profile
