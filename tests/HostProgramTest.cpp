// The host program as users run it: every command and exit status, on a scratch copy of the
// example Wine prefix, by the program in the build tree and by the one installed from it.
#include "TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::RunProcess;
using testing_support::TProcessResult;
using testing_support::WriteBytes;

// A file that a case looks at afterwards: its bytes, or nullopt for no file there.
struct TFileAfter {
    std::string Path; // with the placeholders of Expand(); empty for no check
    std::optional<std::string> Bytes;
};

// Where the example prefix keeps what the cases touch.
constexpr const char* CisIniPath = "{prefix}/dosdevices/c:/Client/cis.ini";

struct TCase {
    const char* Name;
    std::vector<std::string> Arguments;
    int ExitStatus;
    std::string Out;
    std::string Err;
    // cis.ini as the example has it, with each first occurrence of .first replaced by .second.
    std::vector<std::pair<std::string, std::string>> CisIniEdits = {};
    TFileAfter Other = {};
    // Files written before the run: path (with placeholders) and bytes; nullopt removes the file.
    std::vector<std::pair<std::string, std::optional<std::string>>> Before = {};
    bool OutIsPart = false; // Out need only be found in what was printed
};

const std::string CisIniBefore = ReadBytes(TALVERIN_EXAMPLES "/wine-prefix/drive_c/Client/cis.ini");
const std::string WinIni = "{prefix}/drive_c/windows/win.ini";
const std::string NotSaved = " was not saved: ";
const std::string NotShown = " was not shown: ";
const std::string CancelledOrUnseen = "the dialog was cancelled or closed unseen\n";
const std::string NoClient = "win.ini leads to no client program\n";
// What a dialog that could be shown nowhere leaves on standard error.
const std::string ClosedUnseen = "no display or terminal: the dialog was closed unseen\n";
const std::string GoMissing = "[Go] section does not exist in WIN.INI\n";

// A section of 20,000 keys, and its listing, which is printed in more than one piece.
std::string ManyKeysFile() {
    std::string text = "[S]\r\n";
    for (int key = 0; key < 20000; ++key)
        text += "Key" + std::to_string(10000 + key) + "=v\r\n";
    return text;
}
std::string ManyKeysListed() {
    std::string listed;
    for (int key = 0; key < 20000; ++key)
        listed += "Key" + std::to_string(10000 + key) + "\n";
    return listed;
}

