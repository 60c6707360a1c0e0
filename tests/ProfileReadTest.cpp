// How far a read goes into a file, and what memory it uses, seen by standing in for pread: this
// program defines it, and the engine, linked in statically, calls it here first. It counts the
// bytes read, and makes reads past a given offset fail as a failing disk would.
#include "profile/ProfileService.h"
#include "profile/posix/RegularFile.h"

#include "TestSupport.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::atomic<std::size_t> g_bytesRead = 0;
off_t g_failFrom = -1; // reads from this offset on fail with EIO; -1: none fail

} // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto real =
        reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pread"));
    if (g_failFrom >= 0 && offset + static_cast<off_t>(count) > g_failFrom) {
        // The bytes before the failing part come back, as a disk gives what it could read.
        if (offset >= g_failFrom) {
            errno = EIO;
            return -1;
        }
        count = static_cast<size_t>(g_failFrom - offset);
    }
    const ssize_t got = real(fd, buffer, count, offset);
    if (got > 0)
        g_bytesRead += static_cast<std::size_t>(got);
    return got;
}

namespace {

namespace fs = std::filesystem;
using TStatus = profile::TSettingRead::TStatus;

constexpr std::size_t MiB = 1024 * 1024;

class ProfileReadTest : public testing_support::TTempDirTest {
protected:
    void TearDown() override {
        g_failFrom = -1;
        TTempDirTest::TearDown();
    }
    // A file of text followed by NUL bytes up to size: a sparse file, quick to make at any size.
    std::string MakeFile(const std::string& name, const std::string& text, std::size_t size) {
        const fs::path path = Dir() / name;
        testing_support::WriteBytes(path, text);
        fs::resize_file(path, size);
        return path.string();
    }
};

// The minor page faults this process has taken so far.
long MinorFaults() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

TEST_F(ProfileReadTest, StopsReadingAtTheKeysLine) {
    const std::string file =
        MakeFile("big.ini", "[Modem(Home)]\r\nPort=COM2\r\n[Other]\r\nk=1\r\n", 64 * MiB);
    const struct {
        const char* Name;
        std::string Section, Key;
        TStatus Status;
    } cases[] = {
        {"the key", "Modem(Home)", "Port", TStatus::Found},
        {"a key the next header shows missing", "Modem(Home)", "Speed", TStatus::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        g_bytesRead = 0;
        const profile::TSettingRead read = profile::ReadProfileSetting(c.Section, c.Key, file);
        EXPECT_EQ(read.Status, c.Status);
        EXPECT_GT(g_bytesRead, 0U);
        EXPECT_LE(g_bytesRead, profile::ReadChunkSize) << "the read went on past the key's chunk";
    }
}

TEST_F(ProfileReadTest, AReadErrorPastTheKeyIsNoErrorAndBeforeItIsUnreadable) {
    // The key in the first section, another in the last one, 1 MiB apart; the disk fails after the
    // first chunk.
    std::string text = "[First]\r\nKey=one\r\n";
    while (text.size() < MiB)
        text += "Filler=" + std::string(100, 'x') + "\r\n";
    text += "[Last]\r\nKey=two\r\n";
    const std::string file = MakeFile("cis.ini", text, text.size());
    g_failFrom = static_cast<off_t>(profile::ReadChunkSize);
    const struct {
        const char* Name;
        std::string Section;
        TStatus Status;
        std::string Value, Reason;
    } cases[] = {
        {"the key before the failing part", "First", TStatus::Found, "one", ""},
        {"the key after it", "Last", TStatus::Unreadable, "", std::strerror(EIO)},
        {"a section that may lie in it", "Missing", TStatus::Unreadable, "", std::strerror(EIO)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const profile::TSettingRead read = profile::ReadProfileSetting(c.Section, "Key", file);
        EXPECT_EQ(read.Status, c.Status);
        EXPECT_EQ(read.Value, c.Value);
        EXPECT_EQ(read.Reason, c.Reason);
    }
}

TEST_F(ProfileReadTest, ReadsOfALargeFileReuseTheirMemory) {
    // A host calls again and again: after the first read, no call maps fresh memory to fault in,
    // whether it reads in chunks or (as a write does) the whole file. The file is written a line at
    // a time: a large block malloc'ed and freed here would make glibc serve later large blocks from
    // its heap, as it does not in a host that never allocated one.
    const std::string file = (Dir() / "cis.ini").string();
    std::size_t size = 0;
    {
        std::ofstream out(file, std::ios::binary);
        const auto write = [&](std::string_view line) {
            out << line;
            size += line.size();
        };
        write("[Modem(Home)]\r\n");
        while (size < MiB)
            write("Key=the value of a key\r\n");
        write("Port=COM2\r\n");
    }
    // Memory read into afresh faults once a page, 256 times a call; the allocations of a call
    // (the value, under the sanitizers their quarantine too) take a few faults at most.
    constexpr long Calls = 20;
    constexpr long FewFaults = 16 * Calls;

    ASSERT_EQ(profile::ReadProfileValue("Modem(Home)", "Port", file), "COM2");
    long before = MinorFaults();
    for (long i = 0; i < Calls; ++i)
        ASSERT_EQ(profile::ReadProfileValue("Modem(Home)", "Port", file), "COM2");
    EXPECT_LT(MinorFaults() - before, FewFaults) << "faults in " << Calls << " reads in chunks";

    const auto readWhole = [&] {
        struct stat status;
        const profile::TFd fd = profile::OpenRegularFile(file, status);
        std::optional<profile::TFileBytes> bytes;
        return fd && profile::ReadAll(fd.Get(), static_cast<std::size_t>(status.st_size), bytes) &&
               bytes->View().size() == size && bytes->View().ends_with("\r\nPort=COM2\r\n");
    };
    ASSERT_TRUE(readWhole());
    before = MinorFaults();
    for (long i = 0; i < Calls; ++i)
        ASSERT_TRUE(readWhole());
    EXPECT_LT(MinorFaults() - before, FewFaults) << "faults in " << Calls << " whole reads";
}

TEST_F(ProfileReadTest, ReadsAtOnceInThreadsEachGetTheirOwnMemory) {
    // Threads that find the kept chunk taken read into chunks of their own; under the sanitizers a
    // chunk used by two at once, or freed while in use, ends the test.
    std::string large = "[S]\r\n";
    for (int i = 0; large.size() < 3 * profile::ReadChunkSize; ++i)
        large += "Key" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
    const std::string files[] = {MakeFile("small.ini", "[S]\r\nk=small\r\n", 15),
                                 MakeFile("large.ini", large + "k=large\r\n", large.size() + 9)};
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                const std::string& file = files[(t + i) % 2];
                const bool isSmall = &file == &files[0];
                const profile::TSettingRead read = profile::ReadProfileSetting("S", "k", file);
                if (read.Value != (isSmall ? "small" : "large"))
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

#if defined(__SANITIZE_ADDRESS__)
#define TALVERIN_OWN_MALLOC 0
#else
#define TALVERIN_OWN_MALLOC 1
#endif

TEST_F(ProfileReadTest, MemoryKeptAfterAReadStaysUnderItsLimit) {
    if (!TALVERIN_OWN_MALLOC)
        GTEST_SKIP() << "the sanitizer's allocator keeps freed memory itself, and tells malloc nothing";
    // glibc maps each large block on its own, and counts the bytes it holds that way.
    const std::string file = MakeFile("huge.ini", "[S]\r\nk=v\r\n", 3 * profile::KeptBytesLimit);
    const std::size_t before = mallinfo2().hblkhd;
    {
        struct stat status;
        const profile::TFd fd = profile::OpenRegularFile(file, status);
        std::optional<profile::TFileBytes> bytes;
        ASSERT_TRUE(fd && profile::ReadAll(fd.Get(), static_cast<std::size_t>(status.st_size), bytes));
        EXPECT_GE(mallinfo2().hblkhd, before + 3 * profile::KeptBytesLimit);
    }
    EXPECT_LE(mallinfo2().hblkhd, before + profile::KeptBytesLimit) << "a block over the limit was kept";
    // A read in chunks of the same file keeps one chunk at most.
    ASSERT_EQ(profile::ReadProfileValue("S", "missing", file), "");
    EXPECT_LE(mallinfo2().hblkhd, before + profile::KeptBytesLimit + profile::ReadChunkSize);
}

} // namespace
