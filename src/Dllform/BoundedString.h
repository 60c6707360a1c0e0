#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Dllform {

// The longest text the library handles: an argument, a path, a section name, a message.
constexpr std::size_t MaxLength = 255;

// The most of a stored value that is shown, compared and edited: a longer value is cut to this.
constexpr std::size_t MaxValueLength = 59;

// A caller's buffer that the library may rewrite holds at most MaxLength characters and a NUL.
constexpr std::size_t CallerBufferSize = MaxLength + 1;

// 8-bit text of at most MaxLength characters, held in place with no allocation, so that the
// module state can be a constant at load. Every way of making or growing one cuts at MaxLength.
// Bytes are opaque (code page 1252 as the profile files hold them); a NUL is never stored.
class TBoundedString {
public:
    constexpr TBoundedString() = default;

    // The first MaxLength characters of text, up to its first NUL.
    constexpr explicit TBoundedString(std::string_view text) { Append(text); }

    // A caller's argument: read up to its NUL or its first MaxLength characters, never further.
    // argument must not be null.
    static TBoundedString FromArgument(const char* argument);

    constexpr std::size_t Length() const { return length_; }
    constexpr bool Empty() const { return length_ == 0; }
    constexpr std::string_view View() const { return {chars_.data(), length_}; }
    std::string Str() const { return std::string(View()); }

    // Appends text up to its first NUL; whatever passes MaxLength is cut.
    constexpr TBoundedString& Append(std::string_view text) {
        for (char c : text) {
            if (c == '\0' || length_ == MaxLength)
                break;
            chars_[length_++] = c;
        }
        return *this;
    }
    constexpr TBoundedString& operator+=(std::string_view text) { return Append(text); }

    // Writes the text and a NUL into buffer, which must hold CallerBufferSize bytes; writes no
    // more than Length() + 1 bytes.
    void CopyTo(char* buffer) const;

    friend constexpr bool operator==(const TBoundedString& a, const TBoundedString& b) {
        return a.View() == b.View();
    }

private:
    std::array<char, MaxLength> chars_{};
    std::uint8_t length_ = 0;
};

// Concatenation, cut at MaxLength.
inline TBoundedString operator+(TBoundedString a, std::string_view b) {
    return a.Append(b);
}
inline TBoundedString operator+(TBoundedString a, const TBoundedString& b) {
    return a.Append(b.View());
}

// The 1-based position of the first occurrence of pattern in text; 0 when it does not occur or
// when pattern is empty. Exact and case-sensitive.
std::size_t Pos(std::string_view pattern, const TBoundedString& text);

// text with count characters removed from the 1-based position onwards. A position or count of
// 0, or a position past the end, removes nothing; a count that runs past the end removes to the end.
TBoundedString Delete(TBoundedString text, std::size_t position, std::size_t count);

// A copy with the ASCII letters a-z upper-cased and every other byte kept, so it keeps the
// length and positions of text whatever the locale.
TBoundedString UpperCaseAscii(TBoundedString text);

} // namespace Dllform
