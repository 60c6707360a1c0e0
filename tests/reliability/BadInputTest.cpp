// Bad input at the boundary, through the exports: arguments at and past the 255 characters the
// library reads, every byte value, characters that mean something in an INI file, host paths
// that name no session file, and win.ini files that are empty, binary or large. For every row:
// no crash, no hang, nothing written but the one key, and a warning where the user must learn
// something.
#include "ChangeCheck.h"
#include "LibraryFixture.h"
#include "profile/ProfileService.h"

#include <map>
#include <optional>
#include <string>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::TBuffers;
using testing_support::TStderrCapture;
using testing_support::WriteBytes;

// Text whose bytes past the first limit sit behind an inaccessible page: the library reads at
// most 255 characters of an argument, so an argument of 256 or 300 characters with no NUL among
// its first 256 bytes is all it may see. Writable, for the Section and Value buffers.
class TGuardedText {
public:
    TGuardedText(const std::string& text, std::size_t limit) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        memory_ = static_cast<char*>(
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(memory_ + page_, page_, PROT_NONE);
        const std::size_t shown = std::min(text.size() + 1, limit);
        data_ = memory_ + page_ - limit;
        std::memset(data_, 0, limit);
        std::memcpy(data_, text.c_str(), shown);
    }
    ~TGuardedText() { munmap(memory_, 2 * page_); }
    TGuardedText(const TGuardedText&) = delete;
    TGuardedText& operator=(const TGuardedText&) = delete;
    char* Get() { return data_; }

private:
    std::size_t page_ = 0;
    char* memory_ = nullptr;
    char* data_ = nullptr;
};

// Every regular file under directory and its bytes.
std::map<fs::path, std::string> Snapshot(const fs::path& directory) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[entry.path()] = ReadBytes(entry.path());
    return files;
}

class BadInputTest : public testing_support::TLibraryTest {
protected:
    void SetUp() override {
        TLibraryTest::SetUp();
        client_ = MakeClient("Home");
        WriteBytes(CisIni(), "[Modem(Home)]\r\nPort=COM2\r\nOptions=ECHO\r\n");
    }
    fs::path CisIni() const { return client_ / "CIS.INI"; }
    fs::path ClientIni() const { return client_ / "WINCIM" / "CLIENT.INI"; }
    void SetHostPath(const std::string& hostPath) {
        WriteBytes(WindowsDir() / "win.ini", "[GO]\r\nExecutable=CLIENT.EXE " + hostPath + "\r\n");
    }

    // Calls CHANGESETTING and checks that at most one line of target changed and nothing else
    // did; the warning it gave, empty for none.
    std::string Change(char* section, const char* key, char* value, const char* fileName, const char* mode,
                       const std::optional<fs::path>& target) {
        const std::map<fs::path, std::string> before = Snapshot(Dir());
        TStderrCapture capture;
        changeSetting_(section, key, value, fileName, mode);
        const std::string warning = capture.Text();
        ExpectOnlyChanged(before, target);
        return warning;
    }
    void ExpectOnlyChanged(const std::map<fs::path, std::string>& before,
                           const std::optional<fs::path>& target) {
        const std::map<fs::path, std::string> after = Snapshot(Dir());
        for (const auto& [path, bytes] : after) {
            const auto old = before.find(path);
            if (target && path == *target) {
                const std::string oldBytes = old == before.end() ? std::string() : old->second;
                EXPECT_TRUE(testing_support::ChangesOneLineAtMost(oldBytes, bytes)) << path << ":\n" << bytes;
            } else {
                EXPECT_TRUE(old != before.end() && old->second == bytes) << path << " changed";
            }
        }
        for (const auto& [path, bytes] : before)
            EXPECT_TRUE(after.count(path)) << path << " went away";
    }

    fs::path client_;
};

