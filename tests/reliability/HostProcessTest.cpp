// The host's process as the library leaves it: each case runs a fresh child that loads the library
// with dlopen, with the signal dispositions a real host has, and checks what a host can see
// afterwards: that it is still alive, its signals, its locale, what reached its standard error,
// and that no call hangs on a display that never answers.
#include "talverin.h"

#include "TestSupport.h"
#include "profile/ProfileService.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ReadBytes;

// A child that has not finished by then is taken to hang, and ends by SIGALRM.
constexpr unsigned HangGuardSeconds = 30;

// The signals whose dispositions a host may rely on.
constexpr std::array<int, 11> HostSignals = {SIGINT,   SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT,
                                             SIGWINCH, SIGTERM, SIGHUP,  SIGPIPE, SIGALRM};

// What a fresh host process starts with, whatever the test runner left: every signal at its
// default, none blocked, and an alarm that ends a child that hangs.
void BecomeFreshHost() {
    for (int signal = 1; signal < NSIG; ++signal)
        std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    alarm(HangGuardSeconds);
}

// Each entry "NAME=value" sets a variable, "NAME" removes it.
void ApplyEnvironment(const std::vector<std::string>& environment) {
    for (const std::string& entry : environment) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos)
            unsetenv(entry.c_str());
        else
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

struct TLibrary {
    void* Handle = dlopen(TALVERIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    decltype(&SHOWSETTING) ShowSetting =
        Handle ? reinterpret_cast<decltype(&SHOWSETTING)>(dlsym(Handle, "SHOWSETTING")) : nullptr;
    decltype(&CHANGESETTING) ChangeSetting =
        Handle ? reinterpret_cast<decltype(&CHANGESETTING)>(dlsym(Handle, "CHANGESETTING")) : nullptr;
};

void Change(const char* section, const char* key, const char* value, const char* mode) {
    const TLibrary library;
    if (!library.ChangeSetting)
        _exit(120);
    char sectionBuffer[256] = {}, valueBuffer[256] = {};
    std::strncpy(sectionBuffer, section, 255);
    std::strncpy(valueBuffer, value, 255);
    library.ChangeSetting(sectionBuffer, key, valueBuffer, "CIS.INI", mode);
}

void Show(const char* section, const char* key) {
    const TLibrary library;
    if (!library.ShowSetting)
        _exit(120);
    library.ShowSetting(section, key, "CIS.INI");
}

// How a child ended, what it wrote to standard error and what it reported on its report pipe.
struct TChildResult {
    int Status = 0;
    std::string Err;
    std::string Report;
    bool Exited() const { return WIFEXITED(Status) && WEXITSTATUS(Status) == 0; }
};

std::string ReadAll(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

// Runs body in a fresh host process with no controlling terminal. body writes what it found to
// the descriptor it is given; standard error goes to a file unless body replaces it.
TChildResult RunHost(const std::vector<std::string>& environment,
                     const std::function<void(int report)>& body) {
    char errName[] = "/tmp/talverin-err.XXXXXX";
    const int errFd = mkstemp(errName);
    unlink(errName);
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        close(report[0]);
        BecomeFreshHost();
        ApplyEnvironment(environment);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(errFd, 2);
        body(report[1]);
        _exit(0);
    }
    close(report[1]);
    TChildResult result;
    result.Report = ReadAll(report[0]);
    close(report[0]);
    waitpid(pid, &result.Status, 0);
    char chunk[4096];
    for (off_t at = 0;;) {
        const ssize_t got = pread(errFd, chunk, sizeof chunk, at);
        if (got <= 0)
            break;
        result.Err.append(chunk, static_cast<std::size_t>(got));
        at += got;
    }
    close(errFd);
    return result;
}

std::string Describe(const TChildResult& result) {
    std::string text = WIFSIGNALED(result.Status)
                           ? "killed by " + std::string(strsignal(WTERMSIG(result.Status)))
                           : "exit " + std::to_string(WEXITSTATUS(result.Status));
    return text + "; stderr: " + result.Err;
}

class HostProcessTest : public testing_support::TTempDirTest {
protected:
    fs::path CisIni() { return Dir() / "client" / "CIS.INI"; }
};

// Signal state of the calling thread, as a host sees it after a call.
std::string SigpipeState() {
    sigset_t pending, mask;
    sigpending(&pending);
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return std::string("pending ") + (sigismember(&pending, SIGPIPE) ? "yes" : "no") + ", blocked " +
           (sigismember(&mask, SIGPIPE) ? "yes" : "no");
}

TEST_F(HostProcessTest, WarningToAStandardErrorWithoutReaderLeavesSigpipeAsItWas) {
    const struct {
        const char* Name;
        bool Blocked;
        bool Pending;
    } cases[] = {
        {"SIGPIPE at its default", false, false},
        {"SIGPIPE blocked by the host", true, false},
        {"SIGPIPE blocked and already pending", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TChildResult result = RunHost({}, [&](int report) {
            if (c.Blocked) {
                sigset_t only;
                sigemptyset(&only);
                sigaddset(&only, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &only, nullptr);
            }
            if (c.Pending)
                raise(SIGPIPE);
            int gone[2];
            if (pipe(gone) != 0)
                _exit(121);
            close(gone[0]);
            dup2(gone[1], STDERR_FILENO);
            // No win.ini: the lookup warns on standard error.
            Show("Modem", "Port");
            Change("Modem", "Port", "COM3", "0");
            const std::string state = SigpipeState();
            [[maybe_unused]] const ssize_t written = write(report, state.data(), state.size());
        });
        EXPECT_TRUE(result.Exited()) << Describe(result);
        EXPECT_EQ(result.Report, std::string("pending ") + (c.Pending ? "yes" : "no") + ", blocked " +
                                     (c.Blocked ? "yes" : "no"));
    }
}

} // namespace
