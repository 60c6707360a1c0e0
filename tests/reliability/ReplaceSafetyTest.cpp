// What a replace must not do to the file it replaces or to anything around it: write a file that is
// read-only to the caller, split hard links, drop ACLs, attributes, owner or group, follow a link
// the kernel would refuse, open a FIFO, or wait on a lock for good.
#include "profile/ProfileService.h"

#include "LoopMount.h"
#include "TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using profile::TWriteResult;
using testing_support::DirectoryEntries;
using testing_support::GiveToUnprivileged;
using testing_support::ReadBytes;
using testing_support::RunUnprivileged;
using testing_support::UnprivilegedUser;
using testing_support::WriteBytes;
using TStatus = TWriteResult::TStatus;

const std::string Original = "[S]\r\nk=1\r\n";

class ReplaceSafetyTest : public testing_support::TTempDirTest {
protected:
    // A directory that the unprivileged user may write in, with a file in it.
    fs::path SharedFile(const std::string& name = "a.ini") {
        const fs::path directory = Dir() / "shared";
        fs::create_directories(directory);
        GiveToUnprivileged(directory);
        fs::permissions(Dir(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        const fs::path path = directory / name;
        WriteBytes(path, Original);
        return path;
    }
};

TEST_F(ReplaceSafetyTest, AFileTheCallerMayNotWriteIsRefusedAsReadOnly) {
    const struct {
        const char* Name;
        fs::perms Mode;
        bool Unprivileged;
    } cases[] = {
        // The DOS read-only attribute as Wine maps it: no write bit for anyone, which binds root too.
        {"no write bit at all", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
         false},
        // Write bits for others, none for the owner who calls.
        {"no write bit for the caller",
         fs::perms::owner_read | fs::perms::group_read | fs::perms::group_write | fs::perms::others_read |
             fs::perms::others_write,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path path = SharedFile();
        if (c.Unprivileged)
            GiveToUnprivileged(path);
        fs::permissions(path, c.Mode);
        std::string reason;
        const auto write = [&] {
            const TWriteResult result = profile::WriteProfileString("S", "k", "2", path.string());
            return result.Status == TStatus::Failed && result.Reason == path.string() + " is read-only" ? 0
                                                                                                        : 1;
        };
        EXPECT_EQ(c.Unprivileged ? RunUnprivileged(write) : write(), 0) << "not refused as read-only";
        EXPECT_EQ(ReadBytes(path), Original);
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask, c.Mode);
        EXPECT_EQ(DirectoryEntries(path.parent_path()), std::vector<std::string>{"a.ini"});
        fs::remove(path);
    }
}

// A directory that keeps every name made in it (chattr +a) lets a new file be created, but no file
// be renamed over or removed: a replace there would leave a full copy of the file that nothing can
// remove. A change to an existing file is refused before anything is written; a new file is made
// through the unnamed temporary file alone, which leaves no name behind.
TEST_F(ReplaceSafetyTest, AnAppendOnlyDirectoryIsLeftNoCopyOfTheFile) {
    testing_support::TLoopMount mount(Dir(), "");
    if (const std::string why = mount.Mount(); !why.empty())
        GTEST_SKIP() << why;
    const fs::path directory = mount.Path() / "client";
    fs::create_directory(directory);
    const fs::path path = directory / "a.ini";
    WriteBytes(path, Original);
    if (std::system(("chattr +a " + directory.string() + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr +a failed here";
    struct TNoLongerAppendOnly {
        fs::path Directory;
        ~TNoLongerAppendOnly() { std::system(("chattr -a " + Directory.string()).c_str()); }
    } const appendOnlyUntilTheEnd{directory};

    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE("call " + std::to_string(call + 1));
        const TWriteResult result = profile::WriteProfileString("S", "k", "2", path.string());
        EXPECT_EQ(result.Status, TStatus::Failed);
        EXPECT_NE(result.Reason.find("append-only"), std::string::npos) << result.Reason;
        EXPECT_EQ(ReadBytes(path), Original);
        EXPECT_EQ(DirectoryEntries(directory), std::vector<std::string>{"a.ini"});
    }
    const fs::path created = directory / "new.ini";
    const TWriteResult result = profile::WriteProfileString("S", "k", "2", created.string());
    EXPECT_EQ(result.Status, TStatus::Saved) << result.Reason;
    EXPECT_EQ(ReadBytes(created), "[S]\r\nk=2\r\n");
    EXPECT_EQ(DirectoryEntries(directory), (std::vector<std::string>{"a.ini", "new.ini"}));
}

TEST_F(ReplaceSafetyTest, AFileWithOtherHardLinksIsNotSplit) {
    const fs::path path = Dir() / "a.ini";
    const fs::path other = Dir() / "other-name.ini";
    WriteBytes(path, Original);
    fs::create_hard_link(path, other);
    const TWriteResult result = profile::WriteProfileString("S", "k", "2", path.string());
    EXPECT_EQ(result.Status, TStatus::Failed);
    EXPECT_EQ(result.Reason, path.string() + " has other hard links, which a replace would split");
    EXPECT_EQ(ReadBytes(path), Original);
    EXPECT_TRUE(fs::equivalent(path, other));
    // A value the file holds already needs no replace, so that still reads as done.
    EXPECT_EQ(profile::WriteProfileString("S", "k", "1", path.string()).Status, TStatus::Unchanged);
}

// An access ACL in the kernel's format: user::rw-, user:<uid>:rw-, group::r--, mask::rw-, other::---.
std::string AccessAcl(uid_t uid) {
    std::string acl;
    const auto add32 = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            acl.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const auto entry = [&](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
        acl.push_back(static_cast<char>(tag & 0xFF));
        acl.push_back(static_cast<char>(tag >> 8));
        acl.push_back(static_cast<char>(permissions & 0xFF));
        acl.push_back(static_cast<char>(permissions >> 8));
        add32(id);
    };
    constexpr std::uint32_t NoId = 0xFFFFFFFF;
    add32(2); // the format's version
    entry(0x01, 6, NoId);
    entry(0x02, 6, uid);
    entry(0x04, 4, NoId);
    entry(0x10, 6, NoId);
    entry(0x20, 0, NoId);
    return acl;
}

std::string Attribute(const fs::path& path, const char* name) {
    char value[256];
    const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "(none: " + std::string(std::strerror(errno)) + ")" : std::string(value, size);
}

TEST_F(ReplaceSafetyTest, AclsAndExtendedAttributesAreKept) {
    const fs::path path = Dir() / "a.ini";
    WriteBytes(path, Original);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string acl = AccessAcl(12345);
    if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the file system of " << Dir() << " takes no ACLs: " << std::strerror(errno);
    if (setxattr(path.c_str(), "user.origin", "client", 6, 0) != 0)
        GTEST_SKIP() << "the file system of " << Dir()
                     << " takes no user.* attributes: " << std::strerror(errno);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    const TWriteResult result = profile::WriteProfileString("S", "k", "2", path.string());
    ASSERT_EQ(result.Status, TStatus::Saved) << result.Reason;
    EXPECT_EQ(ReadBytes(path), "[S]\r\nk=2\r\n");
    EXPECT_EQ(Attribute(path, "system.posix_acl_access"), acl);
    EXPECT_EQ(Attribute(path, "user.origin"), "client");
    // The mode's group bits show the ACL's mask; the owning group itself still may only read.
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

TEST_F(ReplaceSafetyTest, OwnerAndGroupAreKeptInASetgidDirectory) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a second group for the caller needs root to set up";
    // The caller belongs to both groups; the directory hands new files the second one.
    const gid_t second = 65533;
    const fs::path directory = Dir() / "setgid";
    fs::create_directory(directory);
    fs::permissions(Dir(), fs::perms::owner_all | fs::perms::others_exec);
    ASSERT_EQ(chown(directory.c_str(), UnprivilegedUser().Uid, second), 0);
    ASSERT_EQ(chmod(directory.c_str(), 02775), 0);
    const fs::path path = directory / "a.ini";
    WriteBytes(path, Original);
    ASSERT_EQ(chown(path.c_str(), UnprivilegedUser().Uid, UnprivilegedUser().Gid), 0);

    EXPECT_EQ(
        RunUnprivileged([&] { return profile::WriteProfileString("S", "k", "2", path.string()) ? 0 : 1; },
                        {UnprivilegedUser().Gid, second}),
        0);
    EXPECT_EQ(ReadBytes(path), "[S]\r\nk=2\r\n");
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, UnprivilegedUser().Uid);
    EXPECT_EQ(status.st_gid, UnprivilegedUser().Gid);
}

// Reads fs.protected_symlinks, "" where it cannot be read.
std::string ProtectedSymlinks() {
    std::string setting;
    if (FILE* file = std::fopen("/proc/sys/fs/protected_symlinks", "r")) {
        char value[8] = {};
        if (std::fgets(value, sizeof value, file))
            setting = value;
        std::fclose(file);
    }
    return setting;
}

// Sets fs.protected_symlinks; false where it cannot be set.
bool SetProtectedSymlinks(const std::string& setting) {
    FILE* file = std::fopen("/proc/sys/fs/protected_symlinks", "w");
    if (!file)
        return false;
    const bool written = std::fputs(setting.c_str(), file) >= 0;
    return std::fclose(file) == 0 && written;
}

// Debian boots with the kernel's link protection on. Where it is off, as on some build machines,
// root turns it on for the test and puts it back after, so that the refusal is checked there too.
TEST_F(ReplaceSafetyTest, ALinkTheKernelWouldNotFollowIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root to plant";
    const std::string setting = ProtectedSymlinks();
    if (setting.empty())
        GTEST_SKIP() << "fs.protected_symlinks cannot be read here";
    struct TRestore {
        std::string Setting;
        ~TRestore() {
            if (!Setting.empty())
                SetProtectedSymlinks(Setting);
        }
    } restore;
    if (setting.front() == '0') {
        if (!SetProtectedSymlinks("1"))
            GTEST_SKIP() << "fs.protected_symlinks is 0 here and cannot be set, so the kernel follows every link";
        restore.Setting = setting;
    }
    // Another user's link in a sticky world-writable directory, aimed at a file of ours.
    const fs::path sticky = Dir() / "sticky";
    fs::create_directory(sticky);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    fs::permissions(Dir(), fs::perms::owner_all | fs::perms::others_exec);
    const fs::path victim = Dir() / "victim.ini";
    WriteBytes(victim, Original);
    const fs::path planted = sticky / "CIS.INI";
    fs::create_symlink(victim, planted);
    GiveToUnprivileged(planted);

    // The kernel refuses to follow the link at the open, so the file cannot even be read.
    const TWriteResult result = profile::WriteProfileString("S", "k", "2", planted.string());
    EXPECT_EQ(result.Status, TStatus::Unreadable);
    EXPECT_NE(result.Reason.find(std::strerror(EACCES)), std::string::npos) << result.Reason;
    EXPECT_EQ(ReadBytes(victim), Original);
    char buffer[8];
    EXPECT_EQ(profile::ReadProfileString("S", "k", " ", buffer, sizeof buffer, planted.string()), 0u);
}

TEST_F(ReplaceSafetyTest, AFifoIsNeverOpened) {
    // A writer waits in open() for a reader. Opening the FIFO for reading, even without blocking,
    // would let it go on.
    const fs::path fifo = Dir() / "CIS.INI";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        alarm(30);
        open(fifo.c_str(), O_WRONLY);
        _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char buffer[8];
    EXPECT_EQ(profile::ReadProfileString("S", "k", " ", buffer, sizeof buffer, fifo.string()), 0u);
    EXPECT_EQ(profile::WriteProfileString("S", "k", "2", fifo.string()).Status, TStatus::Failed);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int status = 0;
    EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the FIFO was opened: its writer went on";
    kill(writer, SIGKILL);
    waitpid(writer, &status, 0);
}

TEST_F(ReplaceSafetyTest, RunningOutOfDescriptorsNeverLeavesAHalfDoneWrite) {
    // With each number of descriptors to spare, the write either is refused with the file as it
    // was, or saves and flushes everything: never saved yet reported as failed or not durable.
    const fs::path path = Dir() / "a.ini";
    int refused = 0;
    for (int spare = 0; spare <= 6; ++spare) {
        SCOPED_TRACE("descriptors to spare: " + std::to_string(spare));
        WriteBytes(path, Original);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int lowest = dup(0);
            close(lowest);
            const rlim_t limit = static_cast<rlim_t>(lowest + spare);
            rlimit small{limit, limit};
            setrlimit(RLIMIT_NOFILE, &small);
            const TWriteResult result = profile::WriteProfileString("S", "k", "2", path.string());
            _exit(static_cast<int>(result.Status));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        const auto outcome = static_cast<TStatus>(WEXITSTATUS(status));
        // Without a descriptor to read the file with, it cannot be read: a refusal too.
        const bool wasRefused = outcome == TStatus::Failed || outcome == TStatus::Unreadable;
        EXPECT_TRUE(outcome == TStatus::Saved || wasRefused) << static_cast<int>(outcome);
        EXPECT_EQ(ReadBytes(path), outcome == TStatus::Saved ? "[S]\r\nk=2\r\n" : Original);
        EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"a.ini", "windows"}));
        refused += wasRefused;
    }
    EXPECT_GT(refused, 0) << "no limit was tight enough to refuse";
}

TEST_F(ReplaceSafetyTest, ALockHeldByAnotherProgramGivesUpInSeconds) {
    const fs::path path = Dir() / "a.ini";
    WriteBytes(path, Original);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        alarm(120);
        const int fd = open(path.c_str(), O_RDONLY);
        flock(fd, LOCK_EX);
        (void)!::write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const auto start = std::chrono::steady_clock::now();
    const TWriteResult result = profile::WriteProfileString("S", "k", "2", path.string());
    const auto waited = std::chrono::steady_clock::now() - start;
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(result.Status, TStatus::Failed);
    EXPECT_EQ(result.Reason, "another program holds it locked");
    // A hang guard, not a speed test: the minute that writers taking turns get is far off.
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_EQ(ReadBytes(path), Original);
}

} // namespace
