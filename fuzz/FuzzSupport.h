/*
 * Gives the fuzz targets a check that aborts on a false condition, and a second, plain
 * implementation of INI reading and listing to hold the engine's answers against. Each model turns
 * away UTF-16 text, drops a UTF-8 mark and walks the lines in file order. Trimming, case folding,
 * unquoting and the UTF-16 test are the engine's own functions, so a comparison exercises the
 * scanning around them rather than those helpers.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "ChangeCheck.h"
#include "profile/IniText.h"
#include "profile/Utf16Text.h"

// What the fuzz targets share: a property that must hold, reported as a crash when it does not,
// so that libFuzzer stops and keeps the input.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "property broken at %s:%d: %s\n", __FILE__, __LINE__, #condition);          \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

namespace fuzz_support {

inline std::string_view CutAtNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// The reading rules as plainly as they can be written: line by line, no jumps, no memchr. The
// engine must give the same answers.
inline std::optional<std::string_view> ModelReadValue(std::string_view text, std::string_view section,
                                                      std::string_view key) {
    if (profile::IsUtf16(text))
        return std::nullopt;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // The query is cut, then trimmed, while names in the file are trimmed, then cut: a file name
    // "a \0b" becomes "a " and matches no query.
    section = profile::Trim(CutAtNul(section));
    key = profile::Trim(CutAtNul(key));
    // An empty section name asks for the keys above the first header, so the walk starts inside
    // and that header ends it.
    bool inSection = section.empty();
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = profile::Trim(text.substr(0, end));
        if (end == std::string_view::npos)
            text = {};
        else
            text.remove_prefix(end + (text.substr(end).starts_with("\r\n") ? 2 : 1));
        if (line.empty())
            continue;
        // A line starting with '[' but lacking a later ']' is no header and goes on as a key line.
        // The name runs to the last ']', so "[a]b]" names "a]b".
        if (line.front() == '[' && line.find(']', 1) != std::string_view::npos) {
            // Only the first section of the name counts; a later one with the same name is never
            // reached.
            if (inSection)
                return std::nullopt;
            const std::string_view name = CutAtNul(profile::Trim(line.substr(1, line.rfind(']') - 1)));
            inSection = profile::EqualIgnoringAsciiCase(name, section);
            continue;
        }
        if (!inSection)
            continue;
        const std::size_t equals = line.find('=');
        if (!profile::EqualIgnoringAsciiCase(CutAtNul(profile::Trim(line.substr(0, equals))), key))
            continue;
        // The first line with the key decides: without '=' there is no value, even if a later line
        // has one.
        if (equals == std::string_view::npos)
            return std::nullopt;
        return profile::UnquoteValue(CutAtNul(profile::Trim(line.substr(equals + 1))));
    }
    return std::nullopt;
}

// The rules of listing names as plainly: line by line.
inline std::vector<std::string> ModelListSections(std::string_view text) {
    std::vector<std::string> names;
    if (profile::IsUtf16(text))
        return names;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = profile::Trim(text.substr(0, end));
        // Of a CRLF only the CR goes here; the LF left over makes an empty line, which adds
        // nothing.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.front() == '[' && line.find(']', 1) != std::string_view::npos) {
            const std::string_view name = CutAtNul(profile::Trim(line.substr(1, line.rfind(']') - 1)));
            if (!name.empty())
                names.emplace_back(name);
        }
    }
    return names;
}

// No result means the section is absent; an empty list means it is there without keys.
inline std::optional<std::vector<std::string>> ModelListKeys(std::string_view text, std::string_view section) {
    if (profile::IsUtf16(text))
        return std::nullopt;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    section = profile::Trim(CutAtNul(section));
    bool inSection = section.empty();
    bool found = inSection;
    std::vector<std::string> names;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = profile::Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.front() == '[' && line.find(']', 1) != std::string_view::npos) {
            if (inSection)
                break;
            inSection = profile::EqualIgnoringAsciiCase(
                CutAtNul(profile::Trim(line.substr(1, line.rfind(']') - 1))), section);
            found = found || inSection;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSection || equals == std::string_view::npos)
            continue;
        const std::string_view name = CutAtNul(profile::Trim(line.substr(0, equals)));
        // Lines starting with ';' are not listed, though ModelReadValue would still match one,
        // such as "; a=b" for the key "; a".
        if (!name.empty() && name.front() != ';')
            names.emplace_back(name);
    }
    if (!found)
        return std::nullopt;
    return names;
}

} // namespace fuzz_support
