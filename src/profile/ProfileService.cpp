#include "ProfileService.h"

#include "IniText.h"
#include "ProfileFile.h"

#include <algorithm>
#include <cstring>

namespace profile {

namespace {

// The value of key as the file holds it, unquoted; nullopt when missing or unreadable.
std::optional<std::string> LookUp(std::string_view section, std::string_view key, std::string_view file) {
    const TLocation location = LocateProfileFile(file);
    if (!location)
        return std::nullopt;
    const TReadResult text = ReadWholeFile(location.Path);
    if (text.Status != TReadResult::TStatus::Read)
        return std::nullopt;
    const std::optional<std::string_view> value = ReadValue(text.Bytes->View(), section, key);
    if (!value)
        return std::nullopt;
    return std::string(*value);
}

} // namespace

std::size_t ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              char* buffer, std::size_t size, std::string_view file) {
    if (!buffer || size == 0)
        return 0;
    const std::optional<std::string> value = LookUp(section, key, file);
    std::string_view text = value ? std::string_view(*value) : defaultValue;
    if (!value) {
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
    return LookUp(section, key, file).value_or(std::string());
}

TWriteResult WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                                std::string_view file) {
    using TStatus = TWriteResult::TStatus;
    if (std::string refusal = CheckWritable(section, key, value); !refusal.empty())
        return {TStatus::Refused, std::move(refusal)};
    const TLocation location = LocateProfileFile(file);
    if (!location)
        return {TStatus::Refused, location.Error};

    bool refused = false;
    const TReplaceResult result = ReplaceFile(
        location.Path, [&](std::string_view current, std::string& refusal) -> std::optional<TSplice> {
            if (IsUtf16(current)) {
                refused = true;
                refusal = location.Path + " is a UTF-16 file, which is not written";
                return std::nullopt;
            }
            return PlanEdit(current, section, key, value);
        });
    switch (result.Status) {
    case TReplaceResult::TStatus::Written:
        return {TStatus::Saved, {}};
    case TReplaceResult::TStatus::WrittenNotDurable:
        return {TStatus::SavedNotDurable, result.Reason};
    case TReplaceResult::TStatus::Unchanged:
        return {TStatus::Unchanged, {}};
    case TReplaceResult::TStatus::Failed:
        break;
    }
    return {refused ? TStatus::Refused : TStatus::Failed, result.Reason};
}

} // namespace profile
