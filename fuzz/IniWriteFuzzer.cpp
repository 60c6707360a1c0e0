// The write path on arbitrary file bytes and an arbitrary section, key and value: a write is
// refused and changes nothing, or it changes one line at most, the key then reads as the value,
// and every other key reads as before. A deletion of a key removes one whole line, of a section
// whole lines with its header; what other keys read stays.
#include "FuzzSupport.h"
#include "IniEdit.h"
#include "RemovedLines.h"
#include "profile/IniText.h"
#include "profile/Utf16Text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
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

// A key deletion: nothing to delete means no such key in any section of the name; otherwise one
// whole line goes, and every key of another name, or of another section, reads as before.
void CheckKeyDeletion(const std::string& before, const std::string& section, const std::string& key) {
    if (profile::CheckDeletable(section, key))
        return;
    const std::optional<profile::TSplice> splice = profile::PlanKeyDeletion(before, section, key);
    if (!splice) {
        FUZZ_CHECK(!profile::ReadValue(before, section, key));
        return;
    }
    const std::string after = profile::ApplySplice(before, *splice);
    FUZZ_CHECK(testing_support::RemovesWholeLines(before, after, true));
    FUZZ_CHECK(profile::ListSections(after) == profile::ListSections(before));
    for (const auto& [otherSection, otherKey] : KeyNames(before, 64)) {
        if (profile::EqualIgnoringAsciiCase(otherKey, profile::Trim(key)))
            continue;
        FUZZ_CHECK(profile::ReadValue(before, otherSection, otherKey) ==
                   profile::ReadValue(after, otherSection, otherKey));
    }
}

// A section deletion: whole lines go, the first header of the name among them, and the keys of
// every other section read as before.
void CheckSectionDeletion(const std::string& before, const std::string& section) {
    if (profile::CheckDeletable(section, std::nullopt))
        return;
    const std::optional<profile::TSplice> splice = profile::PlanSectionDeletion(before, section);
    std::vector<std::string> sections = profile::ListSections(before);
    const auto first = std::find_if(sections.begin(), sections.end(), [&](const std::string& name) {
        return profile::EqualIgnoringAsciiCase(name, profile::Trim(section));
    });
    if (!splice) {
        FUZZ_CHECK(first == sections.end());
        return;
    }
    const std::string after = profile::ApplySplice(before, *splice);
    FUZZ_CHECK(testing_support::RemovesWholeLines(before, after, false));
    FUZZ_CHECK(first != sections.end());
    sections.erase(first);
    FUZZ_CHECK(profile::ListSections(after) == sections);
    for (const auto& [otherSection, otherKey] : KeyNames(before, 64)) {
        if (profile::EqualIgnoringAsciiCase(otherSection, profile::Trim(section)))
            continue;
        FUZZ_CHECK(profile::ReadValue(before, otherSection, otherKey) ==
                   profile::ReadValue(after, otherSection, otherKey));
    }
}

// A write to a UTF-16LE file: made on the units of the text's change, it leaves the file
// UTF-16LE, its text as the change leaves it, and the key reading as the value.
void CheckUtf16LeWrite(const std::string& before, const std::string& section, const std::string& key,
                       const std::string& value) {
    if (profile::CheckWritable(section, key, value))
        return;
    const std::string text = profile::Utf16LeToAnsi(std::string_view(before).substr(2));
    // A text that itself starts with the characters of a UTF-16 mark is read as no INI text.
    if (profile::IsUtf16(text))
        return;
    const std::optional<profile::TSplice> splice = profile::PlanEdit(text, section, key, value);
    if (!splice)
        return;
    const std::string after = profile::ApplySplice(before, profile::Utf16LeSplice(*splice));
    FUZZ_CHECK(profile::IsUtf16Le(after) && after.size() % 2 == before.size() % 2);
    const std::string afterText = profile::Utf16LeToAnsi(std::string_view(after).substr(2));
    FUZZ_CHECK(afterText == profile::ApplySplice(text, *splice));
    const std::optional<std::string_view> read = profile::ReadValue(afterText, section, key);
    FUZZ_CHECK(read && *read == profile::UnquoteValue(profile::Trim(value)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string section = provider.ConsumeRandomLengthString(32);
    const std::string key = provider.ConsumeRandomLengthString(32);
    const std::string value = provider.ConsumeRandomLengthString(64);
    // The last byte says what is done: mostly a write, else a deletion of the key or the section.
    const std::uint8_t operation = provider.ConsumeIntegral<std::uint8_t>() % 4;
    const std::string before = provider.ConsumeRemainingBytesAsString();

    // As the profile service decides: a UTF-16LE file is edited on its text in code page 1252, and
    // a UTF-16BE file never.
    if (profile::IsUtf16Le(before)) {
        CheckUtf16LeWrite(before, section, key, value);
        return 0;
    }
    if (profile::IsUtf16(before))
        return 0;
    if (operation == 1) {
        CheckKeyDeletion(before, section, key);
        return 0;
    }
    if (operation == 3) {
        CheckSectionDeletion(before, section);
        return 0;
    }
    // Refused input is never written.
    if (profile::CheckWritable(section, key, value))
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
