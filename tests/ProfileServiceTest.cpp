#include "profile/ProfileLocation.h"
#include "profile/ProfileService.h"

#include "TestSupport.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include "profile/posix/WinePath.h"

#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

class ReadProfileStringTest : public testing_support::TTempDirTest {
protected:
    // Reads as every caller of the library does: default " ", a 60-byte buffer of size 60.
    std::size_t Read(const std::string& section, const std::string& key, const std::string& file) {
        std::memset(buffer_, '#', sizeof buffer_);
        return profile::ReadProfileString(section, key, " ", buffer_, 60, file);
    }
    std::string Value() const { return buffer_; }
    // Bytes past the 60 the callers own must never be written.
    bool PastSizeUntouched() const {
        for (std::size_t i = 60; i < sizeof buffer_; ++i)
            if (buffer_[i] != '#')
                return false;
        return true;
    }

    char buffer_[80];
};

TEST_F(ReadProfileStringTest, MissingOrEmptyGivesCountZero) {
    const std::string file = (Dir() / "a.ini").string();
    WriteBytes(file, "[S]\r\nempty=\r\nblank= \r\nk=v\r\n");
    const struct {
        const char* Name;
        std::string Section, Key, File;
    } cases[] = {
        {"missing key", "S", "other", file},
        {"missing section", "T", "k", file},
        {"missing file", "S", "k", (Dir() / "none.ini").string()},
        {"empty value", "S", "empty", file},
        {"blank value", "S", "blank", file},
        {"a directory", "S", "k", Dir().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Read(c.Section, c.Key, c.File), 0u);
        EXPECT_EQ(Value(), "");
        EXPECT_TRUE(PastSizeUntouched());
    }
    EXPECT_EQ(Read("S", "k", file), 1u);
    EXPECT_EQ(Value(), "v");
}

TEST_F(ReadProfileStringTest, LongValueIsCutTo59) {
    const std::string file = (Dir() / "a.ini").string();
    const std::string seventy = std::string(50, 'a') + std::string(20, 'b');
    WriteBytes(file, "[S]\nk=" + seventy + "\nq=\"" + std::string(59, 'q') + "\"\n");
    EXPECT_EQ(Read("S", "k", file), 59u);
    EXPECT_EQ(Value(), seventy.substr(0, 59));
    EXPECT_TRUE(PastSizeUntouched());
    // A quoted value whose text fits the buffer exactly comes back whole.
    EXPECT_EQ(Read("S", "q", file), 59u);
    EXPECT_EQ(Value(), std::string(59, 'q'));
    EXPECT_EQ(profile::ReadProfileValue("S", "k", file), seventy);
}

TEST_F(ReadProfileStringTest, DefaultLosesTrailingBlanks) {
    char buffer[8];
    EXPECT_EQ(profile::ReadProfileString("S", "k", "ab  ", buffer, sizeof buffer, "none.ini"), 2u);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(profile::ReadProfileString("S", "k", "abcdefghij", buffer, sizeof buffer, "none.ini"), 7u);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(profile::ReadProfileString("S", "k", "x", buffer, 0, "none.ini"), 0u);
    EXPECT_EQ(profile::ReadProfileString("S", "k", "x", nullptr, 8, "none.ini"), 0u);
}

TEST_F(ReadProfileStringTest, BareNameLivesInTheWindowsDirectory) {
    WriteBytes(WindowsDir() / "WIN.INI", "[Go]\r\nExecutable=x y\r\n");
    EXPECT_EQ(Read("GO", "Executable", "win.ini"), 3u);
    EXPECT_EQ(Value(), "x y");
    // The exact spelling wins over another case.
    WriteBytes(WindowsDir() / "win.ini", "[GO]\r\nExecutable=exact\r\n");
    EXPECT_EQ(Read("GO", "Executable", "win.ini"), 5u);
    // A name with a path is that file, not one in the Windows directory.
    fs::create_directory(Dir() / "other");
    WriteBytes(Dir() / "other" / "win.ini", "[GO]\r\nExecutable=elsewhere\r\n");
    EXPECT_EQ(Read("GO", "Executable", (Dir() / "other" / "win.ini").string()), 9u);
}

