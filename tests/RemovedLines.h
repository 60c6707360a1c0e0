#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

// Header-only, so that the fuzz targets share it with the tests.
namespace testing_support {

// Whether after is before without one run of whole lines, each with its ending (the last line of
// before perhaps unterminated, the first one starting after a UTF-8 byte-order mark), and without
// more than one line when oneLine. Lines end in CRLF, LF or CR, as the profile functions read them.
inline bool RemovesWholeLines(std::string_view before, std::string_view after, bool oneLine) {
    if (after.size() >= before.size())
        return false;
    const std::size_t removed = before.size() - after.size();
    const auto lineStart = [&](std::size_t at) {
        return at == 0 || (at == 3 && before.starts_with("\xEF\xBB\xBF")) || at == before.size() ||
               before[at - 1] == '\n' || (before[at - 1] == '\r' && before[at] != '\n');
    };
    // How many lines a run holds: its line endings, and a last line that is unterminated.
    const auto lines = [](std::string_view run) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < run.size(); ++i)
            if (run[i] == '\n' || (run[i] == '\r' && (i + 1 == run.size() || run[i + 1] != '\n')))
                ++count;
        return count + (run.back() != '\n' && run.back() != '\r' ? 1 : 0);
    };
    // The run may stand anywhere from the end of the common prefix back, as equal lines may
    // follow each other.
    std::size_t prefix = 0;
    while (prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    for (std::size_t at = prefix + 1; at-- > 0;) {
        if (before.substr(at + removed) != after.substr(at))
            continue;
        if (lineStart(at) && lineStart(at + removed) && (!oneLine || lines(before.substr(at, removed)) == 1))
            return true;
    }
    return false;
}

} // namespace testing_support
