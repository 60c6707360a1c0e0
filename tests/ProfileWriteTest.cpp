#include "profile/IniText.h"
#include "profile/ProfileService.h"

#include "TestSupport.h"

#include <csignal>
#include <functional>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// <windows.h> renames it by macro; here it is the profile service's own.
#undef WriteProfileString
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using profile::TWriteResult;
using testing_support::DirectoryEntries;
using testing_support::Fixture;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

class WriteProfileStringTest : public testing_support::TTempDirTest {
protected:
    // A copy of a fixture in the test's directory.
    fs::path FromFixture(const char* name, const char* as = "profile.ini") {
        const fs::path path = Dir() / as;
        WriteBytes(path, Fixture(name));
        return path;
    }
};

// One write and its outcome: Input names the fixture to copy, and Section, Key and Value go to the
// call as they stand. Expected holds the bytes of the whole file, not just the changed line, so a
// stray change elsewhere also fails the case.
struct TGoldenCase {
    const char* Name;
    const char* Input;
    const char* Section;
    const char* Key;
    const char* Value;
    std::string Expected;
};

// Lookup ignores case but the file's spelling stays: writing "general"/"NAME" turns "  Name = Old
// Value ; keep" into "  Name = New". The "; keep" goes too, because it counts as part of the old
// value. When adding a case with 8-bit bytes, end the literal after an escape if a hex digit
// follows, since \x takes in every hex digit after it.
const TGoldenCase GoldenCases[] = {
    {"existing key keeps its spelling, spacing and the other lines", "crlf-comments-spacing.ini", "general",
     "NAME", "New",
     "; client settings\r\n[General]\r\n  Name = New\r\nOther=1\r\n\r\n[Modem]\r\nPort = COM1\r\n\r\n"},
    {"new key after the last non-blank line of its section", "crlf-comments-spacing.ini", "General", "Speed",
     "9600",
     "; client settings\r\n[General]\r\n  Name = Old Value ; keep\r\nOther=1\r\nSpeed=9600\r\n\r\n[Modem]\r\n"
     "Port = COM1\r\n\r\n"},
    {"new section at the end, no blank line before it", "crlf-comments-spacing.ini", "Dial", "Phone", "555",
     "; client settings\r\n[General]\r\n  Name = Old Value ; keep\r\nOther=1\r\n\r\n[Modem]\r\nPort = "
     "COM1\r\n\r\n"
     "[Dial]\r\nPhone=555\r\n"},
    {"key appended after an unterminated last line", "lf-no-final-newline.ini", "B", "z", "3",
     "[A]\nx=1\n[B]\ny=2\nz=3\n"},
    {"section appended after an unterminated last line", "lf-no-final-newline.ini", "C", "k", "v",
     "[A]\nx=1\n[B]\ny=2\n[C]\nk=v\n"},
    {"changed key keeps the missing final newline elsewhere", "lf-no-final-newline.ini", "A", "x", "9",
     "[A]\nx=9\n[B]\ny=2"},
    {"changed last line stays unterminated", "lf-no-final-newline.ini", "B", "y", "22",
     "[A]\nx=1\n[B]\ny=22"},
    {"key of a later duplicate section is added to the first", "crlf-duplicate-sections.ini", "S", "j", "5",
     "[S]\r\nk=1\r\nj=5\r\n[s]\r\nj=2\r\n"},
    {"UTF-8 mark kept", "utf8-bom.ini", "S", "k", "2", "\xEF\xBB\xBF[S]\r\nk=2\r\n"},
    {"CR-only endings kept for a new key", "cr-only.ini", "S", "n", "5", "[S]\rk=1\rn=5\r\r[T]\rj=2\r"},
    {"leading blanks of the value dropped, trailing kept", "crlf-small.ini", "S", "k", "  two  ",
     "[S]\r\nk=two  \r\n"},
    {"8-bit bytes written as they are", "crlf-small.ini", "S", "k", "\xE9t\xE9 \x80",
     "[S]\r\nk=\xE9t\xE9 \x80\r\n"},
};

TEST_F(WriteProfileStringTest, ChangesOnlyTheKeysLine) {
    for (const TGoldenCase& c : GoldenCases) {
        SCOPED_TRACE(c.Name);
        const fs::path path = FromFixture(c.Input);
        const TWriteResult result = profile::WriteProfileString(c.Section, c.Key, c.Value, path.string());
        EXPECT_EQ(result.Status, TWriteResult::TStatus::Saved) << result.Reason;
        EXPECT_EQ(ReadBytes(path), c.Expected);
        // Reading trims what writing keeps: "  two  " is stored as "k=two  " but comes back as
        // "two", so the value read is compared with the trimmed input.
        EXPECT_EQ(profile::ReadProfileValue(c.Section, c.Key, path.string()), profile::Trim(c.Value));
    }
}

