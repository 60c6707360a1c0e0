// Makes each step of a write fail in turn, by standing in for the system calls the profile
// service makes, and checks that the original file is whole and no temporary file is left: with
// the unnamed temporary file that O_TMPFILE gives, and with the named one used where O_TMPFILE
// is refused. Also counts the listings of directories that a write makes, and kills a writer.
// This program defines the calls itself: the engine is linked in statically, so its calls come
// here first, and the real ones are reached through RTLD_NEXT.
#include "profile/ProfileService.h"

#include "LoopMount.h"
#include "TestSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <cstdarg>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The call that fails next, with the error it gives; None lets every call through. The engine
// writes a file's bytes with writev.
enum class TStep { None, Pread, Write, Fchown, Fchmod, Fdatasync, Rename, Link, Fsync, Flock };
TStep g_failing = TStep::None;
int g_error = 0;
int g_injected = 0;

bool Fails(TStep step) {
    if (g_failing != step)
        return false;
    ++g_injected;
    errno = g_error;
    return true;
}

template <typename TFunction> TFunction Real(const char* name) {
    return reinterpret_cast<TFunction>(dlsym(RTLD_NEXT, name));
}

// The file's own program at work, unlocked, around a write: just after the first lock is taken,
// at the first read after a lock is taken, and at each flush of a temporary file.
std::function<void()> g_atLock;
std::function<void()> g_afterLock;
std::function<void()> g_atFlush;
bool g_locked = false;

// A file system without O_TMPFILE, as the kernel says it: EOPNOTSUPP.
bool g_noUnnamedFiles = false;
// Directories listed, and unnamed files made, since the counts were last reset.
int g_listings = 0;
int g_unnamedFiles = 0;

// Runs once, if set, and clears itself first.
void RunOnce(std::function<void()>& hook) {
    if (!hook)
        return;
    const std::function<void()> once = std::move(hook);
    hook = nullptr;
    once();
}

} // namespace

extern "C" {

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    if (g_locked)
        RunOnce(g_afterLock);
    g_locked = false;
    return Fails(TStep::Pread) ? -1 : real(fd, buffer, count, offset);
}
ssize_t writev(int fd, const iovec* vectors, int count) {
    static const auto real = Real<ssize_t (*)(int, const iovec*, int)>("writev");
    return Fails(TStep::Write) ? -1 : real(fd, vectors, count);
}
int fchown(int fd, uid_t owner, gid_t group) {
    static const auto real = Real<int (*)(int, uid_t, gid_t)>("fchown");
    return Fails(TStep::Fchown) ? -1 : real(fd, owner, group);
}
int fchmod(int fd, mode_t mode) {
    static const auto real = Real<int (*)(int, mode_t)>("fchmod");
    return Fails(TStep::Fchmod) ? -1 : real(fd, mode);
}
int fdatasync(int fd) {
    static const auto real = Real<int (*)(int)>("fdatasync");
    if (g_atFlush)
        g_atFlush();
    return Fails(TStep::Fdatasync) ? -1 : real(fd);
}
int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) noexcept {
    static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
    return Fails(TStep::Rename) ? -1 : real(fromDirectory, from, toDirectory, to);
}
int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) noexcept {
    static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return Fails(TStep::Link) ? -1 : real(fromDirectory, from, toDirectory, to, flags);
}
int fsync(int fd) {
    static const auto real = Real<int (*)(int)>("fsync");
    return Fails(TStep::Fsync) ? -1 : real(fd);
}
int flock(int fd, int operation) noexcept {
    static const auto real = Real<int (*)(int, int)>("flock");
    if (Fails(TStep::Flock))
        return -1;
    const int result = real(fd, operation);
    g_locked = result == 0 && (operation & LOCK_EX) != 0;
    if (g_locked)
        RunOnce(g_atLock);
    return result;
}
int openat(int directory, const char* path, int flags, ...) {
    static const auto real = Real<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        if (g_noUnnamedFiles) {
            errno = EOPNOTSUPP;
            return -1;
        }
        ++g_unnamedFiles;
    }
    return real(directory, path, flags, mode);
}
DIR* opendir(const char* path) {
    static const auto real = Real<DIR* (*)(const char*)>("opendir");
    ++g_listings;
    return real(path);
}
DIR* fdopendir(int fd) {
    static const auto real = Real<DIR* (*)(int)>("fdopendir");
    ++g_listings;
    return real(fd);
}
ssize_t getdents64(int fd, void* entries, size_t size) {
    static const auto real = Real<ssize_t (*)(int, void*, size_t)>("getdents64");
    ++g_listings;
    return real(fd, entries, size);
}

} // extern "C"