TEST_F(BadInputTest, ArgumentsAtAndPastTheLimitAreReadNoFurther) {
    for (const std::size_t length : {254u, 255u, 256u, 300u}) {
        // Section and Value are 256-byte buffers the library may rewrite; the others are read only.
        const std::string s(length, 's');
        const std::string k(length, 'k');
        const std::string v(length, 'v');
        const std::string f(length, 'f');
        const std::string m(length, 'm');
        const struct {
            const char* Name;
            std::string Section, Key, Value, FileName, Mode;
            fs::path Target;
        } cases[] = {
            {"Section", s, "Port", "COM3", "CIS.INI", "0", CisIni()},
            {"Key", "Modem", k, "COM3", "CIS.INI", "0", CisIni()},
            {"Value", "Modem", "Port", v, "CIS.INI", "0", CisIni()},
            // Any name but CIS.INI selects the session file.
            {"FileName", "Modem", "Port", "COM3", f, "0", ClientIni()},
            // Any mode but 0, 3 and 4 opens the dialog, which closes unanswered here.
            {"Mode", "Modem", "Port", "COM3", "CIS.INI", m, CisIni()},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " of " + std::to_string(length) + " characters");
            TGuardedText section(c.Section, 256), value(c.Value, 256);
            TGuardedText key(c.Key, 255), fileName(c.FileName, 255), mode(c.Mode, 255);
            // The dialog, with no terminal here, says that it closed unseen; nothing else is said.
            EXPECT_EQ(Change(section.Get(), key.Get(), value.Get(), fileName.Get(), mode.Get(), c.Target),
                      c.Mode == m ? "no display or terminal: the dialog was closed unseen\n" : "");
            // Section is always written back, as qualified; Value only by modes that change it.
            EXPECT_LE(strnlen(section.Get(), 256), 255u);
        }
        // What a change wrote, it wrote as the library read it: cut at 255.
        EXPECT_EQ(profile::ReadProfileValue("Modem(Home)", k.substr(0, 255), CisIni().string()), "COM3");
        EXPECT_EQ(profile::ReadProfileValue("Modem(Home)", "Port", CisIni().string()), v.substr(0, 255));

        const std::map<fs::path, std::string> before = Snapshot(Dir());
        TGuardedText section(s, 255), key(k, 255), fileName(f, 255);
        showSetting_(section.Get(), "Port", "CIS.INI");
        showSetting_("Modem(Home)", key.Get(), "CIS.INI");
        showSetting_("Modem(Home)", "Port", fileName.Get());
        ExpectOnlyChanged(before, std::nullopt);
    }
}

