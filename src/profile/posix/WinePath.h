#pragma once

#include "../ProfileLocation.h"

#include <string>
#include <string_view>

// Where the Windows paths of a client that runs under Wine lead on this system.
namespace profile {

// The Wine prefix: $WINEPREFIX when set, else ~/.wine. Empty when no home can be found.
std::string WinePrefix();

// True when name is a Windows path: it starts with a drive letter and a colon, or holds a "\".
bool IsWindowsPath(std::string_view name);

// Maps a Windows path onto this system: the file it names, or why it names none. "X:" is the prefix's
// dosdevices/x: (a link, as Wine keeps it), or drive_c for C: when that link is missing; a path that starts
// with "\" is on C:; any other path is relative to the working directory. "\" and "/" both separate
// components, "." and
// ".." are resolved in the text as Windows does, never above the drive's root. A component that
// does not exist under its exact name is matched regardless of ASCII letter case, so that a write
// changes the file the client reads; a missing last component keeps its name as given. With
// TSpelling::Exact every component keeps its name as given.
TLocation MapWindowsPath(std::string_view name, TSpelling spelling = TSpelling::AnyCase);

// The entry of directory whose name equals name regardless of ASCII case: name itself when it
// exists, else the smallest of several matches, so that the choice does not depend on the
// directory's order. Empty when none.
std::string FindIgnoringCase(const std::string& directory, std::string_view name);

} // namespace profile
