#include "SystemIni.h"

#include "Win32.h"

#include <algorithm>
#include <string>

namespace profile::win {

namespace {

// The value GetProfileStringA gives with defaultValue, read whole; false when even the largest
// buffer the call can take cannot hold it.
bool ReadWhole(const std::string& section, const std::string& key, const char* defaultValue,
               std::string& value) {
    std::string buffer(256, '\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length =
            GetProfileStringA(section.c_str(), key.c_str(), defaultValue, buffer.data(), size);
        // A value cut to fit gives size - 1: only a shorter one is known to be whole.
        if (length + 1 < size) {
            buffer.resize(length);
            value = std::move(buffer);
            return true;
        }
        if (size > MAXDWORD / 2)
            return false;
        buffer.assign(static_cast<std::size_t>(size) * 2, '\0');
    }
}

} // namespace

bool IsSystemIni(std::string_view file) {
    return EqualIgnoringAsciiCase(file, "win.ini");
}

TSettingRead ReadSystemIni(std::string_view section, std::string_view key) {
    using TStatus = TSettingRead::TStatus;
    // The A function takes names in the ANSI code page: where that is not 1252, a name with
    // characters above 0x7F would name another key.
    const auto ascii = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (GetACP() != LibraryCodePage && (!ascii(section) || !ascii(key)))
        return {TStatus::Missing, {}, {}};
    // A name the call would cut at a NUL would name another key.
    const std::string sectionName(section.substr(0, section.find('\0')));
    const std::string keyName(key.substr(0, key.find('\0')));
    // The system gives the default only for a missing key: a value that equals two defaults in
    // turn is no value.
    std::string value;
    if (!ReadWhole(sectionName, keyName, "\x01", value))
        return {TStatus::Unreadable, {}, "the value of " + keyName + " in win.ini is too long"};
    if (value == "\x01") {
        if (!ReadWhole(sectionName, keyName, "\x02", value))
            return {TStatus::Unreadable, {}, "the value of " + keyName + " in win.ini is too long"};
        if (value == "\x02")
            return {TStatus::Missing, {}, {}};
    }
    return {TStatus::Found, std::move(value), {}};
}

} // namespace profile::win
