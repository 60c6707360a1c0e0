#pragma once

#include <cerrno>

// The descriptors of the files a replace locks: its target and its temporary file. A lock belongs
// to the open file description, which a child made by fork shares for as long as it keeps its copy
// of the descriptor, so a host that forks while a call is at work (a pre-fork server, a pool of
// worker processes) would leave the file locked for the child's whole life. Each such descriptor
// is opened and closed here, in steps that a fork does not split, and in the child of a fork the
// copies of those still open are pointed at /dev/null: the parent's locks stay as they are, and
// the child keeps none of them.
namespace profile {

namespace held_files {
void LockTable() noexcept;
void UnlockTable() noexcept;
void Add(int fd) noexcept;
} // namespace held_files

// Runs open (which gives a descriptor, or -1 with errno set) and keeps what it opened among the
// held descriptors. A fork meanwhile waits until it is done. errno as open left it.
template <typename TOpen> int OpenHeld(TOpen&& open) {
    struct TUnlock {
        ~TUnlock() { held_files::UnlockTable(); }
    };
    held_files::LockTable();
    const TUnlock unlock;
    const int fd = open();
    const int error = errno;
    if (fd >= 0)
        held_files::Add(fd);
    errno = error;
    return fd;
}

// Closes fd, a held descriptor or any other, and forgets it. errno is kept as it was.
void CloseHeld(int fd) noexcept;

} // namespace profile
