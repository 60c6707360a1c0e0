#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Code page 1252, the 8-bit text of the client's files, to and from Unicode for front-ends. Not
// Latin-1: 0x80 to 0x9F hold the euro sign, typographic quotes and more. The five bytes 1252 leaves
// undefined map to the C1 controls of the same number, as Windows maps them, so every byte
// survives a round trip.
namespace forms::cp1252 {

constexpr std::array<char32_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t ToUnicode(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? HighControls[byte - 0x80] : char32_t(byte);
}

// The byte for code point, or nullopt when 1252 cannot hold it.
constexpr std::optional<unsigned char> FromUnicode(char32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<unsigned char>(codePoint);
    for (std::size_t i = 0; i < HighControls.size(); ++i)
        if (HighControls[i] == codePoint)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

inline std::u32string Decode(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (char c : text)
        result.push_back(ToUnicode(static_cast<unsigned char>(c)));
    return result;
}

// text in 1252, or nullopt when a character has no byte there.
inline std::optional<std::string> Encode(std::u32string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char32_t c : text) {
        const std::optional<unsigned char> byte = FromUnicode(c);
        if (!byte)
            return std::nullopt;
        result.push_back(static_cast<char>(*byte));
    }
    return result;
}

} // namespace forms::cp1252