const std::vector<TCase>& Cases() {
    static const std::vector<TCase> cases = {
        // show: the library's order, the section as given.
        // With neither a display nor a terminal the dialog closes unseen, and says so.
        {"show finds the value, closed unseen",
         {"show", "Modem(Home)", "Port", "CIS.INI"},
         3,
         "",
         ClosedUnseen + "talverin: Modem(Home): Port" + NotShown + CancelledOrUnseen},
        {"show of a key that is not there",
         {"show", "Modem", "Port", "CIS.INI"},
         1,
         "",
         "Modem: Port Does not Exist\n"},
        {"show of an empty value",
         {"show", "S", "k", "CIS.INI"},
         1,
         "",
         "S: k Does not Exist\n",
         {},
         {},
         {{CisIniPath, "[S]\r\nk=\r\n"}}},
        {"show without win.ini",
         {"show", "Modem(Home)", "Port", "CIS.INI"},
         4,
         "",
         GoMissing + "talverin: no win.ini at " + WinIni + "\ntalverin: Modem(Home): Port" + NotShown + NoClient,
         {},
         {},
         {{WinIni, std::nullopt}}},
        {"show with a win.ini without GO",
         {"show", "Modem(Home)", "Port", "CIS.INI"},
         4,
         "",
         GoMissing + "talverin: win.ini looked up as " + WinIni + "\ntalverin: Modem(Home): Port" + NotShown +
             NoClient,
         {},
         {},
         {{WinIni, "[windows]\r\n"}}},
        {"show of an argument longer than the library reads",
         {"show", std::string(256, 's'), "Port", "CIS.INI"},
         2,
         "",
         ""},
        // change: the library's order, the section qualified with the session.
        {"change in mode 0 writes the value",
         {"change", "Modem", "Port", "COM3", "CIS.INI", "0"},
         0,
         "Modem(Home)\nCOM3\n",
         "",
         {{"Port=COM2", "Port=COM3"}}},
        {"change in mode 3 adds the token",
         {"change", "Modem", "Options", "LOG", "CIS.INI", "3"},
         0,
         "Modem(Home)\nECHOLOG\n",
         "",
         {{"Options=ECHO", "Options=ECHOLOG"}}},
        {"change in mode 4 removes the token",
         {"change", "Modem", "Options", "CH", "CIS.INI", "4"},
         0,
         "Modem(Home)\nEO\n",
         "",
         {{"Options=ECHO", "Options=EO"}}},
        {"change of a value with blanks around it reads it back as saved",
         {"change", "Modem", "Port", " COM3 ", "CIS.INI", "0"},
         0,
         "Modem(Home)\n COM3 \n",
         "",
         {{"Port=COM2", "Port=COM3 "}}},
        {"change in the session file",
         {"change", "Active Session", "Active", "Office", "CLIENT.INI", "0"},
         0,
         "Active Session(Home)\nOffice\n",
         ""},
        {"change in the dialog, closed unseen",
         {"change", "Modem", "Port", "COM3", "CIS.INI", "1"},
         3,
         "Modem(Home)\nCOM3\n",
         ClosedUnseen + "talverin: Modem(Home): Port" + NotSaved + CancelledOrUnseen},
        {"change refused by the library",
         {"change", "Modem", "a=b", "x", "CIS.INI", "0"},
         1,
         "Modem(Home)\nx\n",
         "Modem(Home): a=b could not be saved in C:\\CLIENT\\CIS.INI (key name contains \"=\")\n"
         "talverin: Modem(Home): a=b" +
             NotSaved + "refused\n"},
        {"change -v says where win.ini and the setting file are",
         {"-v", "change", "Modem", "Port", "COM3", "CIS.INI", "0"},
         0,
         "Modem(Home)\nCOM3\n",
         "talverin: win.ini looked up as " + WinIni +
             "\ntalverin: \"CIS.INI\" is \"C:\\CLIENT\\CIS.INI\", found as \"" + CisIniPath + "\"\n",
         {{"Port=COM2", "Port=COM3"}}},
        {"show -v of a setting file that is not there says so",
         {"-v", "show", "Modem(Home)", "Port", "CIS.INI"},
         1,
         "",
         "Modem(Home): Port Does not Exist\ntalverin: win.ini looked up as " + WinIni +
             "\ntalverin: \"CIS.INI\" is \"C:\\CLIENT\\CIS.INI\", looked for as \"{prefix}/dosdevices/c:/Client/CIS.INI\", "
             "which is not there\n",
         {},
         {},
         {{CisIniPath, std::nullopt}}},
        {"change without win.ini",
         {"change", "Modem", "Port", "COM3", "CIS.INI", "0"},
         4,
         "Modem\nCOM3\n",
         GoMissing + "talverin: no win.ini at " + WinIni + "\ntalverin: Modem: Port" + NotSaved + NoClient,
         {},
         {},
         {{WinIni, std::nullopt}}},
        {"change of an argument longer than the library reads",
         {"change", "Modem", "Port", std::string(256, 'v'), "CIS.INI", "0"},
         2,
         "",
         ""},
        // get: the file first.
        {"get prints the value", {"get", "C:\\CLIENT\\CIS.INI", "modem(home)", "PORT"}, 0, "COM2\n", ""},
        {"get lists the sections",
         {"get", "C:\\CLIENT\\CIS.INI"},
         0,
         "General\nModem(Home)\nModem(Office)\n",
         ""},
        {"get lists the keys",
         {"get", "C:\\CLIENT\\CIS.INI", "Modem(Home)"},
         0,
         "Port\nSpeed\nInit\nOptions\n",
         ""},
        {"get lists 20,000 keys whole, in order",
         {"get", "./many.ini", "S"},
         0,
         ManyKeysListed(),
         "",
         {},
         {},
         {{"{work}/many.ini", ManyKeysFile()}}},
        {"get of an empty value prints an empty line",
         {"get", "./a.ini", "S", "k"},
         0,
         "\n",
         "",
         {},
         {},
         {{"{work}/a.ini", "[S]\r\nk=\r\n"}}},
        {"get of a key that is not there",
         {"get", "C:\\CLIENT\\CIS.INI", "Modem(Home)", "Nope"},
         1,
         "",
         "talverin: no key \"Nope\" in section \"Modem(Home)\" of \"" + std::string(CisIniPath) + "\"\n"},
        {"get of a section that is not there",
         {"get", "C:\\CLIENT\\CIS.INI", "Nope", "Port"},
         1,
         "",
         "talverin: no section \"Nope\" in \"" + std::string(CisIniPath) + "\"\n"},
        {"get of the keys of a section that is not there",
         {"get", "C:\\CLIENT\\CIS.INI", "Nope"},
         1,
         "",
         "talverin: no section \"Nope\" in \"" + std::string(CisIniPath) + "\"\n"},
        {"get of a file that is not there",
         {"get", "nope.ini", "S", "k"},
         1,
         "",
         "talverin: no file \"{prefix}/drive_c/windows/nope.ini\"\n"},
        {"get of the sections of a file that is not there",
         {"get", "./nope.ini"},
         1,
         "",
         "talverin: no file \"./nope.ini\"\n"},
        {"get of an empty key name",
         {"get", "./a.ini", "S", ""},
         1,
         "",
         "talverin: no key \"\" in section \"S\" of \"./a.ini\"\n",
         {},
         {},
         {{"{work}/a.ini", "[S]\r\nk=v\r\n"}}},
        {"get -v says where a bare name leads",
         {"-v", "get", "win.ini", "GO", "Executable"},
         0,
         "C:\\CLIENT\\WINCIM\\CLIENT.EXE C:\\CLIENT\\WINCIM\\CLIENT.INI\n",
         "talverin: \"win.ini\" is \"" + WinIni + "\"\n"},
        {"get -v after the command says where a bare name leads",
         {"get", "win.ini", "GO", "Executable", "-v"},
         0,
         "C:\\CLIENT\\WINCIM\\CLIENT.EXE C:\\CLIENT\\WINCIM\\CLIENT.INI\n",
         "talverin: \"win.ini\" is \"" + WinIni + "\"\n"},
        {"get -v names a file of the current directory by its absolute path",
         {"-v", "get", "./a.ini", "S", "k"},
         0,
         "v\n",
         "talverin: \"./a.ini\" is \"{work}/a.ini\"\n",
         {},
         {},
         {{"{work}/a.ini", "[S]\r\nk=v\r\n"}}},
        {"get -v names a path with \".\", \"..\" and doubled slashes without them",
         {"-v", "get", ".//../work/./a.ini", "S", "k"},
         0,
         "v\n",
         "talverin: \".//../work/./a.ini\" is \"{work}/a.ini\"\n",
         {},
         {},
         {{"{work}/a.ini", "[S]\r\nk=v\r\n"}}},
        {"get -v keeps the slash that ends a directory's path",
         {"-v", "get", "../prefix/drive_c/./", "S", "k"},
         1,
         "",
         "talverin: \"../prefix/drive_c/./\" is \"{prefix}/drive_c/\"\n"
         "talverin: \"../prefix/drive_c/./\" is a directory\n"},
        {"get of a directory says so",
         {"get", "../prefix/drive_c", "S", "k"},
         1,
         "",
         "talverin: \"../prefix/drive_c\" is a directory\n"},
        {"get of the sections of a directory says so",
         {"get", "../prefix/drive_c"},
         1,
         "",
         "talverin: \"../prefix/drive_c\" is a directory\n"},
        {"get without a file", {"get"}, 2, "", ""},
        {"get with too many arguments", {"get", "a", "b", "c", "d"}, 2, "", ""},
        // set: the file first.
        {"set stores the value",
         {"set", "./a.ini", "S", "k", "v"},
         0,
         "",
         "",
         {},
         {"{work}/a.ini", "[S]\r\nk=v\r\n"}},
        {"set of a bare name writes in the Windows directory",
         {"-v", "set", "a.ini", "S", "k", "v"},
         0,
         "",
         "talverin: \"a.ini\" is \"{prefix}/drive_c/windows/a.ini\"\n",
         {},
         {"{prefix}/drive_c/windows/a.ini", "[S]\r\nk=v\r\n"}},
        {"set of a bare name also in the current directory names both",
         {"set", "c.ini", "S", "k", "v"},
         0,
         "",
         "talverin: \"c.ini\" is \"{prefix}/drive_c/windows/c.ini\"; \"./c.ini\" is another file\n",
         {},
         {"{prefix}/drive_c/windows/c.ini", "[S]\r\nk=v\r\n"},
         {{"{work}/c.ini", "[S]\r\nk=old\r\n"}}},
        {"set after -- takes an argument that starts with -",
         {"set", "./a.ini", "S", "k", "--", "-v"},
         0,
         "",
         "",
         {},
         {"{work}/a.ini", "[S]\r\nk=-v\r\n"}},
        {"set of an empty key name is refused",
         {"set", "./a.ini", "S", "", "v"},
         1,
         "",
         "talverin: cannot save \"\" in \"./a.ini\": key name is empty\n",
         {},
         {"{work}/a.ini", std::nullopt}},
        {"set of a value with a line break is refused",
         {"set", "./a.ini", "S", "k", "a\nb"},
         1,
         "",
         "talverin: cannot save \"k\" in \"./a.ini\": value contains a line break\n",
         {},
         {"{work}/a.ini", std::nullopt}},
        {"set with too few arguments", {"set", "./a.ini", "S", "k"}, 2, "", ""},
        // del: the file first.
        {"del deletes a key",
         {"del", "C:\\CLIENT\\CIS.INI", "Modem(Home)", "Port"},
         0,
         "",
         "",
         {{"Port=COM2\r\n", ""}}},
        {"del deletes a section",
         {"del", "C:\\CLIENT\\CIS.INI", "modem(home)"},
         0,
         "",
         "",
         {{"[Modem(Home)]\r\nPort=COM2\r\nSpeed=9600\r\nInit=AT&F\r\nOptions=ECHO\r\n\r\n", ""}}},
        {"del of a key that is not there is done",
         {"del", "C:\\CLIENT\\CIS.INI", "Modem(Home)", "Nope"},
         0,
         "",
         ""},
        {"del in a file that is not there creates none",
         {"del", "./a.ini", "S"},
         0,
         "",
         "",
         {},
         {"{work}/a.ini", std::nullopt}},
        {"del of an empty section name is refused",
         {"del", "C:\\CLIENT\\CIS.INI", ""},
         1,
         "",
         "talverin: cannot delete section \"\" in \"" + std::string(CisIniPath) +
             "\": section name is empty\n"},
        {"del of a key name with a line break is refused",
         {"del", "C:\\CLIENT\\CIS.INI", "General", "a\nb"},
         1,
         "",
         "talverin: cannot delete \"a^Jb\" in \"" + std::string(CisIniPath) +
             "\": key name contains a line break\n"},
        {"del without a section", {"del", "./a.ini"}, 2, "", ""},
        // Help and usage.
        {"--version", {"--version"}, 0, "talverin " TALVERIN_VERSION "\n", ""},
        {"help", {"help"}, 0, "talverin del FILE SECTION [KEY]\n", "", {}, {}, {}, true},
        {"--help", {"--help"}, 0, "Exit status: 0 done; 1 not found", "", {}, {}, {}, true},
        {"COMMAND --help",
         {"get", "--help"},
         0,
         "usage: talverin [-v] get FILE [SECTION [KEY]]\n",
         "",
         {},
         {},
         {},
         true},
        {"show --help",
         {"show", "--help"},
         0,
         "usage: talverin [-v] show SECTION KEY FILE\n",
         "",
         {},
         {},
         {},
         true},
        {"set --help",
         {"set", "--help"},
         0,
         "usage: talverin [-v] set FILE SECTION KEY VALUE\n",
         "",
         {},
         {},
         {},
         true},
        {"del --help",
         {"del", "--help"},
         0,
         "usage: talverin [-v] del FILE SECTION [KEY]\n",
         "",
         {},
         {},
         {},
         true},
        {"help COMMAND",
         {"help", "change"},
         0,
         "usage: talverin [-v] change SECTION KEY VALUE FILE MODE\n",
         "",
         {},
         {},
         {},
         true},
        {"help of an unknown command", {"help", "frobnicate"}, 2, "", ""},
        {"an unknown command", {"frobnicate"}, 2, "", ""},
        {"no command", {}, 2, "", ""},
        {"-v without a command", {"-v"}, 2, "", ""},
    };
    return cases;
}

