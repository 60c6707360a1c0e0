/*
 * Checks how a setting's file and section are found: ReadHostPath takes a path from win.ini,
 * ResolveSettingFile combines such a path with a file name, and QualifySection adds the session
 * named in the file at that path. The tests call each lookup on its own instead of chaining them,
 * mostly from tables of rows run against files in the fixture's folders. A TLookup yields either a
 * value or a warning text, so the tests assert which one came back before reading it. Warnings
 * shown through the forms layer land in a shared list that must stay empty.
 */
#include "Dllform/HostLookup.h"
#include "forms/MessageBox.h"

#include "TestSupport.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Dllform::TBoundedString;
using testing_support::WriteBytes;

// At namespace scope because the hook is a plain function with no object to write to. It outlives
// a single test, so SetUp has to clear it.
std::vector<std::string> Warnings;

void CaptureWarning(std::string_view text) {
    // Builds a string of its own, since the view need not stay valid after the call.
    Warnings.emplace_back(text);
}

// Each test starts with no warnings and captures any the lookups show, which should be none: the
// lookups hand their warnings back, and the procedures show them.
class HostLookupTest : public testing_support::TTempDirTest {
protected:
    // The hook is already in place here: seam_ is built with the fixture, before SetUp runs.
    // Clearing after the base class's set-up also drops whatever that step may have shown.
    void SetUp() override {
        TTempDirTest::SetUp();
        Warnings.clear();
    }
    void WriteWinIni(const std::string& text) { WriteBytes(WindowsDir() / "win.ini", text); }

    // ReadHostPath finds expected, or without it warns that win.ini names no client.
    static void ExpectHostPath(const std::optional<std::string>& expected) {
        // ReadHostPath takes no argument, so win.ini must be written before this helper is called.
        const Dllform::TLookup hostPath = Dllform::ReadHostPath();
        if (expected) {
            ASSERT_TRUE(hostPath);
            EXPECT_EQ(hostPath->View(), *expected);
        } else {
            // A failed ASSERT leaves only this helper, before the warning is read from a lookup
            // that has none. The caller's loop still goes on to its next row.
            ASSERT_FALSE(hostPath);
            EXPECT_EQ(hostPath.Warning().View(), "[Go] section does not exist in WIN.INI");
        }
    }

private:
    // GoogleTest builds a new fixture for each test, so the hook lasts for one test and the seam's
    // end puts back the one before it.
    forms::TFrontEndSeam seam_{{.Warning = CaptureWarning}};
};

