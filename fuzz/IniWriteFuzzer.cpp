// The write path on arbitrary file bytes and an arbitrary section, key and value: a write is
// refused and changes nothing, or it changes one line at most, the key then reads as the value,
// and every other key reads as before.
#include "FuzzSupport.h"
#include "IniEdit.h"
#include "profile/IniText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

std::string_view CutAtNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// The section and key names of the key lines of text, read as simply as possible: the fuzzer's
// own model, kept apart from the engine.
std::vector<std::pair<std::string, std::string>> KeyNames(std::string_view text, std::size_t limit) {
    std::vector<std::pair<std::string, std::string>> names;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::string section;
    while (!text.empty() && names.size() < limit) {
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = profile::Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty())
            continue;
        if (line.front() == '[') {
            const std::size_t close = line.rfind(']');
            if (close != std::string_view::npos && close > 0) {
                section = CutAtNul(profile::Trim(line.substr(1, close - 1)));
                continue;
            }
        }
        const std::size_t equals = line.find('=');
        const std::string_view key = CutAtNul(profile::Trim(line.substr(0, equals)));
        // A name that ends in a blank before its NUL cannot be asked for: a query is trimmed.
        if (profile::Trim(key) == key && profile::Trim(section) == section)
            names.emplace_back(section, key);
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string section = provider.ConsumeRandomLengthString(32);
    const std::string key = provider.ConsumeRandomLengthString(32);
    const std::string value = provider.ConsumeRandomLengthString(64);
    const std::string before = provider.ConsumeRemainingBytesAsString();

    // As the profile service decides: refused input and UTF-16 files are never edited.
    if (profile::CheckWritable(section, key, value) || profile::IsUtf16(before))
        return 0;
    const std::optional<std::string> edited = testing_support::EditText(before, section, key, value);
    const std::string& after = edited ? *edited : before;

    const std::string_view expected = profile::UnquoteValue(profile::Trim(value));
    const std::optional<std::string_view> read = profile::ReadValue(after, section, key);
    FUZZ_CHECK(read && *read == expected);
    if (!edited)
        return 0;
    FUZZ_CHECK(testing_support::ChangesOneLineAtMost(before, after));

    const std::string_view writtenSection = profile::Trim(section);
    const std::string_view writtenKey = profile::Trim(key);
    for (const auto& [otherSection, otherKey] : KeyNames(before, 64)) {
        if (profile::EqualIgnoringAsciiCase(otherSection, writtenSection) &&
            profile::EqualIgnoringAsciiCase(otherKey, writtenKey))
            continue;
        FUZZ_CHECK(profile::ReadValue(before, otherSection, otherKey) ==
                   profile::ReadValue(after, otherSection, otherKey));
    }
    return 0;
}
