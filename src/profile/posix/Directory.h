#pragma once

#include "FileDescriptor.h"

#include <functional>
#include <string>
#include <string_view>

// Paths as text, and the names a directory holds: what finding and replacing files share.
namespace profile {

// A path cut at its last "/": the directory ("." when there is none, "/" for the root) and the
// name within it.
struct TSplitPath {
    std::string Directory;
    std::string BaseName;
};

// path cut at its last "/". The name is empty when path ends in "/".
TSplitPath SplitPath(std::string_view path);

// name within directory: the two joined by one "/", as they are, with nothing resolved.
std::string JoinPath(std::string_view directory, std::string_view name);

// Calls visit with the name of each entry of the directory open at directory, "." and ".."
// included, in the directory's own order; the descriptor is used up. False when the directory
// cannot be listed (an invalid descriptor included), and visit is not called then.
bool ForEachEntryName(TFd directory, const std::function<void(std::string_view name)>& visit);

} // namespace profile
