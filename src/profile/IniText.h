#pragma once

#include "AsciiCase.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The INI format as the Windows profile functions read it, on bytes in memory: no I/O here.
// Lines end in CRLF, LF or CR; names match regardless of ASCII letter case; only the first
// section of a name is searched and the first key of a name wins; a NUL ends the name or value
// it is in.
namespace profile {

// Where a key stands in a file's bytes, and where a new key or section would go.
struct TKeyPosition {
    bool SectionFound = false;
    bool KeyFound = false;
    // KeyFound: false when the key's line has no "=", so it reads as missing.
    bool HasValue = true;

    // KeyFound: the value as the reader sees it (trimmed, cut at a NUL, not yet unquoted), and
    // the bytes that a new value replaces: from after "=" and its leading blanks to the end of
    // the line (for a line without "=", from the end of its name, where "=" is added).
    std::string_view RawValue;
    std::size_t ValueBegin = 0;
    std::size_t ValueEnd = 0;

    // SectionFound and not KeyFound: a new key line goes at InsertAt, after the last non-blank
    // line of the section; InsertEol is that line's ending, empty when it ends the file unterminated.
    std::size_t InsertAt = 0;
    std::string_view InsertEol;
};

// Searches text for key in section. Names are compared after trimming, ASCII case folded.
// An empty section names the lines before the first header.
TKeyPosition FindKey(std::string_view text, std::string_view section, std::string_view key);

// A raw value as the caller receives it: a value of two or more characters that begins and ends
// with the same quote (" or ') loses both.
std::string_view UnquoteValue(std::string_view rawValue);

// The value of key in section, unquoted; nullopt when the key is missing. An empty value is
// returned as an empty string.
std::optional<std::string_view> ReadValue(std::string_view text, std::string_view section,
                                          std::string_view key);

// Why a section, key or value cannot be written without adding, splitting or hiding a line;
// nullopt when it can.
std::optional<std::string> CheckWritable(std::string_view section, std::string_view key,
                                         std::string_view value);

// A change to a file's bytes: [Begin, End) gives way to Insert.
struct TSplice {
    std::size_t Begin = 0;
    std::size_t End = 0;
    std::string Insert;
};

// How text changes when key in section is set to value, or nullopt when the key already reads as
// that value and nothing needs writing. Only the key's line changes, or lines are added; every
// other byte is kept. The inputs must have passed CheckWritable.
std::optional<TSplice> PlanEdit(std::string_view text, std::string_view section, std::string_view key,
                                std::string_view value);

// text with splice made.
std::string ApplySplice(std::string_view text, const TSplice& splice);

// The blanks, tabs, CRs and Ctrl-Zs that names and values lose at both ends.
std::string_view Trim(std::string_view text);

// True when text starts with a UTF-16 byte-order mark.
bool IsUtf16(std::string_view text);

} // namespace profile
