/*
 * Turns profile file names into absolute system paths, opens them for reading without ever opening
 * a device, and reads bytes and state from the open handle. A name goes through SystemPath first;
 * the functions that take a wide path compare its prefix or cut it at backslashes, so they rely on
 * that form. OpenRegularFile hands back a handle together with the state taken from that same
 * handle, for ReadFileAt and SameFile to work with. Failures of the native calls are translated
 * into the thread's last error, which must be read before another call overwrites it.
 */
#include "WinFile.h"

#include <winternl.h>

#include <algorithm>
#include <climits>
#include <vector>

// ntdll's read, which winternl.h leaves out.
extern "C" NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                     PIO_STATUS_BLOCK status, PVOID buffer, ULONG length, PLARGE_INTEGER offset,
                                     PULONG key);

namespace profile::win {

namespace {

// NTSTATUS codes that winternl.h leaves out.
constexpr NTSTATUS StatusEndOfFile = static_cast<NTSTATUS>(0xC0000011L);

constexpr std::wstring_view LongPrefix = L"\\\\?\\";
constexpr std::wstring_view DevicePrefix = L"\\\\.\\";
// The longest path the system takes, in UTF-16 units.
constexpr std::size_t MaxPathUnits = 32767;

// substr stops at the end of text, so a text shorter than prefix compares unequal.
bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

TSystemPath SystemPath(const std::string& path) {
    std::wstring wide;
    if (!ToWide(path, wide))
        return {{}, path + " holds a byte that code page 1252 does not define"};
    // A path already in the "\\?\" form is taken literally, as the system takes it.
    if (StartsWith(wide, LongPrefix))
        return {std::move(wide), {}};
    std::vector<wchar_t> full(MAX_PATH + 1);
    for (;;) {
        const DWORD length =
            GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return {{}, SystemError("cannot resolve", path, GetLastError())};
        // On success the length leaves out the terminator, on a short buffer it is the size needed
        // with it. A path of 20 units in the first buffer of 261 gives 20, and the cut drops the
        // terminator and the unused rest.
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        // Asked again in a loop, not just once more: a relative path depends on the current
        // directory, which another thread may change between two calls.
        full.resize(length + 1);
    }
    std::wstring result(full.begin(), full.end());
    // A reserved name such as NUL resolves to a device path. It stays as it is, so that
    // OpenRegularFile can tell it by its prefix. This test comes before the one for shares, since
    // a device path starts with two backslashes too.
    if (StartsWith(result, DevicePrefix))
        return {std::move(result), {}};
    // "\\server\share\a.ini" becomes "\\?\UNC\server\share\a.ini": substr(2) drops the two leading
    // backslashes.
    if (StartsWith(result, L"\\\\"))
        return {std::wstring(LongPrefix) + L"UNC\\" + result.substr(2), {}};
    return {std::wstring(LongPrefix) + result, {}};
}

bool IsMissingError(DWORD error) {
    // Access denied and sharing violations fall to the default, so a file that is there but
    // refused is reported as Failed, not as Missing.
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
        return true;
    default:
        return false;
    }
}

bool QueryState(HANDLE handle, TFileState& state) {
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    FILE_INTERNAL_INFORMATION internal;
    IO_STATUS_BLOCK status;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return false;
    // The native call leaves the last error alone, so its status, negative on failure, is
    // translated for callers that read GetLastError. state is filled after the last query, so a
    // false return leaves it as it was.
    const NTSTATUS queried = NtQueryInformationFile(handle, &status, &internal, sizeof internal,
                                                    FileInternalInformation);
    if (queried < 0) {
        SetLastError(RtlNtStatusToDosError(queried));
        return false;
    }
    state.Index = static_cast<std::uint64_t>(internal.IndexNumber.QuadPart);
    state.Size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    state.Creation = basic.CreationTime.QuadPart;
    state.LastWrite = basic.LastWriteTime.QuadPart;
    state.Change = basic.ChangeTime.QuadPart;
    state.Attributes = basic.FileAttributes;
    state.Links = standard.NumberOfLinks;
    return true;
}

bool SameFile(const TFileState& one, const TFileState& other) {
    return one.Index == other.Index;
}

TOpenedFile OpenRegularFile(const std::wstring& path) {
    using TStatus = TOpenedFile::TStatus;
    TOpenedFile opened;
    // A device is opened by its driver, which may block or act: never open one.
    if (StartsWith(path, DevicePrefix)) {
        opened.Status = TStatus::NotRegular;
        return opened;
    }
    // Backup semantics lets a directory open too, so that it is told apart from a file that cannot
    // be read; without the privilege it grants nothing more.
    opened.Handle = THandle(CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!opened.Handle) {
        opened.Error = GetLastError();
        opened.Status = IsMissingError(opened.Error) ? TStatus::Missing : TStatus::Failed;
        return opened;
    }
    // Pipes and consoles stop here. A directory counts as a disk file for GetFileType, so it is
    // caught by its attribute further down.
    if (GetFileType(opened.Handle.Get()) != FILE_TYPE_DISK) {
        opened.Handle.Reset();
        opened.Status = TStatus::NotRegular;
        return opened;
    }
    if (!QueryState(opened.Handle.Get(), opened.State)) {
        opened.Error = GetLastError();
        opened.Handle.Reset();
        opened.Status = TStatus::Failed;
        return opened;
    }
    if ((opened.State.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        opened.Handle.Reset();
        opened.Status = TStatus::NotRegular;
        return opened;
    }
    opened.Status = TStatus::Opened;
    return opened;
}

bool ReadFileAt(HANDLE handle, char* into, DWORD size, std::uint64_t offset, DWORD& got) {
    IO_STATUS_BLOCK status{};
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    const NTSTATUS read = NtReadFile(handle, nullptr, nullptr, nullptr, &status, into, size, &at, nullptr);
    got = 0;
    // The native read reports a position at the end as a status of its own. Here it becomes a
    // success with got 0, set above so that no return leaves an old count.
    if (read == StatusEndOfFile)
        return true;
    if (read < 0) {
        SetLastError(RtlNtStatusToDosError(read));
        return false;
    }
    got = static_cast<DWORD>(status.Information);
    return true;
}

std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        // Doubling from 260 units ends at 33280, the first size above MaxPathUnits; if that is
        // still too short, the loop gives up.
        if (length == 0) {
            // Some systems say only that the buffer is short, not how long the path is.
            if (GetLastError() != ERROR_MORE_DATA || path.size() > MaxPathUnits)
                return {};
            path.resize(path.size() * 2);
            continue;
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
}

std::wstring LockPath(const std::wstring& path) {
    constexpr DWORD Share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (StartsWith(path, DevicePrefix))
        return path;
    // Access 0 asks for neither reading nor writing, so the path resolves even for a file the
    // caller may not read.
    const THandle file(
        CreateFileW(path.c_str(), 0, Share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file) {
        std::wstring final = FinalPath(file.Get());
        return final.empty() ? path : final;
    }
    // For a missing file the directory is resolved instead: if C:\link leads to D:\data,
    // "\\?\C:\link\a.ini" gives "\\?\D:\data\a.ini", so paths through different links agree on one
    // lock.
    const TWidePlace place = SplitSystemPath(path);
    const THandle directory(CreateFileW(place.Directory.c_str(), 0, Share, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (directory) {
        const std::wstring final = FinalPath(directory.Get());
        if (!final.empty())
            return JoinSystemPath(final, place.Name);
    }
    return path;
}

TWidePlace SplitSystemPath(const std::wstring& path) {
    const std::size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos)
        return {{}, path};
    std::wstring directory = path.substr(0, cut);
    // "\\?\C:" names the volume itself; its root directory is "\\?\C:\".
    if (!directory.empty() && directory.back() == L':')
        directory += L'\\';
    return {std::move(directory), path.substr(cut + 1)};
}

std::wstring JoinSystemPath(const std::wstring& directory, std::wstring_view name) {
    // A drive's root keeps its backslash; a second one would not be folded away in the "\\?\"
    // form.
    if (!directory.empty() && directory.back() == L'\\')
        return directory + std::wstring(name);
    return directory + L'\\' + std::wstring(name);
}

} // namespace profile::win
