#include "HostText.h"

#include "profile/Cp1252.h"

#include <cstdio>

#include <windows.h>

#include <shellapi.h>

namespace host {

std::optional<std::vector<std::string>> TUserText::Arguments(int, char**, std::string& why) {
    // The system's own arguments, wide: the narrow ones it makes for main have every character
    // that the ANSI code page lacks replaced by a look-alike or "?".
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        why = "the command line cannot be read";
        return std::nullopt;
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        const std::wstring_view argument = wide[i];
        const std::optional<std::string> text =
            profile::cp1252::FromWide(argument, profile::cp1252::TUndefined::C1Controls);
        if (!text) {
            // The first unit that has no byte: named by its code, since the console may not show it.
            for (const wchar_t unit : argument)
                if (!profile::cp1252::FromWide(std::wstring_view(&unit, 1),
                                               profile::cp1252::TUndefined::C1Controls)) {
                    char code[16];
                    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(unit));
                    why = "argument " + std::to_string(i) + " holds " + code +
                          ", which code page 1252 cannot hold";
                    break;
                }
            LocalFree(wide);
            return std::nullopt;
        }
        arguments.push_back(*text);
    }
    LocalFree(wide);
    return arguments;
}

TUserText TUserText::FromEnvironment(bool) {
    TUserText text;
    text.name_ = "code page 1252";
    return text;
}

std::optional<std::string> TUserText::ToLibrary(std::string_view argument, std::string&) const {
    return std::string(argument);
}

std::optional<std::string> TUserText::ToUser(std::string_view text, std::string&) const {
    return std::string(text);
}

std::string TUserText::Shown(std::string_view text) const {
    return profile::cp1252::VisibleText(text, profile::cp1252::TVisibleIn::Cp1252);
}

std::string TUserText::ShownPath(std::string_view path) const {
    return Shown(path);
}

} // namespace host