// A file of several MiB: sections of twenty keys, CRLF, with LF-only sections, blank lines and one
// line longer than a chunk of a read in between.
std::string LargeProfile() {
    std::string text = "[First]\r\nKey0=first value\r\nKey1=1\r\n\r\n";
    for (int section = 0; text.size() < (std::size_t{5} << 20); ++section) {
        const char* eol = section % 7 == 3 ? "\n" : "\r\n";
        text += "[Section" + std::to_string(section) + "]" + eol;
        for (int key = 0; key < 20; ++key)
            text += "Key" + std::to_string(key) + " = the value of key " + std::to_string(key) + eol;
        if (section % 5 == 0)
            text += eol;
        if (section == 4000)
            text += "Long=" + std::string(300 * 1024, 'l') + "\r\n";
    }
    return text + "[Last]\r\nKey0=0\r\nKey1=last";
}

// The section and key of the line that holds the byte at offset, in a file made by LargeProfile.
std::pair<std::string, std::string> KeyAt(const std::string& text, std::size_t offset) {
    const std::size_t line = text.rfind('\n', offset - 1) + 1;
    const std::size_t header = text.rfind("\n[", line - 1) + 2;
    return {text.substr(header, text.find(']', header) - header), text.substr(line, text.find_first_of(" =", line) - line)};
}

// Each change of a large file, which is written without holding it whole, gives the bytes that the
// rules give on the whole text: in its first section and its last, on a line that the pieces of the
// read split at, after the line longer than a piece, a new key and a new section at its end, a value
// edited, a key deleted.
TEST_F(WriteProfileStringTest, ALargeFileChangesByteForByte) {
    const std::string original = LargeProfile();
    const fs::path path = Dir() / "large.ini";
    const std::string file = path.string();
    const auto expected = [&](const std::optional<profile::TSplice>& splice) {
        return splice ? profile::ApplySplice(original, *splice) : original;
    };
    struct TChange {
        std::string Name;
        std::function<TWriteResult()> Make;
        std::string Expected;
    };
    std::vector<TChange> changes;
    const auto set = [&](const std::string& name, const std::string& section, const std::string& key) {
        changes.push_back({name + ": [" + section + "] " + key,
                           [=] { return profile::WriteProfileString(section, key, "changed", file); },
                           expected(profile::PlanEdit(original, section, key, "changed"))});
    };
    set("the first section", "first", "key0");
    set("the last line, unterminated", "Last", "Key1");
    set("a new key at the end", "Last", "Key2");
    set("a new section at the end", "New", "Key");
    set("a new key in a section of the middle", "Section3", "Added");
    set("past the long line", "Section4001", "Key3");
    for (const std::size_t boundary : {std::size_t{256} << 10, std::size_t{512} << 10, std::size_t{3} << 20}) {
        for (const std::size_t offset : {boundary - 1, boundary, boundary + 1}) {
            const auto [section, key] = KeyAt(original, offset);
            set("the line at byte " + std::to_string(offset), section, key);
        }
    }
    changes.push_back({"a value edited", [&] {
                           return profile::EditProfileString("Section900", "Key7", file,
                                                             [](std::optional<std::string_view> value) {
                                                                 return std::string(value.value_or("none")) + "+";
                                                             });
                       },
                       expected(profile::PlanEdit(original, "Section900", "Key7", "the value of key 7+"))});
    changes.push_back({"a key deleted", [&] { return profile::DeleteProfileKey("Section2000", "Key19", file); },
                       expected(profile::PlanKeyDeletion(original, "Section2000", "Key19"))});
    for (const TChange& change : changes) {
        SCOPED_TRACE(change.Name);
        ASSERT_NE(change.Expected, original);
        WriteBytes(path, original);
        const TWriteResult result = change.Make();
        EXPECT_EQ(result.Status, TWriteResult::TStatus::Saved) << result.Reason;
        EXPECT_TRUE(ReadBytes(path) == change.Expected) << "the new version differs from the rules' bytes";
    }
    EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"large.ini", "windows"}));
}

