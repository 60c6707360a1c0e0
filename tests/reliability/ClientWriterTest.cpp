// Hosts change settings while the client program runs and writes its own file the way programs do
// that do not lock: read it, then truncate it and write it whole, a little longer or shorter each
// time. Keys that neither writes touched are never lost.
#include "LibraryFixture.h"
#include "IniEdit.h"
#include "profile/IniText.h"
#include "profile/ProfileService.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;

class ClientWriterTest : public testing_support::TLibraryTest {
protected:
    // A child with a bound on its life, its standard error in errorFile; its pid.
    static pid_t Spawn(const fs::path& errorFile, const std::function<int()>& body) {
        return testing_support::SpawnWithStderr(errorFile, [&] {
            alarm(120);
            return body();
        });
    }
};

// The client's own rewrite: read the file, set Runs, then truncate and write it in place.
bool RewriteAsTheClientDoes(const fs::path& path, int run) {
    std::string text;
    {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        char chunk[65536];
        for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(got));
        close(fd);
    }
    // Its length goes up and down by up to 40 bytes.
    const std::string runs = std::to_string(run) + std::string(static_cast<std::size_t>(run % 41), '.');
    const std::string next = testing_support::EditText(text, "Client", "Runs", runs).value_or(text);
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return false;
    const bool written = write(fd, next.data(), next.size()) == static_cast<ssize_t>(next.size());
    close(fd);
    return written;
}