namespace {

namespace fs = std::filesystem;
using testing_support::DirectoryEntries;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
using TStatus = profile::TWriteResult::TStatus;

class FaultInjectionTest : public testing_support::TTempDirTest {
protected:
    void TearDown() override {
        g_failing = TStep::None;
        g_noUnnamedFiles = false;
        TTempDirTest::TearDown();
    }
    // Runs one write with step failing; the result, with every call let through again.
    profile::TWriteResult WriteFailing(TStep step, int error, const fs::path& path) {
        g_failing = step;
        g_error = error;
        const int before = g_injected;
        profile::TWriteResult result =
            profile::WriteProfileString("Modem(Home)", "Port", "COM3", path.string());
        g_failing = TStep::None;
        EXPECT_GT(g_injected, before) << "the step was never reached";
        return result;
    }
};

const std::string Original = "[General]\r\nVersion=1.0\r\n\r\n[Modem(Home)]\r\nPort=COM2\r\n";

// The two kinds of temporary file a write makes.
const struct {
    const char* Name;
    bool NoUnnamedFiles;
} TemporaryKinds[] = {
    {"unnamed temporary file", false},
    {"named temporary file, without O_TMPFILE", true},
};

TEST_F(FaultInjectionTest, AFailedStepLeavesTheOriginalWholeAndNoTemporaryFile) {
    const struct {
        const char* Name;
        TStep Step;
        int Error;
        TStatus Status;
        bool UnnamedOnly; // a step that only a write through an unnamed file takes
    } cases[] = {
        {"reading the file", TStep::Pread, EIO, TStatus::Unreadable, false},
        {"taking the lock", TStep::Flock, ENOLCK, TStatus::Failed, false},
        {"writing the temporary file: disk full", TStep::Write, ENOSPC, TStatus::Failed, false},
        {"writing the temporary file: quota", TStep::Write, EDQUOT, TStatus::Failed, false},
        {"giving it the original's mode", TStep::Fchmod, EPERM, TStatus::Failed, false},
        {"flushing it to disk", TStep::Fdatasync, EIO, TStatus::Failed, false},
        {"naming it for the rename", TStep::Link, EIO, TStatus::Failed, true},
        {"renaming it over the original", TStep::Rename, EIO, TStatus::Failed, false},
    };
    const fs::path path = Dir() / "CIS.INI";
    for (const auto& kind : TemporaryKinds) {
        g_noUnnamedFiles = kind.NoUnnamedFiles;
        for (const auto& c : cases) {
            if (c.UnnamedOnly && kind.NoUnnamedFiles)
                continue;
            SCOPED_TRACE(std::string(kind.Name) + ", " + c.Name);
            WriteBytes(path, Original);
            const profile::TWriteResult result = WriteFailing(c.Step, c.Error, path);
            EXPECT_EQ(result.Status, c.Status);
            EXPECT_NE(result.Reason.find(std::strerror(c.Error)), std::string::npos) << result.Reason;
            EXPECT_EQ(ReadBytes(path), Original);
            EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"CIS.INI", "windows"}));
        }
        // With the faults gone the same write goes through.
        SCOPED_TRACE(kind.Name);
        WriteBytes(path, Original);
        ASSERT_TRUE(profile::WriteProfileString("Modem(Home)", "Port", "COM3", path.string()));
        EXPECT_EQ(profile::ReadProfileValue("Modem(Home)", "Port", path.string()), "COM3");
        EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"CIS.INI", "windows"}));
    }
}

