// The INI reader on arbitrary file bytes and arbitrary section and key names, on the whole text and
// in pieces as a file is read, and the listing of section and key names.
#include "FuzzSupport.h"
#include "profile/IniText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <random>

namespace {

// The answer of the scanner fed text in pieces of 1 to 64 bytes, their sizes drawn from seed, so
// that a piece ends at every kind of place: inside a line ending, a name, the byte-order mark.
std::optional<std::string> ScanInPieces(std::string_view text, const std::string& section,
                                        const std::string& key, std::uint32_t seed) {
    profile::TValueScanner scanner(section, key);
    std::minstd_rand pieces(seed);
    while (!text.empty()) {
        const std::size_t size = std::min<std::size_t>(text.size(), 1 + pieces() % 64);
        if (scanner.Feed(text.substr(0, size)))
            break;
        text.remove_prefix(size);
    }
    return scanner.Finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string section = provider.ConsumeRandomLengthString(64);
    const std::string key = provider.ConsumeRandomLengthString(64);
    const std::uint32_t seed = provider.ConsumeIntegral<std::uint32_t>();
    const std::string text = provider.ConsumeRemainingBytesAsString();

    const profile::TKeyPosition position = profile::FindKey(text, section, key);
    const std::optional<std::string_view> value = profile::ReadValue(text, section, key);
    FUZZ_CHECK(value == fuzz_support::ModelReadValue(text, section, key));
    // Read a piece at a time, the text gives the same answer, whole or however it is cut.
    profile::TValueScanner whole(section, key);
    whole.Feed(text);
    FUZZ_CHECK(whole.Finish() == value);
    FUZZ_CHECK(ScanInPieces(text, section, key, seed) == value);
    // The names listed are those of the plain model, in file order.
    FUZZ_CHECK(profile::ListSections(text) == fuzz_support::ModelListSections(text));
    FUZZ_CHECK(profile::ListKeys(text, section) == fuzz_support::ModelListKeys(text, section));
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
