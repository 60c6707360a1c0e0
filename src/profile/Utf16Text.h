#pragma once

#include "Cp1252.h"
#include "IniText.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

// Files that start with the UTF-16LE byte-order mark, as the profile functions take them: their text
// is read in code page 1252, one byte for each UTF-16 code unit, so that an offset in the converted
// text is an offset in the file's units. The rules of IniText.h then work on that text, and a change
// to it is made on the file's own units, keeping every other character as the file has it.
namespace profile {

// True when text starts with a UTF-16 byte-order mark, of either order: the rules of IniText.h find
// no line in such a text.
bool IsUtf16(std::string_view text);

// True when text starts with the UTF-16LE byte-order mark (FF FE).
bool IsUtf16Le(std::string_view text);

// True when text starts with the UTF-16BE byte-order mark (FE FF).
bool IsUtf16Be(std::string_view text);

// The units of a UTF-16LE file after its mark in code page 1252: a unit that code page 1252 holds
// becomes its byte, any other unit (each half of a surrogate pair too) becomes "?". An odd last
// byte is no unit, and is left out.
std::string Utf16LeToAnsi(std::string_view units);

// The units as the platform converts a value it hands out: as Utf16LeToAnsi does, but a unit that
// has a look-alike in code page 1252 becomes the look-alike ("A" for A with a macron). Only for
// text that is given out: a look-alike may be a "=", "[" or blank, which must not change what is a
// name, a header or a value.
std::string Utf16LeToAnsiLookAlike(std::string_view units);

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

// The unit of a byte of code page 1252: the five bytes it leaves undefined stand for the units of
// their own number, as the platform converts them.
inline char16_t UnitOf(unsigned char byte) {
    return static_cast<char16_t>(cp1252::ToUnicode(byte));
}

// The byte of unit in code page 1252, or "?" when it holds none.
inline char ByteOf(char16_t unit) {
    return static_cast<char>(cp1252::FromUnicode(unit, cp1252::TUndefined::C1Controls).value_or('?'));
}

// The look-alikes the platform gives, in its conversion to code page 1252, for the units code page
// 1252 lacks, sorted by unit: any other unit it lacks becomes "?".
struct TBestFit {
    char16_t Unit;
    char Byte;
};
inline constexpr TBestFit BestFit1252[] = {
    {0x0100, '\x41'}, {0x0101, '\x61'}, {0x0102, '\x41'}, {0x0103, '\x61'}, {0x0104, '\x41'},
    {0x0105, '\x61'}, {0x0106, '\x43'}, {0x0107, '\x63'}, {0x0108, '\x43'}, {0x0109, '\x63'},
    {0x010A, '\x43'}, {0x010B, '\x63'}, {0x010C, '\x43'}, {0x010D, '\x63'}, {0x010E, '\x44'},
    {0x010F, '\x64'}, {0x0110, '\xd0'}, {0x0111, '\x64'}, {0x0112, '\x45'}, {0x0113, '\x65'},
    {0x0114, '\x45'}, {0x0115, '\x65'}, {0x0116, '\x45'}, {0x0117, '\x65'}, {0x0118, '\x45'},
    {0x0119, '\x65'}, {0x011A, '\x45'}, {0x011B, '\x65'}, {0x011C, '\x47'}, {0x011D, '\x67'},
    {0x011E, '\x47'}, {0x011F, '\x67'}, {0x0120, '\x47'}, {0x0121, '\x67'}, {0x0122, '\x47'},
    {0x0123, '\x67'}, {0x0124, '\x48'}, {0x0125, '\x68'}, {0x0126, '\x48'}, {0x0127, '\x68'},
    {0x0128, '\x49'}, {0x0129, '\x69'}, {0x012A, '\x49'}, {0x012B, '\x69'}, {0x012C, '\x49'},
    {0x012D, '\x69'}, {0x012E, '\x49'}, {0x012F, '\x69'}, {0x0130, '\x49'}, {0x0131, '\x69'},
    {0x0134, '\x4a'}, {0x0135, '\x6a'}, {0x0136, '\x4b'}, {0x0137, '\x6b'}, {0x0139, '\x4c'},
    {0x013A, '\x6c'}, {0x013B, '\x4c'}, {0x013C, '\x6c'}, {0x013D, '\x4c'}, {0x013E, '\x6c'},
    {0x0141, '\x4c'}, {0x0142, '\x6c'}, {0x0143, '\x4e'}, {0x0144, '\x6e'}, {0x0145, '\x4e'},
    {0x0146, '\x6e'}, {0x0147, '\x4e'}, {0x0148, '\x6e'}, {0x014C, '\x4f'}, {0x014D, '\x6f'},
    {0x014E, '\x4f'}, {0x014F, '\x6f'}, {0x0150, '\x4f'}, {0x0151, '\x6f'}, {0x0154, '\x52'},
    {0x0155, '\x72'}, {0x0156, '\x52'}, {0x0157, '\x72'}, {0x0158, '\x52'}, {0x0159, '\x72'},
    {0x015A, '\x53'}, {0x015B, '\x73'}, {0x015C, '\x53'}, {0x015D, '\x73'}, {0x015E, '\x53'},
    {0x015F, '\x73'}, {0x0162, '\x54'}, {0x0163, '\x74'}, {0x0164, '\x54'}, {0x0165, '\x74'},
    {0x0166, '\x54'}, {0x0167, '\x74'}, {0x0168, '\x55'}, {0x0169, '\x75'}, {0x016A, '\x55'},
    {0x016B, '\x75'}, {0x016C, '\x55'}, {0x016D, '\x75'}, {0x016E, '\x55'}, {0x016F, '\x75'},
    {0x0170, '\x55'}, {0x0171, '\x75'}, {0x0172, '\x55'}, {0x0173, '\x75'}, {0x0174, '\x57'},
    {0x0175, '\x77'}, {0x0176, '\x59'}, {0x0177, '\x79'}, {0x0179, '\x5a'}, {0x017A, '\x7a'},
    {0x017B, '\x5a'}, {0x017C, '\x7a'}, {0x0180, '\x62'}, {0x0189, '\xd0'}, {0x0191, '\x83'},
    {0x0197, '\x49'}, {0x019A, '\x6c'}, {0x019F, '\x4f'}, {0x01A0, '\x4f'}, {0x01A1, '\x6f'},
    {0x01AB, '\x74'}, {0x01AE, '\x54'}, {0x01AF, '\x55'}, {0x01B0, '\x75'}, {0x01B6, '\x7a'},
    {0x01C0, '\x7c'}, {0x01C3, '\x21'}, {0x01CD, '\x41'}, {0x01CE, '\x61'}, {0x01CF, '\x49'},
    {0x01D0, '\x69'}, {0x01D1, '\x4f'}, {0x01D2, '\x6f'}, {0x01D3, '\x55'}, {0x01D4, '\x75'},
    {0x01D5, '\x55'}, {0x01D6, '\x75'}, {0x01D7, '\x55'}, {0x01D8, '\x75'}, {0x01D9, '\x55'},
    {0x01DA, '\x75'}, {0x01DB, '\x55'}, {0x01DC, '\x75'}, {0x01DE, '\x41'}, {0x01DF, '\x61'},
    {0x01E4, '\x47'}, {0x01E5, '\x67'}, {0x01E6, '\x47'}, {0x01E7, '\x67'}, {0x01E8, '\x4b'},
    {0x01E9, '\x6b'}, {0x01EA, '\x4f'}, {0x01EB, '\x6f'}, {0x01EC, '\x4f'}, {0x01ED, '\x6f'},
    {0x01F0, '\x6a'}, {0x0261, '\x67'}, {0x02B9, '\x27'}, {0x02BA, '\x22'}, {0x02BC, '\x27'},
    {0x02C4, '\x5e'}, {0x02C8, '\x27'}, {0x02C9, '\xaf'}, {0x02CA, '\xb4'}, {0x02CB, '\x60'},
    {0x02CD, '\x5f'}, {0x02DA, '\xb0'}, {0x0300, '\x60'}, {0x0301, '\xb4'}, {0x0302, '\x5e'},
    {0x0303, '\x7e'}, {0x0304, '\xaf'}, {0x0305, '\xaf'}, {0x0308, '\xa8'}, {0x030A, '\xb0'},
    {0x030E, '\x22'}, {0x0327, '\xb8'}, {0x0331, '\x5f'}, {0x0332, '\x5f'}, {0x037E, '\x3b'},
    {0x0393, '\x47'}, {0x0398, '\x54'}, {0x03A3, '\x53'}, {0x03A6, '\x46'}, {0x03A9, '\x4f'},
    {0x03B1, '\x61'}, {0x03B2, '\xdf'}, {0x03B4, '\x64'}, {0x03B5, '\x65'}, {0x03BC, '\xb5'},
    {0x03C0, '\x70'}, {0x03C3, '\x73'}, {0x03C4, '\x74'}, {0x03C6, '\x66'}, {0x04BB, '\x68'},
    {0x0589, '\x3a'}, {0x066A, '\x25'}, {0x2000, '\x20'}, {0x2001, '\x20'}, {0x2002, '\x20'},
    {0x2003, '\x20'}, {0x2004, '\x20'}, {0x2005, '\x20'}, {0x2006, '\x20'}, {0x2010, '\x2d'},
    {0x2011, '\x2d'}, {0x2017, '\x3d'}, {0x2024, '\xb7'}, {0x2032, '\x27'}, {0x2035, '\x60'},
    {0x2044, '\x2f'}, {0x2070, '\xb0'}, {0x2074, '\x34'}, {0x2075, '\x35'}, {0x2076, '\x36'},
    {0x2077, '\x37'}, {0x2078, '\x38'}, {0x207F, '\x6e'}, {0x2080, '\x30'}, {0x2081, '\x31'},
    {0x2082, '\x32'}, {0x2083, '\x33'}, {0x2084, '\x34'}, {0x2085, '\x35'}, {0x2086, '\x36'},
    {0x2087, '\x37'}, {0x2088, '\x38'}, {0x2089, '\x39'}, {0x20A1, '\xa2'}, {0x20A4, '\xa3'},
    {0x20A7, '\x50'}, {0x2102, '\x43'}, {0x2107, '\x45'}, {0x210A, '\x67'}, {0x210B, '\x48'},
    {0x210C, '\x48'}, {0x210D, '\x48'}, {0x210E, '\x68'}, {0x2110, '\x49'}, {0x2111, '\x49'},
    {0x2112, '\x4c'}, {0x2113, '\x6c'}, {0x2115, '\x4e'}, {0x2118, '\x50'}, {0x2119, '\x50'},
    {0x211A, '\x51'}, {0x211B, '\x52'}, {0x211C, '\x52'}, {0x211D, '\x52'}, {0x2124, '\x5a'},
    {0x2128, '\x5a'}, {0x212A, '\x4b'}, {0x212B, '\xc5'}, {0x212C, '\x42'}, {0x212D, '\x43'},
    {0x212E, '\x65'}, {0x212F, '\x65'}, {0x2130, '\x45'}, {0x2131, '\x46'}, {0x2133, '\x4d'},
    {0x2134, '\x6f'}, {0x2205, '\xd8'}, {0x2212, '\x2d'}, {0x2213, '\xb1'}, {0x2215, '\x2f'},
    {0x2216, '\x5c'}, {0x2217, '\x2a'}, {0x2218, '\xb0'}, {0x2219, '\xb7'}, {0x221A, '\x76'},
    {0x221E, '\x38'}, {0x2223, '\x7c'}, {0x2229, '\x6e'}, {0x2236, '\x3a'}, {0x223C, '\x7e'},
    {0x2248, '\x98'}, {0x2261, '\x3d'}, {0x2264, '\x3d'}, {0x2265, '\x3d'}, {0x226A, '\xab'},
    {0x226B, '\xbb'}, {0x22C5, '\xb7'}, {0x2302, '\xa6'}, {0x2303, '\x5e'}, {0x2310, '\xac'},
    {0x2320, '\x28'}, {0x2321, '\x29'}, {0x2329, '\x3c'}, {0x232A, '\x3e'}, {0x2500, '\x2d'},
    {0x2502, '\xa6'}, {0x250C, '\x2b'}, {0x2510, '\x2b'}, {0x2514, '\x2b'}, {0x2518, '\x2b'},
    {0x251C, '\x2b'}, {0x2524, '\xa6'}, {0x252C, '\x2d'}, {0x2534, '\x2d'}, {0x253C, '\x2b'},
    {0x2550, '\x2d'}, {0x2551, '\xa6'}, {0x2552, '\x2b'}, {0x2553, '\x2b'}, {0x2554, '\x2b'},
    {0x2555, '\x2b'}, {0x2556, '\x2b'}, {0x2557, '\x2b'}, {0x2558, '\x2b'}, {0x2559, '\x2b'},
    {0x255A, '\x2b'}, {0x255B, '\x2b'}, {0x255C, '\x2b'}, {0x255D, '\x2b'}, {0x255E, '\xa6'},
    {0x255F, '\xa6'}, {0x2560, '\xa6'}, {0x2561, '\xa6'}, {0x2562, '\xa6'}, {0x2563, '\xa6'},
    {0x2564, '\x2d'}, {0x2565, '\x2d'}, {0x2566, '\x2d'}, {0x2567, '\x2d'}, {0x2568, '\x2d'},
    {0x2569, '\x2d'}, {0x256A, '\x2b'}, {0x256B, '\x2b'}, {0x256C, '\x2b'}, {0x2580, '\xaf'},
    {0x2584, '\x5f'}, {0x2588, '\xa6'}, {0x258C, '\xa6'}, {0x2590, '\xa6'}, {0x2591, '\xa6'},
    {0x2592, '\xa6'}, {0x2593, '\xa6'}, {0x25A0, '\xa6'}, {0x263C, '\xa4'}, {0x2758, '\x7c'},
    {0x3000, '\x20'}, {0x3008, '\x3c'}, {0x3009, '\x3e'}, {0x300A, '\xab'}, {0x300B, '\xbb'},
    {0x301A, '\x5b'}, {0x301B, '\x5d'}, {0x30FB, '\xb7'}, {0xFF01, '\x21'}, {0xFF02, '\x22'},
    {0xFF03, '\x23'}, {0xFF04, '\x24'}, {0xFF05, '\x25'}, {0xFF06, '\x26'}, {0xFF07, '\x27'},
    {0xFF08, '\x28'}, {0xFF09, '\x29'}, {0xFF0A, '\x2a'}, {0xFF0B, '\x2b'}, {0xFF0C, '\x2c'},
    {0xFF0D, '\x2d'}, {0xFF0E, '\x2e'}, {0xFF0F, '\x2f'}, {0xFF10, '\x30'}, {0xFF11, '\x31'},
    {0xFF12, '\x32'}, {0xFF13, '\x33'}, {0xFF14, '\x34'}, {0xFF15, '\x35'}, {0xFF16, '\x36'},
    {0xFF17, '\x37'}, {0xFF18, '\x38'}, {0xFF19, '\x39'}, {0xFF1A, '\x3a'}, {0xFF1B, '\x3b'},
    {0xFF1C, '\x3c'}, {0xFF1D, '\x3d'}, {0xFF1E, '\x3e'}, {0xFF20, '\x40'}, {0xFF21, '\x41'},
    {0xFF22, '\x42'}, {0xFF23, '\x43'}, {0xFF24, '\x44'}, {0xFF25, '\x45'}, {0xFF26, '\x46'},
    {0xFF27, '\x47'}, {0xFF28, '\x48'}, {0xFF29, '\x49'}, {0xFF2A, '\x4a'}, {0xFF2B, '\x4b'},
    {0xFF2C, '\x4c'}, {0xFF2D, '\x4d'}, {0xFF2E, '\x4e'}, {0xFF2F, '\x4f'}, {0xFF30, '\x50'},
    {0xFF31, '\x51'}, {0xFF32, '\x52'}, {0xFF33, '\x53'}, {0xFF34, '\x54'}, {0xFF35, '\x55'},
    {0xFF36, '\x56'}, {0xFF37, '\x57'}, {0xFF38, '\x58'}, {0xFF39, '\x59'}, {0xFF3A, '\x5a'},
    {0xFF3B, '\x5b'}, {0xFF3C, '\x5c'}, {0xFF3D, '\x5d'}, {0xFF3E, '\x5e'}, {0xFF3F, '\x5f'},
    {0xFF40, '\x60'}, {0xFF41, '\x61'}, {0xFF42, '\x62'}, {0xFF43, '\x63'}, {0xFF44, '\x64'},
    {0xFF45, '\x65'}, {0xFF46, '\x66'}, {0xFF47, '\x67'}, {0xFF48, '\x68'}, {0xFF49, '\x69'},
    {0xFF4A, '\x6a'}, {0xFF4B, '\x6b'}, {0xFF4C, '\x6c'}, {0xFF4D, '\x6d'}, {0xFF4E, '\x6e'},
    {0xFF4F, '\x6f'}, {0xFF50, '\x70'}, {0xFF51, '\x71'}, {0xFF52, '\x72'}, {0xFF53, '\x73'},
    {0xFF54, '\x74'}, {0xFF55, '\x75'}, {0xFF56, '\x76'}, {0xFF57, '\x77'}, {0xFF58, '\x78'},
    {0xFF59, '\x79'}, {0xFF5A, '\x7a'}, {0xFF5B, '\x7b'}, {0xFF5C, '\x7c'}, {0xFF5D, '\x7d'},
    {0xFF5E, '\x7e'},
};

inline char16_t UnitAt(char low, char high) {
    return static_cast<char16_t>(static_cast<unsigned char>(low) | (static_cast<unsigned char>(high) << 8));
}

} // namespace utf16_detail

inline bool IsUtf16(std::string_view text) {
    return text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
}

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

inline std::string Utf16LeToAnsiLookAlike(std::string_view units) {
    std::string ansi;
    ansi.reserve(units.size() / 2);
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        const char16_t unit = utf16_detail::UnitAt(units[i], units[i + 1]);
        char byte = utf16_detail::ByteOf(unit);
        if (byte == '?' && unit != u'?') {
            const auto* end = std::end(utf16_detail::BestFit1252);
            const auto* fit =
                std::lower_bound(std::begin(utf16_detail::BestFit1252), end, unit,
                                 [](const utf16_detail::TBestFit& row, char16_t u) { return row.Unit < u; });
            if (fit != end && fit->Unit == unit)
                byte = fit->Byte;
        }
        ansi += byte;
    }
    return ansi;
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