TEST_F(FaultInjectionTest, AnUnnamedFileThatCannotBeLinkedGivesWayToANamedOne) {
    // Without /proc and without the privilege that AT_EMPTY_PATH takes, or on a file system
    // without links, an unnamed file cannot be given a name: the write goes round with a named one.
    const fs::path path = Dir() / "CIS.INI";
    for (const int error : {ENOENT, EPERM}) {
        SCOPED_TRACE(std::strerror(error));
        WriteBytes(path, Original);
        const profile::TWriteResult result = WriteFailing(TStep::Link, error, path);
        EXPECT_EQ(result.Status, TStatus::Saved) << result.Reason;
        EXPECT_EQ(profile::ReadProfileValue("Modem(Home)", "Port", path.string()), "COM3");
        EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"CIS.INI", "windows"}));
    }
}

TEST_F(FaultInjectionTest, AWriteBesideManyFilesNeverListsTheirDirectory) {
    // Neither a replace nor a new file reads the directory: the cost of a write does not grow with
    // the files beside it. Only the named temporary file of a system without O_TMPFILE, which a
    // killed writer can leave behind, sends the write through the directory for leftovers.
    for (int i = 0; i < 2000; ++i)
        WriteBytes(Dir() / ("other" + std::to_string(i) + ".ini"), "x");
    const fs::path path = Dir() / "CIS.INI";
    WriteBytes(path, Original);
    const struct {
        const char* Name;
        fs::path Path;
        bool NoUnnamedFiles;
        int Listings;
    } cases[] = {
        {"a replace", path, false, 0},
        {"a new file", Dir() / "NEW.INI", false, 0},
        {"a replace without O_TMPFILE", path, true, 1},
    };
    int value = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        g_noUnnamedFiles = c.NoUnnamedFiles;
        g_listings = 0;
        g_unnamedFiles = 0;
        const std::string port = "COM" + std::to_string(++value);
        const profile::TWriteResult result =
            profile::WriteProfileString("Modem(Home)", "Port", port, c.Path.string());
        const int listings = g_listings;
        const int unnamedFiles = g_unnamedFiles;
        g_noUnnamedFiles = false;
        ASSERT_EQ(result.Status, TStatus::Saved) << result.Reason;
        EXPECT_EQ(profile::ReadProfileValue("Modem(Home)", "Port", c.Path.string()), port);
        EXPECT_EQ(unnamedFiles, c.NoUnnamedFiles ? 0 : 1);
        // fdopendir and each getdents64 of one listing count apart: a listing counts at least 1.
        if (c.Listings == 0)
            EXPECT_EQ(listings, 0);
        else
            EXPECT_GE(listings, c.Listings);
    }
}

