// An empty file may be one its client has just truncated to write it anew. A replace takes it for
// empty only once it has stayed so long enough, whatever the file's time says: a time in the
// future must not hold the replace up, and a time rounded down to the second must not make a file
// emptied just now look old.
#include "LoopMount.h"
#include "TestSupport.h"
#include "profile/ProfileFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
using TStatus = profile::TReplaceResult::TStatus;

class EmptyFileTest : public testing_support::TTempDirTest {};

// Adds "[S]\nNew=v\n" at the end of whatever the file holds.
profile::TReplaceResult AddKey(const fs::path& path) {
    return profile::ReplaceFile(path.string(), [](std::string_view current) -> profile::TEditDecision {
        return profile::TSplice{current.size(), current.size(), "[S]\nNew=v\n"};
    });
}

// Whether the child running body ended with status 0 within seconds; a child that did not is killed.
bool EndsWellWithin(int seconds, const std::function<bool()>& body) {
    const pid_t child = fork();
    if (child == 0)
        _exit(body() ? 0 : 1);
    int status = 0;
    for (int waited = 0; waited < seconds * 100; ++waited) {
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

TEST_F(EmptyFileTest, AnEmptyFileWithATimeInTheFutureIsWrittenAfterItsWatch) {
    const fs::path file = Dir() / "a.ini";
    WriteBytes(file, "");
    // An hour ahead: a clock set back since, or files unpacked from a machine whose clock is ahead.
    const timespec times[2] = {{time(nullptr) + 3600, 0}, {time(nullptr) + 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_TRUE(EndsWellWithin(30, [&] { return AddKey(file).Status == TStatus::Written; }))
        << "the replace waited for the file's time to pass";
    EXPECT_EQ(ReadBytes(file), "[S]\nNew=v\n");
}

// The wall clock's fraction of the current second, in milliseconds.
long MillisecondsIntoTheSecond() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_nsec / 1'000'000;
}

TEST_F(EmptyFileTest, AClientRewritingItsFileOnWholeSecondTimesKeepsItsKeys) {
    // An ext4 image with 128-byte inodes, whose file times keep whole seconds.
    testing_support::TLoopMount mount(Dir(), "-I 128");
    if (const std::string why = mount.Mount(); !why.empty())
        GTEST_SKIP() << why;
    const fs::path file = mount.Path() / "a.ini";
    const std::string client = "[Client]\nA=1\nB=2\n";
    WriteBytes(file, client);
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    if (status.st_mtim.tv_nsec != 0)
        GTEST_SKIP() << "this kernel keeps fractions of a second on ext4 with 128-byte inodes";

    // The client empties its file late in a second, and writes it again 400 ms later; the replace
    // begins just after the second turned, when the time rounded down reads as a second old.
    const int fd = open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    while (MillisecondsIntoTheSecond() < 800 || MillisecondsIntoTheSecond() >= 850)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ftruncate(fd, 0), 0);
    const auto emptied = std::chrono::steady_clock::now();
    std::thread rewrite([&] {
        std::this_thread::sleep_until(emptied + std::chrono::milliseconds(400));
        EXPECT_EQ(pwrite(fd, client.data(), client.size(), 0), static_cast<ssize_t>(client.size()));
    });
    std::this_thread::sleep_until(emptied + std::chrono::milliseconds(280));
    const profile::TReplaceResult result = AddKey(file);
    rewrite.join();
    close(fd);
    EXPECT_EQ(result.Status, TStatus::Written) << result.Reason;
    EXPECT_EQ(ReadBytes(file), client + "[S]\nNew=v\n");
}

} // namespace
