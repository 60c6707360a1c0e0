// The library as a host sees it: loaded with dlopen, called through its exports, and the host
// program run as a user runs it.
#include "talverin.h"

#include "LibraryFixture.h"
#include "TestSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using LibraryTest = testing_support::TLibraryTest;
using testing_support::ReadBytes;
using testing_support::RunProcess;
using testing_support::TBuffers;
using testing_support::TStderrCapture;
using testing_support::WriteBytes;

// Runs command through the shell and returns what it wrote to standard output. Its standard error
// isn't captured and its exit status is dropped, so a tool that can't run yields an empty string,
// just as a failed popen does. The tests below then fail on their comparisons, since each looks
// for text that must be there.
std::string CommandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char chunk[4096];
    // fread gives 0 at the end of the pipe, which ends the loop. The last chunk is usually short,
    // so only got bytes of it are appended.
    while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, got);
    pclose(pipe);
    return output;
}

TEST(LibraryExports, ExactlyTheThreeProcedures) {
    std::istringstream lines(CommandOutput("nm -D --defined-only " TALVERIN_LIBRARY));
    std::set<std::string> symbols;
    // nm prints three fields a line, such as "0000000000001139 T WEP". An undefined symbol has no
    // address and would shift the fields, so --defined-only matters to the parsing too.
    for (std::string address, type, name; lines >> address >> type >> name;)
        symbols.insert(name);
    // Comparing whole sets catches a helper that leaks into the exports as well as a procedure
    // that went missing.
    EXPECT_EQ(symbols, (std::set<std::string>{"CHANGESETTING", "SHOWSETTING", "WEP"}));
}

// The dynamic symbols of file, as nm lists them with options: each name (with its version, if it
// has one) and its type letter.
std::vector<std::pair<std::string, std::string>> DynamicSymbols(const std::string& options,
                                                                const std::string& file) {
    std::istringstream lines(CommandOutput("nm -D --format=posix " + options + " '" + file + "'"));
    std::vector<std::pair<std::string, std::string>> symbols;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, type;
        if (fields >> name >> type)
            symbols.emplace_back(name, type);
    }
    return symbols;
}

