/*
 * Rewrites code page 1252 bytes so that a terminal displays them instead of obeying them, and
 * writes such lines to standard error. Each byte goes out as caret notation, plain ASCII, a hex
 * escape or UTF-8. The writer asks for the codeset on every call, so a locale the host sets later
 * counts from the next line.
 */
#include "TerminalText.h"

#include "Cp1252.h"
#include "profile/BlockedSignal.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

namespace forms {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& out, unsigned char byte) {
    out += "\\x";
    out += HexDigits[byte >> 4];
    out += HexDigits[byte & 0xF];
}

// The euro sign, U+20AC, takes the last branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // 1252 holds nothing beyond the Basic Multilingual Plane.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsUtf8Codeset(const char* codeset) {
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

} // namespace

std::string TerminalText(std::string_view text, bool utf8) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for controls below.
        const auto byte = static_cast<unsigned char>(c);
        const char32_t unicode = cp1252::ToUnicode(byte);
        if (byte < 0x20 || byte == 0x7F) {
            out += '^';
            // Flipping bit 6 gives the caret letter: 0x1B becomes 0x5B, '[', and 0x7F becomes
            // 0x3F, '?'.
            out += static_cast<char>(byte ^ 0x40);
        } else if (byte < 0x7F) {
            out += c;
        } else if (!utf8 || (unicode >= 0x80 && unicode < 0xA0)) {
            AppendHex(out, byte);
        } else {
            AppendUtf8(out, unicode);
        }
    }
    return out;
}

bool TerminalUsesUtf8() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current && std::strcmp(current, "C") != 0 && std::strcmp(current, "POSIX") != 0)
        return IsUtf8Codeset(nl_langinfo(CODESET));
    // Asked of a locale object of its own: the process's locale is not touched.
    const locale_t environment = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!environment)
        return false;
    // Compared before freelocale, since the codeset string belongs to the locale object.
    const bool utf8 = IsUtf8Codeset(nl_langinfo_l(CODESET, environment));
    freelocale(environment);
    return utf8;
}

void WriteStandardErrorLine(std::string_view text) {
    // The newline is added after the conversion, which would turn it into ^J.
    const std::string line = TerminalText(text, TerminalUsesUtf8()) + '\n';
    const profile::TBlockedSignal noPipe(SIGPIPE);
    for (std::size_t written = 0; written < line.size();) {
        // May take only part of the line; the loop then sends the rest.
        const ssize_t n = write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
}

} // namespace forms