class HostProgramRunTest : public testing_support::TTempDirTest {
protected:
    // Runs every case with program, each on a fresh copy of the example prefix, from a working
    // directory of its own, as a user runs it: WINEPREFIX set, no WINDIR, no display.
    void RunCases(const std::string& program) {
        int round = 0;
        for (const TCase& c : Cases()) {
            SCOPED_TRACE(c.Name);
            const fs::path root = Dir() / ("case" + std::to_string(round++));
            const fs::path prefix = root / "prefix";
            const fs::path work = root / "work";
            fs::create_directories(work);
            fs::copy(TALVERIN_EXAMPLES "/wine-prefix", prefix,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            const auto expand = [&](std::string text) {
                for (const auto& [name, value] :
                     {std::pair<std::string, std::string>{"{prefix}", prefix.string()},
                      {"{work}", work.string()}})
                    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
                        text.replace(at, name.size(), value), at += value.size();
                return text;
            };
            for (const auto& [path, bytes] : c.Before) {
                if (bytes)
                    WriteBytes(expand(path), *bytes);
                else
                    fs::remove(expand(path));
            }

            std::vector<std::string> arguments = {"-C", work.string(), program};
            arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
            std::vector<std::string> environment = testing_support::NoDisplay();
            environment.insert(environment.end(), {"WINEPREFIX=" + prefix.string(), "WINDIR"});
            const TProcessResult result = RunProcess("/usr/bin/env", arguments, environment);

            EXPECT_EQ(result.ExitStatus, c.ExitStatus) << result.Err;
            if (c.OutIsPart) {
                EXPECT_NE(result.Out.find(c.Out), std::string::npos) << result.Out;
            } else {
                EXPECT_EQ(result.Out, expand(c.Out));
            }
            // A usage error names what was wrong and shows the usage.
            if (c.ExitStatus == 2) {
                EXPECT_NE(result.Err.find("usage: talverin"), std::string::npos) << result.Err;
            } else {
                EXPECT_EQ(result.Err, expand(c.Err));
            }

            std::string cisIni = CisIniBefore;
            for (const auto& [from, to] : c.CisIniEdits) {
                const std::size_t at = cisIni.find(from);
                ASSERT_NE(at, std::string::npos) << from;
                cisIni.replace(at, from.size(), to);
            }
            // Unless the case wrote one of its own, cis.ini is the example's with the case's edits.
            bool cisIniWritten = false;
            for (const auto& before : c.Before)
                cisIniWritten = cisIniWritten || before.first == CisIniPath;
            if (!cisIniWritten) {
                EXPECT_EQ(ReadBytes(expand(CisIniPath)), cisIni);
            }
            if (!c.Other.Path.empty()) {
                const fs::path other = expand(c.Other.Path);
                if (c.Other.Bytes) {
                    EXPECT_EQ(ReadBytes(other), *c.Other.Bytes) << other;
                } else {
                    EXPECT_FALSE(fs::exists(other)) << other;
                }
            }
        }
    }
};

TEST_F(HostProgramRunTest, EveryCommandAndExitStatus) {
    RunCases(TALVERIN_HOST);
}

// Text meets the user's character set: arguments are converted from the locale's set to the files'
// 1252, output back, and nothing is substituted; the C locale and --raw pass bytes as they are. Every
// line the program writes shows control characters in the one visible form.
TEST_F(HostProgramRunTest, TextMeetsTheLocalesCharacterSet) {
    const testing_support::TLatin1Locale& latin1 = testing_support::TLatin1Locale::Get();
    ASSERT_TRUE(latin1.Made()) << "localedef could not make " << latin1.Name
                               << " (the locales package brings its sources)";
    const std::string file = "[Caf\xE9(Home)]\r\nCity=M\xFCnchen\r\nPrice=5 \x80\r\n";
    const std::vector<std::string> utf8 = {"LC_ALL=C.UTF-8"};
    const std::vector<std::string> c = {"LC_ALL=C"};
    const std::vector<std::string> latin = {"LC_ALL=" + std::string(latin1.Name), "LOCPATH=" + latin1.Directory()};
    const struct {
        const char* Name;
        std::vector<std::string> Environment;
        std::vector<std::string> Arguments;
        int ExitStatus;
        std::string Out;
        std::string Err; // found in what was written to standard error
        std::string FileAfter;
    } cases[] = {
        {"UTF-8: a value in 1252 prints in UTF-8", utf8, {"get", "./a.ini", "Caf\u00e9(Home)", "City"}, 0,
         "M\u00fcnchen\n", "", file},
        {"UTF-8: the euro sign", utf8, {"get", "./a.ini", "CAF\u00e9(home)", "Price"}, 0, "5 \u20ac\n", "", file},
        {"UTF-8: the names", utf8, {"get", "./a.ini"}, 0, "Caf\u00e9(Home)\n", "", file},
        {"UTF-8: a value typed in UTF-8 is stored in 1252", utf8, {"set", "./a.ini", "S", "K", "\u00e9 \u20ac"}, 0,
         "", "", file + "[S]\r\nK=\xE9 \x80\r\n"},
        {"UTF-8: a character 1252 lacks is refused, named", utf8, {"set", "./a.ini", "S", "K", "a\u4e2d"}, 1, "",
         "talverin: argument 4 holds \"\u4e2d\" (U+4E2D), which code page 1252 cannot hold\n", file},
        {"UTF-8: bytes that are no UTF-8 are refused", utf8, {"set", "./a.ini", "S", "K", "\xE9"}, 1, "",
         "talverin: argument 4 is no text of the locale's character set, UTF-8; --raw passes bytes as they are\n",
         file},
        {"UTF-8: --raw passes bytes both ways", utf8, {"--raw", "get", "./a.ini", "Caf\xE9(Home)", "City"}, 0,
         "M\xFCnchen\n", "", file},
        {"UTF-8: --raw stores bytes as they are", utf8, {"set", "--raw", "./a.ini", "S", "K", "\xE9"}, 0, "", "",
         file + "[S]\r\nK=\xE9\r\n"},
        {"C: bytes pass as they are", c, {"get", "./a.ini", "Caf\xE9(Home)", "City"}, 0, "M\xFCnchen\n", "", file},
        {"C: bytes are stored as they are", c, {"set", "./a.ini", "S", "K", "\xE9\x80"}, 0, "", "",
         file + "[S]\r\nK=\xE9\x80\r\n"},
        {"Latin-1: a value prints in Latin-1", latin, {"get", "./a.ini", "Caf\xE9(Home)", "City"}, 0,
         "M\xFCnchen\n", "", file},
        {"Latin-1: a character the locale lacks fails get, naming --raw", latin,
         {"get", "./a.ini", "Caf\xE9(Home)", "Price"}, 1, "",
         "talverin: the value of \"Price\" holds U+20AC, which the locale's character set, ISO-8859-1, cannot show; "
         "--raw prints the bytes as they are\n",
         file},
        {"control characters are shown, never sent", c, {"get", "./a.ini", "S", "\x1b]0;owned\x07"}, 1, "",
         "talverin: no section \"S\" in \"./a.ini\"", file},
        {"an escape in a key is shown as ^[", c, {"get", "./a.ini", "Caf\xE9(Home)", "\x1b[2J"}, 1, "",
         "talverin: no key \"^[[2J\" in section \"Caf\\xE9(Home)\" of \"./a.ini\"\n", file},
        {"UTF-8: the same in UTF-8", utf8, {"get", "./a.ini", "Caf\u00e9(Home)", "\x1b[2J"}, 1, "",
         "talverin: no key \"^[[2J\" in section \"Caf\u00e9(Home)\" of \"./a.ini\"\n", file},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        const fs::path work = Dir() / "work";
        fs::remove_all(work);
        fs::create_directories(work);
        WriteBytes(work / "a.ini", file);
        std::vector<std::string> arguments = {"-C", work.string(), TALVERIN_HOST};
        arguments.insert(arguments.end(), row.Arguments.begin(), row.Arguments.end());
        std::vector<std::string> environment = {"LANG", "LC_CTYPE", "LANGUAGE", "WINEPREFIX=" + Dir().string()};
        environment.insert(environment.end(), row.Environment.begin(), row.Environment.end());
        const TProcessResult result = RunProcess("/usr/bin/env", arguments, environment);
        EXPECT_EQ(result.ExitStatus, row.ExitStatus) << result.Err;
        EXPECT_EQ(result.Out, row.Out);
        EXPECT_NE(result.Err.find(row.Err), std::string::npos) << result.Err;
        EXPECT_EQ(result.Err.find('\x1b'), std::string::npos) << "an escape reached the terminal";
        EXPECT_EQ(ReadBytes(work / "a.ini"), row.FileAfter);
    }
}

// Output that did not reach its reader fails the run, whatever the command: a closed standard
// output, a full disk, and a pipe whose reader went while SIGPIPE is ignored, as many parents leave
// it. Where nothing is printed, a closed standard output is no failure, and the descriptor it left
// free never takes a profile file's place.
TEST_F(HostProgramRunTest, OutputThatCouldNotBeWrittenFails) {
    const fs::path prefix = Dir() / "prefix";
    fs::copy(TALVERIN_EXAMPLES "/wine-prefix", prefix, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::string cisIni = (prefix / "dosdevices/c:/Client/cis.ini").string();
    const std::string host = TALVERIN_HOST;
    const struct {
        const char* Name;
        std::string Redirect; // the shell's words around the command: {} stands for it
    } outputs[] = {
        {"closed", "{} >&-"},
        {"a full disk", "{} >/dev/full"},
        {"a pipe whose reader went", "trap '' PIPE; { sleep 0.2; {}; echo $? >status; } | true; exit $(cat status)"},
    };
    const struct {
        const char* Name;
        std::vector<std::string> Arguments;
    } commands[] = {
        {"get", {"get", cisIni, "Modem(Home)", "Port"}},
        {"the sections", {"get", cisIni}},
        {"the keys", {"get", cisIni, "Modem(Home)"}},
        {"change", {"change", "Modem", "Port", "COM3", "CIS.INI", "0"}},
        {"--version", {"--version"}},
        {"help", {"help"}},
    };
    for (const auto& output : outputs) {
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(command.Name) + " into " + output.Name);
            std::string line = "exec " + host;
            for (const std::string& argument : command.Arguments)
                line += " '" + argument + "'";
            std::string script = output.Redirect;
            script.replace(script.find("{}"), 2, line);
            const TProcessResult result = RunProcess(
                "/bin/bash", {"-c", "cd '" + Dir().string() + "' && " + script},
                {"WINEPREFIX=" + prefix.string(), "WINDIR", "DISPLAY", "WAYLAND_DISPLAY"});
            EXPECT_EQ(result.ExitStatus, 1) << result.Err;
            EXPECT_NE(result.Err.find("talverin: write error\n"), std::string::npos) << result.Err;
        }
    }

