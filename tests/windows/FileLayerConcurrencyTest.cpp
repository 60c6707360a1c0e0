// Writers at once on Windows: processes of this library, which take turns through the named mutex,
// and the client program itself, which rewrites its file in place without any lock.
#include "FileLayerSupport.h"
#include "TestSupport.h"
#include "profile/ProfileService.h"
#include "profile/win/ProfileMutex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using file_layer_test::Narrow;
using file_layer_test::TChild;
using file_layer_test::TemporaryFiles;
using file_layer_test::TEvent;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

#if defined(TALVERIN_PROFILE_BACKEND_SYSTEM)
constexpr bool SystemBackend = true;
#else
constexpr bool SystemBackend = false;
#endif

class FileLayerConcurrencyTest : public testing_support::TTempDirTest {};

// The final path of file, as the library names its mutex after it.
std::wstring FinalPathOf(const fs::path& file) {
    HANDLE handle = CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    std::wstring path(4096, L'\0');
    path.resize(GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0));
    CloseHandle(handle);
    return path;
}

// Each writer adds its own tokens to one value through the edit path, all at once: with the lock
// held from each read to its replace, none is lost.
TEST_F(FileLayerConcurrencyTest, WritersAtOnceLoseNoneOfEachOthersEdits) {
    constexpr int Writers = 6;
    constexpr int EditsEach = 15;
    const fs::path file = Dir() / "shared.ini";
    WriteBytes(file, "[Tokens]\r\nList=\r\n[Keep]\r\nK=kept\r\n");
    std::vector<std::unique_ptr<TChild>> writers;
    for (int writer = 0; writer < Writers; ++writer)
        writers.push_back(std::make_unique<TChild>(std::vector<std::string>{
            "edit", Narrow(file), "w" + std::to_string(writer), std::to_string(EditsEach)}));
    for (const auto& writer : writers) {
        ASSERT_TRUE(writer->Started());
        EXPECT_EQ(writer->Wait(), 0) << writer->Output();
    }
    const std::string list = profile::ReadProfileValue("Tokens", "List", Narrow(file));
    for (int writer = 0; writer < Writers; ++writer)
        for (int edit = 0; edit < EditsEach; ++edit) {
            const std::string token = "[w" + std::to_string(writer) + "-" + std::to_string(edit) + "]";
            EXPECT_NE(list.find(token), std::string::npos) << token << " is lost";
        }
    EXPECT_EQ(profile::ReadProfileValue("Keep", "K", Narrow(file)), "kept");
    EXPECT_TRUE(TemporaryFiles(Dir()).empty());
}

// A writer waits while the mutex named after the file's final path is held, whatever the case of
// the name it was given, and writes once it is released.
TEST_F(FileLayerConcurrencyTest, AWriterWaitsForTheMutexOfTheFilesFinalPath) {
    const fs::path file = Dir() / "Held.ini";
    WriteBytes(file, "[S]\r\nK=old\r\n");
    HANDLE mutex = CreateMutexW(nullptr, TRUE, profile::win::ProfileMutexName(FinalPathOf(file)).c_str());
    ASSERT_NE(mutex, nullptr);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    TChild writer({"write", Narrow(Dir() / "HELD.INI"), "S", "K", "new"});
    ASSERT_TRUE(writer.Started());
    EXPECT_FALSE(writer.EndsWithin(1500)) << "the write did not wait for the lock: " << writer.Output();
    EXPECT_EQ(ReadBytes(file), "[S]\r\nK=old\r\n");
    ReleaseMutex(mutex);
    EXPECT_EQ(writer.Wait(), 0) << writer.Output();
    CloseHandle(mutex);
    EXPECT_EQ(ReadBytes(file), "[S]\r\nK=new\r\n");
}

