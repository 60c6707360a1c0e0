/*
 * Converts between the library's code page 1252 text and UTF-16, and words system errors for
 * messages. SystemError puts the action and the path before SystemReason's text, which passes
 * through ToLibraryText so that the whole message stays in one encoding.
 */
#include "Win32.h"

#include "../Cp1252.h"

#include <optional>
#include <utility>

namespace profile::win {

bool ToWide(std::string_view text, std::wstring& wide) {
    wide = cp1252::ToWide(text);
    return true;
}

bool ToLibraryText(std::wstring_view wide, std::string& text) {
    std::optional<std::string> converted = cp1252::FromWide(wide);
    // A failed conversion empties text, so no earlier content is left in it.
    text = converted ? std::move(*converted) : std::string();
    return converted.has_value();
}

std::string SystemReason(DWORD error) {
    // No arguments are passed, so inserts such as %1 must stay unexpanded; the width mask drops
    // the message's own soft line breaks.
    constexpr DWORD Flags =
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    wchar_t message[512];
    // English where the system has it, so that the text reads like the rest of the message.
    DWORD length = FormatMessageW(Flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                  message, static_cast<DWORD>(std::size(message)), nullptr);
    if (length == 0)
        length = FormatMessageW(Flags, nullptr, error, 0, message, static_cast<DWORD>(std::size(message)),
                                nullptr);
    std::wstring_view words(message, length);
    // "Access is denied. " becomes "Access is denied"; a failed lookup has length 0 and falls to
    // the number below.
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
