/*
 * Turns text into a form a terminal can show and writes lines of it to standard error, either
 * through strings in the character set the locale calls for, or through a fixed stack buffer.
 */
#include "forms/TerminalText.h"

#include "profile/posix/BlockedSignal.h"
#include "profile/posix/FileDescriptor.h"
#include "profile/Cp1252.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

namespace forms {

namespace {

bool IsUtf8Codeset(const char* codeset) {
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

} // namespace

std::string TerminalText(std::string_view text, bool utf8) {
    return profile::cp1252::VisibleText(text, utf8 ? profile::cp1252::TVisibleIn::Utf8
                                                   : profile::cp1252::TVisibleIn::Ascii);
}

// A process locale other than "C" or "POSIX" decides alone. A host that never called setlocale is
// still in "C", so the environment is asked instead: with LANG=en_US.UTF-8 and that locale
// installed, the answer is true.
bool TerminalUsesUtf8() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current && std::strcmp(current, "C") != 0 && std::strcmp(current, "POSIX") != 0)
        return IsUtf8Codeset(nl_langinfo(CODESET));
    // Asked of a locale object of its own: the process's locale is not touched.
    const locale_t environment = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!environment)
        return false;
    // Compared before freelocale, which may invalidate the returned string.
    const bool utf8 = IsUtf8Codeset(nl_langinfo_l(CODESET, environment));
    freelocale(environment);
    return utf8;
}

void WriteStandardErrorLineWithoutMemory(std::string_view text) noexcept {
    // The extra byte keeps room for the newline when longer text is cut at the limit.
    char line[UnallocatedLineLength + 1];
    std::size_t used = 0;
    profile::cp1252::PutVisible(text, true, [&](char32_t c) {
        if (used < UnallocatedLineLength)
            line[used++] = static_cast<char>(c);
    });
    line[used++] = '\n';
    const profile::TBlockedSignal noPipe(SIGPIPE);
    profile::WriteAll(STDERR_FILENO, {std::string_view(line, used), {}, {}});
}

void WriteStandardErrorLine(std::string_view text) {
    const std::string line = TerminalText(text, TerminalUsesUtf8()) + '\n';
    // Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the process.
    const profile::TBlockedSignal noPipe(SIGPIPE);
    profile::WriteAll(STDERR_FILENO, {line, {}, {}});
}

} // namespace forms
