#include "HostText.h"

#include "profile/Cp1252.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <iconv.h>
#include <langinfo.h>

namespace host {

namespace {

using profile::cp1252::TUndefined;

// The locale the environment names for character classes, as setlocale(LC_CTYPE, "") would take it.
std::string_view LocaleName() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return "C";
}

// Whether a locale's name says UTF-8 ("C.UTF-8", "de_DE.utf8", "en_US.UTF-8@euro"), which costs
// no look at the locale's files.
bool NamesUtf8(std::string_view locale) {
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos)
        return false;
    std::string codeset;
    for (const char c : locale.substr(dot + 1, locale.find('@', dot) - dot - 1))
        if (c != '-')
            codeset += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return codeset == "utf8";
}

// A character as messages name it: itself where the set can show it, and its code point.
std::string Named(char32_t character, bool showable) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    if (!showable || character < 0x20 || (character >= 0x7F && character < 0xA0))
        return code;
    std::string named = "\"";
    profile::cp1252::AppendUtf8(named, character);
    return named + "\" (" + code + ")";
}

// text converted from one character set to another by iconv; nullopt, with at the offset in text
// of what could not be converted, when a character has no form in the other.
std::optional<std::string> Convert(std::string_view text, const char* from, const char* to, std::size_t& at) {
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        at = 0;
        return std::nullopt;
    }
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* outAt = out.data();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(converter, &in, &inLeft, &outAt, &outLeft);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1)) {
        at = text.size() - inLeft;
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

std::optional<std::vector<std::string>> TUserText::Arguments(int argc, char** argv, std::string&) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

TUserText TUserText::FromEnvironment(bool raw) {
    TUserText text;
    const std::string_view locale = LocaleName();
    if (raw || locale == "C" || locale == "POSIX")
        return text;
    if (NamesUtf8(locale)) {
        text.kind_ = TKind::Utf8;
        text.name_ = "UTF-8";
        return text;
    }
    // Any other set is the locale's own word, read from its files; the program's locale is then put
    // back, so that the library runs in the one it always has.
    if (std::setlocale(LC_CTYPE, "")) {
        const std::string codeset = nl_langinfo(CODESET);
        std::setlocale(LC_CTYPE, "C");
        if (codeset == "UTF-8") {
            text.kind_ = TKind::Utf8;
            text.name_ = codeset;
        } else if (codeset != "ANSI_X3.4-1968") {
            text.kind_ = TKind::Other;
            text.name_ = codeset;
        }
    }
    return text;
}

std::optional<std::string> TUserText::ToLibrary(std::string_view argument, std::string& why) const {
    if (kind_ == TKind::Raw)
        return std::string(argument);
    std::string utf8(argument);
    if (kind_ == TKind::Other) {
        std::size_t at = 0;
        const std::optional<std::string> converted = Convert(argument, name_.c_str(), "UTF-8", at);
        if (!converted) {
            why = "is no text of the locale's character set, " + name_ + "; --raw passes bytes as they are";
            return std::nullopt;
        }
        utf8 = *converted;
    }
    std::string library;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::optional<char32_t> character = profile::cp1252::DecodeUtf8At(utf8, at);
        if (!character) {
            why = "is no text of the locale's character set, " + name_ + "; --raw passes bytes as they are";
            return std::nullopt;
        }
        const std::optional<unsigned char> byte =
            profile::cp1252::FromUnicode(*character, TUndefined::C1Controls);
        if (!byte) {
            why = "holds " + Named(*character, kind_ == TKind::Utf8) + ", which code page 1252 cannot hold";
            return std::nullopt;
        }
        library += static_cast<char>(*byte);
    }
    return library;
}

std::optional<std::string> TUserText::ToUser(std::string_view text, std::string& why) const {
    if (kind_ == TKind::Raw)
        return std::string(text);
    const std::string utf8 = *profile::cp1252::ToUtf8(text, TUndefined::C1Controls);
    if (kind_ == TKind::Utf8)
        return utf8;
    std::size_t at = 0;
    const std::optional<std::string> converted = Convert(utf8, "UTF-8", name_.c_str(), at);
    if (!converted) {
        const std::optional<char32_t> character =
            at < utf8.size() ? profile::cp1252::DecodeUtf8At(utf8, at) : std::nullopt;
        why = "holds " + (character ? Named(*character, false) : std::string("a character")) +
              ", which the locale's character set, " + name_ +
              ", cannot show; --raw prints the bytes as they are";
        return std::nullopt;
    }
    return converted;
}

std::string TUserText::Shown(std::string_view text) const {
    using profile::cp1252::TVisibleIn;
    if (kind_ == TKind::Raw)
        return profile::cp1252::VisibleText(text, TVisibleIn::Ascii);
    const std::string utf8 = profile::cp1252::VisibleText(text, TVisibleIn::Utf8);
    if (kind_ == TKind::Utf8)
        return utf8;
    std::size_t at = 0;
    const std::optional<std::string> converted = Convert(utf8, "UTF-8", name_.c_str(), at);
    return converted ? *converted : profile::cp1252::VisibleText(text, TVisibleIn::Ascii);
}

std::string TUserText::ShownPath(std::string_view path) const {
    std::string shown;
    shown.reserve(path.size());
    // The control characters in the library's visible form; every other byte is the system's.
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (static_cast<unsigned char>(path[i]) >= 0x80)
            shown += path[i];
        else
            profile::cp1252::PutVisible(path.substr(i, 1), true,
                                        [&](char32_t c) { shown += static_cast<char>(c); });
    }
    return shown;
}

} // namespace host
