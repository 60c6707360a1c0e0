// The host's process as the library leaves it: each case runs a fresh child that loads the library
// with dlopen, with the signal dispositions a real host has, and checks what a host can see
// afterwards: that it is still alive, its signals, its locale, what reached its standard error,
// and that no call hangs on a display that never answers.
#include "talverin.h"

#include "LibraryLoader.h"
#include "TestSupport.h"
#include "forms/posix/Displays.h"
#include "profile/ProfileService.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <sched.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::ApplyEnvironment;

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

// The library as a host loads it, left loaded: the call runs in a child that ends right after it.
const testing_support::TLibrary& Library() {
    static testing_support::TLibrary library(TALVERIN_LIBRARY);
    library.Release();
    return library;
}

void Change(const char* section, const char* key, const char* value, const char* mode) {
    const testing_support::TLibrary& library = Library();
    if (!library.Loaded())
        _exit(120);
    char sectionBuffer[256] = {}, valueBuffer[256] = {};
    std::strncpy(sectionBuffer, section, 255);
    std::strncpy(valueBuffer, value, 255);
    library.ChangeSetting(sectionBuffer, key, valueBuffer, "CIS.INI", mode);
}

void Show(const char* section, const char* key) {
    const testing_support::TLibrary& library = Library();
    if (!library.Loaded())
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

// Runs a program as a fresh host, as RunHost runs a body.
TChildResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    TChildResult result = RunHost(environment, [&](int) {
        close(out[0]);
        dup2(out[1], 1);
        // The alarm outlives exec: a program that hangs still ends.
        testing_support::ExecProgram(program, arguments);
    });
    close(out[1]);
    result.Report = ReadAll(out[0]);
    close(out[0]);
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

// An X server that takes connections and never replies, as a frozen session does, under a display
// number that nothing else uses: listening on the abstract socket, on a socket file in dir, and on
// the TCP port of a display number of its own.
class TSilentXServer {
public:
    explicit TSilentXServer(const fs::path& dir) {
        for (int number = 500; number < 1000 && abstract_ < 0; ++number) {
            const std::string file = "/tmp/.X11-unix/X" + std::to_string(number);
            if (fs::exists(file))
                continue;
            abstract_ = Listen(std::string(1, '\0') + file);
            if (abstract_ >= 0)
                Number = number;
        }
        PathDisplay = (dir / "silent-x").string() + ":" + std::to_string(Number);
        socketFile_ = Listen(PathDisplay);
        for (int number = 500; number < 1000 && tcp_ < 0; ++number) {
            tcp_ = ListenTcp(static_cast<std::uint16_t>(6000 + number));
            if (tcp_ >= 0)
                TcpNumber = number;
        }
    }
    ~TSilentXServer() {
        for (const int fd : {abstract_, socketFile_, tcp_})
            if (fd >= 0)
                close(fd);
    }
    bool Ready() const { return abstract_ >= 0 && socketFile_ >= 0 && tcp_ >= 0; }
    // Takes the next client of the abstract socket; its descriptor, for the caller to close.
    int AcceptOne() const { return accept4(abstract_, nullptr, nullptr, SOCK_CLOEXEC); }

    int Number = -1;
    int TcpNumber = -1;
    std::string PathDisplay;

private:
    static int Listen(const std::string& path) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                                   (path.front() == '\0' ? 0 : 1));
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 64) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    static int ListenTcp(std::uint16_t port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    int abstract_ = -1;
    int socketFile_ = -1;
    int tcp_ = -1;
};

TEST_F(HostProcessTest, ADisplayAskedStaysConnectedUntilTheToolkitHasConnected) {
    // An X server resets itself when its last client leaves (Xvfb does by default), and for a
    // moment drops the connection that follows. Were that Qt's own, right after our question, Qt
    // would end the host; so the question's connection stays open while a hold stands.
    const TSilentXServer server(Dir());
    ASSERT_TRUE(server.Ready());
    const std::string display = ":" + std::to_string(server.Number);
    setenv("DISPLAY", display.c_str(), 1);
    int client = -1;
    std::thread answering([&] {
        client = server.AcceptOne();
        char setup[12];
        recv(client, setup, sizeof setup, MSG_WAITALL);
        const char success = 1;
        send(client, &success, 1, MSG_NOSIGNAL);
    });
    // Whether the question's end of the connection has gone, waiting up to wait for it.
    const auto gone = [&](int wait) {
        pollfd ready{client, POLLIN, 0};
        char byte = 0;
        return poll(&ready, 1, wait) > 0 && recv(client, &byte, 1, MSG_DONTWAIT) == 0;
    };
    {
        const forms::posix::TDisplayHold hold;
        EXPECT_EQ(forms::posix::AskDisplay(), forms::posix::TX11Answer::Accepted);
        answering.join();
        EXPECT_FALSE(gone(0)) << "the connection was closed while the hold stood";
    }
    EXPECT_TRUE(gone(5000)) << "the connection outlived the hold";
    unsetenv("DISPLAY");
    close(client);
}

