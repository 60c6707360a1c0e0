#pragma once

#include <string_view>

// ASCII letter case, as the profile functions fold names: only A to Z and a to z, never the letters
// of code page 1252 above 0x7F. Header-only and constexpr, so that the front-end modules, which link
// nothing of the library, fold the same way; any character type works (char, wchar_t, char32_t).
namespace profile {

// True when c is an ASCII letter.
template <typename TChar> constexpr bool IsAsciiLetter(TChar c) {
    return (c >= TChar('A') && c <= TChar('Z')) || (c >= TChar('a') && c <= TChar('z'));
}

// c with an ASCII lower-case letter made upper case; any other character as it is.
template <typename TChar> constexpr TChar FoldAscii(TChar c) {
    return c >= TChar('a') && c <= TChar('z') ? static_cast<TChar>(c - TChar('a') + TChar('A')) : c;
}

// c with an ASCII upper-case letter made lower case; any other character as it is.
template <typename TChar> constexpr TChar LowerAscii(TChar c) {
    return c >= TChar('A') && c <= TChar('Z') ? static_cast<TChar>(c - TChar('A') + TChar('a')) : c;
}

// True when a and b are equal once their ASCII letters are folded; other bytes compare exactly.
constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

} // namespace profile
