#pragma once

#include "../FileReads.h"
#include "FileDescriptor.h"

#include <cstddef>
#include <optional>
#include <string>

#include <sys/stat.h>

// Opening regular files for reading on POSIX systems (ReadAll, in FileReads.h, reads them whole).
namespace profile {

// What the status that OpenRegularFile fills describes.
enum class TLookedAt {
    File, // the file opened, looked at once open: for a file whose stamp and identity count
    Name, // the file the name was before the open, where the open followed no link: for a read,
          // which needs no more than its size as a guess
};

// Opens the regular file at path for reading, following a symbolic link as the kernel does (its
// rules for links in sticky directories included). Nothing but a regular file is opened for
// reading, so no driver's open runs and nothing blocks: a name that is no link is looked at first,
// and a link is opened with O_PATH and only a regular file it leads to is opened for reading,
// through that descriptor. Fills status as lookedAt says, and throughLink, when given, with whether
// the open followed a link. An invalid descriptor with errno set when it cannot be opened; with
// errno 0 when something other than a regular file is there.
TFd OpenRegularFile(const std::string& path, struct stat& status, TLookedAt lookedAt = TLookedAt::File,
                    bool* throughLink = nullptr);

// Opens the file that handle (an O_PATH descriptor, with status as fstat gave it) stands for, for
// reading and without blocking, through /proc; where there is no /proc, by name in the directory
// open at directoryFd (AT_FDCWD for a path), checked to be the same file. An invalid descriptor
// with errno set when it cannot; EAGAIN when the name has come to lead to another file.
TFd ReopenForReading(int handle, const struct stat& status, int directoryFd, const std::string& name);

} // namespace profile