// The path is what follows the first blank, or the whole value if there is none: "word C:\A
// B\C.INI" gives "C:\A B\C.INI", with its later blank kept. Section and key match in either letter
// case.
TEST_F(HostLookupTest, ReadHostPathDropsTheFirstWord) {
    const std::string seventy = "/" + std::string(65, 'p') + ".INI";
    const struct {
        const char* Name;
        std::string WinIni;
        std::optional<std::string> Expected; // nullopt: the lookup fails with the [Go] warning
    } cases[] = {
        {"no blank keeps the value whole", "[GO]\r\nExecutable=C:\\A\\B.EXE\r\n", "C:\\A\\B.EXE"},
        {"only the first blank counts", "[GO]\r\nExecutable=word C:\\A B\\C.INI\r\n", "C:\\A B\\C.INI"},
        {"section spelled Go", "[Go]\r\nexecutable=x /c/S.INI\r\n", "/c/S.INI"},
        {"a path past 59 characters is read whole", "[GO]\r\nExecutable=x " + seventy + "\r\n", seventy},
        {"no GO section", "[windows]\r\nload=\r\n", std::nullopt},
        {"empty Executable", "[GO]\r\nExecutable=\r\n", std::nullopt},
        {"blank Executable", "[GO]\r\nExecutable=  \r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Rows share one win.ini, so a lookup that remembered an earlier row's answer would fail
        // here.
        WriteWinIni(c.WinIni);
        ExpectHostPath(c.Expected);
    }
    EXPECT_TRUE(Warnings.empty());
}

// On Linux the folder may hold win.ini in several spellings; on Windows they are one file.
#ifndef _WIN32
TEST_F(HostLookupTest, ReadHostPathFindsWinIniInAnyLetterCase) {
    // win.ini as spelled is read first, by its path; another spelling is found only without it.
    const struct {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Files; // name, Executable's value
        // With nullopt, ExpectHostPath wants the [Go] warning. In the last row the empty value in
        // win.ini must fail the lookup, not send it on to /upper in WIN.INI.
        std::optional<std::string> Expected;
    } cases[] = {
        {"win.ini as spelled", {{"win.ini", "x /exact"}}, "/exact"},
        {"WIN.INI alone", {{"WIN.INI", "x /upper"}}, "/upper"},
        {"win.ini wins over WIN.INI", {{"WIN.INI", "x /upper"}, {"win.ini", "x /exact"}}, "/exact"},
        {"win.ini without the key still wins", {{"WIN.INI", "x /upper"}, {"win.ini", ""}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both spellings go first, or the win.ini of the first row would still answer /exact in
        // the row that has WIN.INI alone. Removing a file that is not there is no error.
        for (const char* name : {"win.ini", "WIN.INI"})
            fs::remove(WindowsDir() / name);
        for (const auto& [name, value] : c.Files)
            WriteBytes(WindowsDir() / name, "[GO]\r\nExecutable=" + value + "\r\n");
        ExpectHostPath(c.Expected);
    }
    EXPECT_TRUE(Warnings.empty());
}

#endif

TEST_F(HostLookupTest, ReadHostPathRefusesAPathItWouldCut) {
    const std::string path = "/" + std::string(300, 'p');
    WriteWinIni("[GO]\r\nExecutable=CLIENT.EXE " + path + "\r\n");
    const Dllform::TLookup hostPath = Dllform::ReadHostPath();
    ASSERT_FALSE(hostPath);
    // The warning itself is cut to 255 characters: 15 for "Path too long: " and the first 240 of
    // the path's 301.
    EXPECT_EQ(hostPath.Warning().View(), ("Path too long: " + path).substr(0, 255));
    EXPECT_TRUE(Warnings.empty());
}

// For CIS.INI, 17 characters are cut from the first WINCIM on, the length of "WINCIM/CLIENT.INI",
// and the name is appended. "/c/WINCIM/SESSION01.INI" loses "WINCIM/SESSION01." and becomes
// "/c/INICIS.INI". The name is compared with its case, WINCIM without.
TEST_F(HostLookupTest, ResolveSettingFile) {
    const std::string longPath = "/" + std::string(80, 'd');
    const struct {
        const char* Name;
        const char* FileName;
        std::string HostPath;
        std::string Expected;
    } cases[] = {
        {"CIS.INI above WINCIM", "CIS.INI", "/c/WINCIM/CLIENT.INI", "/c/CIS.INI"},
        {"lower-case cis.ini selects the client file", "cis.ini", "/c/WINCIM/CLIENT.INI",
         "/c/WINCIM/CLIENT.INI"},
        {"another name selects the client file", "OTHER.INI", "/c/WINCIM/CLIENT.INI", "/c/WINCIM/CLIENT.INI"},
        {"no WINCIM: appended with no separator", "CIS.INI", "/c/client/SESSION.INI",
         "/c/client/SESSION.INICIS.INI"},
        {"wincim in lower case", "CIS.INI", "/c/wincim/CLIENT.INI", "/c/CIS.INI"},
        {"WinCim in mixed case", "CIS.INI", "/c/WinCim/CLIENT.INI", "/c/CIS.INI"},
        {"the cut is 17 characters, not the folder", "CIS.INI", "/c/WINCIM/SESSION01.INI", "/c/INICIS.INI"},
        {"WINCIM near the end: cut to the end", "CIS.INI", "/c/WINCIM/A.INI", "/c/CIS.INI"},
        {"first WINCIM only", "CIS.INI", "/WINCIM/WINCIM/C.INI", "/NICIS.INI"},
        {"a path past 61 characters used whole", "CIS.INI", longPath + "/WINCIM/CLIENT.INI",
         longPath + "/CIS.INI"},
        {"a Windows path is cut as text", "CIS.INI", "C:\\CLIENT\\WINCIM\\CLIENT.INI", "C:\\CLIENT\\CIS.INI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Dllform::TLookup path =
            Dllform::ResolveSettingFile(TBoundedString(c.FileName), TBoundedString(c.HostPath));
        // Unlike in ExpectHostPath, a failure here ends the whole test, so later rows do not run.
        ASSERT_TRUE(path);
        EXPECT_EQ(path->View(), c.Expected);
    }
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(HostLookupTest, ResolveSettingFileRefusesWhatItCannotUse) {
    // 250 characters with no WINCIM to cut, so adding the 7 of CIS.INI makes 257.
    const std::string noClientFolder = "/" + std::string(249, 'd');
    // Exactly 255 characters, so the host path itself fits. Cutting WINCIM leaves 249, and CIS.INI
    // brings that to 256, one too many.
    const std::string endsInClientFolder = "/" + std::string(248, 'd') + "WINCIM";
    const struct {
        const char* Name;
        const char* FileName;
        std::string HostPath;
        std::string Warning;
    } cases[] = {
        {"CIS.INI would push the path past 255", "CIS.INI", noClientFolder,
         ("Path too long: " + noClientFolder + "CIS.INI").substr(0, 255)},
        {"CIS.INI one past 255 after the cut", "CIS.INI", endsInClientFolder,
         ("Path too long: /" + std::string(248, 'd') + "CIS.INI").substr(0, 255)},
// A drive letter is looked up in the Wine prefix only on Linux; Windows opens the path as it is.
#ifndef _WIN32
        {"a drive the prefix does not map", "OTHER.INI", "Q:\\CLIENT\\WINCIM\\CLIENT.INI",
         "Cannot open Q:\\CLIENT\\WINCIM\\CLIENT.INI"},
        {"the same through CIS.INI", "CIS.INI", "Q:\\CLIENT\\WINCIM\\CLIENT.INI",
         "Cannot open Q:\\CLIENT\\CIS.INI"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Dllform::TLookup path =
            Dllform::ResolveSettingFile(TBoundedString(c.FileName), TBoundedString(c.HostPath));
        ASSERT_FALSE(path);
        EXPECT_EQ(path.Warning().View(), c.Warning);
    }
    EXPECT_TRUE(Warnings.empty());
}

// The section is cut at its first ( and the session is added in brackets, as far as 255 characters
// allow. Running out of room is no failure: 254 characters gain only the (, and 255 come back
// unchanged.
TEST_F(HostLookupTest, QualifySectionAddsTheActiveSession) {
    const fs::path sessionFile = Dir() / "CLIENT.INI";
    const TBoundedString hostPath(sessionFile.string());
    const std::string longSession = std::string(70, 's');
    const struct {
        const char* Name;
        std::string SessionFile;
        std::string Section;
        std::string Expected;
    } cases[] = {
        {"replaces the old session", "[Active Session]\r\nActive=Home\r\n", "Dial(old)", "Dial(Home)"},
        {"adds one", "[Active Session]\r\nActive=Home\r\n", "Dial", "Dial(Home)"},
        {"from the first (", "[Active Session]\r\nActive=Home\r\n", "A(1)(2)", "A(Home)"},
        {"no active session", "[Sessions]\r\nHome=1\r\n", "Dial", "Dial()"},
        {"no session file", "", "Dial", "Dial()"},
        {"a session past 59 characters is read whole", "[Active Session]\r\nActive=" + longSession + "\r\n",
         "Dial", "Dial(" + longSession + ")"},
        {"255 characters leave no room", "[Active Session]\r\nActive=Home\r\n", std::string(255, 'x'),
         std::string(255, 'x')},
        {"254 characters get only the (", "[Active Session]\r\nActive=Home\r\n", std::string(254, 'x'),
         std::string(254, 'x') + "("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The path stays the same for all rows, so the file of the row before must go. An empty
        // SessionFile then means no file at all, not an empty one.
        fs::remove(sessionFile);
        if (!c.SessionFile.empty())
            WriteBytes(sessionFile, c.SessionFile);
        const Dllform::TLookup section = Dllform::QualifySection(TBoundedString(c.Section), hostPath);
        // A missing file or Active key still counts as success, with empty brackets.
        ASSERT_TRUE(section);
        EXPECT_EQ(section->View(), c.Expected);
    }

    const Dllform::TLookup unmapped =
        Dllform::QualifySection(TBoundedString("Dial"), TBoundedString("Q:\\CLIENT\\WINCIM\\CLIENT.INI"));
#ifdef _WIN32
    // Windows opens the path as it is: on a drive that is not there, the file is missing.
    ASSERT_TRUE(unmapped);
    EXPECT_EQ(unmapped->View(), "Dial()");
#else
    // A drive that cannot be mapped is refused, whereas a missing file on a known path gives
    // "Dial()".
    ASSERT_FALSE(unmapped);
    EXPECT_EQ(unmapped.Warning().View(), "Cannot open Q:\\CLIENT\\WINCIM\\CLIENT.INI");
#endif
    EXPECT_TRUE(Warnings.empty());
}

// A file that is there but cannot be opened, made by a link to itself, which Windows cannot make.
#ifndef _WIN32
TEST_F(HostLookupTest, QualifySectionRefusesASessionFileItCannotRead) {
    // A link to itself is there, but cannot be opened: the session is not known to be empty.
    const fs::path sessionFile = Dir() / "CLIENT.INI";
    // Opening the link follows it back to itself until the system gives up with ELOOP.
    fs::create_symlink(sessionFile, sessionFile);
    const Dllform::TLookup section =
        Dllform::QualifySection(TBoundedString("Dial(old)"), TBoundedString(sessionFile.string()));
    // Treating this as a missing file would turn "Dial(old)" into "Dial()", which names a
    // different section.
    ASSERT_FALSE(section);
    // The reason comes from strerror, so the test does not depend on one C library's wording.
    EXPECT_EQ(section.Warning().View(), "Active Session: Active could not be read from " +
                                            sessionFile.string() + " (" + std::strerror(ELOOP) + ")");
    EXPECT_TRUE(Warnings.empty());
}

#endif

} // namespace
