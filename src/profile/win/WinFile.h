#pragma once

#include "Win32.h"

#include <cstdint>
#include <optional>
#include <string>

// Finding and opening files on Windows: the part of the Win32 file layer that reads and replace share.
namespace profile::win {

// A profile file's path as the system takes it: absolute, with "/" made "\", "." and ".." resolved
// as Windows resolves them, and in the "\\?\" form that lifts the limit of MAX_PATH characters.
// Error is empty on success, else why the path cannot be opened.
struct TSystemPath {
    std::wstring Path;
    std::string Error;
};

// path, in code page 1252, as the system takes it (see TSystemPath).
TSystemPath SystemPath(const std::string& path);

// Whether error, from opening a path, says that nothing is there: no such file, no such directory,
// a path through a file, a bad name, a drive or share that does not exist.
bool IsMissingError(DWORD error);

// The identity of an open file and what tells whether its contents moved. The file number is unique
// on the file's volume only; the volume is not asked for (see SameFile).
struct TFileState {
    std::uint64_t Index = 0;
    std::uint64_t Size = 0;
    std::int64_t Creation = 0;
    std::int64_t LastWrite = 0;
    std::int64_t Change = 0; // the time of the last change of contents or metadata
    DWORD Attributes = 0;
    DWORD Links = 0;
};

// The state of the file open at handle; false with the last error set when the system cannot tell.
// Asked of the file alone: the volume's serial number, which GetFileInformationByHandle also asks
// for, costs Wine 100 to 400 us a call, several times a whole small read; the questions asked here
// cost it about a microsecond each.
bool QueryState(HANDLE handle, TFileState& state);

// Whether two states, of files opened by one path at two times, are of the same file: the same
// file number. A number is unique on its volume only; a path that came to lead to another volume
// meanwhile is told by its final path, which names the volume (see the replace's last look before
// its rename). The creation time cannot stand beside it: Wine gives the time of the last change
// of the inode for it, which every write in place moves.
bool SameFile(const TFileState& one, const TFileState& other);

// How opening a file for reading went.
struct TOpenedFile {
    enum class TStatus {
        Opened,     // Handle is open for reading, State describes it
        Missing,    // nothing there (IsMissingError)
        NotRegular, // a directory, a device, a pipe...: nothing a profile file can be
        Failed,     // the system refused; Error says why
    };
    TStatus Status = TStatus::Missing;
    THandle Handle;
    TFileState State;
    DWORD Error = ERROR_SUCCESS;
};

// Opens the regular disk file at path (a system path) for reading, following links, shared for
// reading, writing and deletion so that neither its program nor another writer is hindered. A
// device path is never opened, so no driver's open runs and nothing blocks; a directory is opened
// only to be told apart.
TOpenedFile OpenRegularFile(const std::wstring& path);

// Reads at most size bytes at offset of the file open (for synchronous use) at handle into into,
// and sets got (0 at the end). False with the last error set when the read fails. Through
// NtReadFile with the position, with no event and no completion context: ReadFile with an
// OVERLAPPED position does the same with both, which costs Wine about 8 us a call more, where the
// read of a small file itself costs it under one.
bool ReadFileAt(HANDLE handle, char* into, DWORD size, std::uint64_t offset, DWORD& got);

// The final path of the file open at handle, links resolved, in the "\\?\" form; empty with the
// last error set when the system cannot tell.
std::wstring FinalPath(HANDLE handle);

// The path that names the lock of the file at path (a system path): the final path of the file,
// or for a file not yet there, its directory's final path and its name; where the system can tell
// neither, path itself.
std::wstring LockPath(const std::wstring& path);

// A path cut at its last "\": the directory, and the name in it.
struct TWidePlace {
    std::wstring Directory;
    std::wstring Name;
};
// path cut at its last "\"; the directory of a file at a drive's root is that root ("\\?\C:\").
TWidePlace SplitSystemPath(const std::wstring& path);

// name in directory, joined by one "\".
std::wstring JoinSystemPath(const std::wstring& directory, std::wstring_view name);

} // namespace profile::win