// A large UTF-16LE file is not decided on in pieces of its bytes: it is converted whole, and stays
// UTF-16LE with its mark.
TEST_F(WriteProfileStringTest, ALargeUtf16FileIsChangedAsAWhole) {
    const auto utf16 = [](const std::string& text) {
        std::string units;
        for (const char c : text)
            units += {c, '\0'};
        return units;
    };
    std::string text = "[S]\r\n";
    while (text.size() < (std::size_t{2} << 20))
        text += "Filler=" + std::string(50, 'f') + "\r\n";
    const fs::path path = Dir() / "wide.ini";
    WriteBytes(path, "\xFF\xFE" + utf16(text + "k=1\r\n"));
    const TWriteResult result = profile::WriteProfileString("S", "k", "2", path.string());
    ASSERT_EQ(result.Status, TWriteResult::TStatus::Saved) << result.Reason;
    EXPECT_TRUE(ReadBytes(path) == "\xFF\xFE" + utf16(text + "k=2\r\n"));
}

TEST_F(WriteProfileStringTest, CreatesAMissingFileWithCrlf) {
    // A name without a path is placed in the Windows directory, not in the working directory.
    // There is no file to copy line endings from here, so the expected CRLF is the default for new
    // files.
    const TWriteResult result = profile::WriteProfileString("Modem(Home)", "Port", "COM2", "NEW.INI");
    ASSERT_TRUE(result) << result.Reason;
    EXPECT_EQ(ReadBytes(WindowsDir() / "NEW.INI"), "[Modem(Home)]\r\nPort=COM2\r\n");
#ifdef _WIN32
    // The system's Windows directory holds more: the new file is all this test leaves there.
    fs::remove(WindowsDir() / "NEW.INI");
#else
    // Listing the whole directory also shows that no temporary or lock file stays behind.
    EXPECT_EQ(DirectoryEntries(WindowsDir()), std::vector<std::string>{"NEW.INI"});
#endif
}

// Which file a path names: a replace puts another file there.
#ifdef _WIN32
// msvcrt's st_ino is always 0: the file index says it on Windows.
unsigned long long FileIdentity(const fs::path& path) {
    // Access 0 asks only for metadata, and sharing everything, deletion included, keeps this
    // handle from getting in the way of others that have the file open.
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Zero stands for "unknown" here and in the POSIX version, so a caller must rule it out before
    // comparing two identities.
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION information{};
    const BOOL known = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 2 give 0x100000002.
    return known ? (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) | information.nFileIndexLow
                 : 0;
}
#else
unsigned long long FileIdentity(const fs::path& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<unsigned long long>(status.st_ino) : 0;
}
#endif

TEST_F(WriteProfileStringTest, SameValueLeavesTheFileUntouched) {
    const fs::path path = FromFixture("crlf-comments-spacing.ini");
    const unsigned long long before = FileIdentity(path);
    // Two failed lookups would both give 0 and compare equal, so without this check the test could
    // pass having proved nothing.
    ASSERT_NE(before, 0u);
    // The file has "Port = COM1". Neither the other case of the key nor the trailing blank of
    // "COM1 " counts as a change, so nothing is written.
    const TWriteResult result = profile::WriteProfileString("Modem", "port", "COM1 ", path.string());
    EXPECT_EQ(result.Status, TWriteResult::TStatus::Unchanged);
    EXPECT_EQ(FileIdentity(path), before);
    EXPECT_EQ(ReadBytes(path), Fixture("crlf-comments-spacing.ini"));
    // A changed value is written through a new file, which the identity tells apart.
    ASSERT_TRUE(profile::WriteProfileString("Modem", "port", "COM2", path.string()));
    EXPECT_NE(FileIdentity(path), before);
}

TEST_F(WriteProfileStringTest, RefusedInputLeavesTheFileAsItWas) {
    const std::string profileIni = (Dir() / "profile.ini").string();
    const struct {
        const char* Name;
        std::string Section, Key, Value;
        const char* Input;
        std::string Reason;
    } cases[] = {
        {"line break in the value", "S", "k", "1\r\n[Evil]\r\nx=1", "crlf-small.ini",
         "value contains a line break"},
        {"line break in the section", "S]\r\n[T", "k", "v", "crlf-small.ini",
         "section name contains a line break"},
        {"key with =", "S", "a=b", "v", "crlf-small.ini", "key name contains \"=\""},
        {"key starting with [", "S", "[x]", "v", "crlf-small.ini", "key name starts with \"[\""},
        {"empty key", "S", "  ", "v", "crlf-small.ini", "key name is empty"},
        {"empty section", "", "k", "v", "crlf-small.ini", "section name is empty"},
        {"UTF-16BE file", "S", "k", "2", "utf16be.ini",
         profileIni + " is a UTF-16 big-endian file, which is not written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path path = FromFixture(c.Input);
        const TWriteResult result = profile::WriteProfileString(c.Section, c.Key, c.Value, path.string());
        EXPECT_EQ(result.Status, TWriteResult::TStatus::Refused);
        EXPECT_EQ(result.Reason, c.Reason);
        EXPECT_EQ(ReadBytes(path), Fixture(c.Input));
        EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"profile.ini", "windows"}));
    }
}

