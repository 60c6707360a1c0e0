#pragma once

#include "FileDescriptor.h"

#include <array>
#include <string>
#include <string_view>

#include <sys/types.h>

// The temporary file that a replace writes beside its target before it takes the target's name.
namespace profile {

// A temporary file beside the target, in the directory open at directoryFd, removed again unless
// it was released into place. The directory's descriptor must outlive it.
//
// Where the file system allows, the file is made with O_TMPFILE: it has no name at all until it
// is linked, just before it takes the target's place, so a writer killed before then leaves
// nothing behind. Elsewhere it is created under a fresh name of its own, "." + the target's name
// (cut to 200 bytes) + ".<pid>-<counter>-<tick>.tmp", which a killed writer leaves behind (see
// RemoveStaleTempFiles).
class TTempFile {
public:
    explicit TTempFile(int directoryFd) : directoryFd_(directoryFd) {}
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    // Closed as a held file (HeldFiles.h): it is locked before it takes the target's name.
    ~TTempFile();
    // Creates the file for the target baseName with mode (under the umask): without a name when
    // anonymous is true and the file system supports it, else under a fresh name with O_EXCL.
    // False with errno set on failure.
    bool Create(const std::string& baseName, mode_t mode, bool anonymous);
    // Creates the file without a name, or nothing: false with errno set where the file system
    // makes no unnamed files.
    bool CreateUnnamed(mode_t mode);
    int Fd() const { return fd_.Get(); }
    // The file's name in the directory; empty while it has none.
    const std::string& Name() const { return name_; }
    // True while the file was made without a name and has not been given one.
    bool Unnamed() const { return unnamed_; }
    // Gives the unnamed file a name of its own beside the target baseName, to be renamed over it:
    // ".<target>.tmp", or, when a leftover under that name belongs to a writer still at work, a
    // fresh name as above. A leftover of a killed writer found there sends the directory through
    // RemoveStaleTempFiles first. False with errno set on failure.
    bool NameForRename(const std::string& baseName);
    // Links the unnamed file to name, which must not exist yet (EEXIST when it does). The name
    // is not the temporary's: it stays when the temporary is gone. False with errno set on failure.
    bool LinkAs(const std::string& name);
    // The file now lives under another name: do not remove it. Its descriptor is closed, and its
    // lock let go with it.
    void Release();
    // Removes the temporary name now, unless it was released; the file lives on under the names
    // linked to it.
    void Remove();

private:
    bool CreateNamed(const std::string& baseName, mode_t mode);
    int directoryFd_;
    TFd fd_;
    std::string name_;
    bool unnamed_ = false;
};

// Whether errno, after a failed link of an unnamed temporary file, says that such files cannot be
// linked here (no /proc and no privilege for AT_EMPTY_PATH, a file system without links): a named
// temporary file is the way then.
bool CannotLinkUnnamed(int error);

// Removes the temporary files that writers of the target baseName killed before they finished left
// in the directory open at directoryFd. Call it with the target's lock held, so that no live writer
// of an existing target is between creating its file and locking it; a file is taken for stale only
// when no one holds its lock and, for a name with a process number, that process has ended. This
// reads the whole directory, so a replace calls it only where leftovers can be: when it writes
// through a named temporary file, or when the name it gives an unnamed one is taken.
void RemoveStaleTempFiles(int directoryFd, const std::string& baseName);

} // namespace profile
