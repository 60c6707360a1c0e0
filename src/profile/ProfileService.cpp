#include "ProfileService.h"

#include "FileBytes.h"
#include "IniText.h"
#include "ProfileFile.h"
#include "ProfileLocation.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>

namespace profile {

namespace {

TSettingRead LookUp(std::string_view section, std::string_view key, std::string_view file) {
    using TStatus = TSettingRead::TStatus;
    const TLocation location = LocateProfileFile(file);
    if (!location)
        return {TStatus::Missing, {}, {}};
    // The file is read only as far as the key's line, a chunk at a time.
    TValueScanner scanner(section, key);
    const TChunkedRead read =
        ReadInChunks(location.Path, [&](std::string_view chunk) { return scanner.Feed(chunk); });
    if (read.Status == TChunkedRead::TStatus::Unreadable)
        return {TStatus::Unreadable, {}, read.Reason};
    if (read.Status != TChunkedRead::TStatus::Read)
        return {TStatus::Missing, {}, {}};
    std::optional<std::string> value = scanner.Finish();
    if (!value)
        return {TStatus::Missing, {}, {}};
    return {TStatus::Found, std::move(*value), {}};
}

// The decision for a planned splice: none when the key already reads as the value.
TEditDecision Decided(std::optional<TSplice> splice) {
    if (splice)
        return std::move(*splice);
    return TNoChange{};
}

// Replaces the file at location under its lock with the change plan decides on for its bytes. A
// UTF-16 file is refused before plan runs.
TWriteResult Replace(const TLocation& location, const TEditFunction& plan) {
    using TStatus = TWriteResult::TStatus;
    const TReplaceResult result = ReplaceFile(location.Path, [&](std::string_view current) -> TEditDecision {
        if (IsUtf16(current))
            return TRefusal{location.Path + " is a UTF-16 file, which is not written"};
        return plan(current);
    });
    switch (result.Status) {
    case TReplaceResult::TStatus::Written:
        return {TStatus::Saved, {}};
    case TReplaceResult::TStatus::WrittenNotDurable:
        return {TStatus::SavedNotDurable, result.Reason};
    case TReplaceResult::TStatus::Unchanged:
        return {TStatus::Unchanged, {}};
    case TReplaceResult::TStatus::Refused:
        return {TStatus::Refused, result.Reason};
    case TReplaceResult::TStatus::Unreadable:
        return {TStatus::Unreadable, result.Reason};
    case TReplaceResult::TStatus::Failed:
        break;
    }
    return {TStatus::Failed, result.Reason};
}

// Lists names in the whole of file with list, which gives nullopt when what it lists is missing.
TNameList ListNames(std::string_view file,
                    const std::function<std::optional<std::vector<std::string>>(std::string_view)>& list) {
    using TStatus = TSettingRead::TStatus;
    const TLocation location = LocateProfileFile(file);
    if (!location)
        return {TStatus::Missing, {}, {}};
    // The whole file is needed, and held, since names are listed from all of it.
    try {
        std::string text;
        const TChunkedRead read = ReadInChunks(location.Path, [&](std::string_view chunk) {
            text.append(chunk);
            return false;
        });
        if (read.Status == TChunkedRead::TStatus::Unreadable)
            return {TStatus::Unreadable, {}, read.Reason};
        if (read.Status != TChunkedRead::TStatus::Read)
            return {TStatus::Missing, {}, {}};
        std::optional<std::vector<std::string>> names = list(text);
        if (!names)
            return {TStatus::Missing, {}, {}};
        return {TStatus::Found, std::move(*names), {}};
    } catch (const std::bad_alloc&) {
        return {TStatus::Unreadable, {}, std::strerror(ENOMEM)};
    }
}

} // namespace

std::size_t ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              char* buffer, std::size_t size, std::string_view file) {
    if (!buffer || size == 0)
        return 0;
    const TSettingRead read = LookUp(section, key, file);
    const bool found = read.Status == TSettingRead::TStatus::Found;
    std::string_view text = found ? std::string_view(read.Value) : defaultValue;
    if (!found) {
        // As on Windows, the default loses its trailing blanks: " " means "nothing".
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
    }
    text = text.substr(0, std::min(text.find('\0'), size - 1));
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return text.size();
}

std::string ReadProfileValue(std::string_view section, std::string_view key, std::string_view file) {
    return LookUp(section, key, file).Value;
}

TSettingRead ReadProfileSetting(std::string_view section, std::string_view key, std::string_view file) {
    return LookUp(section, key, file);
}

TWriteResult WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                                std::string_view file) {
    using TStatus = TWriteResult::TStatus;
    if (std::optional<std::string> refusal = CheckWritable(section, key, value))
        return {TStatus::Refused, std::move(*refusal)};
    const TLocation location = LocateProfileFile(file);
    if (!location)
        return {TStatus::Refused, location.Error};
    return Replace(location,
                   [&](std::string_view current) { return Decided(PlanEdit(current, section, key, value)); });
}

TWriteResult EditProfileString(std::string_view section, std::string_view key, std::string_view file,
                               const TValueEdit& edit) {
    using TStatus = TWriteResult::TStatus;
    if (std::optional<std::string> refusal = CheckWritable(section, key, {}))
        return {TStatus::Refused, std::move(*refusal)};
    const TLocation location = LocateProfileFile(file);
    if (!location)
        return {TStatus::Refused, location.Error};
    return Replace(location, [&](std::string_view current) -> TEditDecision {
        const std::optional<std::string> value = edit(ReadValue(current, section, key));
        if (!value)
            return TNoChange{};
        if (std::optional<std::string> refusal = CheckWritable(section, key, *value))
            return TRefusal{std::move(*refusal)};
        return Decided(PlanEdit(current, section, key, *value));
    });
}

TWriteResult DeleteProfileKey(std::string_view section, std::string_view key, std::string_view file) {
    using TStatus = TWriteResult::TStatus;
    if (std::optional<std::string> refusal = CheckDeletable(section, key))
        return {TStatus::Refused, std::move(*refusal)};
    const TLocation location = LocateProfileFile(file);
    if (!location)
        return {TStatus::Refused, location.Error};
    return Replace(location,
                   [&](std::string_view current) { return Decided(PlanKeyDeletion(current, section, key)); });
}

TWriteResult DeleteProfileSection(std::string_view section, std::string_view file) {
    using TStatus = TWriteResult::TStatus;
    if (std::optional<std::string> refusal = CheckDeletable(section, std::nullopt))
        return {TStatus::Refused, std::move(*refusal)};
    const TLocation location = LocateProfileFile(file);
    if (!location)
        return {TStatus::Refused, location.Error};
    return Replace(location,
                   [&](std::string_view current) { return Decided(PlanSectionDeletion(current, section)); });
}

TNameList ListProfileSections(std::string_view file) {
    return ListNames(file, [](std::string_view text) { return std::optional(ListSections(text)); });
}

TNameList ListProfileKeys(std::string_view section, std::string_view file) {
    return ListNames(file, [&](std::string_view text) { return ListKeys(text, section); });
}

std::optional<std::string> CheckProfileFile(std::string_view file) {
    TLocation location = LocateProfileFile(file);
    if (location)
        return std::nullopt;
    return std::move(location.Error);
}

} // namespace profile