// On Windows the system names its Windows directory; no variable moves it.
#ifndef _WIN32
TEST_F(ReadProfileStringTest, WindowsDirectoryFollowsTheEnvironment) {
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("HOME", "/home/someone", 1);
    unsetenv("WINDIR");
    setenv("WINEPREFIX", "/prefix", 1);
    EXPECT_EQ(profile::WindowsDirectory(), "/prefix/drive_c/windows");
    unsetenv("WINEPREFIX");
    EXPECT_EQ(profile::WindowsDirectory(), "/home/someone/.wine/drive_c/windows");
    EXPECT_EQ(profile::WinePrefix(), "/home/someone/.wine");
    setenv("WINDIR", "/windir", 1);
    EXPECT_EQ(profile::WindowsDirectory(), "/windir");
    setenv("HOME", savedHome.c_str(), 1);
}
#endif

// FIFOs and /dev are POSIX; the Windows file layer has tests of its own for what it refuses.
#ifndef _WIN32
TEST_F(ReadProfileStringTest, NonRegularFilesAreNotReadAndDoNotBlock) {
    const fs::path fifo = Dir() / "fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Read("S", "k", fifo.string()), 0u);
    EXPECT_EQ(Read("S", "k", "/dev/zero"), 0u);
    EXPECT_FALSE(profile::WriteProfileString("S", "k", "v", fifo.string()));
    EXPECT_FALSE(profile::WriteProfileString("S", "k", "v", "/dev/null"));
}
#endif

TEST_F(ReadProfileStringTest, ReadProfileSettingTellsMissingFromUnreadable) {
    using TStatus = profile::TSettingRead::TStatus;
    const std::string file = (Dir() / "a.ini").string();
    WriteBytes(file, "[S]\r\nempty=\r\nk=\"v w\"\r\n");
    const fs::path loop = Dir() / "loop.ini";
    // A link to itself and a device are files a Linux read meets, Windows has neither.
#ifndef _WIN32
    fs::create_symlink(loop, loop);
#endif
    const struct {
        const char* Name;
        std::string Section, Key, File;
        TStatus Status;
        std::string Value, Reason;
    } cases[] = {
        {"a value, unquoted", "S", "k", file, TStatus::Found, "v w", ""},
        {"an empty value is found", "S", "empty", file, TStatus::Found, "", ""},
        {"missing key", "S", "other", file, TStatus::Missing, "", ""},
        {"missing section", "T", "k", file, TStatus::Missing, "", ""},
        {"missing file", "S", "k", (Dir() / "none.ini").string(), TStatus::Missing, "", ""},
        {"a file where a directory should be", "S", "k", file + "/b.ini", TStatus::Missing, "", ""},
        {"a directory", "S", "k", Dir().string(), TStatus::Missing, "", ""},
#ifndef _WIN32
        {"a device", "S", "k", "/dev/zero", TStatus::Missing, "", ""},
        {"a link to itself", "S", "k", loop.string(), TStatus::Unreadable, "", std::strerror(ELOOP)},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const profile::TSettingRead read = profile::ReadProfileSetting(c.Section, c.Key, c.File);
        EXPECT_EQ(read.Status, c.Status);
        EXPECT_EQ(read.Value, c.Value);
        EXPECT_EQ(read.Reason, c.Reason);
        // The count contract stays: an unreadable file reads as 0, as a missing one does.
        EXPECT_EQ(Read(c.Section, c.Key, c.File), c.Value.size());
    }
}

