// The INI reader on arbitrary file bytes and arbitrary section and key names.
#include "FuzzSupport.h"
#include "profile/IniText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string section = provider.ConsumeRandomLengthString(64);
    const std::string key = provider.ConsumeRandomLengthString(64);
    const std::string text = provider.ConsumeRemainingBytesAsString();

    const profile::TKeyPosition position = profile::FindKey(text, section, key);
    const std::optional<std::string_view> value = profile::ReadValue(text, section, key);
    FUZZ_CHECK(value == fuzz_support::ModelReadValue(text, section, key));
    if (!value)
        return 0;
    FUZZ_CHECK(position.KeyFound && position.HasValue);
    // A value is part of one line of the file, cut at a NUL.
    FUZZ_CHECK(value->empty() ||
               (value->data() >= text.data() && value->data() + value->size() <= text.data() + text.size()));
    FUZZ_CHECK(value->find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);
    FUZZ_CHECK(position.ValueBegin <= position.ValueEnd && position.ValueEnd <= text.size());
    // The same question asked in another letter case gets the same answer.
    std::string upperSection = section;
    std::string upperKey = key;
    for (char& c : upperSection)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    for (char& c : upperKey)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    const std::optional<std::string_view> again = profile::ReadValue(text, upperSection, upperKey);
    FUZZ_CHECK(again && *again == *value);
    return 0;
}
