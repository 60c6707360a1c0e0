#pragma once

#include "Win32.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// The lock that writers of this library take on a profile file on Windows: a named mutex, shared
// by every process of the session, named after the file's final path.
namespace profile::win {

// The mutex's name for the file whose final path (links resolved, as GetFinalPathNameByHandleW
// gives it) is finalPath: "Local\TALVERIN-" and the path upper-cased, with each "\" made "/", since
// an object's name holds no "\" after its namespace. When that would pass MAX_PATH characters, the
// upper-cased path's hash stands in its place ("Local\TALVERIN-#" and 32 hexadecimal digits).
std::wstring ProfileMutexName(std::wstring_view finalPath);

// How taking the mutex ended.
enum class TMutexWait {
    Locked,   // held, abandoned by a writer that ended while holding it included
    TimedOut, // the deadline passed
    Moved,    // the file the lock is for changed meanwhile: writers are taking turns
    HeldStill, // the mutex stayed held for seconds while the file did not change
    Failed,   // the system refused; the last error says why
};

// How long a writer waits for a mutex that stays held while its file does not change: another
// program holds it, hung or not, and the host is not kept waiting for it.
inline constexpr auto HeldMutexTimeout = std::chrono::seconds(5);

// A held named mutex, released when it goes out of scope.
class TProfileMutex {
public:
    TProfileMutex() = default;
    TProfileMutex(const TProfileMutex&) = delete;
    TProfileMutex& operator=(const TProfileMutex&) = delete;
    ~TProfileMutex() { Unlock(); }
    // Takes the mutex named name, waiting until deadline; a mutex held before is released first.
    TMutexWait Lock(const std::wstring& name, std::chrono::steady_clock::time_point deadline);
    // As Lock, looking every tenth of a second whether the file is unmoved (still there as it
    // was, or still missing): Moved when it is not, HeldStill when the mutex has stayed held for
    // HeldMutexTimeout while it was.
    TMutexWait LockWatching(const std::wstring& name, std::chrono::steady_clock::time_point deadline,
                            const std::function<bool()>& unmoved);
    // Releases the mutex when it is held.
    void Unlock();
    // The name of the mutex held; empty when none is.
    const std::wstring& Name() const { return name_; }

private:
    THandle mutex_;
    std::wstring name_;
};

} // namespace profile::win
