// talverin.exe as users run it under Windows: each command and its exit status, on a fresh copy of
// the example's client. Its output is text: each line ends with CR LF.
#include "ExampleClient.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

namespace {

namespace fs = std::filesystem;
using testing_support::Edited;
using testing_support::Holds;
using testing_support::ReadBytes;
using testing_support::RunProcess;
using testing_support::RunProcessWide;
using testing_support::TProcessResult;
using testing_support::WriteBytes;

// One row is one run of the program: what goes in, and what must be found afterwards on both
// output streams, in CIS.INI and, for some rows, in a file of the test's folder. The members from
// CisIniEdits on have defaults, so a row that changes nothing and needs no special setup can stop
// after ErrParts.
struct TCase {
    const char* Name;
    // "{work}" stands for the test's own folder, "{windows}" for the Windows directory.
    std::vector<std::string> Arguments;
    // In these rows 0 means done, 1 means the request was understood but not carried out, and 2
    // means the command line itself was rejected. A dialog closed unseen gives 1 for change, which
    // then saves nothing, but 0 for show.
    int ExitStatus;
    // Compared whole, so every CR LF counts. For change it holds the section and the value as they
    // stand after the call, even when nothing was saved.
    std::string Out;
    std::vector<std::string> ErrParts; // each found in standard error; none: it is empty
    // Pairs of old and new text, applied to the example's CIS.INI to get the bytes expected
    // afterwards. With no pairs the file must come out as it went in.
    std::vector<std::pair<std::string, std::string>> CisIniEdits = {};
    // A file of the test's folder and the bytes it holds afterwards, nullopt for none.
    std::optional<std::pair<std::string, std::optional<std::string>>> WorkFile = std::nullopt;
    // Without a value the run gets the win.ini the fixture made, not whatever the row before left
    // there.
    std::optional<std::string> WinIni = std::nullopt; // written before the run
};

const std::string NotSaved = " was not saved: ";
// What a dialog that no window can show leaves on standard error.
const std::string ClosedUnseen = "no display or terminal: the dialog was closed unseen";

const std::vector<TCase>& Cases() {
    static const std::vector<TCase> cases = {
        {"change in mode 0 writes the value",
         {"change", "Modem", "Port", "COM3", "CIS.INI", "0"},
         0,
         "Modem(Home)\r\nCOM3\r\n",
         {},
         {{"Port=COM2", "Port=COM3"}}},
        {"change in mode 3 adds the token",
         {"change", "Modem", "Options", "LOG", "CIS.INI", "3"},
         0,
         "Modem(Home)\r\nECHOLOG\r\n",
         {},
         {{"Options=ECHO", "Options=ECHOLOG"}}},
        {"change in mode 4 removes the token",
         {"change", "Modem", "Options", "CH", "CIS.INI", "4"},
         0,
         "Modem(Home)\r\nEO\r\n",
         {},
         {{"Options=ECHO", "Options=EO"}}},
        {"change in the dialog with no display is not saved",
         {"change", "Modem", "Port", "COM3", "CIS.INI", "1"},
         3,
         "Modem(Home)\r\nCOM3\r\n",
         {ClosedUnseen, "talverin: Modem(Home): Port" + NotSaved + "the dialog was cancelled or closed unseen"}},
        {"change refused by the library",
         {"change", "Modem", "a=b", "x", "CIS.INI", "0"},
         1,
         "Modem(Home)\r\nx\r\n",
         {"(key name contains \"=\")", "talverin: Modem(Home): a=b" + NotSaved + "refused"}},
        {"change without GO in win.ini",
         {"change", "Modem", "Port", "COM3", "CIS.INI", "0"},
         4,
         "Modem\r\nCOM3\r\n",
         {"[Go] section does not exist in WIN.INI",
          "talverin: Modem: Port" + NotSaved + "win.ini leads to no client program"},
         {},
         std::nullopt,
         "[windows]\r\n"},
        {"change of an argument longer than the library reads",
         {"change", "Modem", "Port", std::string(256, 'v'), "CIS.INI", "0"},
         2,
         "",
         {"argument 3 is longer than 255 characters"}},
        {"show finds the value, closed unseen",
         {"show", "Modem(Home)", "Port", "CIS.INI"},
         3,
         "",
         {ClosedUnseen, "talverin: Modem(Home): Port was not shown: the dialog was cancelled or closed unseen"}},
        {"show of a key that is not there",
         {"show", "Modem", "Port", "CIS.INI"},
         1,
         "",
         {"Modem: Port Does not Exist"}},
        {"get prints the value", {"get", "C:\\CLIENT\\CIS.INI", "modem(home)", "PORT"}, 0, "COM2\r\n", {}},
        {"get lists the sections",
         {"get", "C:\\Client\\cis.ini"},
         0,
         "General\r\nModem(Home)\r\nModem(Office)\r\n",
         {}},
        {"get of a bare name reads the Windows directory",
         {"get", "win.ini", "GO", "Executable"},
         0,
         "C:\\CLIENT\\WINCIM\\CLIENT.EXE C:\\CLIENT\\WINCIM\\CLIENT.INI\r\n",
         {}},
        {"get -v says where a bare name leads",
         {"-v", "get", "win.ini", "GO", "Executable"},
         0,
         "C:\\CLIENT\\WINCIM\\CLIENT.EXE C:\\CLIENT\\WINCIM\\CLIENT.INI\r\n",
         {"talverin: \"win.ini\" is \"{windows}\\win.ini\""}},
        {"get of a key that is not there",
         {"get", "C:\\CLIENT\\CIS.INI", "Modem(Home)", "Nope"},
         1,
         "",
         {"talverin: no key \"Nope\" in section \"Modem(Home)\""}},
        {"set stores the value",
         {"set", "{work}\\a.ini", "S", "k", "v"},
         0,
         "",
         {},
         {},
         std::pair<std::string, std::optional<std::string>>{"a.ini", "[S]\r\nk=v\r\n"}},
        {"set of a value with a line break is refused",
         {"set", "{work}\\a.ini", "S", "k", "a\nb"},
         1,
         "",
         {"value contains a line break"},
         {},
         std::pair<std::string, std::optional<std::string>>{"a.ini", std::nullopt}},
        {"del deletes a key",
         {"del", "C:\\CLIENT\\CIS.INI", "Modem(Home)", "Port"},
         0,
         "",
         {},
         {{"Port=COM2\r\n", ""}}},
        {"--version", {"--version"}, 0, "talverin " TALVERIN_VERSION "\r\n", {}},
        {"an unknown command", {"frobnicate"}, 2, "", {"talverin: unknown command \"frobnicate\"", "usage:"}},
        {"too few arguments", {"set", "a.ini", "S", "k"}, 2, "", {"set takes 4 arguments, not 3"}},
    };
    return cases;
}

class HostProgramTest : public testing_support::TExampleClientTest {
protected:
    // Swaps the markers for real folders, which exist only once the fixture is set up, while the
    // table is shared and fixed. "{windows}\win.ini" becomes the path of win.ini in the test's
    // Windows directory. Every search starts again at the front of the text, so a folder's path
    // must not contain its own marker or the loop would not end.
    std::string Expand(std::string text) const {
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"{work}", Dir().string()},
                                          std::pair<std::string, std::string>{"{windows}", WindowsDir().string()}})
            for (std::size_t at; (at = text.find(name)) != std::string::npos;)
                text.replace(at, name.size(), value);
        return text;
    }
};