// A file size limit and SIGXFSZ are POSIX; Windows has neither.
#ifndef _WIN32
TEST_F(WriteProfileStringTest, FileSizeLimitFailsTheWriteWithoutEndingTheHost) {
    // As a host runs: SIGXFSZ at its default, which ends the process, unless the write blocks it.
    // One host already has a SIGXFSZ of its own pending and blocked: it must still be there after.
    // A file of a few KiB is written from memory, one of a few MiB copied from the original.
    const fs::path path = Dir() / "big.ini";
    for (const std::size_t size : {std::size_t{4096}, std::size_t{2} << 20}) {
    std::string original = "[S]\r\nk=1\r\n";
    while (original.size() < size)
        original += std::string(62, ';') + "\r\n";
    for (const bool hostsOwnPending : {false, true}) {
        SCOPED_TRACE(std::to_string(size) + " bytes, " +
                     (hostsOwnPending ? "the host's own SIGXFSZ pending" : "no SIGXFSZ pending"));
        WriteBytes(path, original);
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(report[0]);
            std::signal(SIGXFSZ, SIG_DFL);
            sigset_t blocked;
            sigemptyset(&blocked);
            if (hostsOwnPending) {
                sigaddset(&blocked, SIGXFSZ);
                sigprocmask(SIG_BLOCK, &blocked, nullptr);
                raise(SIGXFSZ);
            }
            rlimit small{1024, 1024};
            setrlimit(RLIMIT_FSIZE, &small);
            const TWriteResult result = profile::WriteProfileString("S", "k", "2", path.string());
            sigset_t pending;
            sigpending(&pending);
            sigset_t mask;
            sigprocmask(SIG_BLOCK, nullptr, &mask);
            const std::string line = std::to_string(static_cast<int>(result.Status)) + " " +
                                     std::to_string(sigismember(&pending, SIGXFSZ)) +
                                     std::to_string(sigismember(&mask, SIGXFSZ)) + " " + result.Reason;
            (void)!::write(report[1], line.data(), line.size());
            _exit(0);
        }
        close(report[1]);
        std::string line;
        char chunk[512];
        for (ssize_t got; (got = read(report[0], chunk, sizeof chunk)) > 0;)
            line.append(chunk, static_cast<std::size_t>(got));
        close(report[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "the host died of signal " << WTERMSIG(status);
        // Pending and blocked afterwards just as before the write.
        EXPECT_EQ(line.substr(0, 5), std::to_string(static_cast<int>(TWriteResult::TStatus::Failed)) +
                                         (hostsOwnPending ? " 11 " : " 00 "));
        EXPECT_NE(line.find("big.ini"), std::string::npos) << line;
        EXPECT_NE(line.find(std::strerror(EFBIG)), std::string::npos) << line;
        EXPECT_EQ(ReadBytes(path), original);
        EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"big.ini", "windows"}));
    }
    }
}
#endif

// A directory that its user may not write to is a POSIX mode; Windows has ACLs, which the Windows file layer's tests cover.
#ifndef _WIN32
TEST_F(WriteProfileStringTest, ReadOnlyDirectoryLeavesTheOriginalWhole) {
    const fs::path locked = Dir() / "locked";
    fs::create_directory(locked);
    const fs::path path = locked / "a.ini";
    WriteBytes(path, "[S]\r\nk=1\r\n");
    // The file itself stays writable: only the directory, where the new file must go, is not.
    fs::permissions(path, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                              ~fs::perms::others_exec);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(Dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);

    // Root ignores permissions, so the write runs as another user then.
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        const TWriteResult result = profile::WriteProfileString("S", "k", "2", path.string());
        _exit(result.Status == TWriteResult::TStatus::Failed && !result.Reason.empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "cannot switch to an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not report its failure";
    EXPECT_EQ(ReadBytes(path), "[S]\r\nk=1\r\n");
    EXPECT_EQ(DirectoryEntries(locked), std::vector<std::string>{"a.ini"});
}
#endif

TEST_F(WriteProfileStringTest, NothingIsCreatedWhereItCannotGo) {
    // A dangling link is a Linux case: Windows has none to make.
#ifndef _WIN32
    ASSERT_EQ(symlink((Dir() / "nowhere.ini").c_str(), (Dir() / "dangling.ini").c_str()), 0);
#endif
    fs::create_directory(Dir() / "dir.ini");
    const struct {
        const char* Name;
        fs::path Path;
        std::string Reason;
    } cases[] = {
#ifndef _WIN32
        {"dangling symbolic link", Dir() / "dangling.ini",
         (Dir() / "dangling.ini").string() + " is a dangling symbolic link"},
#endif
        {"a directory in place of the file", Dir() / "dir.ini",
         (Dir() / "dir.ini").string() + " is not a regular file"},
#ifdef _WIN32
        // The Win32 file layer names the file whose folder is missing.
        {"missing directory", Dir() / "missing" / "a.ini",
         "the directory of " + (Dir() / "missing" / "a.ini").string() + " does not exist"},
#else
        {"missing directory", Dir() / "missing" / "a.ini",
         "directory " + (Dir() / "missing").string() + " does not exist"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TWriteResult result = profile::WriteProfileString("S", "k", "v", c.Path.string());
        EXPECT_EQ(result.Status, TWriteResult::TStatus::Failed);
        EXPECT_EQ(result.Reason, c.Reason);
#ifdef _WIN32
        EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"dir.ini", "windows"}));
#else
        // The same listing holds after every case: "nowhere.ini", the link's target, and the
        // "missing" directory must not have been created.
        EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"dangling.ini", "dir.ini", "windows"}));
