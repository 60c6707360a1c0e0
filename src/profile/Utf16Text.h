#pragma once

#include "IniText.h"

#include <cstddef>
#include <string>
#include <string_view>

// Files that start with the UTF-16LE byte-order mark, as the profile functions take them: their text
// is read in code page 1252, one byte for each UTF-16 code unit, so that an offset in the converted
// text is an offset in the file's units. The rules of IniText.h then work on that text, and a change
// to it is made on the file's own units, keeping every other character as the file has it.
namespace profile {

// True when text starts with the UTF-16LE byte-order mark (FF FE).
bool IsUtf16Le(std::string_view text);

// True when text starts with the UTF-16BE byte-order mark (FE FF).
bool IsUtf16Be(std::string_view text);

// The units of a UTF-16LE file after its mark in code page 1252: a unit that code page 1252 holds
// becomes its byte, any other unit (each half of a surrogate pair too) becomes "?". An odd last
// byte is no unit, and is left out.
std::string Utf16LeToAnsi(std::string_view units);

// Code page 1252 text as UTF-16LE units, without a mark. The five bytes that code page 1252 leaves
// undefined become the units of the same number, as the platform converts them.
std::string AnsiToUtf16Le(std::string_view ansi);

// The change to the bytes of a UTF-16LE file (its mark included) that splice makes to the text
// Utf16LeToAnsi gives for it.
TSplice Utf16LeSplice(const TSplice& splice);

// Converts the bytes of a UTF-16LE file handed over piece by piece, the mark already taken off, to
// code page 1252 as Utf16LeToAnsi does; a unit split between pieces is carried over.
class TUtf16LeDecoder {
public:
    // The text of the next bytes: the units that they complete.
    std::string Feed(std::string_view bytes);

private:
    bool carried_ = false;
    char low_ = 0;
};

// Header-only: the conversions are small, and the tests and fuzz targets use them too.
namespace utf16_detail {

inline constexpr std::size_t MarkSize = 2;

// The characters of bytes 0x80 to 0x9F in code page 1252; the five it leaves undefined stand for
// the units of their own number.
inline constexpr char16_t High1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

inline char16_t UnitOf(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? High1252[byte - 0x80] : static_cast<char16_t>(byte);
}

inline char ByteOf(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit < 0x100))
        return static_cast<char>(unit);
    for (unsigned i = 0; i < 32; ++i)
        if (High1252[i] == unit)
            return static_cast<char>(0x80 + i);
    return '?';
}

inline char16_t UnitAt(char low, char high) {
    return static_cast<char16_t>(static_cast<unsigned char>(low) | (static_cast<unsigned char>(high) << 8));
}

} // namespace utf16_detail

inline bool IsUtf16Le(std::string_view text) {
    return text.starts_with("\xFF\xFE");
}

inline bool IsUtf16Be(std::string_view text) {
    return text.starts_with("\xFE\xFF");
}

inline std::string Utf16LeToAnsi(std::string_view units) {
    std::string ansi;
    ansi.reserve(units.size() / 2);
    for (std::size_t i = 0; i + 1 < units.size(); i += 2)
        ansi += utf16_detail::ByteOf(utf16_detail::UnitAt(units[i], units[i + 1]));
    return ansi;
}

inline std::string AnsiToUtf16Le(std::string_view ansi) {
    std::string units;
    units.reserve(ansi.size() * 2);
    for (const char c : ansi) {
        const char16_t unit = utf16_detail::UnitOf(static_cast<unsigned char>(c));
        units += static_cast<char>(unit & 0xFF);
        units += static_cast<char>(unit >> 8);
    }
    return units;
}

inline TSplice Utf16LeSplice(const TSplice& splice) {
    return {utf16_detail::MarkSize + 2 * splice.Begin, utf16_detail::MarkSize + 2 * splice.End,
            AnsiToUtf16Le(splice.Insert)};
}

inline std::string TUtf16LeDecoder::Feed(std::string_view bytes) {
    std::string ansi;
    if (bytes.empty())
        return ansi;
    if (carried_) {
        ansi += utf16_detail::ByteOf(utf16_detail::UnitAt(low_, bytes.front()));
        bytes.remove_prefix(1);
        carried_ = false;
    }
    ansi += Utf16LeToAnsi(bytes);
    if (bytes.size() % 2 != 0) {
        carried_ = true;
        low_ = bytes.back();
    }
    return ansi;
}

} // namespace profile
