#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text of the library (code page 1252) made fit to write where a terminal may read it, such as
// standard error: no byte of it can drive the terminal, whatever the caller put in a section,
// key or path.
namespace forms {

// text in the visible form of profile/Cp1252.h: in UTF-8 when utf8 (the euro sign stays a euro
// sign), else printable ASCII alone, every other byte as \xNN (two upper-case hex digits). C0
// controls and DEL come out as ^@ to ^_ and ^? (ESC is ^[), the five bytes 1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) as \xNN, so no control, C1 included, reaches the terminal.
std::string TerminalText(std::string_view text, bool utf8);

// Whether this process's terminal text is UTF-8: the codeset of its LC_CTYPE, or, while the host
// has left that at "C", of the environment's locale, which the terminal front-end draws in too.
bool TerminalUsesUtf8();

// Writes text, as TerminalText shows it, on a line of its own to standard error: where a warning
// goes when no front-end can show it. A write cut short by a signal goes on; one that fails (a
// reader that has gone) ends quietly, without raising SIGPIPE at the host.
void WriteStandardErrorLine(std::string_view text);

// How much of a text WriteStandardErrorLineWithoutMemory writes: more than any bounded string's
// visible form in ASCII.
constexpr std::size_t UnallocatedLineLength = 1024;

// As WriteStandardErrorLine, in printable ASCII, from a buffer on the stack: it needs no memory,
// so it can tell that memory ran out. Never throws; what passes UnallocatedLineLength is left out.
void WriteStandardErrorLineWithoutMemory(std::string_view text) noexcept;

} // namespace forms