    // A set prints nothing: with standard output closed it is done, and the file holds what it
    // should, not a stray line.
    const TProcessResult set =
        RunProcess("/bin/bash", {"-c", "exec " + host + " set '" + cisIni + "' Modem Port COM4 >&-"});
    EXPECT_EQ(set.ExitStatus, 0) << set.Err;
    EXPECT_EQ(set.Err, "");
    const TProcessResult get = RunProcess(host, {"get", cisIni, "Modem", "Port"});
    EXPECT_EQ(get.Out, "COM4\n");
    EXPECT_EQ(ReadBytes(cisIni).find("talverin"), std::string::npos);
}

// A program whose own library is missing from beside it does not run another one that the loader
// would find by its soname (here through LD_LIBRARY_PATH, as an installed package would be found in
// the system's directories): it says which file it looked for, and changes nothing.
TEST_F(HostProgramRunTest, WithoutItsOwnLibraryRunsNoOther) {
    const fs::path bin = Dir() / "tree" / "bin";
    const fs::path lib = bin / TALVERIN_LIB_FROM_BIN;
    const fs::path system = Dir() / "system";
    fs::create_directories(bin);
    fs::create_directories(lib);
    fs::create_directories(system);
    fs::copy_file(TALVERIN_HOST, bin / "talverin");
    fs::copy_file(fs::path(TALVERIN_BUILD_DIR) / TALVERIN_INSTALL_LIBDIR / "libtalverin.so.1",
                  system / "libtalverin.so.1");
    const fs::path client = MakeClient("Home");
    const std::string cisIni = ReadBytes(client / "CIS.INI");

    const TProcessResult result =
        RunProcess((bin / "talverin").string(), {"change", "Modem", "Port", "COM3", "CIS.INI", "0"},
                   {"LD_LIBRARY_PATH=" + system.string(), "LD_DEBUG=files", "DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(result.ExitStatus, 1) << result.Err;
    EXPECT_NE(result.Err.find(
                  "talverin: cannot load libtalverin.so.1: " + (lib / "libtalverin.so.1").string() + ": "),
              std::string::npos)
        << result.Err;
    // The loader (LD_DEBUG) names neither the soname asked for nor the file it would have found.
    EXPECT_EQ(result.Err.find("file=libtalverin.so.1 [0]"), std::string::npos) << result.Err;
    EXPECT_EQ(result.Err.find(system.string()), std::string::npos) << result.Err;
    EXPECT_EQ(ReadBytes(client / "CIS.INI"), cisIni);
}

// Runs program with arguments on a pseudo-terminal of its own that curses cannot draw on
// (TERM=dumb), with no display, no WINDIR, LD_DEBUG=files and environment; what it wrote to
// standard error, apart from the terminal, and how it exited (-1 when it did not exit).
TProcessResult RunOnADumbTerminal(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment) {
    TProcessResult result{};
    int errorPipe[2];
    if (pipe(errorPipe) != 0)
        return {-1, "", "pipe failed"};
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {-1, "", "forkpty failed"};
    if (pid == 0) {
        dup2(errorPipe[1], STDERR_FILENO);
        close(errorPipe[0]);
        close(errorPipe[1]);
        std::vector<std::string> all = testing_support::NoDisplay();
        all.insert(all.end(), {"WINDIR", "TERM=dumb", "LD_DEBUG=files"});
        all.insert(all.end(), environment.begin(), environment.end());
        testing_support::ApplyEnvironment(all);
        testing_support::ExecProgram(program, arguments);
    }
    close(errorPipe[1]);
    // Read the terminal as well, so that the child never waits on a full one.
    for (bool open = true; open;) {
        pollfd fds[2] = {{errorPipe[0], POLLIN, 0}, {master, POLLIN, 0}};
        if (poll(fds, 2, 10000) <= 0)
            break;
        char chunk[4096];
        if (fds[1].revents & POLLIN) [[maybe_unused]]
            const ssize_t drawn = read(master, chunk, sizeof chunk);
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t got = read(errorPipe[0], chunk, sizeof chunk);
            if (got > 0)
                result.Err.append(chunk, static_cast<std::size_t>(got));
            else
                open = false;
        }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(errorPipe[0]);
    close(master);
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs program with arguments on an xterm of its own, with no display, answers its terminal dialog
// with keys once it is drawn, and returns what it wrote to standard output and standard error and
// how it exited (-1 when it did not exit within ten seconds).
TProcessResult RunWithTheTerminalDialog(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment, const std::string& keys) {
    TProcessResult result{};
    int outPipe[2];
    int errorPipe[2];
    if (pipe(outPipe) != 0 || pipe(errorPipe) != 0)
        return {-1, "", "pipe failed"};
    int master = -1;
    winsize size{24, 80, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        return {-1, "", "forkpty failed"};
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errorPipe[1], STDERR_FILENO);
        for (const int fd : {outPipe[0], outPipe[1], errorPipe[0], errorPipe[1]})
            close(fd);
        std::vector<std::string> all = testing_support::NoDisplay();
        all.insert(all.end(), {"WINDIR", "TERM=xterm", "LC_ALL=C.UTF-8"});
        all.insert(all.end(), environment.begin(), environment.end());
        testing_support::ApplyEnvironment(all);
        testing_support::ExecProgram(program, arguments);
    }
    close(outPipe[1]);
    close(errorPipe[1]);
    std::string screen;
    bool answered = false;
    int open = 2;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (open > 0 && std::chrono::steady_clock::now() < end) {
        pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errorPipe[0], POLLIN, 0}, {master, POLLIN, 0}};
        poll(fds, 3, 100);
        char chunk[4096];
        if (fds[2].revents & POLLIN) {
            const ssize_t drawn = read(master, chunk, sizeof chunk);
            if (drawn > 0)
                screen.append(chunk, static_cast<std::size_t>(drawn));
        }
        if (!answered && screen.find("Merrowick") != std::string::npos) {
            usleep(200 * 1000);
            [[maybe_unused]] const ssize_t written = write(master, keys.data(), keys.size());
            answered = true;
        }
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0)
                (i == 0 ? result.Out : result.Err).append(chunk, static_cast<std::size_t>(got));
            else if (fds[i].fd >= 0)
                fds[i].fd = -1, --open;
        }
    }
    // Its output closes as it exits: give it until the deadline to be gone.
    int status = 0;
    bool exited = false;
    while (!(exited = waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < end)
        usleep(10 * 1000);
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(outPipe[0]);
    close(errorPipe[0]);
    close(master);
    result.ExitStatus = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// OK on an unedited value longer than the dialog shows is done: the library keeps the file's value
// whole, and the program says so and prints what the file holds, not the part that was shown.
TEST_F(HostProgramRunTest, OkOnAnUneditedLongValueIsDone) {
    const fs::path prefix = Dir() / "prefix";
    fs::copy(TALVERIN_EXAMPLES "/wine-prefix", prefix, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const fs::path cisIni = prefix / "dosdevices/c:/Client/cis.ini";
    const std::string seventy = std::string(59, 'v') + "TAIL567890";
    std::string bytes = ReadBytes(cisIni);
    bytes.replace(bytes.find("Port=COM2"), 9, "Port=" + seventy);
    WriteBytes(cisIni, bytes);

    const TProcessResult ok = RunWithTheTerminalDialog(
        TALVERIN_HOST, {"change", "Modem", "Port", "x", "CIS.INI", "1"}, {"WINEPREFIX=" + prefix.string()}, "\r");
    EXPECT_EQ(ok.ExitStatus, 0) << ok.Err;
    EXPECT_EQ(ok.Out, "Modem(Home)\n" + seventy + "\n");
    EXPECT_EQ(ok.Err, "talverin: Modem(Home): Port was kept whole: it is longer than the 59 characters the "
                      "dialog shows\n");
    EXPECT_EQ(ReadBytes(cisIni), bytes);
}

// A host that loads the library by a name relative to its working directory, and then moves to
// another one, still gets the library's own modules when a dialog is to be shown, and not those
// that the other directory holds under the same relative name.
TEST_F(HostProgramRunTest, ALibraryLoadedByARelativeNameLoadsItsOwnModules) {
    const fs::path source = Dir() / "host.c";
    WriteBytes(source, "#include <dlfcn.h>\n"
                       "#include <stdio.h>\n"
                       "#include <unistd.h>\n"
                       "typedef void (*TShowSetting)(const char*, const char*, const char*);\n"
                       "int main(int argc, char** argv) {\n"
                       "    if (argc != 3 || chdir(argv[1]) != 0)\n"
                       "        return 2;\n"
                       "    void* library = dlopen(\"./libtalverin.so.1\", RTLD_NOW | RTLD_LOCAL);\n"
                       "    if (!library) {\n"
                       "        fprintf(stderr, \"%s\\n\", dlerror());\n"
                       "        return 2;\n"
                       "    }\n"
                       "    TShowSetting show = (TShowSetting)dlsym(library, \"SHOWSETTING\");\n"
                       "    if (!show || chdir(argv[2]) != 0)\n"
                       "        return 2;\n"
                       "    show(\"Modem(Home)\", \"Port\", \"CIS.INI\");\n"
                       "    return 0;\n"
                       "}\n");
    const fs::path host = Dir() / "host";
    std::vector<std::string> compile = {"-std=c11", "-Wall",       "-Werror", source.string(),
                                        "-o",       host.string(), "-ldl"};
    if (*TALVERIN_HOST_SANITIZE)
        compile.push_back(TALVERIN_HOST_SANITIZE);
    const TProcessResult built = RunProcess("/usr/bin/cc", compile);
    ASSERT_EQ(built.ExitStatus, 0) << built.Err;

    const fs::path library = fs::path(TALVERIN_BUILD_DIR) / TALVERIN_INSTALL_LIBDIR;
    const fs::path ownModule = fs::canonical(library / "talverin" / "libtalverin-tty.so");
    // The other directory holds a module where the relative name leads from it.
    const fs::path elsewhere = Dir() / "elsewhere";
    fs::create_directories(elsewhere / "talverin");
    fs::copy_file(ownModule, elsewhere / "talverin" / "libtalverin-tty.so");
    const fs::path prefix = WinePrefixDir();
    fs::copy(TALVERIN_EXAMPLES "/wine-prefix", prefix,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    const TProcessResult result = RunOnADumbTerminal(host.string(), {library.string(), elsewhere.string()},
                                                     {"WINEPREFIX=" + prefix.string()});
    EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    // Each terminal module the loader initialised, by the name it was opened as: the library's own.
    std::vector<std::string> initialised;
    const std::string calling = "calling init: ";
    for (std::size_t at = result.Err.find(calling); at != std::string::npos;
         at = result.Err.find(calling, at)) {
        at += calling.size();
        const std::string name = result.Err.substr(at, result.Err.find('\n', at) - at);
        if (name.ends_with("/libtalverin-tty.so"))
            initialised.push_back(name);
    }
    EXPECT_EQ(initialised, std::vector<std::string>{ownModule.string()}) << result.Err;
    EXPECT_EQ(result.Err.find(elsewhere.string()), std::string::npos) << result.Err;
}

// The build installed into a scratch prefix, as a package would lay it out.
class InstalledHostProgramTest : public HostProgramRunTest {
protected:
    void SetUp() override {
        HostProgramRunTest::SetUp();
        installed_ = Dir() / "installed";
        const TProcessResult install =
            RunProcess(TALVERIN_CMAKE, {"--install", TALVERIN_BUILD_DIR, "--prefix", installed_.string()});
        ASSERT_EQ(install.ExitStatus, 0) << install.Out << install.Err;
    }
    fs::path Installed(const std::string& relative) const { return installed_ / relative; }

    // Runs host, built against the installed files, on a client of its own: it loads the installed
    // library (the loader, LD_DEBUG, names the file whose initialisers it runs) and changes the key.
    void ExpectHostChangesASetting(const fs::path& host) {
        const fs::path client = MakeClient("Home");
        const fs::path library = Installed(TALVERIN_INSTALL_LIBDIR).string() + "/libtalverin.so.1";
        const TProcessResult ran =
            RunProcess(host.string(), {},
                       {"LD_LIBRARY_PATH=" + Installed(TALVERIN_INSTALL_LIBDIR).string(), "LD_DEBUG=files",
                        "DISPLAY", "WAYLAND_DISPLAY"});
        EXPECT_EQ(ran.ExitStatus, 0) << ran.Err;
        EXPECT_EQ(ran.Out, "Modem(Home) COM3\n");
        EXPECT_NE(ran.Err.find("calling init: " + library.string() + "\n"), std::string::npos) << ran.Err;
        EXPECT_EQ(ReadBytes(client / "CIS.INI"), "[Modem(Home)]\r\nPort=COM3\r\n");
    }

private:
    fs::path installed_;
};

TEST_F(InstalledHostProgramTest, EveryCommandAndExitStatus) {
    ASSERT_TRUE(fs::exists(Installed(TALVERIN_INSTALL_BINDIR "/talverin")));
    RunCases(Installed(TALVERIN_INSTALL_BINDIR "/talverin").string());
}

// The installed completion, in bash, with the installed program: the commands, files of the
// current directory as ./NAME, and the sections and keys of the file named, quoted for the shell
// and never expanded, from words typed with quotes and backslashes.
TEST_F(InstalledHostProgramTest, BashCompletesCommandsFilesSectionsAndKeys) {
    const fs::path work = Dir() / "work";
    fs::create_directories(work);
    WriteBytes(work / "t.ini", "[Modem(Home)]\r\nPort=1\r\nPortB=2\r\n[$(touch pwned)]\r\n[Two words]\r\nk=v\r\n");
    const std::string completion =
        Installed(std::string(TALVERIN_INSTALL_DATADIR) + "/bash-completion/completions/talverin").string();
    const struct {
        const char* Name;
        std::string Words; // the words of the line, the last being completed
        std::string Offered;
    } cases[] = {
        {"the commands", "talverin ''", "[show][change][get][set][del][help]"},
        {"a command", "talverin g", "[get]"},
        {"an option", "talverin --ver", "[--verbose][--version]"},
        {"a file of the current directory", "talverin get t", "[./t.ini]"},
        {"the sections, quoted", "talverin get ./t.ini ''", "[Modem\\(Home\\)][\\$\\(touch\\ pwned\\)][Two\\ words]"},
        {"a section typed with backslashes", "talverin -v set ./t.ini 'Modem\\(Home\\)' P", "[Port][PortB]"},
        {"a section typed in quotes", "talverin del ./t.ini \"'Two words'\" ''", "[k]"},
        {"a section begun with a backslash", "talverin get ./t.ini 'Two\\ '", "[Two\\ words]"},
        {"help's command", "talverin help ch", "[change]"},
        {"nothing for show's value", "talverin show S K ''", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string script = "cd '" + work.string() + "' && PATH='" + Installed(TALVERIN_INSTALL_BINDIR).string() +
                                   "':$PATH && source '" + completion + "' && COMP_WORDS=(" + c.Words +
                                   ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _talverin && "
                                   "printf '[%s]' \"${COMPREPLY[@]}\"";
        const TProcessResult result = RunProcess("/bin/bash", {"-c", script}, {"WINEPREFIX=" + Dir().string()});
        EXPECT_EQ(result.ExitStatus, 0) << result.Err;
        EXPECT_EQ(result.Out == "[]" ? "" : result.Out, c.Offered) << result.Err;
    }
    EXPECT_FALSE(fs::exists(work / "pwned"));
}

TEST_F(InstalledHostProgramTest, LoadsTheInstalledLibraryBesideIt) {
    // The loader tells (LD_DEBUG) which file it opens for the dlopen: the one under the prefix.
    const std::string program = Installed(TALVERIN_INSTALL_BINDIR "/talverin").string();
    const fs::path library = fs::canonical(Installed(TALVERIN_INSTALL_LIBDIR "/libtalverin.so.1"));
    MakeClient("Home");
    const TProcessResult result = RunProcess(program, {"change", "Modem", "Port", "COM3", "CIS.INI", "0"},
                                             {"LD_DEBUG=files", "DISPLAY"});
    EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    const std::string opened = "file=" + Installed(TALVERIN_INSTALL_BINDIR).string() + "/" +
                               TALVERIN_LIB_FROM_BIN "/libtalverin.so.1 [0];  dynamically loaded by ";
    EXPECT_NE(result.Err.find(opened), std::string::npos) << result.Err;
    EXPECT_TRUE(fs::exists(library));
}

// A C host that changes a setting through the library, as a user's program would.
constexpr const char* HostSource = "#include <stdio.h>\n"
                                   "#include <talverin.h>\n"
                                   "int main(void) {\n"
                                   "    char section[256] = \"Modem\";\n"
                                   "    char value[256] = \"COM3\";\n"
                                   "    CHANGESETTING(section, \"Port\", value, \"CIS.INI\", \"0\");\n"
                                   "    printf(\"%s %s\\n\", section, value);\n"
                                   "    return 0;\n"
                                   "}\n";

TEST_F(InstalledHostProgramTest, AHostBuiltWithPkgConfigChangesASetting) {
    // A C host that links the library as pkg-config describes it, compiled and run against the
    // installed files alone.
    const fs::path pcDirectory = Installed(TALVERIN_INSTALL_LIBDIR "/pkgconfig");
    const TProcessResult flags =
        RunProcess("/usr/bin/pkg-config", {"--cflags", "--libs", "talverin"},
                   {"PKG_CONFIG_PATH=" + pcDirectory.string(), "PKG_CONFIG_LIBDIR=/nonexistent"});
    ASSERT_EQ(flags.ExitStatus, 0) << flags.Err;
    const fs::path source = Dir() / "host.c";
    WriteBytes(source, HostSource);
    const fs::path host = Dir() / "host";
    std::vector<std::string> compile = {"-std=c11", "-Wall", "-Werror", source.string(), "-o", host.string()};
    if (*TALVERIN_HOST_SANITIZE)
        compile.push_back(TALVERIN_HOST_SANITIZE);
    // The flags, split at blanks as a shell splits them in `cc $(pkg-config ...)`.
    for (std::size_t at = 0; at < flags.Out.size();) {
        const std::size_t end = flags.Out.find_first_of(" \n", at);
        if (end != at)
            compile.push_back(flags.Out.substr(at, end - at));
        at = end == std::string::npos ? flags.Out.size() : end + 1;
    }
    const TProcessResult built = RunProcess("/usr/bin/cc", compile);
    ASSERT_EQ(built.ExitStatus, 0) << built.Err;
    ExpectHostChangesASetting(host);
}

// talverin.pc names its prefix as it is under a system prefix, where pkg-config then prints the
// library alone, as for any package of the system; under any other it is relocatable, taking the
// prefix from where it lies (the scratch install above, whose host the test before builds).
TEST_F(InstalledHostProgramTest, PkgConfigFileFitsItsPrefix) {
    // The line that sets the prefix, without its line end.
    const auto prefixLine = [](const std::string& pc) {
        const std::size_t at = pc.starts_with("prefix=") ? 0 : pc.find("\nprefix=") + 1;
        return pc.substr(at, pc.find('\n', at) - at);
    };
    const std::string scratch = ReadBytes(Installed(TALVERIN_INSTALL_LIBDIR "/pkgconfig/talverin.pc"));
    EXPECT_EQ(prefixLine(scratch), "prefix=${pcfiledir}/../..") << scratch;

    struct Case {
        std::string Prefix;
        std::string PrefixLine;
    };
    for (const Case& system : {Case{"/usr", "prefix=/usr"}, Case{"/usr/local", "prefix=/usr/local"}}) {
        // Staged through DESTDIR, as a package build installs.
        const fs::path staged = Dir() / ("staged" + system.Prefix);
        const TProcessResult install =
            RunProcess(TALVERIN_CMAKE, {"--install", TALVERIN_BUILD_DIR, "--prefix", system.Prefix},
                       {"DESTDIR=" + staged.string()});
        ASSERT_EQ(install.ExitStatus, 0) << install.Out << install.Err;
        const fs::path pcDirectory = staged / system.Prefix.substr(1) / TALVERIN_INSTALL_LIBDIR / "pkgconfig";
        const std::string pc = ReadBytes(pcDirectory / "talverin.pc");
        EXPECT_EQ(prefixLine(pc), system.PrefixLine) << pc;
        if (system.Prefix == "/usr") {
            const TProcessResult flags =
                RunProcess("/usr/bin/pkg-config", {"--cflags", "--libs", "talverin"},
                           {"PKG_CONFIG_PATH=" + pcDirectory.string(), "PKG_CONFIG_LIBDIR=/nonexistent"});
            EXPECT_EQ(flags.ExitStatus, 0) << flags.Err;
            // pkg-config ends its words with a blank.
            EXPECT_EQ(flags.Out.substr(0, flags.Out.find_last_not_of(" \n") + 1), "-ltalverin") << flags.Out;
        }
    }
}

TEST_F(InstalledHostProgramTest, AHostBuiltWithTheCMakePackageChangesASetting) {
    // A CMake project that finds the installed package, at this version, and links its target.
    const fs::path project = Dir() / "cmake-host";
    const fs::path build = project / "build";
    fs::create_directories(project);
    WriteBytes(project / "host.c", HostSource);
    WriteBytes(project / "CMakeLists.txt", "cmake_minimum_required(VERSION 3.22)\n"
                                           "project(host C)\n"
                                           "find_package(talverin " TALVERIN_VERSION " REQUIRED)\n"
                                           "add_executable(host host.c)\n"
                                           "target_link_libraries(host PRIVATE talverin::talverin)\n");
    const std::string flags = std::string("-std=c11 -Wall -Werror ") + TALVERIN_HOST_SANITIZE;
    const TProcessResult configured = RunProcess(
        TALVERIN_CMAKE, {"-S", project.string(), "-B", build.string(), "-DCMAKE_BUILD_TYPE=Release",
                         "-DCMAKE_PREFIX_PATH=" + Installed("").string(), "-DCMAKE_C_FLAGS=" + flags});
    ASSERT_EQ(configured.ExitStatus, 0) << configured.Out << configured.Err;
    // The package found is the one under the scratch prefix, whatever else the machine has.
    const std::string cache = ReadBytes(build / "CMakeCache.txt");
    EXPECT_NE(cache.find("talverin_DIR:PATH=" +
                         Installed(TALVERIN_INSTALL_LIBDIR "/cmake/talverin").string() + "\n"),
              std::string::npos)
        << cache;
    const TProcessResult built = RunProcess(TALVERIN_CMAKE, {"--build", build.string()});
    ASSERT_EQ(built.ExitStatus, 0) << built.Out << built.Err;
    ExpectHostChangesASetting(build / "host");
}

// The library finds its front-end modules in talverin/ beside itself, in the build tree as in the
// install: on a terminal that curses cannot draw on, the terminal module is loaded (the loader
// runs its initialisers, LD_DEBUG says, under the module's real path) and then refuses it, so the
// dialog closes unseen.
TEST_F(InstalledHostProgramTest, TheLibraryLoadsItsModulesFromTheirOwnDirectory) {
    const fs::path prefix = WinePrefixDir();
    fs::copy(TALVERIN_EXAMPLES "/wine-prefix", prefix,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const std::string& program :
         {std::string(TALVERIN_HOST), Installed(TALVERIN_INSTALL_BINDIR "/talverin").string()}) {
        SCOPED_TRACE(program);
        const fs::path module =
            fs::path(program).parent_path() / TALVERIN_LIB_FROM_BIN / "talverin" / "libtalverin-tty.so";
        ASSERT_TRUE(fs::exists(module)) << module;
        const TProcessResult result = RunOnADumbTerminal(program, {"show", "Modem(Home)", "Port", "CIS.INI"},
                                                         {"WINEPREFIX=" + prefix.string()});
        EXPECT_EQ(result.ExitStatus, 3) << result.Err; // closed unseen
        EXPECT_NE(result.Err.find("calling init: " + fs::canonical(module).string() + "\n"),
                  std::string::npos)
            << result.Err;
        EXPECT_NE(result.Err.find(ClosedUnseen), std::string::npos) << result.Err;
    }
}

// Nothing installed carries a search path of its own (RUNPATH or RPATH): the program finds the
// library, and the library its modules, by their paths, and a host's loader finds the library.
TEST_F(InstalledHostProgramTest, NoInstalledFileHasASearchPath) {
    int objects = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Installed(""))) {
        if (!entry.is_regular_file() || entry.is_symlink() ||
            ReadBytes(entry.path())
                    .rfind("\x7f"
                           "ELF",
                           0) != 0)
            continue;
        ++objects;
        const TProcessResult dynamic = RunProcess("/usr/bin/readelf", {"-d", entry.path().string()});
        EXPECT_EQ(dynamic.ExitStatus, 0) << dynamic.Err;
        EXPECT_EQ(dynamic.Out.find("(RUNPATH)"), std::string::npos) << entry.path() << dynamic.Out;
        EXPECT_EQ(dynamic.Out.find("(RPATH)"), std::string::npos) << entry.path() << dynamic.Out;
    }
    // The program, the library and each front-end module built.
    EXPECT_GE(objects, 2);
}

TEST_F(InstalledHostProgramTest, HasAManualPageWithEveryUsageLine) {
    const fs::path page = Installed(TALVERIN_INSTALL_MANDIR "/man1/talverin.1");
    ASSERT_TRUE(fs::exists(page)) << page;
    const TProcessResult rendered =
        RunProcess("/usr/bin/groff", {"-man", "-Tascii", "-P-cbou", page.string()});
    ASSERT_EQ(rendered.ExitStatus, 0) << rendered.Err;
    EXPECT_NE(rendered.Out.find("TALVERIN " TALVERIN_VERSION), std::string::npos) << rendered.Out;
    // Each command's usage line as the program prints it.
    const TProcessResult help =
        RunProcess(Installed(TALVERIN_INSTALL_BINDIR "/talverin").string(), {"--help"});
    ASSERT_EQ(help.ExitStatus, 0);
    int usageLines = 0;
    for (std::size_t at = help.Out.find("talverin "); at != std::string::npos;
         at = help.Out.find("talverin ", at)) {
        const std::size_t end = help.Out.find('\n', at);
        const std::string line = help.Out.substr(at, end - at);
        at = end;
        if (line.find('[') == std::string::npos && line.find("SECTION") == std::string::npos)
            continue;
        if (line.find("help [COMMAND]") != std::string::npos || line.find("-v COMMAND") != std::string::npos)
            continue;
        ++usageLines;
        EXPECT_NE(rendered.Out.find("       " + line + "\n"), std::string::npos) << line;
    }
    EXPECT_EQ(usageLines, 5) << help.Out;
}

} // namespace
