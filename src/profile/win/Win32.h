#pragma once

// The Windows API for the Win32 file layer's sources, and only for them: the shared headers never
// include it, since it renames functions by macro. Lean, without min and max, and with the macros
// that clash with the profile service's names undone.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef ReplaceFile
#undef WriteProfileString
#undef GetProfileString

#include <string>
#include <string_view>
#include <utility>

namespace profile::win {

// A handle of the system's, closed when it goes out of scope. Closing keeps the last error as it
// was, since the callers still read it.
class THandle {
public:
    explicit THandle(HANDLE handle = INVALID_HANDLE_VALUE)
        : handle_(handle ? handle : INVALID_HANDLE_VALUE) {}
    THandle(THandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    THandle& operator=(THandle&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    ~THandle() { Reset(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Reset() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            const DWORD saved = GetLastError();
            CloseHandle(handle_);
            SetLastError(saved);
        }
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// The code page that the library's strings are in, whatever the system's ANSI code page is.
inline constexpr UINT LibraryCodePage = 1252;

// text, in code page 1252, as UTF-16, through the library's own table (Cp1252.h), not the
// system's: every byte has a character (the five 1252 leaves undefined are the C1 controls of
// their number, as the system converts them), so a name never fails to convert and always names
// the file the system's own conversion would name. True.
bool ToWide(std::string_view text, std::wstring& wide);

// wide in code page 1252, through the library's own table; false, with text empty, when it holds
// a character that code page 1252 lacks (no look-alike is put in its place) or a lone surrogate.
bool ToLibraryText(std::wstring_view wide, std::string& text);

// The system's words for error, in code page 1252 ("Access denied"), without the final stop and
// line break; "system error <n>" when the system has none.
std::string SystemReason(DWORD error);

// A developer's message for a failed system call: what was being done, to which path, and the
// system's words for error ("cannot open C:\x\a.ini: Access denied").
std::string SystemError(std::string_view what, const std::string& path, DWORD error);

} // namespace profile::win