TEST_F(FaultInjectionTest, LeftoversOfKilledWritersAreRemovedWhereTheyCanBe) {
    // A writer killed with a named temporary file, from a system without O_TMPFILE or between
    // naming an unnamed one and renaming it: the next writer that could meet such a name removes
    // it, and leaves those of live writers and other files alone.
    const fs::path path = Dir() / "CIS.INI";
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    const std::string stale = ".CIS.INI." + std::to_string(ended) + "-1-abc.tmp";
    const struct {
        const char* Name;
        std::string Leftover;
        bool NoUnnamedFiles;
    } cases[] = {
        {"a named temporary file, written without O_TMPFILE", stale, true},
        {"the name an unnamed one took for its rename", ".CIS.INI.tmp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(path, Original);
        WriteBytes(Dir() / c.Leftover, "x");
        WriteBytes(Dir() / ".CIS.INI.notes", "x");
        g_noUnnamedFiles = c.NoUnnamedFiles;
        const profile::TWriteResult result =
            profile::WriteProfileString("Modem(Home)", "Port", "COM3", path.string());
        g_noUnnamedFiles = false;
        EXPECT_EQ(result.Status, TStatus::Saved) << result.Reason;
        EXPECT_EQ(profile::ReadProfileValue("Modem(Home)", "Port", path.string()), "COM3");
        EXPECT_EQ(DirectoryEntries(Dir()),
                  (std::vector<std::string>{".CIS.INI.notes", "CIS.INI", "windows"}));
        fs::remove(Dir() / ".CIS.INI.notes");
    }
}

TEST_F(FaultInjectionTest, AWriterKilledBeforeTheRenameLeavesNothingBehind) {
    // Killed once its new version is written and being flushed: an unnamed file dies with it.
    const fs::path path = Dir() / "CIS.INI";
    WriteBytes(path, Original);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        g_atFlush = [] { raise(SIGKILL); };
        profile::WriteProfileString("Modem(Home)", "Port", "COM3", path.string());
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer was not killed";
    EXPECT_EQ(ReadBytes(path), Original);
    EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"CIS.INI", "windows"}));
}

// Whether a lock of the file at path can be taken now, by a descriptor of its own.
bool CanLock(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return locked;
}

// Whether the file at path can be locked within about two seconds: what another host's change
// would find, which waits for a lock far longer.
bool CanLockSoon(const fs::path& path) {
    for (int i = 0; i < 200; ++i) {
        if (CanLock(path))
            return true;
        usleep(10 * 1000);
    }
    return false;
}

// A host that forks while a write holds its locks (the target's, and the new version's, which takes
// the target's name): the child lives on, and keeps none of them.
TEST_F(FaultInjectionTest, AChildForkedDuringAWriteKeepsNoneOfItsLocks) {
    const fs::path path = Dir() / "CIS.INI";
    for (const auto& kind : TemporaryKinds) {
        for (const bool otherThread : {true, false}) {
            SCOPED_TRACE(std::string(kind.Name) +
                         (otherThread ? ", forked by another thread" : ", forked by the writer's"));
            g_noUnnamedFiles = kind.NoUnnamedFiles;
            WriteBytes(path, Original);
            // The child lives until the end of the case, when the pipe closes. It says when it is
            // running: a child's fork handlers have run by the time fork returns in it, and not
            // before, so a lock looked at earlier may still be the child's for a moment.
            int life[2];
            int running[2];
            ASSERT_EQ(pipe2(life, O_CLOEXEC), 0);
            ASSERT_EQ(pipe2(running, O_CLOEXEC), 0);
            pid_t child = -1;
            const auto forkChild = [&] {
                child = fork();
                if (child == 0) {
                    close(life[1]);
                    [[maybe_unused]] const ssize_t said = write(running[1], "r", 1);
                    char byte;
                    while (read(life[0], &byte, 1) < 0 && errno == EINTR) {
                    }
                    _exit(0);
                }
            };
            g_atFlush = [&] {
                g_atFlush = nullptr;
                if (otherThread)
                    std::thread(forkChild).join();
                else
                    forkChild();
            };
            const profile::TWriteResult first =
                profile::WriteProfileString("Modem(Home)", "Port", "COM3", path.string());
            g_atFlush = nullptr;
            close(life[0]);
            close(running[1]);
            ASSERT_GT(child, 0) << "no child was forked";
            char byte = 0;
            while (read(running[0], &byte, 1) < 0 && errno == EINTR) {
            }
            close(running[0]);
            EXPECT_EQ(first.Status, TStatus::Saved) << first.Reason;
            EXPECT_TRUE(CanLockSoon(path)) << "the child keeps the file locked";
            const profile::TWriteResult next =
                profile::WriteProfileString("Modem(Home)", "Port", "COM4", path.string());
            EXPECT_EQ(next.Status, TStatus::Saved) << next.Reason;
            EXPECT_EQ(profile::ReadProfileValue("Modem(Home)", "Port", path.string()), "COM4");
            close(life[1]);
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"CIS.INI", "windows"}));
        }
    }
}

