// The text rules and the host lookups on arbitrary strings: no read past 255 characters of an
// argument, no result past 255, and each result as a plain-string model of the rules gives it.
#include "Dllform/BoundedString.h"
#include "Dllform/HostLookup.h"
#include "FuzzSupport.h"
#include "forms/MessageBox.h"
#include "profile/IniText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Dllform::MaxLength;
using Dllform::TBoundedString;

// Empty until the first input has set things up, so it doubles as the flag that SetUpOnce has run.
std::string g_directory;
std::string g_warning;

// Takes the place of the front end's warning box and keeps the last text, so that the checks below
// can tell a lookup that returns its warning from one that displays it.
void CaptureWarning(std::string_view text) {
    g_warning = text;
}

// A scratch directory for win.ini and session files, and nothing outside it to find.
void SetUpOnce() {
    if (!g_directory.empty())
        return;
    std::string pattern =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/talverin-fuzz.XXXXXX";
    // mkdtemp fills in the six X's in place, so it needs pattern's writable buffer, and the
    // finished name is copied only afterwards.
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    g_directory = pattern;
    FUZZ_CHECK(mkdir((g_directory + "/windows").c_str(), 0700) == 0);
    setenv("WINDIR", (g_directory + "/windows").c_str(), 1);
    setenv("WINEPREFIX", (g_directory + "/no-prefix").c_str(), 1);
    // Stands for the whole run: the fuzzer never returns to end it.
    static const forms::TFrontEndSeam seam{{.Warning = CaptureWarning}};
    // g_directory was constructed before this handler is registered, so it is destroyed after the
    // handler has run and still holds the path here.
    std::atexit([] { std::filesystem::remove_all(g_directory); });
}

// Truncates, so nothing of an earlier input's file survives; the stream closes on return, before a
// lookup opens the file.
void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The rules on plain strings.
std::string Bounded(std::string_view text) {
    return std::string(text.substr(0, std::min(text.find('\0'), MaxLength)));
}

std::size_t ModelPos(std::string_view pattern, std::string_view text) {
    if (pattern.empty())
        return 0;
    const std::size_t at = text.find(pattern);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string ModelDelete(std::string text, std::size_t position, std::size_t count) {
    // Position 0 would wrap to a huge index and make erase throw. A count that is too long needs
    // no guard, as erase stops at the end: "abcd", 3, 255 gives "ab".
    if (position == 0 || count == 0 || position > text.size())
        return text;
    return text.erase(position - 1, count);
}

std::string ModelUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

void TextRules(FuzzedDataProvider& provider) {
    // An argument of exactly 255 bytes with no NUL after it: reading a 256th byte is caught.
    const std::string bytes = provider.ConsumeBytesAsString(MaxLength);
    auto argument = std::make_unique<char[]>(MaxLength);
    // The filler holds no NUL, so an input shorter than 255 bytes still leaves the argument
    // unterminated, unless those bytes contain one.
    std::memset(argument.get(), 'x', MaxLength);
    std::memcpy(argument.get(), bytes.data(), bytes.size());
    const TBoundedString text = TBoundedString::FromArgument(argument.get());
    FUZZ_CHECK(text.View() == std::string_view(argument.get(), strnlen(argument.get(), MaxLength)));

    const std::string pattern = provider.ConsumeRandomLengthString(16);
    // Ranges up to 300, past the longest text of 255, also reach positions beyond the end and
    // counts that overrun it.
    const std::size_t position = provider.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::size_t count = provider.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::string more = provider.ConsumeRemainingBytesAsString();
    const std::string model(text.View());
    FUZZ_CHECK(Dllform::Pos(pattern, text) == ModelPos(pattern, model));
    FUZZ_CHECK(Dllform::Delete(text, position, count).View() == ModelDelete(model, position, count));
    FUZZ_CHECK(Dllform::UpperCaseAscii(text).View() == ModelUpper(model));
    const TBoundedString joined = text + more;
    FUZZ_CHECK(joined.Length() <= MaxLength && joined.View() == Bounded(model + Bounded(more)));
}

void HostPath(FuzzedDataProvider& provider) {
    const std::string winIni = provider.ConsumeRemainingBytesAsString();
    WriteFile(g_directory + "/windows/win.ini", winIni);
    g_warning.clear();
    const Dllform::TLookup hostPath = Dllform::ReadHostPath();
    const std::optional<std::string_view> executable = profile::ReadValue(winIni, "GO", "Executable");
    FUZZ_CHECK(g_warning.empty());
    if (!hostPath) {
        FUZZ_CHECK(!hostPath.Warning().Empty());
        return;
    }
    FUZZ_CHECK(executable && executable->size() <= MaxLength);
    // Only the first blank splits: "A.EXE B C.INI" gives "B C.INI", and a value without a blank is
    // taken whole.
    const std::size_t blank = executable->find(' ');
    FUZZ_CHECK(hostPath->View() ==
               (blank == std::string_view::npos ? *executable : executable->substr(blank + 1)));
}

void SettingFile(FuzzedDataProvider& provider) {
    const TBoundedString fileName(provider.ConsumeBool() ? std::string("CIS.INI")
                                                         : provider.ConsumeRandomLengthString(16));
    const TBoundedString hostPath(provider.ConsumeRemainingBytesAsString());
    g_warning.clear();
    const Dllform::TLookup path = Dllform::ResolveSettingFile(fileName, hostPath);
    FUZZ_CHECK(g_warning.empty());
    if (!path) {
        FUZZ_CHECK(!path.Warning().Empty());
        return;
    }
    std::string expected(hostPath.View());
    if (fileName.View() == "CIS.INI") {
        // The search runs on an upper-cased copy of equal length, so its position fits the
        // original: in "C:\WinCIM\CLIENT.INI" it is 4, removing 17 characters leaves "C:\", and
        // the result is "C:\CIS.INI".
        expected = ModelDelete(expected, ModelPos("WINCIM", ModelUpper(expected)), 17) + "CIS.INI";
        // expected is never cut, so this fails if a path too long for the bound was accepted
        // instead of refused with a warning.
        FUZZ_CHECK(expected.size() <= MaxLength);
    }
    FUZZ_CHECK(path->View() == expected);
}

void Qualify(FuzzedDataProvider& provider) {
    const TBoundedString section(provider.ConsumeRandomLengthString(300));
    const std::string sessionFile = provider.ConsumeRemainingBytesAsString();
    const std::string path = g_directory + "/CLIENT.INI";
    WriteFile(path, sessionFile);
    g_warning.clear();
    const Dllform::TLookup qualified = Dllform::QualifySection(section, TBoundedString(path));
    FUZZ_CHECK(qualified && g_warning.empty());
    // A missing key counts as an empty session, which turns "Mail" into "Mail()".
    const std::string session(profile::ReadValue(sessionFile, "Active Session", "Active").value_or(""));
    const std::string model(section.View());
    // For section "Mail(old)" and session "S1" the position is 5, all from there on goes, and
    // "Mail(S1)" results. Without a "(" the position is 0, nothing is removed and the session is
    // appended.
    const std::string expected =
        Bounded(ModelDelete(model, ModelPos("(", model), MaxLength) + "(" + session + ")");
    FUZZ_CHECK(qualified->View() == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SetUpOnce();
    FuzzedDataProvider provider(data, size);
    // The selector is drawn first, and the chosen rule set then splits up what remains of the
    // input.
    switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        TextRules(provider);
        break;
    case 1:
        HostPath(provider);
        break;
    case 2:
        SettingFile(provider);
        break;
    default:
        Qualify(provider);
        break;
    }
    return 0;
}