// The rows share one fixture and run in order, so each round first puts back all that an earlier
// row may have changed. The checks are EXPECT, so one failing row does not hide those after it.
TEST_F(HostProgramTest, EveryCommandAndExitStatus) {
    const std::string before = ExampleCisIni();
    // Read before the loop, because the row without GO overwrites win.ini and later rows look up
    // GO there again.
    const std::string winIni = ReadBytes(WindowsDir() / "win.ini");
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        WriteBytes(CisIni(), before);
        WriteBytes(WindowsDir() / "win.ini", c.WinIni ? *c.WinIni : winIni);
        std::error_code ignored;
        // Two rows use a.ini. The first creates it and the second expects none, so a leftover
        // would fail the second. The error code keeps a failed removal from throwing.
        if (c.WorkFile)
            fs::remove(Dir() / c.WorkFile->first, ignored);
        std::vector<std::string> arguments;
        for (const std::string& argument : c.Arguments)
            arguments.push_back(Expand(argument));
        const TProcessResult result = RunProcess(TALVERIN_HOST, arguments);
        EXPECT_EQ(result.ExitStatus, c.ExitStatus) << result.Err;
        EXPECT_EQ(result.Out, c.Out);
        // An empty list would make the loop below check nothing, so silence on standard error is
        // demanded here.
        if (c.ErrParts.empty()) {
            EXPECT_EQ(result.Err, "");
        }
        // The parts are expanded like the arguments, since the -v row expects the real Windows
        // directory in the message.
        for (const std::string& part : c.ErrParts)
            EXPECT_TRUE(Holds(result.Err, Expand(part))) << "no \"" << Expand(part) << "\" in: " << result.Err;
        // Checked for every row, so a command that should only read, or that was refused, is also
        // caught if it touches CIS.INI.
        EXPECT_EQ(ReadBytes(CisIni()), Edited(before, c.CisIniEdits));
        if (c.WorkFile) {
            const fs::path file = Dir() / c.WorkFile->first;
            // A row that names a file without contents demands that the file is absent.
            EXPECT_EQ(fs::exists(file), c.WorkFile->second.has_value());
            // The check above does not stop the test, so existence is asked again before the file
            // is read.
            if (c.WorkFile->second && fs::exists(file)) {
                EXPECT_EQ(ReadBytes(file), *c.WorkFile->second);
            }
        }
    }
}