// A client that has truncated its file may be kept off the processor for a while before it writes
// it again, on a busy machine. A host's change made meanwhile must not take the empty file for the
// client's: its rewrite would then go to a file that no longer has the name, and every other key
// would be lost.
TEST_F(ClientWriterTest, AFileCaughtBetweenItsTruncateAndItsWriteKeepsItsKeys) {
    const fs::path client = MakeClient("Home");
    const fs::path file = client / "CIS.INI";
    const std::string original = "[Load(Home)]\r\nPort=COM2\r\n[Keep]\r\nKey=kept\r\n";
    testing_support::WriteBytes(file, original);
    for (const int pauseMs : {200, 600}) {
        SCOPED_TRACE("the client writes " + std::to_string(pauseMs) + " ms after its truncate");
        testing_support::WriteBytes(file, original);
        int truncated[2];
        ASSERT_EQ(pipe(truncated), 0);
        const pid_t writer = Spawn(Dir() / "client.err", [&] {
            close(truncated[0]);
            const int fd = open(file.c_str(), O_WRONLY | O_TRUNC);
            if (fd < 0 || write(truncated[1], "t", 1) != 1)
                return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            const bool written = write(fd, original.data(), original.size()) == static_cast<ssize_t>(original.size());
            close(fd);
            return written ? 0 : 1;
        });
        close(truncated[1]);
        char byte = 0;
        ASSERT_EQ(read(truncated[0], &byte, 1), 1);
        close(truncated[0]);
        const profile::TWriteResult result = profile::WriteProfileString("Load(Home)", "Port", "COM3", file.string());
        int status = 0;
        waitpid(writer, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client's writer failed";
        EXPECT_TRUE(result) << result.Reason;
        EXPECT_EQ(ReadBytes(file), "[Load(Home)]\r\nPort=COM3\r\n[Keep]\r\nKey=kept\r\n");
    }
}

// A removal decides whether the token is there on the file whole: a read that caught the client
// between its truncate and its write finds no token, and must not send the user to the dialog
// (here, with nowhere to show it, a cancelled call). Each call removes a token no call removed
// before, so the file holds it all along: the call removes it, or gives up with its reason.
TEST_F(ClientWriterTest, ARemovalBesideAClientRewritingWithoutPauseNeverTakesTheTokenForAbsent) {
    const std::string tokens = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    const fs::path client = MakeClient("Home");
    const fs::path file = client / "CIS.INI";
    std::string original = "[Load(Home)]\r\nFlags=" + tokens + "\r\n[Client]\r\nRuns=0\r\n[Keep]\r\n";
    for (int key = 0; key < 40; ++key)
        original += "K" + std::to_string(key) + "=kept " + std::to_string(key) + "\r\n";
    testing_support::WriteBytes(file, original);

    auto* done = static_cast<std::atomic<int>*>(
        mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(done, MAP_FAILED);
    new (done) std::atomic<int>(0);
    const pid_t writer = Spawn(Dir() / "client.err", [&] {
        for (int run = 1; done->load() == 0; ++run)
            if (!RewriteAsTheClientDoes(file, run))
                return 1;
        return 0;
    });
    int removed = 0;
    int givenUp = 0;
    for (const char token : tokens) {
        testing_support::TBuffers buffers("Load", std::string(1, token));
        errno = 0;
        changeSetting_(buffers.Section, "Flags", buffers.Value, "CIS.INI", "4");
        const int outcome = errno;
        EXPECT_NE(outcome, ECANCELED) << "the removal of " << token << " took it for absent";
        EXPECT_TRUE(outcome == 0 || outcome == EIO)
            << "the removal of " << token << ": " << std::strerror(outcome);
        removed += outcome == 0;
        givenUp += outcome == EIO;
    }
    done->store(1);
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client's writer failed";
    munmap(done, sizeof(std::atomic<int>));
    std::cout << "removals beside a client rewriting its file without pause: " << removed << " done, "
              << givenUp << " given up with a warning, of " << tokens.size() << "\n";
}

TEST_F(ClientWriterTest, KeysNeitherWriterTouchedAreNeverLost) {
    constexpr int Hosts = 6;
    constexpr int ChangesEach = 100;
    constexpr int Kept = 50;
    const fs::path client = MakeClient("Home");
    const fs::path file = client / "CIS.INI";
    std::string original = "[Load(Home)]\r\nPort=COM2\r\n[Client]\r\nRuns=0\r\n[Keep]\r\n";
    for (int key = 0; key < Kept; ++key)
        original += "K" + std::to_string(key) + "=kept " + std::to_string(key) + "\r\n";
    testing_support::WriteBytes(file, original);

    // Set by the parent once every host is done; the client writes until then.
    auto* done = static_cast<std::atomic<int>*>(
        mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(done, MAP_FAILED);
    new (done) std::atomic<int>(0);
    auto* runs = static_cast<std::atomic<int>*>(
        mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(runs, MAP_FAILED);
    new (runs) std::atomic<int>(0);

    const pid_t writer = Spawn(Dir() / "client.err", [&] {
        for (int run = 1; done->load() == 0; ++run) {
            if (!RewriteAsTheClientDoes(file, run))
                return 1;
            runs->store(run);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0;
    });
    std::vector<pid_t> hosts;
    for (int host = 0; host < Hosts; ++host) {
        hosts.push_back(Spawn(Dir() / ("host" + std::to_string(host) + ".err"), [&, host] {
            for (int change = 0; change < ChangesEach; ++change) {
                const std::string key = "h" + std::to_string(host) + "k" + std::to_string(change);
                testing_support::TBuffers buffers("Load", "v" + std::to_string(change));
                changeSetting_(buffers.Section, key.c_str(), buffers.Value, "CIS.INI", "0");
            }
            return 0;
        }));
    }
    for (const pid_t pid : hosts) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a host died";
    }
    done->store(1);
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client's writer failed";

    int keptLost = 0;
    for (int key = 0; key < Kept; ++key)
        if (profile::ReadProfileValue("Keep", "K" + std::to_string(key), file.string()) !=
            "kept " + std::to_string(key))
            ++keptLost;
    EXPECT_EQ(keptLost, 0) << ReadBytes(file);
    EXPECT_EQ(profile::ReadProfileValue("Load(Home)", "Port", file.string()), "COM2");
    EXPECT_FALSE(profile::ReadProfileValue("Client", "Runs", file.string()).empty());
    // A host whose file kept changing gave up and said so; the client writes back what it read,
    // so it may also undo a change that came between its read and its write. Those races are the
    // client's: they are counted, not failed.
    int missing = 0;
    for (int host = 0; host < Hosts; ++host)
        for (int change = 0; change < ChangesEach; ++change)
            if (profile::ReadProfileValue(
                    "Load(Home)", "h" + std::to_string(host) + "k" + std::to_string(change), file.string())
                    .empty())
                ++missing;
    int warned = 0;
    for (int host = 0; host < Hosts; ++host) {
        const std::string errors = ReadBytes(Dir() / ("host" + std::to_string(host) + ".err"));
        for (std::size_t at = 0;
             (at = errors.find(" changed while it was being saved", at)) != std::string::npos; ++at)
            ++warned;
    }
    EXPECT_LE(warned, missing);
    std::cout << "changes beside a client rewriting its file in place " << runs->load()
              << " times: " << Hosts * ChangesEach << " by " << Hosts
              << " processes; untouched keys lost: " << keptLost << " of " << Kept
              << "; changes given up, with a warning, on a file that kept changing: " << warned
              << "; changes the client's own rewrites undid: " << missing - warned << "\n";
    munmap(done, sizeof(std::atomic<int>));
    munmap(runs, sizeof(std::atomic<int>));
}

} // namespace