TEST_F(BadInputTest, CharactersThatMeanSomethingInAFileAreWrittenOrRefused) {
    const struct {
        const char* Name;
        std::string Section, Key, Value;
        bool Saved;
    } cases[] = {
        {"bytes 0x80 to 0xFF", "Mod\x80\xe9\xff", "K\xc9\xa0", "\x80\x9f\xe9\xff", true},
        {"] in the section", "Mo]dem", "Port", "COM3", true},
        {"; in section, key and value", ";Modem", ";Port", "COM3 ; not a comment", true},
        {"= [ ] in the value", "Modem", "Port", "a=b [c] d", true},
        {"CR in the section", "Mo\rdem", "Port", "COM3", false},
        {"LF in the key", "Modem", "Po\nrt", "COM3", false},
        {"CR LF in the value", "Modem", "Port", "COM3\r\n[Evil]\r\nx=1", false},
        {"= in the key", "Modem", "Po=rt", "COM3", false},
        {"[ starting the key", "Modem", "[Port]", "COM3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBuffers buffers(c.Section, c.Value);
        const std::string warning =
            Change(buffers.Section, c.Key.c_str(), buffers.Value, "CIS.INI", "0", CisIni());
        const std::string qualified = buffers.Section;
        EXPECT_EQ(qualified, c.Section.substr(0, c.Section.find('(')) + "(Home)");
        if (c.Saved) {
            EXPECT_EQ(warning, "");
            EXPECT_EQ(profile::ReadProfileValue(qualified, c.Key, CisIni().string()), c.Value);
        } else {
            // Standard error shows a line break in a name as ^M or ^J, never as one.
            const auto shown = [](std::string text) {
                for (std::size_t at = 0; (at = text.find_first_of("\r\n", at)) != std::string::npos;)
                    text.replace(at, 1, text[at] == '\r' ? "^M" : "^J");
                return text;
            };
            EXPECT_NE(
                warning.find(shown(qualified + ": " + c.Key) + " could not be saved in " + CisIni().string()),
                std::string::npos)
                << warning;
        }
    }
}

TEST_F(BadInputTest, HostPathsThatNameNoSessionFileChangeOnlyTheOneKey) {
    const fs::path fifo = client_ / "WINCIM" / "FIFO.INI";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* Name;
        std::string HostPath;
        const char* FileName;
        fs::path Target;
        std::string Section; // as qualified
    } cases[] = {
        // CIS.INI is still found above WINCIM; there is no session to qualify with.
        {"a directory", (client_ / "WINCIM").string() + "/", "CIS.INI", CisIni(), "Modem()"},
        {"a FIFO", fifo.string(), "CIS.INI", CisIni(), "Modem()"},
        {"nothing", (client_ / "WINCIM" / "GONE.INI").string(), "CIS.INI", CisIni(), "Modem()"},
        {"the setting file itself", CisIni().string(), "OTHER.INI", CisIni(), "Modem()"},
        {"a FIFO as the setting file", fifo.string(), "OTHER.INI", fifo, "Modem()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetHostPath(c.HostPath);
        TBuffers buffers("Modem", "COM3");
        const std::string warning = Change(buffers.Section, "Port", buffers.Value, c.FileName, "0", c.Target);
        EXPECT_STREQ(buffers.Section, c.Section.c_str());
        if (c.Target == fifo) {
            EXPECT_NE(warning.find("could not be saved"), std::string::npos) << warning;
            EXPECT_NE(warning.find("not a regular file"), std::string::npos) << warning;
        } else {
            EXPECT_EQ(warning, "");
            EXPECT_EQ(profile::ReadProfileValue(c.Section, "Port", c.Target.string()), "COM3");
        }
        // Showing reads the same way, and never waits on the FIFO.
        TStderrCapture capture;
        showSetting_(c.Section.c_str(), "Port", c.FileName);
        // A value found opens the dialog, which says that it closed unseen with no terminal here.
        EXPECT_EQ(capture.Text(), c.Target == fifo ? c.Section + ": Port Does not Exist\n"
                                                   : "no display or terminal: the dialog was closed unseen\n");
    }
}

TEST_F(BadInputTest, WinIniThatIsEmptyBinaryOrLarge) {
    std::string binary;
    for (int i = 0; i < 65536; ++i)
        binary += static_cast<char>((i * 7919) >> 3);
    // 50 MB of other settings, with the client's entry at the very end.
    std::string large;
    large.reserve(50u << 20);
    for (int section = 0; large.size() < (50u << 20); ++section)
        large += "[Program" + std::to_string(section) + "]\r\nsetting=" + std::string(200, 'x') + "\r\n";
    large += "[GO]\r\nExecutable=CLIENT.EXE " + ClientIni().string() + "\r\n";
    const struct {
        const char* Name;
        std::string WinIni;
        const char* Warning;
    } cases[] = {
        {"empty", "", "[Go] section does not exist in WIN.INI\n"},
        {"binary", binary, "[Go] section does not exist in WIN.INI\n"},
        {"50 MB", large, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(WindowsDir() / "win.ini", c.WinIni);
        TBuffers buffers("Modem", "COM" + std::to_string(c.WinIni.size() % 10));
        const std::string warning = Change(buffers.Section, "Port", buffers.Value, "CIS.INI", "0",
                                           *c.Warning ? std::nullopt : std::optional(CisIni()));
        EXPECT_EQ(warning, c.Warning);
        EXPECT_STREQ(buffers.Section, *c.Warning ? "Modem" : "Modem(Home)");
    }
}

} // namespace
