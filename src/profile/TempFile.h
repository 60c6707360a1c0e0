#pragma once

#include "FileDescriptor.h"

#include <array>
#include <string>
#include <string_view>

#include <sys/types.h>

// The temporary file that a replace writes beside its target before renaming it into place.
namespace profile {

// A temporary file beside the target, in the directory open at directoryFd, removed again unless
// it was renamed into place. The directory's descriptor must outlive it. Its name is
// "." + the target's name (cut to 200 bytes) + ".<pid>-<counter>-<tick>.tmp".
class TTempFile {
public:
    explicit TTempFile(int directoryFd) : directoryFd_(directoryFd) {}
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    ~TTempFile() { Remove(); }
    // Creates the file with O_EXCL under a fresh name for the target baseName; false with errno
    // set on failure.
    bool Create(const std::string& baseName, mode_t mode);
    int Fd() const { return fd_.Get(); }
    const std::string& Name() const { return name_; }
    // The file now lives under another name: do not remove it.
    void Release() { name_.clear(); }
    // Removes the temporary name now, unless it was released; the file lives on under the names
    // linked to it.
    void Remove();

private:
    int directoryFd_;
    TFd fd_;
    std::string name_;
};

// Writes the pieces to fd one after another with writev, however the system splits the writes.
// False with errno set when a write fails.
bool WriteAll(int fd, std::array<std::string_view, 3> pieces);

// Removes the temporary files that writers of the target baseName killed before they finished left
// in the directory open at directoryFd. Call it with the target's lock held, so that no live writer
// of an existing target is between creating its file and locking it; a file is taken for stale only
// when no one holds its lock and the process its name gives has ended.
void RemoveStaleTempFiles(int directoryFd, const std::string& baseName);

} // namespace profile
