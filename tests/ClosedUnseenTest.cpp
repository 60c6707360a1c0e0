// A dialog that can be shown neither on a display nor in a terminal counts as closed by its close
// box, and the host program's user is told so on standard error. Each case runs the host program in
// a fresh process on a scratch copy of the example Wine prefix.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* ClosedUnseenLine = "no display or terminal: the dialog was closed unseen\n";

class ClosedUnseenTest : public testing_support::TTempDirTest {
protected:
    void SetUp() override {
        TTempDirTest::SetUp();
        fs::copy(TALVERIN_EXAMPLES "/wine-prefix", WinePrefixDir(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        before_ = testing_support::ReadBytes(CisIni());
    }
    fs::path CisIni() const { return WinePrefixDir() / "drive_c" / "Client" / "cis.ini"; }
    // The client's file as the test found it: a dialog closed unseen saves nothing.
    void ExpectUnchanged() const { EXPECT_EQ(testing_support::ReadBytes(CisIni()), before_); }

private:
    std::string before_;
};

// A dialog call, and what the host program then leaves on standard error and exits with: a dialog
// closed unseen showed and saved nothing, which the program says after the line.
struct TDialogCall {
    std::vector<std::string> Arguments;
    std::string Err;
    int ExitStatus;
};

// Both exit with 3, the status of a dialog cancelled or closed unseen.
const std::vector<TDialogCall> DialogCalls = {
    {{"change", "Modem", "Port", "COM3", "CIS.INI", "1"},
     std::string(ClosedUnseenLine) +
         "talverin: Modem(Home): Port was not saved: the dialog was cancelled or closed unseen\n",
     3},
    {{"show", "Modem(Home)", "Port", "CIS.INI"},
     std::string(ClosedUnseenLine) +
         "talverin: Modem(Home): Port was not shown: the dialog was cancelled or closed unseen\n",
     3},
};

TEST_F(ClosedUnseenTest, WithoutATerminalTheLineSaysWhy) {
    for (const TDialogCall& call : DialogCalls) {
        SCOPED_TRACE(call.Arguments[0]);
        std::vector<std::string> environment = testing_support::NoDisplay();
        environment.push_back("WINDIR");
        environment.push_back("TERM=xterm");
        const testing_support::TProcessResult result =
            testing_support::RunProcess(TALVERIN_HOST, call.Arguments, environment);
        EXPECT_EQ(result.ExitStatus, call.ExitStatus);
        EXPECT_EQ(result.Err, call.Err);
        ExpectUnchanged();
    }
}

// A controlling terminal that curses cannot draw on (TERM=dumb, or none named) is no terminal.
TEST_F(ClosedUnseenTest, OnADumbTerminalTheLineSaysWhy) {
    for (const char* term : {"dumb", ""}) {
        for (const TDialogCall& call : DialogCalls) {
            SCOPED_TRACE(call.Arguments[0] + " TERM=" + term);
            int errorPipe[2];
            ASSERT_EQ(pipe(errorPipe), 0);
            int master = -1;
            const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                dup2(errorPipe[1], STDERR_FILENO);
                close(errorPipe[0]);
                close(errorPipe[1]);
                std::vector<std::string> environment = testing_support::NoDisplay();
                environment.push_back("WINDIR");
                environment.push_back(*term ? std::string("TERM=") + term : std::string("TERM"));
                testing_support::ApplyEnvironment(environment);
                testing_support::ExecProgram(TALVERIN_HOST, call.Arguments);
            }
            close(errorPipe[1]);
            // Read the terminal as well, so that the child never waits on a full one.
            std::string error;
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
                        error.append(chunk, static_cast<std::size_t>(got));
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
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == call.ExitStatus);
            EXPECT_EQ(error, call.Err);
            ExpectUnchanged();
        }
    }
}

} // namespace
