// TALVERIN.DLL as Windows hosts reach it: a C host linked through the import library calls each
// procedure that way, by name and by ordinal, on a fresh copy of the example's client.
#include "ExampleClient.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using testing_support::Edited;
using testing_support::Holds;
using testing_support::RunProcess;
using testing_support::TProcessResult;

using LibraryTest = testing_support::TExampleClientTest;

// Passed to the host right after the command to pick how it reaches the procedure. The tests loop
// over all three with the same expectations, so a route that behaves differently fails.
const char* const Routes[] = {"import", "name", "ordinal"};

// Needs no client files, hence TEST and not the fixture. The whole output is compared, so a
// changed number, name or order fails. Hosts that call by ordinal depend on these numbers.
TEST(LibraryExports, EachNameAndItsOrdinalAreOneProcedure) {
    const TProcessResult result = RunProcess(TALVERIN_EXPORT_HOST, {"exports"});
    EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    EXPECT_EQ(result.Out, "WEP @1\r\nSHOWSETTING @2\r\nCHANGESETTING @3\r\n");
    EXPECT_EQ(result.Err, "");
}

// A row leaves out the command and the route, so that the same row can run by every route.
struct TChangeCase {
    const char* Name;
    std::vector<std::string> Arguments; // SECTION KEY VALUE FILE MODE
    // Section goes in as Modem and comes back as Modem(Home). Value comes back as the full new
    // setting: LOG added to ECHO gives ECHOLOG, while CH is already found inside ECHO and leaves
    // it as it is.
    std::string Out;                    // the Section and Value buffers afterwards
    std::vector<std::pair<std::string, std::string>> CisIniEdits;
};

TEST_F(LibraryTest, ChangeSettingByEveryRoute) {
    const std::vector<TChangeCase> cases = {
        {"mode 0 writes the value",
         {"Modem", "Port", "COM3", "CIS.INI", "0"},
         "Modem(Home)\r\nCOM3\r\n",
         {{"Port=COM2", "Port=COM3"}}},
        {"mode 3 adds the token", {"Modem", "Options", "LOG", "CIS.INI", "3"}, "Modem(Home)\r\nECHOLOG\r\n",
         {{"Options=ECHO", "Options=ECHOLOG"}}},
        {"mode 4 removes the token", {"Modem", "Options", "CH", "CIS.INI", "4"}, "Modem(Home)\r\nEO\r\n",
         {{"Options=ECHO", "Options=EO"}}},
        {"mode 3 of a token that is there changes nothing",
         {"Modem", "Options", "CH", "CIS.INI", "3"},
         "Modem(Home)\r\nECHO\r\n",
         {}},
    };
    const std::string before = ExampleCisIni();
    for (const char* route : Routes) {
        for (const TChangeCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " by " + route);
            // Put back for each of the 12 runs. Otherwise the mode 4 row would start from the
            // ECHOLOG that the mode 3 row left, not from ECHO.
            testing_support::WriteBytes(CisIni(), before);
            std::vector<std::string> arguments = {"change", route};
            arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
            const TProcessResult result = RunProcess(TALVERIN_EXPORT_HOST, arguments);
            EXPECT_EQ(result.ExitStatus, 0) << result.Err;
            EXPECT_EQ(result.Out, c.Out);
            EXPECT_EQ(result.Err, "");
            EXPECT_EQ(testing_support::ReadBytes(CisIni()), Edited(before, c.CisIniEdits));
        }
    }
}

TEST_F(LibraryTest, AWarningIsToldAndNothingChanges) {
    // Nothing is restored between the routes, as no call here may change the file. One copy serves
    // for every comparison.
    const std::string before = ExampleCisIni();
    for (const char* route : Routes) {
        SCOPED_TRACE(route);
        // A key that would split its line is refused by the library, with its reason.
        const TProcessResult refused =
            RunProcess(TALVERIN_EXPORT_HOST, {"change", route, "Modem", "a=b", "x", "CIS.INI", "0"});
        // The host ends with 0 even when the library refuses, so the refusal shows only in the
        // warning and the untouched file.
        EXPECT_EQ(refused.ExitStatus, 0);
        EXPECT_EQ(refused.Out, "Modem(Home)\r\nx\r\n");
        EXPECT_TRUE(Holds(refused.Err, "key name contains \"=\"")) << refused.Err;
        // A key that is not there cannot be shown.
        const TProcessResult missing = RunProcess(TALVERIN_EXPORT_HOST, {"show", route, "Modem(Home)", "Nope", "CIS.INI"});
        EXPECT_EQ(missing.ExitStatus, 0);
        EXPECT_TRUE(Holds(missing.Err, "Modem(Home): Nope Does not Exist")) << missing.Err;
        EXPECT_EQ(testing_support::ReadBytes(CisIni()), before);
    }
}

TEST_F(LibraryTest, WithoutGoInWinIniNothingIsChanged) {
    // Written once for all routes. The file exists and has a section, so what is tested is the
    // lack of [Go], not of win.ini.
    testing_support::WriteBytes(WindowsDir() / "win.ini", "[windows]\r\nload=\r\n");
    const std::string before = ExampleCisIni();
    for (const char* route : Routes) {
        SCOPED_TRACE(route);
        const TProcessResult result =
            RunProcess(TALVERIN_EXPORT_HOST, {"change", route, "Modem", "Port", "COM3", "CIS.INI", "0"});
        // Without [Go] the section keeps the plain name Modem, where the other tests get
        // Modem(Home).
        EXPECT_EQ(result.Out, "Modem\r\nCOM3\r\n");
        EXPECT_TRUE(Holds(result.Err, "[Go] section does not exist in WIN.INI")) << result.Err;
        EXPECT_EQ(testing_support::ReadBytes(CisIni()), before);
    }
}

} // namespace