// In a directory that keeps every name made in it (chattr +a), a named temporary file could never be
// removed: where no unnamed one can be made, a new file is refused and nothing is left.
TEST_F(FaultInjectionTest, ANewFileInAnAppendOnlyDirectoryWithoutUnnamedFilesLeavesNothing) {
    testing_support::TLoopMount mount(Dir(), "");
    if (const std::string why = mount.Mount(); !why.empty())
        GTEST_SKIP() << why;
    const fs::path directory = mount.Path() / "client";
    fs::create_directory(directory);
    if (std::system(("chattr +a " + directory.string() + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr +a failed here";
    struct TNoLongerAppendOnly {
        fs::path Directory;
        ~TNoLongerAppendOnly() { std::system(("chattr -a " + Directory.string()).c_str()); }
    } const appendOnlyUntilTheEnd{directory};
    g_noUnnamedFiles = true;
    const profile::TWriteResult result =
        profile::WriteProfileString("Modem(Home)", "Port", "COM3", (directory / "NEW.INI").string());
    g_noUnnamedFiles = false;
    EXPECT_EQ(result.Status, TStatus::Failed) << result.Reason;
    EXPECT_TRUE(DirectoryEntries(directory).empty());
}

TEST_F(FaultInjectionTest, AFailedOwnerChangeLeavesTheOriginalWhole) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another owner needs root";
    const fs::path path = Dir() / "CIS.INI";
    WriteBytes(path, Original);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(WriteFailing(TStep::Fchown, EPERM, path).Status, TStatus::Failed);
    EXPECT_EQ(ReadBytes(path), Original);
    EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"CIS.INI", "windows"}));
}

TEST_F(FaultInjectionTest, AFailedCreationLeavesNoFile) {
    const fs::path path = Dir() / "NEW.INI";
    for (const TStep step : {TStep::Write, TStep::Fdatasync, TStep::Link}) {
        EXPECT_EQ(WriteFailing(step, EIO, path).Status, TStatus::Failed);
        EXPECT_EQ(DirectoryEntries(Dir()), std::vector<std::string>{"windows"});
    }
}

TEST_F(FaultInjectionTest, AFailedDirectoryFlushCountsAsSavedAndSaysWhy) {
    // The new file has its name by then: the value is in the file, but a power cut could still
    // lose the change, so the caller is told, in words that do not say it was not saved.
    const fs::path path = Dir() / "CIS.INI";
    WriteBytes(path, Original);
    const profile::TWriteResult result = WriteFailing(TStep::Fsync, EIO, path);
    EXPECT_EQ(result.Status, TStatus::SavedNotDurable);
    EXPECT_TRUE(result);
    EXPECT_NE(result.Reason.find(std::strerror(EIO)), std::string::npos) << result.Reason;
    EXPECT_EQ(profile::ReadProfileValue("Modem(Home)", "Port", path.string()), "COM3");
    EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"CIS.INI", "windows"}));
}

