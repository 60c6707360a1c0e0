/*
 * Gives tests a scratch directory with a redirected environment, child processes whose output and
 * exit status can be examined, a lesser user to run as, and captured standard error. The fixture
 * changes this process's environment, which children inherit at fork, so variables set in SetUp
 * reach every program started during the test. Children leave through exec or _exit and do not
 * return into the test runner. What each helper changes or creates is recorded first, so that it
 * can be put back or removed.
 */
#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace fs = std::filesystem;

void TTempDirTest::SetUp() {
    // Under /tmp whatever TMPDIR says: the permission cases run as a user who must reach it.
    std::string pattern = "/tmp/talverin-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // mkdtemp has replaced the X's in pattern by now. When it fails, the assertion leaves SetUp
    // with dir_ empty and the environment untouched.
    dir_ = pattern;
    fs::create_directory(WindowsDir());
    for (const char* name : {"WINDIR", "WINEPREFIX"}) {
        const char* value = std::getenv(name);
        // An unset variable is kept as nullopt, apart from one set to an empty string, so TearDown
        // can restore either state exactly.
        savedEnvironment_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("WINDIR", WindowsDir().c_str(), 1);
    // Drive letters lead into the test's own prefix, never into the developer's ~/.wine.
    setenv("WINEPREFIX", WinePrefixDir().c_str(), 1);
}

void TTempDirTest::TearDown() {
    for (const auto& [name, value] : savedEnvironment_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::error_code ignored;
    // A test may have taken permissions from the directory itself, without which its entries could
    // not be removed. Errors are ignored, so cleanup does not fail a test.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
}

fs::path TTempDirTest::MakeClient(std::string_view activeSession) {
    const fs::path client = dir_ / "client";
    fs::create_directories(client / "WINCIM");
    const fs::path sessionFile = client / "WINCIM" / "CLIENT.INI";
    WriteBytes(WindowsDir() / "win.ini", "[GO]\r\nExecutable=CLIENT.EXE " + sessionFile.string() + "\r\n");
    WriteBytes(sessionFile, activeSession.empty()
                                ? std::string("[Sessions]\r\n")
                                : "[Active Session]\r\nActive=" + std::string(activeSession) + "\r\n");
    WriteBytes(client / "CIS.INI", "");
    // A client's empty file that it has had for a while, not one it has just truncated to rewrite.
    fs::last_write_time(client / "CIS.INI", fs::file_time_type::clock::now() - std::chrono::hours(1));
    return client;
}

const std::vector<std::string>& NoDisplay() {
    static const std::vector<std::string> names = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    return names;
}

void ApplyEnvironment(const std::vector<std::string>& environment) {
    for (const std::string& entry : environment) {
        // Only the first equals sign splits: "A=b=c" sets A to "b=c", and "A=" sets it empty
        // rather than removing it.
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos)
            unsetenv(entry.c_str());
        else
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

pid_t SpawnWithStderr(const fs::path& errorFile, const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        // _exit skips exit handlers and stdio flushing, so output buffered in the parent before
        // the fork is not written a second time.
        _exit(body());
    }
    return pid;
}

void ExecProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) {
    char outName[] = "/tmp/talverin-out.XXXXXX";
    char errName[] = "/tmp/talverin-err.XXXXXX";
    // Files rather than pipes: the parent reads only after waitpid, and a child filling a pipe
    // would block forever.
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    TProcessResult result;
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ApplyEnvironment(environment);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        ExecProgram(program, arguments);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.ExitStatus = WEXITSTATUS(status);
    close(outFd);
    close(errFd);
    // ReadBytes opens the files by name, so they are unlinked only afterwards.
    result.Out = ReadBytes(outName);
    result.Err = ReadBytes(errName);
    unlink(outName);
    unlink(errName);
    return result;
}

TUser UnprivilegedUser() {
    if (geteuid() == 0)
        return {65534, 65534};
    return {geteuid(), getegid()};
}

int RunUnprivileged(const std::function<int()>& body, const std::vector<gid_t>& groups) {
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (geteuid() == 0) {
            const TUser user = UnprivilegedUser();
            // The order matters: changing groups and gid needs the privilege that setresuid gives
            // up. Setting real, effective and saved ids leaves no way back to root.
            if (setgroups(groups.size(), groups.data()) != 0 ||
                setresgid(user.Gid, user.Gid, user.Gid) != 0 || setresuid(user.Uid, user.Uid, user.Uid) != 0)
                _exit(255);
        }
        _exit(body());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    const int code = WEXITSTATUS(status);
    // 255 is reserved for a failed change of user, so body should not return it. A result of 3
    // comes back as 3, and death by signal 9 as 137.
    return code == 255 ? -1 : code;
}

void GiveToUnprivileged(const fs::path& path) {
    const TUser user = UnprivilegedUser();
    if (lchown(path.c_str(), user.Uid, user.Gid) != 0)
        ADD_FAILURE() << "cannot give " << path << " to uid " << user.Uid;
}

TStderrCapture::TStderrCapture() {
    std::fflush(stderr);
    saved_ = dup(2);
    char name[] = "/tmp/talverin-stderr.XXXXXX";
    file_ = mkstemp(name);
    // The open descriptor keeps the nameless file alive until the destructor closes it.
    unlink(name);
    dup2(file_, 2);
}

TStderrCapture::~TStderrCapture() {
    Restore();
    if (file_ >= 0)
        close(file_);
}

std::string TStderrCapture::Text() {
    Restore();
    std::string text;
    char chunk[4096];
    // Reading by explicit offset starts at 0 on each call, so Text can be repeated. 5000 bytes
    // arrive as 4096, then 904, then 0 ends the loop.
    for (off_t at = 0;;) {
        const ssize_t got = pread(file_, chunk, sizeof chunk, at);
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
        at += got;
    }
    return text;
}

void TStderrCapture::Restore() {
    if (saved_ < 0)
        return;
    // Flushed while descriptor 2 still leads to the file, so buffered text is captured. Setting
    // saved_ to -1 makes later calls do nothing.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
}

const TLatin1Locale& TLatin1Locale::Get() {
    static const TLatin1Locale locale;
    return locale;
}

TLatin1Locale::TLatin1Locale() {
    const char* temporary = std::getenv("TMPDIR");
    std::string directory = std::string(temporary && *temporary ? temporary : "/tmp") + "/talverin-locale-XXXXXX";
    // On failure directory_ stays empty, which tells the destructor that there is nothing to
    // remove.
    if (!mkdtemp(directory.data()))
        return;
    directory_ = directory;
    const std::string command = "localedef -i de_DE -f ISO-8859-1 " + directory_ + "/" + Name + " >/dev/null 2>&1";
    made_ = std::system(command.c_str()) == 0;
}

TLatin1Locale::~TLatin1Locale() {
    if (!directory_.empty())
        std::filesystem::remove_all(directory_);
}

} // namespace testing_support
