/*
 * Works out which 1252 bytes the locale's codeset can hold, by trying them through iconv, and
 * answers from that table what the terminal can draw and accept. OfLocale fills the table once;
 * Shown, ShownWidth and Typable then need no iconv, while Decode opens a conversion of its own
 * when it needs one and keeps nothing between calls. A locale change after OfLocale leaves an
 * existing object as it was.
 */
#include "TtyCharset.h"

#include "profile/Cp1252.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <iconv.h>
#include <langinfo.h>

namespace forms::tty {

namespace {

// An iconv conversion, closed when it goes.
class TConversion {
public:
    TConversion(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~TConversion() {
        if (Valid())
            iconv_close(cd_);
    }
    // A copy would close the same descriptor a second time.
    TConversion(const TConversion&) = delete;
    TConversion& operator=(const TConversion&) = delete;

    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in into out (at most outSize bytes); the number of bytes written, or -1 with
    // errno set as iconv sets it. The conversion starts from its initial state each time.
    long Convert(std::string_view in, char* out, std::size_t outSize) {
        // Clears any shift state that an earlier, perhaps failed, conversion left: OfLocale reuses
        // one object for all its bytes.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* inPointer = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char* outPointer = out;
        std::size_t outLeft = outSize;
        if (iconv(cd_, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1))
            return -1;
        // In a stateful codeset this writes the sequence back to the initial state, and those
        // bytes count in the result.
        if (iconv(cd_, nullptr, nullptr, &outPointer, &outLeft) == static_cast<std::size_t>(-1))
            return -1;
        return static_cast<long>(outSize - outLeft);
    }

private:
    iconv_t cd_;
};

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

} // namespace

TCharset TCharset::OfLocale() {
    TCharset charset;
    const char* codeset = nl_langinfo(CODESET);
    charset.codeset_ = codeset ? codeset : "";
    charset.unicode_ = charset.codeset_ == "UTF-8" || charset.codeset_ == "utf8";
    // From the character the library's own table gives, so that no 1252 table of iconv's decides.
    TConversion toTerminal(charset.codeset_.c_str(), "WCHAR_T");
    charset.known_ = toTerminal.Valid() && TConversion("WCHAR_T", charset.codeset_.c_str()).Valid();
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t unicode = profile::cp1252::ToUnicode(static_cast<unsigned char>(byte));
        // Bytes that the table maps to C1 controls stay unheld. C0 controls pass on and may be
        // held, so Typable has to test IsControl as well.
        if (byte >= 0x80 && IsControl(unicode))
            continue;
        if (!charset.known_) {
            charset.holds_[byte] = byte < 0x80;
            continue;
        }
        const wchar_t in = static_cast<wchar_t>(unicode);
        char out[MaxSequence];
        charset.holds_[byte] =
            toTerminal.Convert({reinterpret_cast<const char*>(&in), sizeof in}, out, sizeof out) > 0;
    }
    return charset;
}

std::wstring TCharset::Shown(std::string_view text) const {
    std::wstring shown;
    shown.reserve(text.size());
    profile::cp1252::PutVisible(text, false, [&](char32_t c) {
        const std::optional<unsigned char> byte = profile::cp1252::FromUnicode(c);
        shown.push_back(byte && holds_[*byte] ? static_cast<wchar_t>(c) : L'?');
    });
    return shown;
}

std::size_t TCharset::ShownWidth(std::string_view text, std::size_t count) const {
    // Shown yields one wide character per cell, so its length is the width: "a", 0x07, "b" with
    // count 2 shows as a^G, 3 cells.
    return Shown(text.substr(0, std::min(count, text.size()))).size();
}

bool TCharset::Typable(char32_t character) const {
    const std::optional<unsigned char> byte = profile::cp1252::FromUnicode(character);
    return byte && holds_[*byte] && !IsControl(character);
}

std::optional<char32_t> TCharset::Decode(std::string_view bytes, bool& incomplete) const {
    incomplete = false;
    if (bytes.empty() || bytes.size() > MaxSequence)
        return std::nullopt;
    if (!known_) {
        if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80)
            return static_cast<char32_t>(bytes[0]);
        return std::nullopt;
    }
    TConversion fromTerminal("WCHAR_T", codeset_.c_str());
    wchar_t out[2] = {};
    const long written = fromTerminal.Convert(bytes, reinterpret_cast<char*>(out), sizeof out);
    if (written < 0) {
        // EINVAL means that the input stops inside a character, EILSEQ that it can never be one:
        // in UTF-8, C3 alone is incomplete, and C3 A9 together give U+00E9.
        incomplete = errno == EINVAL;
        return std::nullopt;
    }
    // One character, and no byte left over for another.
    if (written != static_cast<long>(sizeof(wchar_t)))
        return std::nullopt;
    return static_cast<char32_t>(out[0]);
}

} // namespace forms::tty