TEST_F(HostProgramTest, HelpNamesTheLibraryAndEveryCommand) {
    const TProcessResult result = RunProcess(TALVERIN_HOST, {"--help"});
    EXPECT_EQ(result.ExitStatus, 0);
    for (const char* part : {"TALVERIN.DLL", "talverin show SECTION KEY FILE",
                             "talverin change SECTION KEY VALUE FILE MODE", "talverin get FILE [SECTION [KEY]]",
                             "talverin set FILE SECTION KEY VALUE", "talverin del FILE SECTION [KEY]",
                             "GetWindowsDirectory"})
        EXPECT_TRUE(Holds(result.Out, part)) << part;
}

// The arguments are taken as the system gives them, wide, and turned into 1252 once: a character
// 1252 holds is stored as its byte, and one it lacks is refused, named, where the narrow arguments
// would have brought a look-alike or "?".
TEST_F(HostProgramTest, ArgumentsAreTakenWideAndNeverSubstituted) {
    const fs::path file = Dir() / "a.ini";
    const TProcessResult stored =
        RunProcessWide(TALVERIN_HOST, {L"set", file.wstring(), L"S", L"K", L"\u00e9 \u20ac \u0152"});
    EXPECT_EQ(stored.ExitStatus, 0) << stored.Err;
    EXPECT_EQ(ReadBytes(file), "[S]\r\nK=\xE9 \x80 \x8C\r\n");

    for (const wchar_t* value : {L"\u0100", L"a\u4e2d"}) {
        const TProcessResult refused = RunProcessWide(TALVERIN_HOST, {L"set", file.wstring(), L"S", L"K", value});
        EXPECT_EQ(refused.ExitStatus, 1) << refused.Err;
        EXPECT_TRUE(Holds(refused.Err, "which code page 1252 cannot hold")) << refused.Err;
        EXPECT_EQ(ReadBytes(file), "[S]\r\nK=\xE9 \x80 \x8C\r\n");
    }
}

// A TALVERIN.DLL in the folder the program runs in is never loaded: only the program's own folder
// and the system's are searched. Here the program stands alone, and a DLL of that name that is not
// the library lies in the current folder.
TEST_F(HostProgramTest, NeverLoadsALibraryFromTheCurrentFolder) {
    // Two folders keep the cases apart: the program has no library beside it, and the only
    // TALVERIN.DLL made here lies where it must not be looked for.
    const fs::path alone = Dir() / "alone";
    const fs::path planted = Dir() / "planted";
    fs::create_directories(alone);
    fs::create_directories(planted);
    fs::copy_file(TALVERIN_HOST, alone / "talverin.exe");
    fs::copy_file(TALVERIN_PLANTED_DLL, planted / "TALVERIN.DLL");
    std::wstring saved(MAX_PATH, L'\0');
    // The call returns the length without the closing null, so resize cuts the buffer to the path.
    // On failure it returns 0, which leaves the string empty for the next check to catch.
    saved.resize(GetCurrentDirectoryW(MAX_PATH, saved.data()));
    ASSERT_FALSE(saved.empty());
    // ASSERT, because if the folder did not change, the load would fail for want of any DLL and
    // the test would pass without proving anything.
    ASSERT_TRUE(SetCurrentDirectoryW(planted.c_str()));
    const TProcessResult result =
        RunProcess((alone / "talverin.exe").string(), {"change", "Modem", "Port", "COM3", "CIS.INI", "0"});
    // The current folder belongs to the whole process, and Windows will not remove a folder in use
    // as one. It is put back before the checks, whatever they find.
    SetCurrentDirectoryW(saved.c_str());
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_TRUE(Holds(result.Err, "talverin: cannot load TALVERIN.DLL")) << result.Err;
    EXPECT_EQ(result.Out, "");
    // The arguments would have set Port to COM3, so an unchanged file shows that nothing was
    // carried out.
    EXPECT_EQ(ReadBytes(CisIni()), ExampleCisIni());
}

} // namespace