// A mutex that stays held while its file does not change is another program's, hung or not: the
// writer gives up after seconds with a warning, rather than keep its host waiting for a minute.
TEST_F(FileLayerConcurrencyTest, AMutexHeldOnAFileNobodyChangesIsGivenUpOnInSeconds) {
    const fs::path file = Dir() / "hung.ini";
    WriteBytes(file, "[S]\r\nK=old\r\n");
    HANDLE mutex = CreateMutexW(nullptr, TRUE, profile::win::ProfileMutexName(FinalPathOf(file)).c_str());
    ASSERT_NE(mutex, nullptr);

    TChild writer({"write", Narrow(file), "S", "K", "new"});
    ASSERT_TRUE(writer.Started());
    EXPECT_FALSE(writer.EndsWithin(3000)) << "the write did not wait for the lock: " << writer.Output();
    const bool gaveUp = writer.EndsWithin(15'000);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    EXPECT_TRUE(gaveUp) << "the write still waits for the hung holder";
    EXPECT_EQ(writer.Wait(), 2) << writer.Output();
    EXPECT_NE(writer.Output().find("another program holds it locked"), std::string::npos) << writer.Output();
    EXPECT_EQ(ReadBytes(file), "[S]\r\nK=old\r\n");
    EXPECT_TRUE(TemporaryFiles(Dir()).empty());
}

// A writer that ended while it held the mutex left it abandoned: the next one takes it.
TEST_F(FileLayerConcurrencyTest, AnAbandonedMutexIsTakenOver) {
    const fs::path file = Dir() / "a.ini";
    WriteBytes(file, "[S]\r\nK=old\r\n");
    TEvent ready;
    TChild abandoner({"abandon", Narrow(profile::win::ProfileMutexName(FinalPathOf(file))), ready.Name()});
    ASSERT_TRUE(abandoner.Signals(ready, 60'000)) << abandoner.Output();
    EXPECT_EQ(abandoner.Wait(), 0);
    const profile::TWriteResult result = profile::WriteProfileString("S", "K", "new", Narrow(file));
    EXPECT_EQ(result.Status, profile::TWriteResult::TStatus::Saved) << result.Reason;
    EXPECT_EQ(ReadBytes(file), "[S]\r\nK=new\r\n");
}

// Hosts change settings while the client rewrites its own file in place, unlocked, a little longer
// or shorter each time, through the C runtime, as often as every 15 ms. A replace that finds the file moved
// since its read reads it again, so keys that neither writer touched are never lost. The client writes back
// what it read, so it may also undo a change that came between its read and its write: that race is the
// client's own.
TEST_F(FileLayerConcurrencyTest, KeysNeitherWriterTouchedAreNeverLost) {
    // The system's functions read and rewrite the whole file without a look at whether its program is
    // writing it: one that catches the file between the client's truncate and its write keeps only
    // its own change. That is the engine's to prevent, and why it is the default.
    if (SystemBackend)
        GTEST_SKIP() << "the system's profile functions rewrite a file caught half-written by its program";
    constexpr int Hosts = 4;
    constexpr int ChangesEach = 20;
    constexpr int Kept = 30;
    const fs::path file = Dir() / "CIS.INI";
    std::string original = "[Load]\r\nPort=COM2\r\n[Client]\r\nRuns=0\r\n[Keep]\r\n";
    for (int key = 0; key < Kept; ++key)
        original += "K" + std::to_string(key) + "=kept " + std::to_string(key) + "\r\n";
    WriteBytes(file, original);

    TEvent stop;
    TChild client({"client", Narrow(file), stop.Name()});
    ASSERT_TRUE(client.Started());
    std::vector<std::unique_ptr<TChild>> hosts;
    for (int host = 0; host < Hosts; ++host)
        hosts.push_back(std::make_unique<TChild>(std::vector<std::string>{
            "edit", Narrow(file), "h" + std::to_string(host), std::to_string(ChangesEach)}));
    // A host whose file kept changing gives up that change and says why; any other failure is
    // one the client's writes must not cause.
    int givenUp = 0;
    for (const auto& host : hosts) {
        host->Wait();
        const std::string output = host->Output();
        for (std::size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = output.substr(at, end - at);
            EXPECT_NE(line.find("changed while it was being saved"), std::string::npos) << line;
            ++givenUp;
        }
    }
    stop.Set();
    EXPECT_EQ(client.Wait(), 0) << client.Output();

    int keptLost = 0;
    for (int key = 0; key < Kept; ++key)
        if (profile::ReadProfileValue("Keep", "K" + std::to_string(key), Narrow(file)) !=
            "kept " + std::to_string(key))
            ++keptLost;
    EXPECT_EQ(keptLost, 0) << ReadBytes(file);
    EXPECT_EQ(profile::ReadProfileValue("Load", "Port", Narrow(file)), "COM2");
    EXPECT_FALSE(profile::ReadProfileValue("Client", "Runs", Narrow(file)).empty());
    EXPECT_TRUE(TemporaryFiles(Dir()).empty());
    std::cout << "changes given up beside a client rewriting in place: " << givenUp << " of "
              << Hosts * ChangesEach << "\n";
}

// A removal decides whether its token is there on the file whole: a read that caught the client
// between its truncate and its write, which lacks the token, must not be decided on. Each edit
// removes a token no edit removed before, so the file holds it all along; the edit removes it, or
// the change is given up with its reason.
TEST_F(FileLayerConcurrencyTest, AnEditBesideAClientRewritingWithoutPauseSeesTheFileWhole) {
    if (SystemBackend)
        GTEST_SKIP() << "the system's profile functions read a file caught half-written by its program";
    const std::string tokens = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    const fs::path file = Dir() / "CIS.INI";
    std::string original = "[Load]\r\nFlags=" + tokens + "\r\n[Client]\r\nRuns=0\r\n[Keep]\r\n";
    for (int key = 0; key < 40; ++key)
        original += "K" + std::to_string(key) + "=kept " + std::to_string(key) + "\r\n";
    WriteBytes(file, original);

    TEvent stop;
    TChild client({"client", Narrow(file), stop.Name(), "0"});
    ASSERT_TRUE(client.Started());
    int removed = 0;
    int givenUp = 0;
    for (const char token : tokens) {
        bool absent = false;
        const profile::TWriteResult result = profile::EditProfileString(
            "Load", "Flags", Narrow(file), [&](std::optional<std::string_view> current) {
                std::string value(current.value_or(""));
                const std::size_t at = value.find(token);
                if (at == std::string::npos) {
                    absent = true;
                    return std::optional<std::string>();
                }
                return std::optional<std::string>(value.erase(at, 1));
            });
        EXPECT_FALSE(absent) << "the edit removing " << token << " was given a file without it";
        if (result) {
            ++removed;
        } else {
            // Given up on a file that kept changing, or that the client kept open past the wait.
            EXPECT_TRUE(result.Reason.find("changed while it was being saved") != std::string::npos ||
                        result.Reason.find("another program keeps it open") != std::string::npos)
                << result.Reason;
            ++givenUp;
        }
    }
    stop.Set();
    EXPECT_EQ(client.Wait(), 0) << client.Output();
    EXPECT_TRUE(TemporaryFiles(Dir()).empty());
    std::cout << "removals beside a client rewriting without pause: " << removed << " done, " << givenUp
              << " given up with a warning, of " << tokens.size() << "\n";
}

} // namespace
