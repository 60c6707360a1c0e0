// Makes each step of a write fail in turn, by standing in for the system calls the profile
// service makes, and checks that the original file is whole and no temporary file is left.
// This program defines the calls itself: the engine is linked in statically, so its calls come
// here first, and the real ones are reached through RTLD_NEXT.
#include "profile/ProfileService.h"

#include "TestSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

// The file's own program at work, unlocked, while a write holds the lock: at the first read after
// the first lock is taken, and at each flush of a temporary file.
std::function<void()> g_afterLock;
std::function<void()> g_atFlush;
bool g_locked = false;

} // namespace

extern "C" {

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    if (g_locked && g_afterLock) {
        const std::function<void()> once = std::move(g_afterLock);
        g_afterLock = nullptr;
        once();
    }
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
    return result;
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

TEST_F(FaultInjectionTest, AFailedStepLeavesTheOriginalWholeAndNoTemporaryFile) {
    const struct {
        const char* Name;
        TStep Step;
        int Error;
    } cases[] = {
        {"reading the file", TStep::Pread, EIO},
        {"taking the lock", TStep::Flock, ENOLCK},
        {"writing the temporary file: disk full", TStep::Write, ENOSPC},
        {"writing the temporary file: quota", TStep::Write, EDQUOT},
        {"giving it the original's mode", TStep::Fchmod, EPERM},
        {"flushing it to disk", TStep::Fdatasync, EIO},
        {"renaming it over the original", TStep::Rename, EIO},
    };
    const fs::path path = Dir() / "CIS.INI";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(path, Original);
        const profile::TWriteResult result = WriteFailing(c.Step, c.Error, path);
        EXPECT_EQ(result.Status, TStatus::Failed);
        EXPECT_NE(result.Reason.find(std::strerror(c.Error)), std::string::npos) << result.Reason;
        EXPECT_EQ(ReadBytes(path), Original);
        EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"CIS.INI", "windows"}));
    }
    // With the faults gone the same write goes through.
    ASSERT_TRUE(profile::WriteProfileString("Modem(Home)", "Port", "COM3", path.string()));
    EXPECT_EQ(profile::ReadProfileValue("Modem(Home)", "Port", path.string()), "COM3");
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
        g_afterLock = nullptr;
        g_atFlush = nullptr;
        FaultInjectionTest::TearDown();
    }
};

const std::string Tail = "[Client]\r\nLastRun=20261222\r\n";

TEST_F(ChangedMeanwhileTest, WhatTheFilesProgramWroteMeanwhileIsKept) {
    const struct {
        const char* Name;
        std::function<void(const fs::path&)> AfterLock;
        std::function<void(const fs::path&)> AtFlush;
    } cases[] = {
        {"the file grew after its size was taken",
         [](const fs::path& path) {
             const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
             (void)!::write(fd, Tail.data(), Tail.size());
             close(fd);
         },
         nullptr},
        {"the file was caught empty, between truncate and write",
         [](const fs::path& path) { RewriteInPlace(path, ""); },
         [](const fs::path& path) {
             if (ReadBytes(path).empty())
                 RewriteInPlace(path, Original + Tail);
         }},
        {"the file was rewritten longer after it was read", nullptr,
         [](const fs::path& path) {
             if (ReadBytes(path) == Original)
                 RewriteInPlace(path, Original + Tail);
         }},
    };
    const fs::path path = Dir() / "CIS.INI";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(path, Original);
        g_afterLock = c.AfterLock ? std::function<void()>([&] { c.AfterLock(path); }) : nullptr;
        g_atFlush = c.AtFlush ? std::function<void()>([&] { c.AtFlush(path); }) : nullptr;
        const profile::TWriteResult result =
            profile::WriteProfileString("Modem(Home)", "Port", "COM3", path.string());
        g_afterLock = nullptr;
        g_atFlush = nullptr;
        EXPECT_EQ(result.Status, TStatus::Saved) << result.Reason;
        EXPECT_EQ(ReadBytes(path), "[General]\r\nVersion=1.0\r\n\r\n[Modem(Home)]\r\nPort=COM3\r\n" + Tail);
        EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"CIS.INI", "windows"}));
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
