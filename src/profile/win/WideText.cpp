/*
 * Moves text between code page 1252 and UTF-16 and turns system error numbers into readable
 * messages. Both conversions ask the system for the length first, then fill a string of just that
 * size, and give false rather than a changed text. SystemReason passes the system's UTF-16 message
 * through ToLibraryText, and SystemError puts the action and the path in front of it.
 */
#include "Win32.h"

#include <climits>

namespace profile::win {

bool ToWide(std::string_view text, std::wstring& wide) {
    wide.clear();
    // The system call fails for a length of 0, so empty text has to succeed here.
    if (text.empty())
        return true;
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    const int length = static_cast<int>(text.size());
    const int units =
        MultiByteToWideChar(LibraryCodePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (units <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(units));
    return MultiByteToWideChar(LibraryCodePage, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                               units) == units;
}

bool ToLibraryText(std::wstring_view wide, std::string& text) {
    text.clear();
    if (wide.empty())
        return true;
    if (wide.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    const int length = static_cast<int>(wide.size());
    BOOL lossy = FALSE;
    // With best fit off, a character that has no equivalent sets lossy while the call still
    // returns a count, so both are checked.
    const int bytes = WideCharToMultiByte(LibraryCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr,
                                          0, nullptr, &lossy);
    if (bytes <= 0 || lossy)
        return false;
    text.resize(static_cast<std::size_t>(bytes));
    return WideCharToMultiByte(LibraryCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), length, text.data(), bytes,
                               nullptr, &lossy) == bytes &&
           !lossy;
}

std::string SystemReason(DWORD error) {
    // No arguments are passed for inserts such as %1, so the message must be taken with them
    // unexpanded.
    constexpr DWORD Flags =
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    wchar_t message[512];
    // English where the system has it, so that the text reads like the rest of the message.
    DWORD length = FormatMessageW(Flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                  message, static_cast<DWORD>(std::size(message)), nullptr);
    // Language 0 leaves the choice to the system; if this finds nothing too, words stays empty and
    // the number is given.
    if (length == 0)
        length = FormatMessageW(Flags, nullptr, error, 0, message, static_cast<DWORD>(std::size(message)),
                                nullptr);
    std::wstring_view words(message, length);
    // "Access is denied. " becomes "Access is denied", ready to stand inside a longer message.
    while (!words.empty() &&
           (words.back() == L' ' || words.back() == L'.' || words.back() == L'\r' || words.back() == L'\n'))
        words.remove_suffix(1);
    std::string text;
    if (words.empty()) {
        text = "system error " + std::to_string(error);
    } else if (!ToLibraryText(words, text)) {
        // A text that code page 1252 cannot show: the number says the same.
        text = "system error " + std::to_string(error);
    }
    return text;
}

std::string SystemError(std::string_view what, const std::string& path, DWORD error) {
    return std::string(what) + " " + path + ": " + SystemReason(error);
}

} // namespace profile::win