// Writes bytes over the file at path in place, as a program that does not lock does: truncate,
// then write.
void RewriteInPlace(const fs::path& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

class ChangedMeanwhileTest : public FaultInjectionTest {
protected:
    void TearDown() override {
        g_atLock = nullptr;
        g_afterLock = nullptr;
        g_atFlush = nullptr;
        FaultInjectionTest::TearDown();
    }
};

const std::string Tail = "[Client]\r\nLastRun=20261222\r\n";

// Adds text at the end of the file at path, as a program that does not lock does.
void Append(const fs::path& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

TEST_F(ChangedMeanwhileTest, WhatTheFilesProgramWroteMeanwhileIsKept) {
    // The write reads the file before it takes the lock and keeps those bytes once it holds it,
    // unless the file moved in between: then it reads again, under the lock.
    const struct {
        const char* Name;
        std::function<void(const fs::path&)> AtLock;
        std::function<void(const fs::path&)> AfterLock;
        std::function<void(const fs::path&)> AtFlush;
        std::string Kept; // what the file's program added, in the file as the write leaves it
    } cases[] = {
        {"the file grew after it was read, before the lock", [](const fs::path& path) { Append(path, Tail); },
         nullptr, nullptr, Tail},
        {"the file grew under the lock, after its size was taken",
         [](const fs::path& path) { Append(path, ";\r\n"); },
         [](const fs::path& path) { Append(path, Tail); }, nullptr, ";\r\n" + Tail},
        {"the file was caught empty, between truncate and write",
         [](const fs::path& path) { RewriteInPlace(path, ""); }, nullptr,
         [](const fs::path& path) {
             if (ReadBytes(path).empty())
                 RewriteInPlace(path, Original + Tail);
         },
         Tail},
        {"the file was rewritten longer after it was read", nullptr, nullptr,
         [](const fs::path& path) {
             if (ReadBytes(path) == Original)
                 RewriteInPlace(path, Original + Tail);
         },
         Tail},
    };
    const fs::path path = Dir() / "CIS.INI";
    for (const auto& kind : TemporaryKinds) {
        g_noUnnamedFiles = kind.NoUnnamedFiles;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.Name) + ", " + c.Name);
            WriteBytes(path, Original);
            g_locked = false; // the last write's locks are gone with it
            g_atLock = c.AtLock ? std::function<void()>([&] { c.AtLock(path); }) : nullptr;
            g_afterLock = c.AfterLock ? std::function<void()>([&] { c.AfterLock(path); }) : nullptr;
            g_atFlush = c.AtFlush ? std::function<void()>([&] { c.AtFlush(path); }) : nullptr;
            const profile::TWriteResult result =
                profile::WriteProfileString("Modem(Home)", "Port", "COM3", path.string());
            EXPECT_FALSE(g_atLock) << "the write took no lock";
            EXPECT_FALSE(g_afterLock) << "the write did not read the file under the lock";
            g_atLock = nullptr;
            g_afterLock = nullptr;
            g_atFlush = nullptr;
            EXPECT_EQ(result.Status, TStatus::Saved) << result.Reason;
            EXPECT_EQ(ReadBytes(path),
                      "[General]\r\nVersion=1.0\r\n\r\n[Modem(Home)]\r\nPort=COM3\r\n" + c.Kept);
            EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"CIS.INI", "windows"}));
        }
    }
}

TEST_F(ChangedMeanwhileTest, AFileThatKeepsChangingIsLeftToItsProgram) {
    const fs::path path = Dir() / "CIS.INI";
    WriteBytes(path, Original);
    std::string client = Original;
    g_atFlush = [&] {
        client += ";\r\n";
        RewriteInPlace(path, client);
    };
    const profile::TWriteResult result =
        profile::WriteProfileString("Modem(Home)", "Port", "COM3", path.string());
    g_atFlush = nullptr;
    EXPECT_EQ(result.Status, TStatus::Failed);
    EXPECT_EQ(result.Reason, path.string() + " changed while it was being saved; nothing was written");
    EXPECT_EQ(ReadBytes(path), client);
    EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"CIS.INI", "windows"}));
}

// Printed for docs/reliability.md.
class TFaultCount : public ::testing::Environment {
public:
    void TearDown() override { std::cout << "faults injected: " << g_injected << "\n"; }
};
const auto* const g_faultCount = ::testing::AddGlobalTestEnvironment(new TFaultCount);

} // namespace
