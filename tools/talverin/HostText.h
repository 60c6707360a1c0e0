#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the host program's text meets the user's. The library's strings, and the profile files, are
// code page 1252; the user types and reads the locale's character set. Arguments are converted in,
// output and messages out, through the library's one 1252 table, and nothing is ever substituted:
// what one side cannot hold is refused, and said. Paths of this system are the system's bytes and
// pass as they are.
namespace host {

class TUserText {
public:
    // The user's character set as the environment names it (LC_ALL, else LC_CTYPE, else LANG):
    // bytes pass as they are in the C or POSIX locale, or when raw (--raw). On Windows the
    // arguments come wide from the system (WideArguments) and the output is 1252 as it stands.
    static TUserText FromEnvironment(bool raw);

    // The program's arguments (without its name) as it takes them: on Linux the bytes of argv; on
    // Windows the system's wide arguments in 1252, or nullopt, with why (the argument and the
    // character named), when 1252 cannot hold one.
    static std::optional<std::vector<std::string>> Arguments(int argc, char** argv, std::string& why);

    // argument, typed in the user's set, as 1252; nullopt, with why (the character named), when
    // it is no text of that set or 1252 cannot hold a character of it.
    std::optional<std::string> ToLibrary(std::string_view argument, std::string& why) const;
    // text (1252) for standard output, in the user's set; nullopt, with why (the character named),
    // when the set cannot show a character of it.
    std::optional<std::string> ToUser(std::string_view text, std::string& why) const;
    // text (1252) as a message shows it: the library's visible form (control characters as ^X), in
    // the user's set.
    std::string Shown(std::string_view text) const;
    // A path, or the system's words about one, as a message shows it: on Linux its bytes as they
    // are (the file system's, not 1252), control characters in the visible form; on Windows as
    // Shown, since paths there are 1252.
    std::string ShownPath(std::string_view path) const;

    // The name of the user's set, as messages name it ("UTF-8").
    const std::string& Name() const { return name_; }

private:
    enum class TKind { Raw, Utf8, Other };
    TKind kind_ = TKind::Raw;
    std::string name_ = "bytes";
};

} // namespace host
