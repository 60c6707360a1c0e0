// A directory flush that fails after the new file took its name: the setting is saved, and the
// user is told that it may not survive a crash. This program stands in for fsync, which the file
// layer flushes directories with; the engine is linked in statically, so its calls come here
// first, and the real one is reached through RTLD_NEXT.
#include "Dllform/SettingOperations.h"
#include "forms/Application.h"
#include "forms/MessageBox.h"
#include "profile/ProfileService.h"

#include "TestSupport.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether fsync fails with EIO for directories.
bool DirectoryFlushFails = false;

// What the user heard and saw, in order.
std::vector<std::string> Events;

void CaptureWarning(std::string_view text) {
    Events.push_back("warning: " + std::string(text));
}

void CaptureBeep() {
    Events.emplace_back("beep");
}

} // namespace

extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    struct stat status;
    if (DirectoryFlushFails && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

namespace {

namespace fs = std::filesystem;
using Dllform::TBoundedString;
using TStatus = profile::TWriteResult::TStatus;

class DirectoryFlushTest : public testing_support::TTempDirTest {
protected:
    void SetUp() override {
        TTempDirTest::SetUp();
        Events.clear();
    }
    void TearDown() override {
        DirectoryFlushFails = false;
        TTempDirTest::TearDown();
    }

private:
    forms::TFrontEndSeam seam_{{.Warning = CaptureWarning, .Beep = CaptureBeep}};
};

TEST_F(DirectoryFlushTest, EachWriteResultIsToldAsItIs) {
    const struct {
        const char* Name;
        profile::TWriteResult Result;
        bool Saved;
        std::vector<std::string> Events;
    } cases[] = {
        {"saved", {TStatus::Saved, ""}, true, {}},
        {"unchanged", {TStatus::Unchanged, ""}, true, {}},
        {"saved, the directory not flushed",
         {TStatus::SavedNotDurable, "cannot flush /c: Input/output error"},
         true,
         {"warning: S(Home): K was saved in /c/CIS.INI, but may not survive a crash (cannot flush /c: "
          "Input/output error)"}},
        {"failed",
         {TStatus::Failed, "cannot replace /c/CIS.INI: No space left on device"},
         false,
         {"warning: S(Home): K could not be saved in /c/CIS.INI (cannot replace /c/CIS.INI: No space left on "
          "device)"}},
        {"refused",
         {TStatus::Refused, "value contains a line break"},
         false,
         {"warning: S(Home): K could not be saved in /c/CIS.INI (value contains a line break)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Events.clear();
        EXPECT_EQ(Dllform::ReportWrite(TBoundedString("S(Home): K"), TBoundedString("/c/CIS.INI"), c.Result),
                  c.Saved);
        EXPECT_EQ(Events, c.Events);
    }
}

TEST_F(DirectoryFlushTest, AChangeWhoseDirectoryFlushFailsIsSavedAndTold) {
    const fs::path client = MakeClient("Home");
    testing_support::WriteBytes(client / "CIS.INI", "[Modem(Home)]\r\nPort=COM2\r\nOptions=AB\r\n");
    DirectoryFlushFails = true;
    // The same failure in the same directory, through the profile service alone.
    const profile::TWriteResult probe =
        profile::WriteProfileString("S", "k", "v", (client / "probe.ini").string());
    ASSERT_EQ(probe.Status, TStatus::SavedNotDurable) << probe.Reason;
    fs::remove(client / "probe.ini");

    const std::string path = (client / "CIS.INI").string();
    const struct {
        const char* Name;
        const char* Key;
        const char* Value;
        const char* Mode;
        const char* ValueAfter;
    } cases[] = {
        {"mode 0", "Port", "COM3", "0", "COM3"},
        {"mode 3", "Options", "C", "3", "ABC"},
        {"mode 4", "Options", "B", "4", "AC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Events.clear();
        Dllform::TChangeOutcome outcome;
        Dllform::ChangeSetting(TBoundedString("Modem"), TBoundedString(c.Key), TBoundedString(c.Value),
                               TBoundedString("CIS.INI"), TBoundedString(c.Mode), outcome);
        // The Value buffer is rewritten only when the change made a value of its own.
        EXPECT_EQ(outcome.Value ? std::string(outcome.Value->View()) : c.Value, c.ValueAfter);
        EXPECT_EQ(profile::ReadProfileValue("Modem(Home)", c.Key, path), c.ValueAfter);
        EXPECT_EQ(Events,
                  (std::vector<std::string>{"warning: Modem(Home): " + std::string(c.Key) + " was saved in " +
                                                path + ", but may not survive a crash (" + probe.Reason + ")",
                                            "beep"}));
    }
}

TEST_F(DirectoryFlushTest, TalverinSetSaysTheSettingMayNotSurviveACrash) {
    const std::string file = (Dir() / "a.ini").string();
    // The sanitizers' runtime need not come first when something else is preloaded.
    const testing_support::TProcessResult set = testing_support::RunProcess(
        TALVERIN_HOST, {"set", file, "S", "k", "v"},
        {"LD_PRELOAD=" TALVERIN_FAIL_DIRECTORY_FLUSH, "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_EQ(set.ExitStatus, 0);
    const std::string before = "talverin: S: k was saved in " + file + ", but may not survive a crash (";
    const std::string after = std::string(std::strerror(EIO)) + ")\n";
    EXPECT_EQ(set.Err.substr(0, before.size()), before) << set.Err;
    EXPECT_TRUE(set.Err.size() > before.size() + after.size() &&
                set.Err.compare(set.Err.size() - after.size(), after.size(), after) == 0)
        << set.Err;
    EXPECT_EQ(testing_support::ReadBytes(file), "[S]\r\nk=v\r\n");
}

} // namespace
