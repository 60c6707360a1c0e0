/*
 * Runs the profile functions against a throwaway Wine prefix on disk, checking how a Windows path
 * becomes a path on this system. The fixture builds the folders, drive links and files, and the
 * tests compare the located path or the refusal text with exact strings. Reads and writes are then
 * made through Windows spellings, and the bytes are checked through the real paths, so both routes
 * must reach the same file. The last test needs no files, as it only cuts strings.
 */
#include "profile/Directory.h"
#include "profile/ProfileLocation.h"
#include "profile/ProfileService.h"
#include "profile/posix/WinePath.h"

#include "TestSupport.h"

#include <string>

namespace {

namespace fs = std::filesystem;
using testing_support::DirectoryEntries;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// A prefix as Wine keeps one: dosdevices/c: links to ../drive_c, d: to a folder elsewhere; the
// client's files are spelled in other cases than the Windows paths that name them.
class WinePathTest : public testing_support::TTempDirTest {
protected:
    void SetUp() override {
        TTempDirTest::SetUp();
        fs::create_directories(WinePrefixDir() / "dosdevices");
        fs::create_directories(Client() / "WinCim");
        fs::create_directories(Dir() / "data");
        // The relative target is resolved from the folder holding the link, so ../drive_c means
        // the drive_c beside dosdevices, whatever the working directory is.
        fs::create_directory_symlink("../drive_c", WinePrefixDir() / "dosdevices" / "c:");
        fs::create_directory_symlink(Dir() / "data", WinePrefixDir() / "dosdevices" / "d:");
        WriteBytes(Client() / "WinCim" / "client.ini", "[Active Session]\r\nActive=Home\r\n");
        // These two names differ only in case, so the fixture needs a case-sensitive file system;
        // elsewhere the second write would replace the first, and the rules for choosing between
        // matches could not be tested.
        WriteBytes(Client() / "cis.ini", "[Modem(Home)]\r\nPort=COM2\r\n");
        WriteBytes(Client() / "CIS.INI", "[Modem(Home)]\r\nPort=COM1\r\n");
    }
    fs::path Client() const { return WinePrefixDir() / "drive_c" / "Client"; }
    // The link itself stays in the expected paths: a located file is spelled through
    // dosdevices/c:, not through the drive_c it leads to.
    std::string C() const { return (WinePrefixDir() / "dosdevices" / "c:").string(); }
};

TEST_F(WinePathTest, DriveLettersLeadIntoThePrefix) {
    // Cis.Ini matches neither file exactly, so CIS.INI is chosen, as "C" (0x43) sorts before "c"
    // (0x63). In the row with dots, both leading ".." stop at the root, "." drops out and "x\.."
    // cancels although no x exists, which leaves client\CIS.INI to be matched.
    const struct {
        const char* Name;
        std::string Path;
        std::string Expected;
    } cases[] = {
        {"upper case, backslashes", "C:\\CLIENT\\WINCIM\\CLIENT.INI", C() + "/Client/WinCim/client.ini"},
        {"lower case, slashes", "c:/client/wincim/client.ini", C() + "/Client/WinCim/client.ini"},
        {"mixed separators, repeated", "C:\\\\Client//WinCim\\client.ini", C() + "/Client/WinCim/client.ini"},
        {"the exact name wins over another case", "C:\\CLIENT\\cis.ini", C() + "/Client/cis.ini"},
        {"else the smallest of the matches", "C:\\CLIENT\\Cis.Ini", C() + "/Client/CIS.INI"},
        {"a new file keeps its name, in the matched folder", "C:\\CLIENT\\WINCIM\\NEW.INI",
         C() + "/Client/WinCim/NEW.INI"},
        {"a missing folder keeps the rest as given", "C:\\NOPE\\Sub\\X.INI", C() + "/NOPE/Sub/X.INI"},
        {"dots resolved, never above the root", "C:\\..\\..\\client\\.\\x\\..\\CIS.INI",
         C() + "/Client/CIS.INI"},
        {"a drive-relative path starts at the root", "C:client\\cis.ini", C() + "/Client/cis.ini"},
        {"a rooted path is on C:", "\\client\\cis.ini", C() + "/Client/cis.ini"},
        {"another drive follows its link", "D:\\Settings\\A.INI",
         (WinePrefixDir() / "dosdevices" / "d:").string() + "/Settings/A.INI"},
        {"a path with / first is used as it is", "/etc\\x.ini", "/etc\\x.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const profile::TLocation location = profile::LocateProfileFile(c.Path);
        EXPECT_TRUE(location) << location.Error;
        EXPECT_EQ(location.Path, c.Expected);
    }
}

TEST_F(WinePathTest, WithoutItsLinkDriveCIsDriveC) {
    // Removes only the link; drive_c and its files stay for the fallback to find.
    fs::remove(WinePrefixDir() / "dosdevices" / "c:");
    EXPECT_EQ(profile::LocateProfileFile("C:\\CLIENT\\CIS.INI").Path,
              (WinePrefixDir() / "drive_c" / "Client" / "CIS.INI").string());
    // With no WINEPREFIX the prefix is ~/.wine.
    unsetenv("WINEPREFIX");
    // Copied into a string because the setenv below may invalidate the pointer getenv returns.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", Dir().c_str(), 1);
    // Nothing has created .wine under Dir(), so this also shows that a path can be located before
    // its prefix exists.
    EXPECT_EQ(profile::LocateProfileFile("C:\\x.ini").Path, (Dir() / ".wine" / "drive_c" / "x.ini").string());
    setenv("HOME", home.c_str(), 1);
}

TEST_F(WinePathTest, PathsThatNameNoFileAreRefused) {
    const std::string notAFile = "the path names a directory, not a file";
    // The length 15 counts the 10 characters of C:\cis.ini, the NUL and the 4 of .bak. Without it
    // the string would end at the NUL and name an ordinary file.
    const struct {
        std::string Path;
        std::string Error;
    } cases[] = {
        {"Q:\\CLIENT\\CIS.INI", "drive Q: is not mapped in " + WinePrefixDir().string()},
        {"\\\\server\\share\\cis.ini", "network paths cannot be opened on this system"},
        {"C:\\", notAFile},
        {"C:", notAFile},
        {"C:\\..", notAFile},
        {std::string("C:\\cis.ini\0.bak", 15), "the file name holds a NUL character"},
        {std::string(), "no file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        const profile::TLocation location = profile::LocateProfileFile(c.Path);
        EXPECT_FALSE(location);
        EXPECT_EQ(location.Error, c.Error);
        // A write must fail with the same text as the lookup, so the caller learns the cause from
        // either call.
        const profile::TWriteResult result = profile::WriteProfileString("S", "k", "v", c.Path);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.Reason, c.Error);
    }
    EXPECT_EQ(profile::LocateProfileFile("Q:\\x").Error,
              "drive Q: is not mapped in " + WinePrefixDir().string());
}

TEST_F(WinePathTest, WritesChangeTheFileTheClientReads) {
    ASSERT_TRUE(
        profile::WriteProfileString("Active Session", "Active", "Office", "c:\\client\\WINCIM\\CLIENT.INI"));
    // Comparing bytes shows that the line ends survive and that the existing client.ini was
    // changed under its own spelling.
    EXPECT_EQ(ReadBytes(Client() / "WinCim" / "client.ini"), "[Active Session]\r\nActive=Office\r\n");
    EXPECT_EQ(profile::ReadProfileValue("Active Session", "Active", "C:/CLIENT/WINCIM/client.ini"), "Office");

    ASSERT_TRUE(profile::WriteProfileString("S", "k", "v", "C:\\CLIENT\\WINCIM\\New.Ini"));
    // The full listing also proves that neither write left a temporary file or a second client.ini
    // in another case.
    EXPECT_EQ(DirectoryEntries(Client() / "WinCim"), (std::vector<std::string>{"New.Ini", "client.ini"}));
    EXPECT_EQ(ReadBytes(Client() / "WinCim" / "New.Ini"), "[S]\r\nk=v\r\n");
}

// How a replace finds the directory that gets its temporary file: the root keeps its "/", and a "\"
// is no separator once a Windows path has been mapped.
TEST(SplitPath, CutsAtTheLastSlash) {
    // Directory is never empty in these rows: a bare name gives ".", so a temporary file can be
    // placed beside the target. A trailing slash leaves BaseName empty instead.
    const struct {
        const char* Path;
        const char* Directory;
        const char* BaseName;
    } cases[] = {
        {"/work/client/CIS.INI", "/work/client", "CIS.INI"},
        {"/CIS.INI", "/", "CIS.INI"},
        {"CIS.INI", ".", "CIS.INI"},
        {"client/CIS.INI", "client", "CIS.INI"},
        {"client\\CIS.INI", ".", "client\\CIS.INI"},
        {"/work/client/", "/work/client", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        const profile::TSplitPath split = profile::SplitPath(c.Path);
        EXPECT_EQ(split.Directory, c.Directory);
        EXPECT_EQ(split.BaseName, c.BaseName);
    }
}

} // namespace