// Permissions here are POSIX modes and users; the Windows file layer tests its own refusals.
#ifndef _WIN32
TEST_F(ReadProfileStringTest, ReadProfileSettingTellsAFileTheCallerMayNotRead) {
    const fs::path file = Dir() / "a.ini";
    WriteBytes(file, "[S]\r\nk=v\r\n");
    fs::permissions(file, fs::perms::none);
    testing_support::GiveToUnprivileged(Dir());
    const int status = testing_support::RunUnprivileged([&] {
        const profile::TSettingRead read = profile::ReadProfileSetting("S", "k", file.string());
        return read.Status == profile::TSettingRead::TStatus::Unreadable &&
                       read.Reason == std::strerror(EACCES)
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0);
}
#endif

class EditProfileStringTest : public testing_support::TTempDirTest {};

TEST_F(EditProfileStringTest, WritesWhatTheEditMakesOfTheValue) {
    using TStatus = profile::TWriteResult::TStatus;
    const std::string start = "[S]\r\nk=\"ab\"\r\nempty=\r\n";
    const struct {
        const char* Name;
        const char* Key;
        std::optional<std::string> Edited; // what the edit returns
        // Expected:
        std::optional<std::string> Seen; // what the edit was given
        TStatus Status;
        std::string File;
        std::string Reason;
    } cases[] = {
        {"an existing value, unquoted", "k", "abc", "ab", TStatus::Saved, "[S]\r\nk=abc\r\nempty=\r\n", ""},
        {"an empty value", "empty", "x", "", TStatus::Saved, "[S]\r\nk=\"ab\"\r\nempty=x\r\n", ""},
        {"a missing key", "new", "n", std::nullopt, TStatus::Saved, start + "new=n\r\n", ""},
        {"no change", "k", std::nullopt, "ab", TStatus::Unchanged, start, ""},
        {"the value it has", "k", "ab", "ab", TStatus::Unchanged, start, ""},
        {"a value that would split the line", "k", "a\r\nb=c", "ab", TStatus::Refused, start,
         "value contains a line break"},
    };
    const fs::path file = Dir() / "a.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(file, start);
        std::vector<std::optional<std::string>> seen;
        const profile::TWriteResult result = profile::EditProfileString(
            "S", c.Key, file.string(), [&](std::optional<std::string_view> current) {
                seen.emplace_back(current ? std::optional<std::string>(*current) : std::nullopt);
                return c.Edited;
            });
        EXPECT_EQ(result.Status, c.Status) << result.Reason;
        EXPECT_EQ(result.Reason, c.Reason);
        EXPECT_EQ(ReadBytes(file), c.File);
        ASSERT_FALSE(seen.empty());
        for (const auto& value : seen)
            EXPECT_EQ(value, c.Seen);
    }
}

TEST_F(EditProfileStringTest, RefusesWhatWriteProfileStringRefuses) {
    using TStatus = profile::TWriteResult::TStatus;
    const fs::path file = Dir() / "a.ini";
    const std::string utf16("\xFE\xFF\0[\0S\0]", 8);
    int runs = 0;
    const auto edit = [&](std::optional<std::string_view>) -> std::optional<std::string> {
        ++runs;
        return "v";
    };
    WriteBytes(file, utf16);
    const profile::TWriteResult utf16Result = profile::EditProfileString("S", "k", file.string(), edit);
    EXPECT_EQ(utf16Result.Status, TStatus::Refused);
    EXPECT_EQ(utf16Result.Reason, file.string() + " is a UTF-16 big-endian file, which is not written");
    const profile::TWriteResult keyResult = profile::EditProfileString("S", "a=b", file.string(), edit);
    EXPECT_EQ(keyResult.Status, TStatus::Refused);
    EXPECT_EQ(keyResult.Reason, "key name contains \"=\"");
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(ReadBytes(file), utf16);
    const profile::TWriteResult missingResult =
        profile::EditProfileString("S", "k", (Dir() / "none" / "a.ini").string(), edit);
    EXPECT_EQ(missingResult.Status, TStatus::Failed);
#ifdef _WIN32
    // The Win32 file layer names the file whose folder is missing.
    EXPECT_EQ(missingResult.Reason, "the directory of " + (Dir() / "none" / "a.ini").string() + " does not exist");
#else
    EXPECT_EQ(missingResult.Reason, "directory " + (Dir() / "none").string() + " does not exist");
#endif
}

class DeleteProfileTest : public testing_support::TTempDirTest {};

TEST_F(DeleteProfileTest, DeletesTheLinesAndKeepsEveryOtherByte) {
    using TStatus = profile::TWriteResult::TStatus;
    const std::string start = "[A]\r\na=1\r\nk=v\r\n\r\n[B]\nb=2\n";
    const struct {
        const char* Name;
        std::string Section;
        std::optional<std::string> Key; // nullopt: the whole section
        TStatus Status;
        std::string File;
        std::string Reason;
    } cases[] = {
        {"a key", "a", "K", TStatus::Saved, "[A]\r\na=1\r\n\r\n[B]\nb=2\n", ""},
        {"a section", "A", std::nullopt, TStatus::Saved, "[B]\nb=2\n", ""},
        {"a missing key", "A", "x", TStatus::Unchanged, start, ""},
        {"a key of a missing section", "C", "k", TStatus::Unchanged, start, ""},
        {"a missing section", "C", std::nullopt, TStatus::Unchanged, start, ""},
        {"an empty key", "A", "", TStatus::Refused, start, "key name is empty"},
        {"a section with a line break", "A\n[B", std::nullopt, TStatus::Refused, start,
         "section name contains a line break"},
    };
    const fs::path file = Dir() / "a.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(file, start);
        const profile::TWriteResult result = c.Key ? profile::DeleteProfileKey(c.Section, *c.Key, file.string())
                                                   : profile::DeleteProfileSection(c.Section, file.string());
        EXPECT_EQ(result.Status, c.Status) << result.Reason;
        EXPECT_EQ(result.Reason, c.Reason);
        EXPECT_EQ(ReadBytes(file), c.File);
    }
}

