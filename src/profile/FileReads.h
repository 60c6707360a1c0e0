#pragma once

#include "FileBytes.h"
#include "FilePrimitives.h"

#include <cstdint>
#include <optional>

// Reading an open file whole, once for every system (ReadInChunks, in FileBytes.h, is the other read).
namespace profile {

// Reads file from its start until the end into bytes, in the memory it already has when that is
// enough, else in new aligned memory. Expected is the size the file had when it was opened; a file
// that grew meanwhile is read on to its new end. False with the last error set on a read error or
// without memory.
bool ReadAll(files::TNativeFile file, std::uint64_t expected, std::optional<TFileBytes>& bytes);

} // namespace profile
