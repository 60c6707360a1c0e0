/*
 * Converts text between code page 1252 and UTF-16 and writes one line to standard error. Both
 * conversions ask Windows for the length first and then fill a string of that size. ToWide returns
 * an empty string when it cannot convert, whereas FromWide returns nullopt, so that an empty text
 * stays a valid result. The error line passes through VisibleText first, and then goes out as
 * UTF-16 to a console or as bytes to a pipe or file.
 */
#include "WinText.h"

#include "forms/TerminalText.h"

#include <windows.h>
#undef WriteProfileString
#undef ReplaceFile

#include <algorithm>
#include <climits>

namespace forms::win {

namespace {

constexpr unsigned Cp1252 = 1252;

constexpr char HexDigits[] = "0123456789ABCDEF";

bool IsUndefinedIn1252(unsigned char byte) {
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

} // namespace

std::wstring ToWide(std::string_view text) {
    // The Windows call takes its length as an int and treats 0 as an error, so neither case
    // reaches it.
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int size = static_cast<int>(text.size());
    // With an explicit length no terminating null is counted or written, so count is exactly the
    // size of the string.
    const int count = MultiByteToWideChar(Cp1252, 0, text.data(), size, nullptr, 0);
    if (count <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(Cp1252, 0, text.data(), size, wide.data(), count);
    return wide;
}

std::optional<std::string> FromWide(std::wstring_view text) {
    if (text.empty())
        return std::string();
    if (text.size() > INT_MAX)
        return std::nullopt;
    const int size = static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    // Without this flag a character such as U+0101 would quietly become a plain "a". With it the
    // default character is used and usedDefault is set, which rejects the whole text.
    const int count = WideCharToMultiByte(Cp1252, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0,
                                          nullptr, &usedDefault);
    if (count <= 0 || usedDefault)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(Cp1252, WC_NO_BEST_FIT_CHARS, text.data(), size, bytes.data(), count, nullptr,
                        &usedDefault);
    if (usedDefault)
        return std::nullopt;
    return bytes;
}

bool IsCp1252Unit(wchar_t c) {
    if (c < 0x20 || c == 0x7F)
        return true;
    // Half of a surrogate pair is refused here, before any conversion is tried.
    if (c >= 0xD800 && c <= 0xDFFF)
        return false;
    return FromWide(std::wstring_view(&c, 1)).has_value();
}

std::string VisibleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte such as 0x81 would be negative, and so fail these
        // comparisons and index HexDigits wrongly.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += '^';
            // Flipping bit 6 gives the caret letter: 0x0A becomes 0x4A, "^J", and 0x7F becomes
            // 0x3F, "^?".
            out += static_cast<char>(byte ^ 0x40);
        } else if (IsUndefinedIn1252(byte)) {
            out += "\\x";
            // One digit for each half of the byte: 0x8D gives 8 and D, written as \x8D.
            out += HexDigits[byte >> 4];
            out += HexDigits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace forms::win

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
void WriteStandardErrorLine(std::string_view text) {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    // The line end is added after the conversion, or it would itself be spelled out as ^M^J.
    const std::string line = win::VisibleText(text) + "\r\n";
    DWORD mode = 0;
    // This call succeeds for a console handle and fails for a pipe or a file, which is how the two
    // are told apart; the mode itself is not used.
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = win::ToWide(line);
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
    WriteAll(handle, line);
}

} // namespace forms
