// Memory that runs out for good, in a host in C: from every allocation of a mode "3" change on, one
// run each. The host is never ended, a change that was not made is told on standard error (with no
// memory to tell it with), and Value never claims a value the file does not hold. The C++
// runtime's per-thread state, which glibc ends the process for when it cannot be had, is made when
// the library is loaded: from the call's very first allocation on.
#include "TestSupport.h"

#include <cerrno>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::RunProcess;
using testing_support::TProcessResult;
using testing_support::WriteBytes;

class OutOfMemoryTest : public testing_support::TTempDirTest {};

TEST_F(OutOfMemoryTest, EveryFailedAllocationIsToldAndValueClaimsNothing) {
    const fs::path client = MakeClient("Home");
    const std::string before = "[Modem(Home)]\r\nOptions=ECHO\r\n";
    const std::string after = "[Modem(Home)]\r\nOptions=ECHOLOG\r\n";
    int failedRuns = 0;
    bool doneWithoutFailure = false;
    for (int n = 0; n < 2000 && !doneWithoutFailure; ++n) {
        SCOPED_TRACE(std::to_string(n) + " allocations of the call succeed, then none");
        WriteBytes(client / "CIS.INI", before);
        const TProcessResult result = RunProcess(TALVERIN_OOM_HOST, {TALVERIN_LIBRARY, std::to_string(n), "LOG"},
                                                 testing_support::NoDisplay());
        ASSERT_EQ(result.ExitStatus, 0) << "the host was ended: " << result.Err;
        std::istringstream lines(result.Out);
        std::string section, value, error;
        std::getline(lines, section);
        std::getline(lines, value);
        std::getline(lines, error);
        const std::string file = ReadBytes(client / "CIS.INI");
        const bool changed = file == after;
        EXPECT_TRUE(changed || file == before) << file;
        if (changed && error == "0") {
            EXPECT_EQ(value, "ECHOLOG");
            doneWithoutFailure = result.Err.empty();
            continue;
        }
        ++failedRuns;
        // Not done, or done and then cut short: said, and nothing claimed that is not so.
        EXPECT_NE(error, "0") << result.Err;
        EXPECT_FALSE(result.Err.empty()) << "a failed change said nothing";
        EXPECT_TRUE(value == "LOG" || (changed && value == "ECHOLOG")) << value;
    }
    EXPECT_TRUE(doneWithoutFailure) << "the change never got through";
    EXPECT_GT(failedRuns, 0);
    std::printf("mode \"3\" changes with memory running out: %d failed, each told\n", failedRuns);
}

} // namespace
