// Many hosts at once: processes changing settings through CHANGESETTING while others read them
// through SHOWSETTING. No change is lost and no call fails.
#include "LibraryFixture.h"
#include "profile/ProfileService.h"

#include <algorithm>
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
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            _exit(body() ? 0 : 1);
        }
        return pid;
    }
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
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a call gave another result";
    }
    // A failed call would have warned on standard error.
    for (const auto& entry : fs::directory_iterator(Dir())) {
        if (entry.path().extension() == ".err") {
            EXPECT_EQ(ReadBytes(entry.path()), "") << entry.path().filename();
        }
    }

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

} // namespace