// Whether name belongs to the C++ runtime or to C++ code: a mangled name, the ABI's and the
// unwinder's, or any symbol of libstdc++'s or libgcc's versions. The C library's own __cxa_atexit
// and __cxa_finalize are not. Unused where the library links the shared runtime.
[[maybe_unused]] bool IsCxxSymbol(const std::string& name) {
    const std::size_t at = name.find('@');
    const std::string version = at == std::string::npos ? std::string() : name.substr(at + 1);
    if (version.rfind("GLIBCXX", 0) == 0 || version.rfind("CXXABI", 0) == 0 || version.rfind("GCC_", 0) == 0)
        return true;
    if (version.rfind("GLIBC_", 0) == 0)
        return false;
    for (const char* prefix : {"_Z", "__cxa_", "__gxx_", "_Unwind_"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST(LibraryExports, NothingOfCxxCrossesToTheFrontEndsOrTheHost) {
    // Each front-end module gives the library its C factory and nothing else.
    int modules = 0;
    for (const auto& entry : fs::directory_iterator(TALVERIN_MODULE_DIR)) {
        if (entry.path().extension() != ".so")
            continue;
        SCOPED_TRACE(entry.path().string());
        ++modules;
        std::set<std::string> exported;
        for (const auto& [name, type] : DynamicSymbols("--defined-only", entry.path().string()))
            exported.insert(name);
        EXPECT_EQ(exported, std::set<std::string>{"TalverinCreateFrontEnd"});
    }
    EXPECT_GT(modules, 0) << "no front-end module in " TALVERIN_MODULE_DIR;
#ifndef TALVERIN_STATIC_RUNTIME
    GTEST_SKIP() << "this build links the shared C++ runtime into the library (sanitizers, fuzzers)";
#else
    // The library, which exports only its three procedures, asks nothing of a C++ runtime outside
    // itself: the host and the modules keep theirs.
    for (const auto& [name, type] : DynamicSymbols("--undefined-only", TALVERIN_LIBRARY))
        EXPECT_FALSE(IsCxxSymbol(name)) << name;
    const std::string dynamic = CommandOutput("readelf -d " TALVERIN_LIBRARY);
    for (const char* runtime : {"libstdc++", "libgcc_s"})
        EXPECT_EQ(dynamic.find(runtime), std::string::npos) << dynamic;
#endif
}

TEST(LibraryExports, HasASonameAndNoStaticInitializers) {
    const std::string dynamic = CommandOutput("readelf -d " TALVERIN_LIBRARY);
    EXPECT_NE(dynamic.find("Library soname: [libtalverin.so.1]"), std::string::npos) << dynamic;
#ifdef TALVERIN_SANITIZED
    GTEST_SKIP() << "a sanitized build has the sanitizers' constructors in .init_array";
#endif
    // The toolchain's own frame_dummy, the one constructor of ours (which makes the loading
    // thread's exception state, Boundary.cpp), and with the C++ runtime linked in, the runtime's
    // pool for exceptions thrown when memory is out: nothing else runs at load.
    std::istringstream sections(CommandOutput("readelf -W -S " TALVERIN_LIBRARY));
    std::string initArraySize;
    for (std::string line; std::getline(sections, line);) {
        if (line.find(" .init_array ") == std::string::npos)
            continue;
        std::istringstream fields(line.substr(line.find(".init_array")));
        std::string name, type, address, offset;
        fields >> name >> type >> address >> offset >> initArraySize;
    }
#ifdef TALVERIN_STATIC_RUNTIME
    EXPECT_EQ(initArraySize, "000018");
#else
    EXPECT_EQ(initArraySize, "000010");
#endif
}

TEST_F(LibraryTest, WepReturnsOne) {
    EXPECT_EQ(wep_(0), 1);
}

TEST_F(LibraryTest, ChangeSettingRewritesTheSectionWithTheSession) {
    MakeClient("Home");
    // The section arrives with another session in parentheses. The expected "Modem(Home)" shows
    // that it is replaced, not followed by a second pair.
    TBuffers buffers("Modem(old)", "COM3");
    TStderrCapture capture;
    changeSetting_(buffers.Section, "Port", buffers.Value, "CIS.INI", "0");
    EXPECT_EQ(capture.Text(), "");
    EXPECT_STREQ(buffers.Section, "Modem(Home)");
    EXPECT_STREQ(buffers.Value, "COM3");
    EXPECT_TRUE(buffers.GuardsIntact());
    // A change that shows nothing loads no toolkit, even with a display named.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The section now holds "Modem(Home)" from the first call, so this call also passes in a name
    // that is already qualified.
    changeSetting_(buffers.Section, "Port", buffers.Value, "CIS.INI", "0");
    // The environment belongs to the whole test process, so the variable goes before the checks
    // and later tests don't inherit it.
    unsetenv("QT_QPA_PLATFORM");
    for (const char* toolkit : {"libQt6Widgets.so.6", "libQt6Core.so.6", "libncursesw.so.6"}) {
        // RTLD_NOLOAD loads nothing: it gives a handle only if the toolkit is already in the
        // process. Such a handle counts as a reference, hence the dlclose.
        void* loaded = dlopen(toolkit, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(loaded, nullptr) << toolkit;
        if (loaded)
            dlclose(loaded);
    }
}

TEST_F(LibraryTest, QualifiedSectionStaysWithinTheCallersBuffer) {
    MakeClient("Home");
    // 254 characters leave room for one more and the terminating NUL in 256 bytes. Of "(Home)"
    // only the "(" fits: 254 + 1 + 1 = 256. A NUL written one byte further would land on the first
    // guard byte.
    TBuffers buffers(std::string(254, 's'), "v");
    changeSetting_(buffers.Section, "k", buffers.Value, "CIS.INI", "0");
    EXPECT_EQ(std::string(buffers.Section), std::string(254, 's') + "(");
    EXPECT_TRUE(buffers.GuardsIntact());
}

// No MakeClient here, so the lookup through win.ini has nothing to find. In either mode the change
// and the show each print the same line, which is why it is expected twice a pass.
TEST_F(LibraryTest, FailedLookupChangesNothing) {
    TBuffers buffers("Modem", "COM3");
    for (const char* mode : {"0", "1"}) {
        SCOPED_TRACE(mode);
        TStderrCapture capture;
        changeSetting_(buffers.Section, "Port", buffers.Value, "CIS.INI", mode);
        showSetting_("Modem", "Port", "CIS.INI");
        EXPECT_EQ(capture.Text(),
                  "[Go] section does not exist in WIN.INI\n[Go] section does not exist in WIN.INI\n");
        EXPECT_STREQ(buffers.Section, "Modem");
        EXPECT_STREQ(buffers.Value, "COM3");
    }
    // The failed calls must not leave a newly created win.ini or other file behind either.
    EXPECT_EQ(testing_support::DirectoryEntries(WindowsDir()), std::vector<std::string>{});
}

TEST_F(LibraryTest, NullArgumentsAreRefused) {
    // With a client in place the lookup could succeed, so the missing argument is the one reason
    // left for a refusal.
    MakeClient("Home");
    TBuffers buffers("Modem", "COM3");
    const struct {
        char* Section;
        const char* Key;
        char* Value;
        const char* FileName;
        const char* Mode;
        const char* Warning;
    } cases[] = {
        {nullptr, "Port", buffers.Value, "CIS.INI", "0", "CHANGESETTING: the Section argument is missing\n"},
        {buffers.Section, nullptr, buffers.Value, "CIS.INI", "0",
         "CHANGESETTING: the Key argument is missing\n"},
        {buffers.Section, "Port", nullptr, "CIS.INI", "0", "CHANGESETTING: the Value argument is missing\n"},
        {buffers.Section, "Port", buffers.Value, nullptr, "0",
         "CHANGESETTING: the FileName argument is missing\n"},
        {buffers.Section, "Port", buffers.Value, "CIS.INI", nullptr,
         "CHANGESETTING: the Mode argument is missing\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Warning);
        TStderrCapture capture;
        changeSetting_(c.Section, c.Key, c.Value, c.FileName, c.Mode);
        // The whole text is compared, so a refused call may print its one warning and nothing from
        // a later step.
        EXPECT_EQ(capture.Text(), c.Warning);
        EXPECT_STREQ(buffers.Section, "Modem");
        EXPECT_STREQ(buffers.Value, "COM3");
    }
    TStderrCapture capture;
    showSetting_(nullptr, "Port", "CIS.INI");
    showSetting_("Modem", nullptr, "CIS.INI");
    showSetting_("Modem", "Port", nullptr);
    EXPECT_EQ(capture.Text(),
              "SHOWSETTING: the Section argument is missing\nSHOWSETTING: the Key argument is "
              "missing\nSHOWSETTING: the FileName argument is missing\n");
}

// The procedures return nothing; the caller learns how a call ended from errno, which each call
// sets last, whatever it held before.
TEST_F(LibraryTest, ErrnoTellsTheCallerHowTheCallEnded) {
    const auto change = [&](const char* key, const char* value, const char* mode) {
        TBuffers buffers("Modem", value);
        TStderrCapture capture;
        errno = EBUSY;
        changeSetting_(buffers.Section, key, buffers.Value, "CIS.INI", mode);
        return errno;
    };
    const auto show = [&](const char* section, const char* key) {
        TStderrCapture capture;
        errno = EBUSY;
        showSetting_(section, key, "CIS.INI");
        return errno;
    };
    // No win.ini: no client.
    EXPECT_EQ(change("Port", "COM3", "0"), ENOENT);
    EXPECT_EQ(show("Modem", "Port"), ENOENT);

    const fs::path client = MakeClient("Home");
    EXPECT_EQ(change("Port", "COM3", "0"), 0);
    EXPECT_EQ(change("Options", "ECHO", "3"), 0);
    EXPECT_EQ(change("Options", "ECHO", "3"), 0) << "a token already there is no failure";
    EXPECT_EQ(change("a=b", "x", "0"), EINVAL);
    EXPECT_EQ(show("Modem(Home)", "Nope"), ENODATA);
    // A value too long to change is left as it is, and the token change refused.
    EXPECT_EQ(change("Long", std::string(70, 'v').c_str(), "0"), 0);
    EXPECT_EQ(change("Long", "TOKEN", "3"), EINVAL);
    // A null argument is refused too.
    TBuffers buffers("Modem", "COM3");
    errno = EBUSY;
    {
        TStderrCapture capture;
        changeSetting_(buffers.Section, nullptr, buffers.Value, "CIS.INI", "0");
    }
    EXPECT_EQ(errno, EINVAL);
    // A write the system refuses failed.
    fs::remove(client / "CIS.INI");
    fs::create_directory(client / "CIS.INI");
    EXPECT_EQ(change("Port", "COM3", "0"), EIO);
}

// The host program, run as a user runs it.
class HostProgramTest : public testing_support::TTempDirTest {
protected:
    testing_support::TProcessResult Talverin(const std::vector<std::string>& arguments) {
        return RunProcess(TALVERIN_HOST, arguments);
    }
};

TEST_F(HostProgramTest, ChangeOnTheExampleWinePrefixWritesTheClientsFile) {
    // Works on a copy, since the change writes into the prefix. copy_symlinks recreates links as
    // links instead of copying what they point to.
    fs::copy(TALVERIN_EXAMPLES "/wine-prefix", WinePrefixDir(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const fs::path cisIni = WinePrefixDir() / "drive_c" / "Client" / "cis.ini";
    const std::string before = ReadBytes(cisIni);
    // WINEPREFIX alone finds win.ini, and through it the client's C:\CLIENT\... paths.
    const auto result =
        RunProcess(TALVERIN_HOST, {"change", "Modem", "Port", "COM3", "CIS.INI", "0"}, {"WINDIR"});
    EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    EXPECT_EQ(result.Out, "Modem(Home)\nCOM3\n");
    EXPECT_EQ(result.Err, "");
    // Only the one line of the file as it is spelled on disk changed, and no file was added.
    std::string expected = before;
    // 9 is the length of "Port=COM2". If the example lacked that text, find would give npos and
    // replace would throw, failing the test.
    expected.replace(expected.find("Port=COM2"), 9, "Port=COM3");
    EXPECT_EQ(ReadBytes(cisIni), expected);
    // The exact list would show a second file, such as a CIS.INI created beside cis.ini because
    // the spelling differs.
    EXPECT_EQ(testing_support::DirectoryEntries(cisIni.parent_path()),
              (std::vector<std::string>{"WINCIM", "cis.ini"}));
}

TEST_F(HostProgramTest, GetAndSetUseTheProfileService) {
    const std::string file = (Dir() / "a.ini").string();
    // The file doesn't exist yet: reading from it is status 1, not the status 2 of a usage error.
    EXPECT_EQ(Talverin({"get", file, "S", "k"}).ExitStatus, 1);
    const auto set = Talverin({"set", file, "S", "k", std::string(100, 'v')});
    EXPECT_EQ(set.ExitStatus, 0) << set.Err;
    // Section and key are given in the other case than they were set in, so the lookup must ignore
    // case.
    const auto get = Talverin({"get", file, "s", "K"});
    EXPECT_EQ(get.ExitStatus, 0);
    EXPECT_EQ(get.Out, std::string(100, 'v') + "\n");

    // Written as it is, the value would put "b" on a line of its own. The last check shows that
    // the refusal leaves the earlier value and the file's bytes alone.
    const auto refused = Talverin({"set", file, "S", "k", "a\nb"});
    EXPECT_EQ(refused.ExitStatus, 1);
    EXPECT_NE(refused.Err.find("line break"), std::string::npos) << refused.Err;
    EXPECT_EQ(ReadBytes(file), "[S]\r\nk=" + std::string(100, 'v') + "\r\n");
}

TEST_F(HostProgramTest, UsageErrorsExitWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"show", "S", "K"},
        {"change", "S", "K", "V", "F"},
        {"get", "F", "S", "K", "V"},
        {"set", "F", "S", "K"},
        {"show", std::string(256, 's'), "K", "F"},
    };
    for (const auto& arguments : cases) {
        // The first case has no arguments, so arguments[0] may not be read for it.
        SCOPED_TRACE(arguments.empty() ? "no arguments" : arguments[0]);
        const auto result = Talverin(arguments);
        EXPECT_EQ(result.ExitStatus, 2);
        EXPECT_NE(result.Err.find("usage: talverin"), std::string::npos) << result.Err;
    }
    const auto help = Talverin({"--help"});
    EXPECT_EQ(help.ExitStatus, 0);
    // Help that was asked for goes to standard output with status 0, while the usage text after an
    // error goes to standard error.
    EXPECT_NE(help.Out.find("talverin change SECTION KEY VALUE FILE MODE"), std::string::npos);
}

TEST_F(HostProgramTest, MissingLibraryIsNamed) {
    // A copy of the host with no library beside it.
    fs::create_directories(Dir() / "bin");
    fs::copy_file(TALVERIN_HOST, Dir() / "bin" / "talverin");
    const auto result = RunProcess((Dir() / "bin" / "talverin").string(), {"show", "S", "K", "F"});
    // A library that fails to load is status 1, which keeps it apart from a usage error although
    // the arguments are passed on to a host that can do nothing with them.
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_NE(result.Err.find("cannot load libtalverin.so.1"), std::string::npos) << result.Err;
}

} // namespace

namespace {

// Loading the Qt front-end: into a host with a QApplication of its own, into one without, and
// not at all where no display can be reached.
class FrontEndLoadingTest : public testing_support::TTempDirTest {};

// These two need the host with Qt of its own, built with the Qt front-end.
#ifdef TALVERIN_QT_HOST
TEST_F(FrontEndLoadingTest, ReusesTheHostsApplication) {
    // The offscreen platform lets Qt run its windows without a display, so the test also works on
    // a machine that has none.
    const auto result = RunProcess(TALVERIN_QT_HOST, {"own-app"}, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    EXPECT_EQ(result.Out, "closed Warning\napplication kept\n");
}

// The library with its own C++ runtime in a host whose Qt has the shared one: the dialog and then
// a warning, each through the Qt module, each closed as a user would.
TEST_F(FrontEndLoadingTest, ShowsTheDialogAndAWarningInAHostWithQtOfItsOwn) {
    // Shown as the caller names it, without the session.
    WriteBytes(MakeClient("Home") / "CIS.INI", "[Modem]\r\nPort=COM2\r\n");
    const auto result = RunProcess(TALVERIN_QT_HOST, {"dialog"}, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    EXPECT_EQ(result.Out, "closed View Setting\nclosed Warning\napplication kept\n");
}

TEST_F(FrontEndLoadingTest, CreatesAnApplicationWhenTheHostHasNone) {
    const auto result = RunProcess(TALVERIN_QT_HOST, {"no-app"}, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(result.ExitStatus, 0) << result.Err;
    EXPECT_EQ(result.Out, "closed Warning\napplication created\n");
}
#endif

TEST_F(FrontEndLoadingTest, WithoutADisplayWarningsGoToStandardError) {
    for (const char* display : {"", ":97"}) {
        SCOPED_TRACE(display);
        std::vector<std::string> environment = testing_support::NoDisplay();
        if (*display)
            environment.push_back(std::string("DISPLAY=") + display);
        const auto result = RunProcess(TALVERIN_HOST, {"show", "Modem", "Port", "CIS.INI"}, environment);
        // The host program adds where it looked for win.ini, and says by its status that it found
        // no client.
        EXPECT_EQ(result.ExitStatus, 4);
        EXPECT_EQ(result.Err,
                  "[Go] section does not exist in WIN.INI\ntalverin: no win.ini at " +
                      (WindowsDir() / "win.ini").string() +
                      "\ntalverin: Modem: Port was not shown: win.ini leads to no client program\n");
    }
}

} // namespace
