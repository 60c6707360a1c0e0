#include "WinText.h"

#include "forms/TerminalText.h"

#include <windows.h>
#undef WriteProfileString
#undef ReplaceFile

#include <algorithm>

namespace forms {

namespace {

// Writes all of bytes to handle; a failure (a reader that has gone) ends quietly.
void WriteAll(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        // A write that succeeds with no bytes taken would otherwise repeat for ever. A partial
        // write goes on from where it stopped.
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0)
            return;
        bytes.remove_prefix(written);
    }
}

} // namespace

// The line goes to the process's standard error handle: a console is given the characters
// themselves, whatever its code page; a pipe or a file gets the 1252 bytes.
void WriteStandardErrorLineWithoutMemory(std::string_view text) noexcept {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    char line[UnallocatedLineLength + 2];
    std::size_t used = 0;
    profile::cp1252::PutVisible(text, true, [&](char32_t c) {
        if (used < UnallocatedLineLength)
            line[used++] = static_cast<char>(c);
    });
    line[used++] = '\r';
    line[used++] = '\n';
    DWORD written = 0;
    for (std::size_t at = 0; at < used; at += written)
        if (!WriteFile(handle, line + at, static_cast<DWORD>(used - at), &written, nullptr) || written == 0)
            return;
}

void WriteStandardErrorLine(std::string_view text) {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = profile::cp1252::VisibleWide(text) + L"\r\n";
        std::wstring_view rest = wide;
        while (!rest.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 14));
            DWORD written = 0;
            if (!WriteConsoleW(handle, rest.data(), chunk, &written, nullptr) || written == 0)
                return;
            rest.remove_prefix(written);
        }
        return;
    }
    WriteAll(handle, profile::cp1252::VisibleText(text, profile::cp1252::TVisibleIn::Cp1252) + "\r\n");
}

} // namespace forms
