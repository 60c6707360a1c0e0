// Many hosts at once: processes changing settings through CHANGESETTING while others read them
// through SHOWSETTING, and processes adding tokens to one value or removing them from it. No
// change is lost or undone and no call fails.
#include "LibraryFixture.h"
#include "profile/ProfileService.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;

class LoadTest : public testing_support::TLibraryTest {
protected:
    // Runs body in a child process whose standard error goes to errorFile; the child's pid.
    static pid_t Spawn(const fs::path& errorFile, const std::function<bool()>& body) {
        return testing_support::SpawnWithStderr(errorFile, [&] { return body() ? 0 : 1; });
    }

    // Waits for children, expecting each to have exited with 0.
    static void Reap(const std::vector<pid_t>& children) {
        for (const pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a call gave another result";
        }
    }

    // A failed call would have warned on standard error. A reader's dialog, with no terminal here,
    // closes unseen and says so, which is no warning.
    void ExpectNoWarnings() const {
        const std::string unseen = "no display or terminal: the dialog was closed unseen\n";
        for (const auto& entry : fs::directory_iterator(Dir())) {
            if (entry.path().extension() == ".err") {
                std::string text = ReadBytes(entry.path());
                for (std::size_t at; (at = text.find(unseen)) != std::string::npos;)
                    text.erase(at, unseen.size());
                EXPECT_EQ(text, "") << entry.path().filename();
            }
        }
    }
};

// Runs one body per process, all of them let go at once, and waits for them.
class TStartingLine {
public:
    TStartingLine() {
        if (pipe(fds_) != 0)
            ADD_FAILURE() << "cannot make a pipe";
    }
    ~TStartingLine() {
        close(fds_[0]);
        if (fds_[1] >= 0)
            close(fds_[1]);
    }
    // In a child: returns when the parent lets go.
    void Wait() {
        close(fds_[1]);
        char byte;
        while (read(fds_[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    // In the parent, once every child is spawned.
    void Go() {
        close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

TEST_F(LoadTest, WritersAndReadersAtOnceLoseNothing) {
    constexpr int Writers = 8;
    constexpr int ChangesEach = 200;
    constexpr int Readers = 4;
    constexpr int ReadsEach = 200;
    const fs::path client = MakeClient("Home");
    testing_support::WriteBytes(client / "CIS.INI", "[Load(Home)]\r\nPort=COM2\r\n");

    std::vector<pid_t> children;
    for (int writer = 0; writer < Writers; ++writer) {
        children.push_back(Spawn(Dir() / ("writer" + std::to_string(writer) + ".err"), [&, writer] {
            for (int change = 0; change < ChangesEach; ++change) {
                const std::string key = "w" + std::to_string(writer) + "k" + std::to_string(change);
                const std::string value = "v" + std::to_string(change);
                testing_support::TBuffers buffers("Load", value);
                changeSetting_(buffers.Section, key.c_str(), buffers.Value, "CIS.INI", "0");
                if (std::string(buffers.Section) != "Load(Home)" || std::string(buffers.Value) != value)
                    return false;
            }
            return true;
        }));
    }
    for (int reader = 0; reader < Readers; ++reader) {
        children.push_back(Spawn(Dir() / ("reader" + std::to_string(reader) + ".err"), [&] {
            // With no display and no terminal the dialog closes at once, after the value is read.
            for (int read = 0; read < ReadsEach; ++read)
                showSetting_("Load(Home)", "Port", "CIS.INI");
            return true;
        }));
    }
    Reap(children);
    ExpectNoWarnings();

    int lost = 0;
    const std::string file = (client / "CIS.INI").string();
    for (int writer = 0; writer < Writers; ++writer)
        for (int change = 0; change < ChangesEach; ++change) {
            const std::string key = "w" + std::to_string(writer) + "k" + std::to_string(change);
            if (profile::ReadProfileValue("Load(Home)", key, file) != "v" + std::to_string(change))
                ++lost;
        }
    EXPECT_EQ(lost, 0);
    // One section, one line per key and nothing else: the file parses as it should.
    const std::string bytes = ReadBytes(client / "CIS.INI");
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2 + Writers * ChangesEach);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '['), 1);
    EXPECT_EQ(profile::ReadProfileValue("Load(Home)", "Port", file), "COM2");
    EXPECT_EQ(testing_support::DirectoryEntries(client), (std::vector<std::string>{"CIS.INI", "WINCIM"}));
    std::cout << "changes under load: " << Writers * ChangesEach << " by " << Writers << " processes, "
              << Readers * ReadsEach << " reads by " << Readers << " processes, lost: " << lost << "\n";
}

// A distinct two-character token for each process: an upper-case letter, then its lower-case
// letter. Two tokens side by side never make up a third, so a token is found only where it was added.
std::string Token(int process) {
    return {static_cast<char>('A' + process), static_cast<char>('a' + process)};
}

TEST_F(LoadTest, TokenChangesAtOnceKeepEachOther) {
    // 20 tokens of 2 characters fill 40 of the 59 characters that a token is looked for in.
    constexpr int Processes = 20;
    constexpr int Rounds = 10;
    const fs::path client = MakeClient("Home");
    const std::string file = (client / "CIS.INI").string();
    std::string all;
    for (int process = 0; process < Processes; ++process)
        all += Token(process);

    // Each round starts all processes at once on the same value: mode 3 adds each one's token to
    // an empty value, mode 4 removes each one's token from the value holding them all. Counts the
    // tokens that are missing afterwards (adds) or still there (removals).
    const auto run = [&](int round, const char* mode, const std::string& start) {
        testing_support::WriteBytes(file, "[Tokens(Home)]\r\nList=" + start + "\r\nPort=COM2\r\n");
        TStartingLine line;
        std::vector<pid_t> children;
        for (int process = 0; process < Processes; ++process) {
            const fs::path errors = Dir() / (std::string("mode") + mode + "-" + std::to_string(round) + "-" +
                                             std::to_string(process) + ".err");
            children.push_back(Spawn(errors, [&, process] {
                line.Wait();
                testing_support::TBuffers buffers("Tokens", Token(process));
                changeSetting_(buffers.Section, "List", buffers.Value, "CIS.INI", mode);
                // The value the call made, its own change in it.
                const bool added = std::string(buffers.Value).find(Token(process)) != std::string::npos;
                return std::string(buffers.Section) == "Tokens(Home)" && added == (*mode == '3');
            }));
        }
        line.Go();
        Reap(children);
        const std::string value = profile::ReadProfileValue("Tokens(Home)", "List", file);
        int count = 0;
        for (int process = 0; process < Processes; ++process)
            if ((value.find(Token(process)) == std::string::npos) == (*mode == '3'))
                ++count;
        EXPECT_EQ(value.size(), *mode == '3' ? all.size() - 2 * count : 2 * count) << value;
        EXPECT_EQ(profile::ReadProfileValue("Tokens(Home)", "Port", file), "COM2");
        return count;
    };
    int lost = 0;
    int undone = 0;
    for (int round = 0; round < Rounds; ++round) {
        lost += run(round, "3", "");
        undone += run(round, "4", all);
    }
    ExpectNoWarnings();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(undone, 0);
    EXPECT_EQ(testing_support::DirectoryEntries(client), (std::vector<std::string>{"CIS.INI", "WINCIM"}));
    std::cout << "token adds: " << Processes * Rounds << " by " << Processes << " processes over " << Rounds
              << " rounds, lost: " << lost << "\n";
    std::cout << "token removals: " << Processes * Rounds << " by " << Processes << " processes over "
              << Rounds << " rounds, undone: " << undone << "\n";
}

} // namespace