#endif
        EXPECT_TRUE(fs::is_empty(Dir() / "dir.ini"));
    }
}

// Symbolic links and POSIX modes: Linux only.
#ifndef _WIN32
TEST_F(WriteProfileStringTest, SymbolicLinkIsFollowedNotReplaced) {
    fs::create_directory(Dir() / "real");
    const fs::path target = Dir() / "real" / "a.ini";
    WriteBytes(target, "[S]\r\nk=1\r\n");
    // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so finding it
    // afterwards shows that the mode was carried over.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path link = Dir() / "link.ini";
    fs::create_symlink(target, link);

    ASSERT_TRUE(profile::WriteProfileString("S", "k", "2", link.string()));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(target), "[S]\r\nk=2\r\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The replacement belongs beside the target rather than beside the link, so this is the
    // directory to check for leftovers.
    EXPECT_EQ(DirectoryEntries(Dir() / "real"), std::vector<std::string>{"a.ini"});
}
#endif

// Owners and groups as uid and gid: Linux only; the Windows file layer keeps the security descriptor, and tests it.
#ifndef _WIN32
TEST_F(WriteProfileStringTest, OwnerAndGroupAreKept) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    const fs::path path = Dir() / "a.ini";
    WriteBytes(path, "[S]\r\nk=1\r\n");
    // A file newly created by root would belong to user 0, so an owner of 65534 after the write
    // shows that it was copied from the old file.
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(profile::WriteProfileString("S", "k", "2", path.string()));
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
}
#endif

// Writers in forked processes; the Windows file layer has concurrency tests of its own, with processes it starts.
#ifndef _WIN32
TEST_F(WriteProfileStringTest, ConcurrentWritersLoseNothing) {
    // Each write reads the whole file, changes it and replaces it. Without exclusion between
    // processes, one writer could replace the file with a version that lacks the key the other has
    // just added. Two writers with 100 keys each give 200 chances to notice.
    constexpr int Writers = 2;
    constexpr int KeysEach = 100;
    const fs::path path = Dir() / "shared.ini";
    WriteBytes(path, "[S]\r\nfirst=1\r\n");
    std::vector<pid_t> children;
    for (int writer = 0; writer < Writers; ++writer) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < KeysEach; ++i) {
                const std::string key = "w" + std::to_string(writer) + "k" + std::to_string(i);
                // Odd numbers go to S, which exists, and even ones to T, which does not. Both
                // writers start with key 0, so they also compete to create section T.
                if (!profile::WriteProfileString(i % 2 ? "S" : "T", key, std::to_string(i), path.string()))
                    _exit(1);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    // All writers must have ended before the file is read, otherwise a key not yet written would
    // look like a lost one.
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    for (int writer = 0; writer < Writers; ++writer)
        for (int i = 0; i < KeysEach; ++i) {
            const std::string key = "w" + std::to_string(writer) + "k" + std::to_string(i);
            // The writer number in the key keeps the two sets apart: w0k7 and w1k7 both hold "7"
            // in S, and each must have survived.
            EXPECT_EQ(profile::ReadProfileValue(i % 2 ? "S" : "T", key, path.string()), std::to_string(i))
                << key;
        }
    // The key that was there before the writers started must survive all 200 replacements as well.
    EXPECT_EQ(profile::ReadProfileValue("S", "first", path.string()), "1");
    EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"shared.ini", "windows"}));
}
#endif

} // namespace
