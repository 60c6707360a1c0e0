// Writers killed at random moments: the file is always the old or the new version, whole, and a
// killed writer's lock and temporary files stand in nobody's way.
#include "profile/ProfileFile.h"
#include "profile/ProfileService.h"

#include "TestSupport.h"

#include <chrono>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::DirectoryEntries;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// A large file: 2,000 sections of 20 keys, about 1 MiB, with the key that changes at its end.
std::string LargeFile(char version) {
    std::string text;
    for (int section = 0; section < 2000; ++section) {
        text += "[Section" + std::to_string(section) + "]\r\n";
        for (int key = 0; key < 20; ++key)
            text += "Key" + std::to_string(key) + "=value of key " + std::to_string(key) + "\r\n";
    }
    return text + "[Last]\r\nChanging=" + std::string(1000, version) + "\r\n";
}

void KillAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

class CrashTest : public testing_support::TTempDirTest {};

TEST_F(CrashTest, AKilledWriterLeavesTheOldOrTheNewVersionWhole) {
    constexpr int Kills = 200;
    const fs::path path = Dir() / "client" / "CIS.INI";
    fs::create_directory(path.parent_path());
    const std::string versionA = LargeFile('A');
    const std::string versionB = LargeFile('B');
    WriteBytes(path, versionA);

    std::mt19937 random(20261222); // the same moments on every run
    std::uniform_int_distribution<int> delayMicroseconds(0, 30000);
    int sawA = 0;
    int sawB = 0;
    for (int kill = 0; kill < Kills; ++kill) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Writes B, A, B, ... until killed.
            for (int i = 0;; ++i)
                profile::WriteProfileString("Last", "Changing", std::string(1000, i % 2 ? 'A' : 'B'),
                                            path.string());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        KillAndReap(pid);

        const std::string bytes = ReadBytes(path);
        ASSERT_TRUE(bytes == versionA || bytes == versionB)
            << "after kill " << kill << ": " << bytes.size() << " bytes";
        (bytes == versionA ? sawA : sawB)++;
    }
    // What a killed writer left behind is a temporary file beside the target, never the file;
    // the next writer removes it.
    const std::vector<std::string> left = DirectoryEntries(path.parent_path());
    EXPECT_LE(left.size(), 2u);
    for (const std::string& name : left)
        EXPECT_TRUE(name == "CIS.INI" || (name.starts_with(".CIS.INI.") && name.ends_with(".tmp"))) << name;
    ASSERT_TRUE(profile::WriteProfileString("Last", "Changing", "done", path.string()));
    EXPECT_EQ(profile::ReadProfileValue("Last", "Changing", path.string()), "done");
    EXPECT_EQ(profile::ReadProfileValue("Section1999", "Key19", path.string()), "value of key 19");
    EXPECT_EQ(DirectoryEntries(path.parent_path()), std::vector<std::string>{"CIS.INI"});
    std::cout << "writers killed: " << Kills << " (the file then held the old version " << sawA
              << " times, the new one " << sawB << " times, and never anything else)\n";
}

TEST_F(CrashTest, OnlyTheTemporaryFilesOfEndedWritersAreRemoved) {
    const fs::path path = Dir() / "CIS.INI";
    WriteBytes(path, "[S]\r\nk=1\r\n");
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    const pid_t alive = fork();
    if (alive == 0) {
        pause();
        _exit(0);
    }
    const std::string stale = ".CIS.INI." + std::to_string(ended) + "-1-abc.tmp";
    const std::string live = ".CIS.INI." + std::to_string(alive) + "-1-abc.tmp";
    // The directory is looked through only where a leftover can be: here, the name that an
    // unnamed temporary file takes for its rename, left by a writer killed in between.
    const std::string leftForTheRename = ".CIS.INI.tmp";
    for (const std::string& name :
         {stale, live, leftForTheRename, std::string(".CIS.INI.notes"), std::string(".OTHER.INI.1-1-a.tmp")})
        WriteBytes(Dir() / name, "x");

    ASSERT_TRUE(profile::WriteProfileString("S", "k", "2", path.string()));
    KillAndReap(alive);
    EXPECT_EQ(
        DirectoryEntries(Dir()),
        (std::vector<std::string>{live, ".CIS.INI.notes", ".OTHER.INI.1-1-a.tmp", "CIS.INI", "windows"}));
}

TEST_F(CrashTest, AWriterKilledHoldingTheLockDoesNotBlockTheNext) {
    const fs::path path = Dir() / "CIS.INI";
    WriteBytes(path, "[S]\r\nk=1\r\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Stops inside the edit, with the lock held, until killed.
        profile::ReplaceFile(path.string(), [&](std::string_view) -> profile::TEditDecision {
            const char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            pause();
            return profile::TNoChange{};
        });
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    KillAndReap(pid);

    // A lock that outlived its holder would make this write give up, after a minute, as locked.
    const profile::TWriteResult result = profile::WriteProfileString("S", "k", "2", path.string());
    EXPECT_TRUE(result) << result.Reason;
    EXPECT_EQ(ReadBytes(path), "[S]\r\nk=2\r\n");
}

TEST_F(CrashTest, AWriterOutlastsALongRunOfReplacements) {
    // Another writer holds the lock and replaces the file 300 times, each new file locked before
    // it takes the name, as ours are. Our writer, waiting on the file it opened, finds each time
    // that the path names a newer file, and must go round again for as long as that lasts.
    const fs::path path = Dir() / "CIS.INI";
    WriteBytes(path, "[S]\r\nk=1\r\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t replacer = fork();
    ASSERT_GE(replacer, 0);
    if (replacer == 0) {
        int held = open(path.c_str(), O_RDONLY);
        flock(held, LOCK_EX);
        (void)!::write(ready[1], "x", 1);
        for (int i = 0; i < 300; ++i) {
            const fs::path next = Dir() / "next.ini";
            WriteBytes(next, "[S]\r\nk=1\r\n");
            const int locked = open(next.c_str(), O_RDONLY);
            flock(locked, LOCK_EX);
            rename(next.c_str(), path.c_str());
            close(held);
            held = locked;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const profile::TWriteResult result = profile::WriteProfileString("S", "k", "2", path.string());
    waitpid(replacer, nullptr, 0);
    EXPECT_TRUE(result) << result.Reason;
    EXPECT_EQ(ReadBytes(path), "[S]\r\nk=2\r\n");
}

} // namespace
