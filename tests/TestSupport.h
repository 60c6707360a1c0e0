#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The bytes of a fixture in tests/data/.
std::string Fixture(std::string_view name);

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);

// The names in directory, sorted: shows a temporary file left behind.
std::vector<std::string> DirectoryEntries(const std::filesystem::path& directory);

// Gives each test a fresh directory, removed afterwards, with the bare win.ini lookup pointed
// into its windows/ folder through WINDIR, and WINEPREFIX at its prefix/ folder (not created).
class TTempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& Dir() const { return dir_; }
    std::filesystem::path WindowsDir() const { return dir_ / "windows"; }
    std::filesystem::path WinePrefixDir() const { return dir_ / "prefix"; }

    // A small client installation: win.ini naming dir/client/WINCIM/CLIENT.INI, whose active
    // session is activeSession (none when empty), and an empty CIS.INI above WINCIM.
    std::filesystem::path MakeClient(std::string_view activeSession = "Home");

private:
    std::filesystem::path dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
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

// The variables through which a display is reached, each to be removed.
const std::vector<std::string>& NoDisplay();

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