TEST_F(HostProcessTest, AWaylandSocketCountsOnlyWhenItsCompositorAnswers) {
    // Qt's Wayland platform ends the process on a socket that refuses it, and waits on one that
    // never answers; the file being there says neither.
    enum class TServer { None, Gone, Silent, Answering };
    const struct {
        const char* Name;
        TServer Server;
        bool Reachable;
    } cases[] = {
        {"no socket", TServer::None, false},
        {"a socket its compositor left behind", TServer::Gone, false},
        {"a compositor that never answers", TServer::Silent, false},
        {"a compositor that answers", TServer::Answering, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path path = Dir() / "wayland-test";
        fs::remove(path);
        int listening = -1;
        if (c.Server != TServer::None) {
            listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            if (c.Server == TServer::Gone) {
                close(listening);
                listening = -1;
            } else {
                ASSERT_EQ(listen(listening, 4), 0);
            }
        }
        std::thread compositor([&] {
            pollfd waiting{listening, POLLIN, 0};
            if (c.Server != TServer::Answering || poll(&waiting, 1, 5000) <= 0)
                return;
            const int client = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            char request[12];
            recv(client, request, sizeof request, MSG_WAITALL);
            // The callback's done event: object 2, opcode 0, 12 bytes, a serial.
            const std::uint32_t done[3] = {2, 12u << 16, 1};
            send(client, done, sizeof done, MSG_NOSIGNAL);
            close(client);
        });
        setenv("WAYLAND_DISPLAY", path.c_str(), 1);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(forms::posix::WaylandReachable(), c.Reachable);
        // A hang guard, not a speed test.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        unsetenv("WAYLAND_DISPLAY");
        compositor.join();
        if (listening >= 0)
            close(listening);
    }
}

TEST_F(HostProcessTest, ChangeOnADisplayThatNeverAnswersSavesAndReturns) {
    MakeClient("Home");
    const TSilentXServer server(Dir());
    ASSERT_TRUE(server.Ready());
    const std::string number = std::to_string(server.Number);
    const std::vector<std::string> displays = {":" + number,
                                               ":" + number + ".0",
                                               "unix:" + number,
                                               server.PathDisplay,
                                               "127.0.0.1:" + std::to_string(server.TcpNumber),
                                               "localhost:" + std::to_string(server.TcpNumber)};
    for (std::size_t i = 0; i < displays.size(); ++i) {
        SCOPED_TRACE(displays[i]);
        const std::string value = "COM" + std::to_string(i);
        const TChildResult result = RunHost({"DISPLAY=" + displays[i], "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                                            [&](int) { Change("Modem", "Port", value.c_str(), "0"); });
        EXPECT_TRUE(result.Exited()) << Describe(result);
        EXPECT_EQ(result.Err, "");
        EXPECT_EQ(profile::ReadProfileValue("Modem(Home)", "Port", CisIni().string()), value);
    }
}

TEST_F(HostProcessTest, DialogOnADisplayThatNeverAnswersFindsNoDisplay) {
    MakeClient("Home");
    testing_support::WriteBytes(CisIni(), "[Modem(Home)]\r\nPort=COM2\r\n[Modem]\r\nPort=COM2\r\n");
    const TSilentXServer server(Dir());
    ASSERT_TRUE(server.Ready());
    const struct {
        const char* Name;
        std::function<void()> Call;
    } cases[] = {
        {"show an existing key", [] { Show("Modem", "Port"); }},
        {"change through the dialog", [] { Change("Modem", "Port", "COM3", "1"); }},
        {"a warning", [] { Show("Modem", "Missing"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TChildResult result =
            RunHost({"DISPLAY=:" + std::to_string(server.Number), "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                    [&](int) { c.Call(); });
        EXPECT_TRUE(result.Exited()) << Describe(result);
        // No front-end: the dialog closed as by its close box and says so, the warning on standard
        // error.
        EXPECT_EQ(profile::ReadProfileValue("Modem(Home)", "Port", CisIni().string()), "COM2");
        EXPECT_EQ(result.Err, std::string(c.Name) == "a warning"
                                  ? "Modem: Missing Does not Exist\n"
                                  : "no display or terminal: the dialog was closed unseen\n");
    }
}

// A real X server of the test's own, on a display number it picks itself; none when Xvfb is not
// installed.
class TXvfb {
public:
    // arguments go to Xvfb after its own, such as {"-auth", file}.
    explicit TXvfb(const std::vector<std::string>& arguments = {}) {
#ifdef TALVERIN_XVFB
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // Ends with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<std::string> all = {"Xvfb",   "-displayfd", std::to_string(ready[1]), "-nolisten",
                                            "tcp",    "-screen",    "0",                      "640x480x24"};
            all.insert(all.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (std::string& argument : all)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(TALVERIN_XVFB, argv.data());
            _exit(127);
        }
        close(ready[1]);
        // Xvfb writes its display number once it takes clients.
        std::string number;
        pollfd wait{ready[0], POLLIN, 0};
        for (char c; poll(&wait, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n';)
            number += c;
        close(ready[0]);
        if (!number.empty())
            Display = ":" + number;
#else
        static_cast<void>(arguments);
#endif
    }
    ~TXvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string Display; // empty when there is no server

private:
    pid_t pid_ = -1;
};

TEST_F(HostProcessTest, QtStartsOnlyOnAPlatformThatCan) {
    const TSilentXServer silent(Dir());
    ASSERT_TRUE(silent.Ready());
    const TXvfb answering;
    enum class TDisplay { None, Silent, Answering };
    const struct {
        const char* Name;
        const char* Platforms; // QT_QPA_PLATFORM; null: unset
        TDisplay Display;
        const char* Started; // the platform Qt starts on; null: no Qt
    } cases[] = {
        {"xcb without a display", "xcb", TDisplay::None, nullptr},
        {"xcb on a display that never answers", "xcb", TDisplay::Silent, nullptr},
        {"no platform named, on a display that never answers", nullptr, TDisplay::Silent, nullptr},
        {"wayland without a socket", "wayland", TDisplay::None, nullptr},
        {"a platform that is not installed", "talverin-none", TDisplay::None, nullptr},
        {"linuxfb without its framebuffer", "linuxfb:fb=/dev/talverin-none", TDisplay::None, nullptr},
        {"no entry that can start", "wayland;xcb;talverin-none", TDisplay::None, nullptr},
        {"offscreen", "offscreen", TDisplay::None, "offscreen"},
        {"offscreen with options", "offscreen:fontengine=freetype", TDisplay::None, "offscreen"},
        {"xcb without a display, then offscreen", "xcb;offscreen", TDisplay::None, "offscreen"},
        {"xcb on a display that never answers, then offscreen", "xcb;offscreen", TDisplay::Silent,
         "offscreen"},
        {"a platform that is not installed, then offscreen", "talverin-none;offscreen", TDisplay::None,
         "offscreen"},
        {"no platform named, on an X server that answers", nullptr, TDisplay::Answering, "xcb"},
        {"xcb on an X server that answers, then offscreen", "xcb;offscreen", TDisplay::Answering, "xcb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Display == TDisplay::Answering && answering.Display.empty()) {
            std::printf("skipped \"%s\": no Xvfb (scripts/install-deps.sh installs it)\n", c.Name);
            continue;
        }
        const std::string display = c.Display == TDisplay::Silent      ? ":" + std::to_string(silent.Number)
                                    : c.Display == TDisplay::Answering ? answering.Display
                                                                       : "";
        std::vector<std::string> environment = {
            c.Platforms ? std::string("QT_QPA_PLATFORM=") + c.Platforms : "QT_QPA_PLATFORM",
            "WAYLAND_DISPLAY", display.empty() ? "DISPLAY" : "DISPLAY=" + display, "XDG_SESSION_TYPE"};
        // Under Qt's xcb platform, xkbcommon-x11 copies unterminated strings of a known length with
        // strndup (valid, but what the sanitized build's strict string checks report), and libdbus
        // keeps a buffer for good.
        if (c.Display == TDisplay::Answering) {
            environment.emplace_back("ASAN_OPTIONS=strict_string_checks=0");
            environment.emplace_back("LSAN_OPTIONS=suppressions=" TALVERIN_XCB_SUPPRESSIONS);
        }
        // No win.ini: a warning, shown by Qt and closed by the host, or else on standard error.
        const TChildResult qtHost =
            RunProgram(TALVERIN_STATE_HOST, {"Modem", "Port", "CIS.INI"}, environment);
        EXPECT_TRUE(qtHost.Exited()) << Describe(qtHost);
        if (c.Started) {
            EXPECT_EQ(qtHost.Report,
                      "locale C\nclosed Warning\nlocale C\nplatform " + std::string(c.Started) + "\n");
            continue;
        }
        EXPECT_EQ(qtHost.Err, "[Go] section does not exist in WIN.INI\n");
        // A host without Qt does not even load it.
        const TChildResult plainHost =
            RunProgram(TALVERIN_HOST, {"show", "Modem", "Port", "CIS.INI"}, environment);
        // It ends with status 4, since win.ini led to no client, and adds where it looked for it.
        EXPECT_TRUE(WIFEXITED(plainHost.Status) && WEXITSTATUS(plainHost.Status) == 4) << Describe(plainHost);
        EXPECT_EQ(plainHost.Err, "[Go] section does not exist in WIN.INI\ntalverin: no win.ini at " +
                                     (WindowsDir() / "win.ini").string() +
                                     "\ntalverin: Modem: Port was not shown: win.ini leads to no client program\n");
    }
}

TEST_F(HostProcessTest, QtLeavesTheHostsLocale) {
    MakeClient("Home");
    testing_support::WriteBytes(CisIni(), "[Modem]\r\nPort=COM2\r\n");
    const struct {
        const char* Name;
        const char* Key;
        const char* Closed;
    } cases[] = {
        {"a dialog", "Port", "View Setting"},
        {"a warning", "Missing", "Warning"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TChildResult result = RunProgram(TALVERIN_STATE_HOST, {"Modem", c.Key, "CIS.INI"},
                                               {"QT_QPA_PLATFORM=offscreen", "LANG=C.UTF-8", "LC_ALL"});
        EXPECT_TRUE(result.Exited()) << Describe(result);
        EXPECT_EQ(result.Report,
                  "locale C\nclosed " + std::string(c.Closed) + "\nlocale C\nplatform offscreen\n");
    }
}

// A message bus on a socket file of the test's own, in a thread of its own: one that accepts its
// clients and never answers, as a bus daemon that has frozen or a socket a hung process holds; or
// one that answers each client's authentication and then drops it, so that a client sees at once
// that it has no bus. It counts the clients that came.
class TFakeBus {
public:
    TFakeBus(const fs::path& path, bool answers) : Address("unix:path=" + path.string()) {
        listening_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listening_, 16) != 0)
            return;
        Ready = true;
        thread_ = std::thread([this, answers] {
            while (!stop_) {
                pollfd waiting{listening_, POLLIN, 0};
                if (poll(&waiting, 1, 20) <= 0)
                    continue;
                const int client = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                ++clients_;
                if (!answers) {
                    held_.push_back(client);
                    continue;
                }
                // The NUL byte and "AUTH ...\r\n".
                std::string line;
                for (char c; line.find('\n') == std::string::npos && recv(client, &c, 1, 0) == 1;)
                    line += c;
                const std::string ok = "OK 0123456789abcdef0123456789abcdef\r\n";
                send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
                close(client);
            }
        });
    }
    ~TFakeBus() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (const int fd : held_)
            close(fd);
        close(listening_);
    }
    int Clients() const { return clients_; }

    const std::string Address;
    bool Ready = false;

private:
    int listening_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> clients_{0};
    std::vector<int> held_;
    std::thread thread_;
};

TEST_F(HostProcessTest, ABusThatNeverAnswersKeepsNoDialogWaiting) {
    // Qt's accessibility bridge asks the session bus when the first control is made, and waits on
    // it without end. A bus that answers keeps the bridge, for screen readers; one that does not
    // is left out, and the dialog is shown all the same.
    const TXvfb answering;
    if (answering.Display.empty())
        GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs it)";
    MakeClient("Home");
    testing_support::WriteBytes(CisIni(), "[Modem]\r\nPort=COM2\r\n");
    const struct {
        const char* Name;
        bool Answers;
    } cases[] = {
        {"a bus that never answers", false},
        {"a bus that answers", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path path = Dir() / "bus";
        fs::remove(path);
        const TFakeBus bus(path, c.Answers);
        ASSERT_TRUE(bus.Ready);
        const TChildResult result =
            RunProgram(TALVERIN_STATE_HOST, {"Modem", "Port", "CIS.INI"},
                       {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + answering.Display, "WAYLAND_DISPLAY",
                        "DBUS_SESSION_BUS_ADDRESS=" + bus.Address, "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                        "ASAN_OPTIONS=strict_string_checks=0",
                        "LSAN_OPTIONS=suppressions=" TALVERIN_XCB_SUPPRESSIONS});
        EXPECT_TRUE(result.Exited()) << Describe(result);
        EXPECT_EQ(result.Report, "locale C\nclosed View Setting\nlocale C\nplatform xcb\n");
        // The library's own question comes first; Qt's bridge comes after it only to a bus that
        // answered.
        if (c.Answers)
            EXPECT_GE(bus.Clients(), 2);
        else
            EXPECT_EQ(bus.Clients(), 1);
    }
}

TEST_F(HostProcessTest, AHostWithItsStandardDescriptorsClosedKeepsThemOutOfTheXStream) {
    // A daemon or a launcher may run with 0 to 2 closed. What Qt opens then lands there, its X
    // socket on 1, and the host's next printf goes into the X stream.
    const TXvfb server;
    if (server.Display.empty())
        GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs it)";
    const std::vector<std::string> environment = {
        "QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.Display, "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
        "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR", "ASAN_OPTIONS=strict_string_checks=0",
        "LSAN_OPTIONS=suppressions=" TALVERIN_XCB_SUPPRESSIONS};
    // Closes both warnings below by their close box.
    const pid_t closer = fork();
    if (closer == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        ApplyEnvironment(environment);
        execl(TALVERIN_WINDOW_CLOSER, "window_closer", "Warning", "2", static_cast<char*>(nullptr));
        _exit(127);
    }
    const TChildResult result = RunProgram(TALVERIN_PLAIN_HOST, {"closed-standard"}, environment);
    int closerStatus = 0;
    waitpid(closer, &closerStatus, 0);
    EXPECT_TRUE(result.Exited()) << Describe(result);
    EXPECT_EQ(result.Report, "0 /dev/null\n1 /dev/null\n2 /dev/null\nwritten yes\nshown twice\n");
    EXPECT_TRUE(WIFEXITED(closerStatus) && WEXITSTATUS(closerStatus) == 0) << "the warnings were not both shown";
}

TEST_F(HostProcessTest, AnAuthorityFileThatIsNoFileIsNotHandedToQt) {
    // The library's look at the display reads only a regular file for its cookie; Qt, handed a FIFO
    // with no writer or /dev/zero, would wait or read without end. The host's XAUTHORITY is its own
    // again afterwards.
    const TXvfb server;
    if (server.Display.empty())
        GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs it)";
    const fs::path fifo = Dir() / "fifo-authority";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& authority : {fifo.string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(authority);
        const std::vector<std::string> environment = {
            "QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.Display, "XAUTHORITY=" + authority, "WAYLAND_DISPLAY",
            "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR",
            "ASAN_OPTIONS=strict_string_checks=0", "LSAN_OPTIONS=suppressions=" TALVERIN_XCB_SUPPRESSIONS};
        const pid_t closer = fork();
        if (closer == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            ApplyEnvironment(environment);
            unsetenv("XAUTHORITY");
            execl(TALVERIN_WINDOW_CLOSER, "window_closer", "Warning", static_cast<char*>(nullptr));
            _exit(127);
        }
        const TChildResult result = RunProgram(TALVERIN_PLAIN_HOST, {"environment"}, environment);
        int closerStatus = 0;
        waitpid(closer, &closerStatus, 0);
        EXPECT_TRUE(result.Exited()) << Describe(result);
        EXPECT_EQ(result.Report, "XAUTHORITY " + authority + "\n");
        EXPECT_TRUE(WIFEXITED(closerStatus) && WEXITSTATUS(closerStatus) == 0) << "the warning was not shown";
    }
}

// Makes the calling process a network namespace of its own with only the loopback up, and a
// mount namespace whose /etc/resolv.conf (the file resolv, bound over it) names a name server on
// the loopback. An empty string when it did, else why not.
std::string IsolateResolver(const fs::path& resolv) {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making the mounts private: ") + std::strerror(errno);
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strcpy(loopback.ifr_name, "lo");
    const bool up = ioctl(control, SIOCGIFFLAGS, &loopback) == 0 &&
                    (loopback.ifr_flags |= IFF_UP | IFF_RUNNING, ioctl(control, SIOCSIFFLAGS, &loopback) == 0);
    close(control);
    if (!up)
        return std::string("bringing the loopback up: ") + std::strerror(errno);
    if (mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        return std::string("binding resolv.conf: ") + std::strerror(errno);
    return {};
}

TEST_F(HostProcessTest, ADisplayNameTheResolverNeverAnswersCountsAsAbsent) {
    // xserver.example:0, with a name server that is down: the beep and the front-end's choice must
    // not wait out the resolver's own time limits. A numeric host never goes to the resolver.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a network namespace whose resolver never answers";
    MakeClient("Home");
    testing_support::WriteBytes(CisIni(), "[Modem(Home)]\r\nPort=COM2\r\n[Modem]\r\nPort=COM2\r\n");
    const fs::path resolv = Dir() / "resolv.conf";
    // Without the mend one lookup alone takes these 4 s.
    testing_support::WriteBytes(resolv, "nameserver 127.0.0.1\noptions timeout:4 attempts:1\n");
    const TChildResult result =
        RunHost({"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS"}, [&](int report) {
            if (const std::string failed = IsolateResolver(resolv); !failed.empty()) {
                dprintf(report, "skip %s\n", failed.c_str());
                return;
            }
            // The name server: it reads nothing and never answers.
            const int server = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(53);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                dprintf(report, "skip binding port 53: %s\n", std::strerror(errno));
                return;
            }
            const struct {
                const char* Name;
                const char* Display;
                std::function<void()> Call;
            } cases[] = {
                {"a change's beep on a numeric host", "127.0.0.1:0", [] { Change("Modem", "Port", "COM3", "0"); }},
                {"a change's beep on a name", "xserver.example:0", [] { Change("Modem", "Port", "COM4", "0"); }},
                {"a dialog on a name", "xserver.example:0", [] { Show("Modem", "Port"); }},
            };
            for (const auto& c : cases) {
                setenv("DISPLAY", c.Display, 1);
                const auto start = std::chrono::steady_clock::now();
                c.Call();
                const auto took = std::chrono::steady_clock::now() - start;
                char query[512];
                const bool asked = recv(server, query, sizeof query, MSG_DONTWAIT) > 0;
                while (recv(server, query, sizeof query, MSG_DONTWAIT) > 0) {
                }
                // A hang guard well under the resolver's 4 s, not a speed test.
                dprintf(report, "%s: resolver %s, %s\n", c.Name, asked ? "asked" : "not asked",
                        took < 3s ? "returned" : "waited for the resolver");
            }
        });
    if (result.Report.starts_with("skip "))
        GTEST_SKIP() << result.Report;
    EXPECT_TRUE(result.Exited()) << Describe(result);
    EXPECT_EQ(result.Report, "a change's beep on a numeric host: resolver not asked, returned\n"
                             "a change's beep on a name: resolver asked, returned\n"
                             "a dialog on a name: resolver asked, returned\n");
    EXPECT_EQ(profile::ReadProfileValue("Modem(Home)", "Port", CisIni().string()), "COM4");
    EXPECT_EQ(result.Err, "no display or terminal: the dialog was closed unseen\n");
}

TEST_F(HostProcessTest, AnAddressSpaceLimitNeverEndsTheHostNorKeepsItWaiting) {
    // Under ulimit -v Qt ends the host when its platform plugin cannot be mapped, and hangs or
    // crashes when a thread of its own or what it allocates next cannot be had. Where Qt cannot
    // start, the warning goes to standard error; where there is room, Qt shows it.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory cannot live under an address-space limit";
#endif
    const TXvfb server;
    if (server.Display.empty())
        GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs it)";
    const struct {
        rlim_t Megabytes;
        bool Shown; // by Qt; else on standard error
    } cases[] = {{80, false}, {90, false}, {100, false}, {400, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Megabytes) + " MB");
        const std::vector<std::string> environment = {
            "QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.Display, "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
            "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
        // Closes the warning where Qt shows it.
        const pid_t closer = fork();
        if (closer == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            ApplyEnvironment(environment);
            execl(TALVERIN_WINDOW_CLOSER, "window_closer", "Warning", static_cast<char*>(nullptr));
            _exit(127);
        }
        const TChildResult result = RunHost(environment, [&](int) {
            if (!Library().Loaded())
                _exit(120);
            const rlimit limit{c.Megabytes << 20, c.Megabytes << 20};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(121);
            // No win.ini: the lookup's warning.
            Show("Modem", "Port");
        });
        kill(closer, SIGTERM);
        waitpid(closer, nullptr, 0);
        EXPECT_TRUE(result.Exited()) << Describe(result);
        EXPECT_EQ(result.Err, c.Shown ? "" : "[Go] section does not exist in WIN.INI\n");
    }
}

// A child host on a pseudo-terminal of its own, for the terminal front-end.
class TTerminalHost {
public:
    explicit TTerminalHost(const std::function<void(int report)>& body) {
        int report[2];
        EXPECT_EQ(pipe(report), 0);
        winsize size{24, 80, 0, 0};
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            close(report[0]);
            BecomeFreshHost();
            ApplyEnvironment(
                {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TERM=xterm", "LC_ALL=C.UTF-8"});
            body(report[1]);
            _exit(0);
        }
        close(report[1]);
        report_ = report[0];
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~TTerminalHost() {
        if (!ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        close(report_);
    }
    // Reads what the child draws until text appears, for at most ten seconds.
    bool WaitFor(const std::string& text) {
        for (int i = 0; i < 1000 && screen_.find(text) == std::string::npos; ++i)
            Pump();
        return screen_.find(text) != std::string::npos;
    }
    void Type(const std::string& keys) {
        [[maybe_unused]] const ssize_t n = write(master_, keys.data(), keys.size());
    }
    // The first line the child reports, once it is written.
    std::string ReportLine() {
        std::string line;
        for (char c; line.find('\n') == std::string::npos && read(report_, &c, 1) == 1;)
            line += c;
        return line;
    }
    // All that the child wrote to the terminal so far.
    const std::string& Screen() {
        Pump();
        return screen_;
    }
    // How the child ended, once it has, within ten seconds.
    int Wait() {
        int status = 0;
        // Counted in time, not in rounds: once the child has closed the terminal on its way out,
        // each round returns at once.
        for (const auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return status;
            }
            Pump();
        }
        return -1;
    }

private:
    // Reads what the child drew in the last 10 ms.
    void Pump() {
        pollfd wait{master_, POLLIN, 0};
        poll(&wait, 1, 10);
        char chunk[4096];
        for (ssize_t got; (got = read(master_, chunk, sizeof chunk)) > 0;)
            screen_.append(chunk, static_cast<std::size_t>(got));
    }

    pid_t pid_ = -1;
    int master_ = -1;
    int report_ = -1;
    bool ended_ = false;
    std::string screen_;
};

extern "C" void HostsOwnHandler(int) {}

TEST_F(HostProcessTest, TerminalFrontEndPutsBackTheSignalDispositions) {
    TTerminalHost host([](int report) {
        // Some dispositions of the host's own beside the defaults.
        struct sigaction own {};
        own.sa_handler = HostsOwnHandler;
        sigemptyset(&own.sa_mask);
        sigaddset(&own.sa_mask, SIGUSR1);
        own.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &own, nullptr);
        std::signal(SIGQUIT, SIG_IGN);
        std::array<struct sigaction, HostSignals.size()> before{};
        for (std::size_t i = 0; i < HostSignals.size(); ++i)
            sigaction(HostSignals[i], nullptr, &before[i]);
        // No win.ini: the lookup's warning box, on the terminal.
        Show("Modem", "Port");
        std::string changed;
        for (std::size_t i = 0; i < HostSignals.size(); ++i) {
            struct sigaction after {};
            sigaction(HostSignals[i], nullptr, &after);
            bool same = after.sa_handler == before[i].sa_handler && after.sa_flags == before[i].sa_flags;
            for (int signal = 1; signal < NSIG; ++signal)
                same = same && sigismember(&after.sa_mask, signal) == sigismember(&before[i].sa_mask, signal);
            if (!same)
                changed += std::string(sigabbrev_np(HostSignals[i])) + " ";
        }
        dprintf(report, "changed: %s\n", changed.c_str());
        // Ctrl+C from now on is the host's to die of.
        for (;;)
            pause();
    });
    ASSERT_TRUE(host.WaitFor("Warning"));
    host.Type("\r");
    EXPECT_EQ(host.ReportLine(), "changed: \n");
    host.Type("\003");
    const int status = host.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
        << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                              : "status " + std::to_string(status));
}

TEST_F(HostProcessTest, TheHostProgramFindsEachLibraryAtItsFirstTry) {
    // The dynamic loader tells (LD_DEBUG) each file it tries for a library it searches for, which
    // object needs each library, and which one it opens for dlopen. The host program needs no
    // shared C++ runtime (the sanitizers' runtime may), and change opens the library beside it.
    MakeClient("Home");
    const std::string file = (Dir() / "a.ini").string();
    testing_support::WriteBytes(file, "[S]\r\nk=v\r\n");
    const std::string host = TALVERIN_HOST;
    const std::string library = host.substr(0, host.rfind('/')) + "/../lib/libtalverin.so.1";
    const struct {
        const char* Name;
        std::vector<std::string> Arguments;
        bool LoadsTheLibrary;
    } cases[] = {
        {"get", {"get", file, "S", "k"}, false},
        {"set", {"set", file, "S", "k", "w"}, false},
        {"change", {"change", "Modem", "Port", "COM3", "CIS.INI", "0"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TChildResult result =
            RunProgram(host, c.Arguments, {"LD_DEBUG=libs,files", "LD_LIBRARY_PATH", "DISPLAY"});
        EXPECT_TRUE(result.Exited()) << Describe(result);
        std::size_t tried = 0;
        for (std::size_t at = result.Err.find("trying file="); at != std::string::npos;
             at = result.Err.find("trying file=", at + 1), ++tried) {
            const std::size_t start = at + std::strlen("trying file=");
            const std::string path = result.Err.substr(start, result.Err.find('\n', start) - start);
            EXPECT_TRUE(fs::exists(path)) << "tried " << path;
        }
        EXPECT_GT(tried, 0u) << "the loader said nothing: " << result.Err;
        for (const char* runtime : {"libstdc++.so.6", "libgcc_s.so.1"})
            EXPECT_EQ(result.Err.find(std::string("file=") + runtime + " [0];  needed by " + host + " "),
                      std::string::npos)
                << result.Err;
        // Where the sanitizers intercept dlopen, the loader names their runtime as the opener.
        EXPECT_EQ(result.Err.find("file=" + library + " [0];  dynamically loaded by ") !=
                      std::string::npos,
                  c.LoadsTheLibrary)
            << result.Err;
    }
}

// An authority file with one MIT-MAGIC-COOKIE-1 for every display (the family FamilyWild).
void WriteAuthority(const fs::path& path, const std::string& cookie) {
    const auto field = [](const std::string& bytes) {
        return std::string{static_cast<char>(bytes.size() >> 8), static_cast<char>(bytes.size() & 0xFF)} + bytes;
    };
    testing_support::WriteBytes(path, std::string("\xff\xff") + field("") + field("") +
                                          field("MIT-MAGIC-COOKIE-1") + field(cookie));
}

// An X client of the test's own, in a process of its own, that hears every bell its display rings,
// whoever rings it; it is not there when the display cannot be opened.
class TBellListener {
public:
    explicit TBellListener(const std::vector<std::string>& environment) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(out[1], 1);
            ApplyEnvironment(environment);
            execl(TALVERIN_BELL_LISTENER, "bell_listener", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
        Ready = ReadLine() == "ready";
    }
    ~TBellListener() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    // Whether a bell rang since it was ready; waits up to ten seconds for one.
    bool HeardBell() { return ReadLine() == "bell"; }

    bool Ready = false; // listening for bells

private:
    std::string ReadLine() {
        std::string line;
        for (char c; read(out_, &c, 1) == 1 && c != '\n';)
            line += c;
        return line;
    }
    pid_t pid_ = -1;
    int out_ = -1;
};

bool Mapped(std::string_view name) {
    return ReadBytes("/proc/self/maps").find(name) != std::string::npos;
}

TEST_F(HostProcessTest, TheBeepRingsTheXBellWithoutXlibElseTheTerminalBell) {
    // The beep of a change that no front-end shows goes to the X server on a socket of the
    // library's own, or, where no server takes it, to the controlling terminal.
    MakeClient("Home");
    const fs::path cookies = Dir() / "cookies";
    const fs::path otherCookies = Dir() / "other-cookies";
    WriteAuthority(cookies, "0123456789abcdef");
    WriteAuthority(otherCookies, "fedcba9876543210");
    const std::string noCookies = (Dir() / "no-cookies").string();
    const TSilentXServer silent(Dir());
    ASSERT_TRUE(silent.Ready());
    const TXvfb open;
    const TXvfb guarded({"-auth", cookies.string()});
    enum class TBell { X, Terminal };
    const struct {
        const char* Name;
        std::string Display; // empty: DISPLAY unset
        std::string Authority;
        TBell Bell;
        bool NeedsXvfb;
    } cases[] = {
        {"no display", "", noCookies, TBell::Terminal, false},
        {"nothing listens at the display", (Dir() / "no-x").string() + ":0", noCookies, TBell::Terminal, false},
        {"a display that never answers", ":" + std::to_string(silent.Number), noCookies, TBell::Terminal, false},
        {"an X server that takes any local client", open.Display, noCookies, TBell::X, true},
        {"an X server that wants the cookie we hold", guarded.Display, cookies.string(), TBell::X, true},
        {"an X server that refuses our cookie", guarded.Display, otherCookies.string(), TBell::Terminal, true},
    };
    int changes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.NeedsXvfb && c.Display.empty()) {
            std::printf("skipped \"%s\": no Xvfb (scripts/install-deps.sh installs it)\n", c.Name);
            continue;
        }
        const std::vector<std::string> environment = {
            c.Display.empty() ? "DISPLAY" : "DISPLAY=" + c.Display, "XAUTHORITY=" + c.Authority};
        std::optional<TBellListener> listener;
        if (c.Bell == TBell::X) {
            listener.emplace(environment);
            ASSERT_TRUE(listener->Ready) << "the test's X client could not listen on " << c.Display;
        }
        const std::string value = "COM" + std::to_string(++changes);
        TTerminalHost host([&](int report) {
            ApplyEnvironment(environment);
            Change("Modem", "Port", value.c_str(), "0");
            dprintf(report, "libX11 %s\n", Mapped("libX11.so") ? "loaded" : "not loaded");
        });
        EXPECT_EQ(host.ReportLine(), "libX11 not loaded\n");
        const int status = host.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(profile::ReadProfileValue("Modem(Home)", "Port", CisIni().string()), value);
        EXPECT_EQ(host.Screen().find('\a') != std::string::npos, c.Bell == TBell::Terminal) << host.Screen();
        if (listener) {
            EXPECT_TRUE(listener->HeardBell()) << "no bell rang on " << c.Display;
        }
    }
}

TEST_F(HostProcessTest, WarningOnStandardErrorCannotDriveATerminal) {
    MakeClient("Home");
    const struct {
        const char* Name;
        const char* Locale;
        std::string Section;
        std::string Key;
        std::string Err;
    } cases[] = {
        {"escape sequences", "C.UTF-8",
         "Mo\x1b]0;title\x07"
         "dem",
         "\x1b[2JPort", "Mo^[]0;title^Gdem: ^[[2JPort Does not Exist\n"},
        {"1252 in UTF-8", "C.UTF-8", "Pr\x80is \xe9t\xe9",
         "\x9b"
         "2J\x85",
         "Pr\xe2\x82\xac"
         "is \xc3\xa9t\xc3\xa9: \xe2\x80\xba"
         "2J\xe2\x80\xa6 Does not Exist\n"},
        {"bytes 1252 leaves undefined", "C.UTF-8", "S\x81\x8d\x8f\x90\x9d", "K\x7f",
         "S\\x81\\x8D\\x8F\\x90\\x9D: K^? Does not Exist\n"},
        {"1252 in ASCII", "C", "Pr\x80is \xe9t\xe9",
         "\x9b"
         "2J",
         "Pr\\x80is \\xE9t\\xE9: \\x9B2J Does not Exist\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TChildResult result = RunHost({std::string("LC_ALL=") + c.Locale},
                                            [&](int) { Show(c.Section.c_str(), c.Key.c_str()); });
        EXPECT_TRUE(result.Exited()) << Describe(result);
        EXPECT_EQ(result.Err, c.Err);
    }
}

} // namespace
