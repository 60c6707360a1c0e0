#include "profile/ProfileFile.h"
#include "profile/ProfileService.h"
#include "profile/WinePath.h"

#include "TestSupport.h"

#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testing_support::WriteBytes;

class ReadProfileStringTest : public testing_support::TTempDirTest {
protected:
    // Reads as every caller of the library does: default " ", a 60-byte buffer of size 60.
    std::size_t Read(const std::string& section, const std::string& key, const std::string& file) {
        std::memset(buffer_, '#', sizeof buffer_);
        return profile::ReadProfileString(section, key, " ", buffer_, 60, file);
    }
    std::string Value() const { return buffer_; }
    // Bytes past the 60 the callers own must never be written.
    bool PastSizeUntouched() const {
        for (std::size_t i = 60; i < sizeof buffer_; ++i)
            if (buffer_[i] != '#')
                return false;
        return true;
    }

    char buffer_[80];
};

TEST_F(ReadProfileStringTest, MissingOrEmptyGivesCountZero) {
    const std::string file = (Dir() / "a.ini").string();
    WriteBytes(file, "[S]\r\nempty=\r\nblank= \r\nk=v\r\n");
    const struct {
        const char* Name;
        std::string Section, Key, File;
    } cases[] = {
        {"missing key", "S", "other", file},
        {"missing section", "T", "k", file},
        {"missing file", "S", "k", (Dir() / "none.ini").string()},
        {"empty value", "S", "empty", file},
        {"blank value", "S", "blank", file},
        {"a directory", "S", "k", Dir().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Read(c.Section, c.Key, c.File), 0u);
        EXPECT_EQ(Value(), "");
        EXPECT_TRUE(PastSizeUntouched());
    }
    EXPECT_EQ(Read("S", "k", file), 1u);
    EXPECT_EQ(Value(), "v");
}

TEST_F(ReadProfileStringTest, LongValueIsCutTo59) {
    const std::string file = (Dir() / "a.ini").string();
    const std::string seventy = std::string(50, 'a') + std::string(20, 'b');
    WriteBytes(file, "[S]\nk=" + seventy + "\nq=\"" + std::string(59, 'q') + "\"\n");
    EXPECT_EQ(Read("S", "k", file), 59u);
    EXPECT_EQ(Value(), seventy.substr(0, 59));
    EXPECT_TRUE(PastSizeUntouched());
    // A quoted value whose text fits the buffer exactly comes back whole.
    EXPECT_EQ(Read("S", "q", file), 59u);
    EXPECT_EQ(Value(), std::string(59, 'q'));
    EXPECT_EQ(profile::ReadProfileValue("S", "k", file), seventy);
}

TEST_F(ReadProfileStringTest, DefaultLosesTrailingBlanks) {
    char buffer[8];
    EXPECT_EQ(profile::ReadProfileString("S", "k", "ab  ", buffer, sizeof buffer, "none.ini"), 2u);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(profile::ReadProfileString("S", "k", "abcdefghij", buffer, sizeof buffer, "none.ini"), 7u);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(profile::ReadProfileString("S", "k", "x", buffer, 0, "none.ini"), 0u);
    EXPECT_EQ(profile::ReadProfileString("S", "k", "x", nullptr, 8, "none.ini"), 0u);
}

TEST_F(ReadProfileStringTest, BareNameLivesInTheWindowsDirectory) {
    WriteBytes(WindowsDir() / "WIN.INI", "[Go]\r\nExecutable=x y\r\n");
    EXPECT_EQ(Read("GO", "Executable", "win.ini"), 3u);
    EXPECT_EQ(Value(), "x y");
    // The exact spelling wins over another case.
    WriteBytes(WindowsDir() / "win.ini", "[GO]\r\nExecutable=exact\r\n");
    EXPECT_EQ(Read("GO", "Executable", "win.ini"), 5u);
    // A name with a path is that file, not one in the Windows directory.
    fs::create_directory(Dir() / "other");
    WriteBytes(Dir() / "other" / "win.ini", "[GO]\r\nExecutable=elsewhere\r\n");
    EXPECT_EQ(Read("GO", "Executable", (Dir() / "other" / "win.ini").string()), 9u);
}

TEST_F(ReadProfileStringTest, WindowsDirectoryFollowsTheEnvironment) {
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("HOME", "/home/someone", 1);
    unsetenv("WINDIR");
    setenv("WINEPREFIX", "/prefix", 1);
    EXPECT_EQ(profile::WindowsDirectory(), "/prefix/drive_c/windows");
    unsetenv("WINEPREFIX");
    EXPECT_EQ(profile::WindowsDirectory(), "/home/someone/.wine/drive_c/windows");
    EXPECT_EQ(profile::WinePrefix(), "/home/someone/.wine");
    setenv("WINDIR", "/windir", 1);
    EXPECT_EQ(profile::WindowsDirectory(), "/windir");
    setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(ReadProfileStringTest, NonRegularFilesAreNotReadAndDoNotBlock) {
    const fs::path fifo = Dir() / "fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Read("S", "k", fifo.string()), 0u);
    EXPECT_EQ(Read("S", "k", "/dev/zero"), 0u);
    EXPECT_FALSE(profile::WriteProfileString("S", "k", "v", fifo.string()));
    EXPECT_FALSE(profile::WriteProfileString("S", "k", "v", "/dev/null"));
}

} // namespace