TEST_F(DeleteProfileTest, DeletingInAMissingFileCreatesNothing) {
    using TStatus = profile::TWriteResult::TStatus;
    WriteBytes(Dir() / "plain", "");
    // A dangling link is a missing file to Linux; Windows has none to make.
#ifdef _WIN32
    for (const fs::path& file : {Dir() / "none.ini", Dir() / "none" / "a.ini", Dir() / "plain" / "a.ini"}) {
#else
    fs::create_symlink(Dir() / "nowhere.ini", Dir() / "dangling.ini");
    for (const fs::path& file :
         {Dir() / "none.ini", Dir() / "none" / "a.ini", Dir() / "plain" / "a.ini", Dir() / "dangling.ini"}) {
#endif
        SCOPED_TRACE(file.string());
        EXPECT_EQ(profile::DeleteProfileKey("S", "k", file.string()).Status, TStatus::Unchanged);
        EXPECT_EQ(profile::DeleteProfileSection("S", file.string()).Status, TStatus::Unchanged);
        EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_FALSE(fs::exists(Dir() / "nowhere.ini"));
}

TEST_F(DeleteProfileTest, AFileThatCannotBeReadIsNotDeletedFrom) {
    using TStatus = profile::TWriteResult::TStatus;
#ifndef _WIN32
    const fs::path loop = Dir() / "loop.ini";
    fs::create_symlink(loop, loop);
    const profile::TWriteResult result = profile::DeleteProfileKey("S", "k", loop.string());
    EXPECT_EQ(result.Status, TStatus::Unreadable);
    EXPECT_EQ(result.Reason, std::strerror(ELOOP));
#endif
    const fs::path utf16 = Dir() / "utf16.ini";
    const std::string bytes("\xFE\xFF\0[\0S\0]\0\r\0\n\0k\0=\0v", 18);
    WriteBytes(utf16, bytes);
    EXPECT_EQ(profile::DeleteProfileSection("S", utf16.string()).Status, TStatus::Refused);
    EXPECT_EQ(ReadBytes(utf16), bytes);
}

class ListProfileNamesTest : public testing_support::TTempDirTest {};

TEST_F(ListProfileNamesTest, ListsSectionsAndKeysOrSaysWhyNot) {
    using TStatus = profile::TSettingRead::TStatus;
    using TNames = std::vector<std::string>;
    const std::string file = (Dir() / "a.ini").string();
    WriteBytes(file, "[A]\r\nk=1\r\nbare\r\n[B]\r\n[a]\r\nj=2\r\n");
#ifndef _WIN32
    const fs::path loop = Dir() / "loop.ini";
    fs::create_symlink(loop, loop);
#endif
    const std::string missing = (Dir() / "none.ini").string();
    const struct {
        const char* Name;
        std::optional<std::string> Section; // nullopt: list the sections
        std::string File;
        TStatus Status;
        TNames Names;
        std::string Reason;
    } cases[] = {
        {"sections", std::nullopt, file, TStatus::Found, {"A", "B", "a"}, ""},
        {"keys", "a", file, TStatus::Found, {"k"}, ""},
        {"no keys", "B", file, TStatus::Found, {}, ""},
        {"keys of a missing section", "C", file, TStatus::Missing, {}, ""},
        {"sections of a missing file", std::nullopt, missing, TStatus::Missing, {}, ""},
        {"keys of a missing file", "A", missing, TStatus::Missing, {}, ""},
        {"a directory", std::nullopt, Dir().string(), TStatus::Missing, {}, ""},
#ifndef _WIN32
        {"a link to itself", std::nullopt, loop.string(), TStatus::Unreadable, {}, std::strerror(ELOOP)},
        {"keys behind a link to itself", "A", loop.string(), TStatus::Unreadable, {}, std::strerror(ELOOP)},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const profile::TNameList list =
            c.Section ? profile::ListProfileKeys(*c.Section, c.File) : profile::ListProfileSections(c.File);
        EXPECT_EQ(list.Status, c.Status);
        EXPECT_EQ(list.Names, c.Names);
        EXPECT_EQ(list.Reason, c.Reason);
    }
}

// The bytes of a UTF-16LE file, with its mark, that holds text.
std::string Utf16LeFile(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

class Utf16LeFileTest : public testing_support::TTempDirTest {};

TEST_F(Utf16LeFileTest, ReadsInCodePage1252AndChangesOnlyTheLine) {
    using TStatus = profile::TWriteResult::TStatus;
    // Characters code page 1252 holds, one it does not, one it has a look-alike for, and a surrogate
    // pair.
    const std::u16string start =
        u"[S]\r\nk=v\r\nwide=\u4E2D\U0001F600\r\neuro=\u20AC\u00E9\r\n\r\n[T]\r\nt=\u0100x\r\n";
    const fs::path file = Dir() / "u.ini";
    WriteBytes(file, Utf16LeFile(start));
    const struct {
        const char* Section;
        const char* Key;
        std::string Value;
    } reads[] = {{"S", "k", "v"}, {"s", "WIDE", "???"}, {"S", "euro", "\x80\xE9"}, {"T", "t", "Ax"}};
    for (const auto& read : reads) {
        SCOPED_TRACE(read.Key);
        const profile::TSettingRead got = profile::ReadProfileSetting(read.Section, read.Key, file.string());
        EXPECT_EQ(got.Status, profile::TSettingRead::TStatus::Found);
        EXPECT_EQ(got.Value, read.Value);
    }
    EXPECT_EQ(profile::ListProfileSections(file.string()).Names, (std::vector<std::string>{"S", "T"}));
    EXPECT_EQ(profile::ListProfileKeys("S", file.string()).Names,
              (std::vector<std::string>{"k", "wide", "euro"}));

    const struct {
        const char* Name;
        std::function<profile::TWriteResult()> Change;
        TStatus Status;
        std::u16string File;
    } changes[] = {
        {"a value, with code page 1252 bytes of every kind",
         [&] { return profile::WriteProfileString("S", "k", "\xE9\x80\x81", file.string()); }, TStatus::Saved,
         u"[S]\r\nk=\u00E9\u20AC\u0081\r\nwide=\u4E2D\U0001F600\r\neuro=\u20AC\u00E9\r\n\r\n[T]\r\nt="
         u"\u0100x\r\n"},
        {"a new key", [&] { return profile::WriteProfileString("S", "n", "1", file.string()); },
         TStatus::Saved,
         u"[S]\r\nk=v\r\nwide=\u4E2D\U0001F600\r\neuro=\u20AC\u00E9\r\nn=1\r\n\r\n[T]\r\nt=\u0100x\r\n"},
        {"a new section", [&] { return profile::WriteProfileString("U", "u", "2", file.string()); },
         TStatus::Saved, start + u"[U]\r\nu=2\r\n"},
        {"the value it has", [&] { return profile::WriteProfileString("S", "k", "v", file.string()); },
         TStatus::Unchanged, start},
        {"a key deleted", [&] { return profile::DeleteProfileKey("S", "wide", file.string()); },
         TStatus::Saved, u"[S]\r\nk=v\r\neuro=\u20AC\u00E9\r\n\r\n[T]\r\nt=\u0100x\r\n"},
        {"a section deleted", [&] { return profile::DeleteProfileSection("T", file.string()); },
         TStatus::Saved, u"[S]\r\nk=v\r\nwide=\u4E2D\U0001F600\r\neuro=\u20AC\u00E9\r\n\r\n"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.Name);
        WriteBytes(file, Utf16LeFile(start));
        const profile::TWriteResult result = c.Change();
        EXPECT_EQ(result.Status, c.Status) << result.Reason;
        EXPECT_EQ(ReadBytes(file), Utf16LeFile(c.File));
    }
}

TEST_F(Utf16LeFileTest, AnEmptyFileWithTheMarkGetsItsFirstSection) {
    const fs::path file = Dir() / "u.ini";
    WriteBytes(file, "\xFF\xFE");
    EXPECT_TRUE(profile::WriteProfileString("S", "k", "v", file.string()));
    EXPECT_EQ(ReadBytes(file), Utf16LeFile(u"[S]\r\nk=v\r\n"));
    EXPECT_EQ(profile::ReadProfileValue("S", "k", file.string()), "v");
}

} // namespace
