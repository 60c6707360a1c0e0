#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace testing_support {

// The bytes of a fixture in tests/data/.
std::string Fixture(std::string_view name);

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);

// The names in directory, sorted: shows a temporary file left behind.
std::vector<std::string> DirectoryEntries(const std::filesystem::path& directory);

// Gives each test a fresh directory, removed afterwards, with the bare win.ini lookup pointed
// into its windows/ folder through WINDIR, and WINEPREFIX at its prefix/ folder (not created).
// On Windows bare names go to the system's Windows directory, which no variable moves: WindowsDir()
// is that directory. A test that asks for it gets the win.ini there put back as it was when it
// first asked, so such tests must not run beside each other; the others leave it alone.
class TTempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& Dir() const { return dir_; }
#ifdef _WIN32
    const std::filesystem::path& WindowsDir() const;
#else
    std::filesystem::path WindowsDir() const { return dir_ / "windows"; }
#endif
    std::filesystem::path WinePrefixDir() const { return dir_ / "prefix"; }

    // A small client installation: win.ini naming dir/client/WINCIM/CLIENT.INI, whose active
    // session is activeSession (none when empty), and an empty CIS.INI above WINCIM.
    std::filesystem::path MakeClient(std::string_view activeSession = "Home");

private:
    std::filesystem::path dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
#ifdef _WIN32
    std::filesystem::path windowsDir_;
    mutable bool winIniKept_ = false;
    mutable std::optional<std::string> savedWinIni_;
#endif
};

// What a child process printed and how it ended.
struct TProcessResult {
    int ExitStatus = -1; // -1 when it did not exit normally
    std::string Out;
    std::string Err;
};

// Runs program with arguments, no controlling terminal, standard input from /dev/null. Each entry
// of environment is "NAME=value" to set, or "NAME" to remove from what the child inherits.
TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {});
#ifdef _WIN32
// As RunProcess, with the arguments as the system's wide strings, for characters that the ANSI code
// page lacks.
TProcessResult RunProcessWide(const std::string& program, const std::vector<std::wstring>& arguments,
                              const std::vector<std::string>& environment = {});
#endif

// Applies environment to this process: each entry "NAME=value" sets a variable, "NAME" removes it.
void ApplyEnvironment(const std::vector<std::string>& environment);

// The variables through which a display is reached, each to be removed.
const std::vector<std::string>& NoDisplay();

#ifndef _WIN32
// Runs body in a forked child whose standard error goes to errorFile, and whose exit status is
// body's result; the child's pid, for waitpid.
pid_t SpawnWithStderr(const std::filesystem::path& errorFile, const std::function<int()>& body);

// A locale of the tests' own, made with localedef in a directory of its own (LOCPATH): German in
// Latin-1, whose character set holds every letter of 1252 but not the euro sign. Made once, the
// first time it is asked for, and removed when the tests end.
class TLatin1Locale {
public:
    static const TLatin1Locale& Get();
    ~TLatin1Locale();
    static constexpr const char* Name = "de_DE.ISO-8859-1";
    // Whether localedef made it (the locales package brings its sources).
    bool Made() const { return made_; }
    // The directory to name in LOCPATH.
    const std::string& Directory() const { return directory_; }

private:
    TLatin1Locale();
    std::string directory_;
    bool made_ = false;
};

// Replaces the calling process, a forked child, with program and its arguments; exits 127 when
// program cannot be run.
[[noreturn]] void ExecProgram(const std::string& program, const std::vector<std::string>& arguments);

// The user that permission cases run as: uid and gid 65534 when the tests run as root, since root
// passes every permission check; else the caller, who is unprivileged already.
struct TUser {
    uid_t Uid;
    gid_t Gid;
};
TUser UnprivilegedUser();

// Runs body in a forked child as UnprivilegedUser(). When the tests run as root, the child drops to
// that user with setgroups (to groups alone), setresgid and setresuid, after everything the parent
// loaded; else it runs as the caller, and groups are not changed. Returns body's result as the
// child's exit status, 128 + the signal when it was killed, or -1 when the user could not be taken.
// Files the child must reach go to that user with GiveToUnprivileged().
int RunUnprivileged(const std::function<int()>& body, const std::vector<gid_t>& groups = {});

// Makes path (not what is below it) belong to UnprivilegedUser().
void GiveToUnprivileged(const std::filesystem::path& path);

#endif // !_WIN32

// Standard error of this process, captured while it lives.
class TStderrCapture {
public:
    TStderrCapture();
    ~TStderrCapture();
    TStderrCapture(const TStderrCapture&) = delete;
    TStderrCapture& operator=(const TStderrCapture&) = delete;
    // What was written so far; ends the capture.
    std::string Text();

private:
    void Restore();
    int saved_ = -1;
    int file_ = -1;
};

} // namespace testing_support
