// The Win32 file layer under the profile service: what reads give for what is not a readable
// file, how a replace fails and what it leaves, where names lead, and the lock's name.
#include "FileLayerSupport.h"
#include "TestSupport.h"
#include "profile/ProfileLocation.h"
#include "profile/ProfileService.h"
#include "profile/win/ProfileMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using file_layer_test::Narrow;
using file_layer_test::TChild;
using file_layer_test::TemporaryFiles;
using file_layer_test::TEvent;
using file_layer_test::Wide;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
using TRead = profile::TSettingRead::TStatus;
using TWrite = profile::TWriteResult::TStatus;

// The content the write tests start from. The key Other is named by none of their writes, so
// finding it afterwards shows that a write carried over what it did not change.
constexpr std::string_view Original = "[S]\r\nK=old\r\nOther=kept\r\n";

// Whether the service was built on the system's profile functions, which write the files
// themselves: the tests of this library's own replace do not apply to it.
#if defined(TALVERIN_PROFILE_BACKEND_SYSTEM)
constexpr bool SystemBackend = true;
#else
constexpr bool SystemBackend = false;
#endif
constexpr const char* SystemWrites =
    "the system's profile functions write the file, not this library's replace";

class FileLayerTest : public testing_support::TTempDirTest {};

// A read must tell "nothing there to read" from "there, but unreadable", and each of these names
// has to land on the first. Opening is not enough to decide it: the null device opens without
// error on Windows, yet holds no settings. The last line reads the real file, so a reader that
// answered Missing to everything would fail too.
TEST_F(FileLayerTest, WhatIsNoRegularFileReadsAsMissing) {
    const fs::path file = Dir() / "a.ini";
    WriteBytes(file, Original);
    fs::create_directory(Dir() / "folder.ini");
    const struct {
        const char* Case;
        std::string Name;
    } cases[] = {
        {"no such file", Narrow(Dir() / "none.ini")},
        {"no such directory", Narrow(Dir() / "none" / "a.ini")},
        {"a directory", Narrow(Dir() / "folder.ini")},
        {"a path through a file", Narrow(file / "a.ini")},
        {"the null device by name", "NUL"},
        {"the null device in a folder", Narrow(Dir() / "NUL")},
        {"the null device by its device path", "\\\\.\\NUL"},
        {"a drive that does not exist", "Q:\\a.ini"},
        {"a stream of the file", Narrow(file) + ":s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const profile::TSettingRead read = profile::ReadProfileSetting("S", "K", c.Name);
        EXPECT_EQ(read.Status, TRead::Missing) << read.Reason;
    }
    // And the file itself reads.
    EXPECT_EQ(profile::ReadProfileSetting("S", "K", Narrow(file)).Value, "old");
}

// Another process holds the file so that this one cannot open it. Unreadable has to stay apart
// from Missing here: a write that took the file for a missing one would start from nothing and
// save its own key alone, without the others.
TEST_F(FileLayerTest, AFileNoOneMayReadIsUnreadableAndNotWritten) {
    if (SystemBackend)
        GTEST_SKIP() << "the system tells no unreadable file from a missing one";
    const fs::path file = Dir() / "a.ini";
    WriteBytes(file, Original);
    TEvent ready;
    TEvent release;
    TChild holder({"hold", Narrow(file), "none", ready.Name(), release.Name()});
    // The child must have the file open before the first read, or the test would race it and find
    // a readable file.
    ASSERT_TRUE(holder.Signals(ready, 60'000)) << holder.Output();

    const profile::TSettingRead read = profile::ReadProfileSetting("S", "K", Narrow(file));
    EXPECT_EQ(read.Status, TRead::Unreadable);
    EXPECT_FALSE(read.Reason.empty());
    const profile::TWriteResult write = profile::WriteProfileString("S", "K", "new", Narrow(file));
    EXPECT_EQ(write.Status, TWrite::Unreadable) << write.Reason;
    // The holder has to let go and end before the check of the content, since ReadBytes in this
    // process could not open the file while it was held.
    release.Set();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(ReadBytes(file), Original);
    EXPECT_TRUE(TemporaryFiles(Dir()).empty());
}

// How each refused replace ends: nothing written, the original as it was, no temporary file.
TEST_F(FileLayerTest, AFailedReplaceLeavesTheOriginalAndNoTemporaryFile) {
    if (SystemBackend)
        GTEST_SKIP() << SystemWrites;
    // Each case gets a fresh folder, in which Make sets up the obstacle before it returns the name
    // to write to. Refused is expected where the name itself is not accepted, as with the stream;
    // Failed is expected where the name is accepted but the file or its folder stands in the way.
    const struct {
        const char* Case;
        std::function<std::string(const fs::path& dir)> Make; // the name to write to
        TWrite Status;
        std::string Reason; // a part of the reason
    } cases[] = {
        {"a read-only file",
         [](const fs::path& dir) {
             WriteBytes(dir / "a.ini", Original);
             SetFileAttributesW((dir / "a.ini").c_str(), FILE_ATTRIBUTE_READONLY);
             return Narrow(dir / "a.ini");
         },
         TWrite::Failed, "is read-only"},
        {"a directory in the file's place",
         [](const fs::path& dir) {
             fs::create_directory(dir / "a.ini");
             return Narrow(dir / "a.ini");
         },
         TWrite::Failed, "is not a regular file"},
        {"a missing directory", [](const fs::path& dir) { return Narrow(dir / "none" / "a.ini"); },
         TWrite::Failed, "does not exist"},
        {"a path through a file",
         [](const fs::path& dir) {
             WriteBytes(dir / "a.ini", Original);
             return Narrow(dir / "a.ini" / "b.ini");
         },
         TWrite::Failed, "cannot"},
        {"the null device", [](const fs::path& dir) { return Narrow(dir / "NUL"); }, TWrite::Failed,
         "is not a regular file"},
        {"a file with another hard link",
         [](const fs::path& dir) {
             WriteBytes(dir / "a.ini", Original);
             // Gives the one file two names. A rename over a.ini would leave b.ini with the old
             // content and split the two, which is why this replace has to fail.
             CreateHardLinkW((dir / "b.ini").c_str(), (dir / "a.ini").c_str(), nullptr);
             return Narrow(dir / "a.ini");
         },
         TWrite::Failed, "hard links"},
        {"a stream of the file",
         [](const fs::path& dir) {
             WriteBytes(dir / "a.ini", Original);
             return Narrow(dir / "a.ini") + ":s";
         },
         TWrite::Refused, "\":\""},
        {"a drive that does not exist", [](const fs::path&) { return std::string("Q:\\a.ini"); },
         TWrite::Failed, "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // c refers into the array, so the pointer difference is its index: the read-only case
        // works in folder "0", the directory case in "1". No case sees the files of another.
        const fs::path dir = Dir() / std::to_string(&c - cases);
        fs::create_directory(dir);
        const std::string name = c.Make(dir);
        // Taken before the write, so that a file the write deleted is still compared, and fails
        // the test. It is true for the read-only file, the path through a file, the hard link and
        // the stream; the other cases have no regular a.ini to compare.
        const bool hadFile = fs::is_regular_file(dir / "a.ini");
        const profile::TWriteResult result = profile::WriteProfileString("S", "K", "new", name);
        EXPECT_EQ(result.Status, c.Status) << result.Reason;
        EXPECT_NE(result.Reason.find(c.Reason), std::string::npos) << result.Reason;
        if (hadFile) {
            EXPECT_EQ(ReadBytes(dir / "a.ini"), Original);
        }
        EXPECT_TRUE(TemporaryFiles(dir).empty());
        // Only the read-only case needs this: Windows does not delete a file with that attribute
        // through a plain DeleteFile, so it is cleared before the folder is cleaned up. Where
        // there is no a.ini the call fails without effect, and its result is not looked at.
        SetFileAttributesW((dir / "a.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// The read-only attribute of a folder is no bar to creating files in it on Windows (it marks a
// customised folder); what the system says of a file created there is what a replace must give.
TEST_F(FileLayerTest, AReadOnlyFolderIsAsWritableAsTheSystemMakesIt) {
    if (SystemBackend)
        GTEST_SKIP() << SystemWrites;
    const fs::path folder = Dir() / "folder";
    fs::create_directory(folder);
    WriteBytes(folder / "a.ini", Original);
    ASSERT_TRUE(SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_READONLY));
    // Asks the system instead of assuming an answer: the probe is created in the read-only folder
    // just as a new file would be. CREATE_NEW makes it fail rather than open something already
    // there, and FILE_FLAG_DELETE_ON_CLOSE removes it with its handle.
    HANDLE probe = CreateFileW((folder / "probe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    const bool creatable = probe != INVALID_HANDLE_VALUE;
    if (creatable)
        CloseHandle(probe);

    const profile::TWriteResult result =
        profile::WriteProfileString("S", "K", "new", Narrow(folder / "a.ini"));
    // Both outcomes are valid, but each has to be complete: either saved with Other kept, or
    // failed with the original bytes in place.
    if (creatable) {
        EXPECT_EQ(result.Status, TWrite::Saved) << result.Reason;
        EXPECT_EQ(ReadBytes(folder / "a.ini"), "[S]\r\nK=new\r\nOther=kept\r\n");
    } else {
        EXPECT_EQ(result.Status, TWrite::Failed) << result.Reason;
        EXPECT_EQ(ReadBytes(folder / "a.ini"), Original);
    }
    EXPECT_TRUE(TemporaryFiles(folder).empty());
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// While another program holds the file open without sharing its deletion, the system refuses to
// replace it: the replace tries again for a while, then fails with the reason, the original
// untouched and no temporary file left.
TEST_F(FileLayerTest, AFileHeldOpenIsWaitedForThenRefusedWithAWarning) {
    // Unlike the holder in the test of an unreadable file, this one lets others read. The write
    // therefore gets past its read and fails only at the replace, with Failed instead of
    // Unreadable.
    if (SystemBackend)
        GTEST_SKIP() << SystemWrites;
    const fs::path file = Dir() / "a.ini";
    WriteBytes(file, Original);
    TEvent ready;
    TEvent release;
    TChild holder({"hold", Narrow(file), "rw", ready.Name(), release.Name()});
    ASSERT_TRUE(holder.Signals(ready, 60'000)) << holder.Output();

    // The release comes only after this call returns, so the write has to end its waiting by
    // itself. One that waited for as long as the file is open would hang the test here.
    const profile::TWriteResult result = profile::WriteProfileString("S", "K", "new", Narrow(file));
    EXPECT_EQ(result.Status, TWrite::Failed);
    EXPECT_NE(result.Reason.find("another program keeps it open"), std::string::npos) << result.Reason;
    release.Set();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(ReadBytes(file), Original);
    EXPECT_TRUE(TemporaryFiles(Dir()).empty());
}

// The write runs on a thread of its own, because it has to be waiting while this thread lets the
// holder go. The result is a plain variable: the thread writes it, and it is read only after the
// join.
TEST_F(FileLayerTest, AFileClosedWhileTheReplaceWaitsIsReplaced) {
    if (SystemBackend)
        GTEST_SKIP() << SystemWrites;
    const fs::path file = Dir() / "a.ini";
    WriteBytes(file, Original);
    TEvent ready;
    TEvent release;
    TChild holder({"hold", Narrow(file), "rw", ready.Name(), release.Name()});
    ASSERT_TRUE(holder.Signals(ready, 60'000)) << holder.Output();

    std::atomic<bool> released{false};
    std::atomic<bool> doneWhileHeld{false};
    profile::TWriteResult result;
    std::thread writer([&] {
        result = profile::WriteProfileString("S", "K", "new", Narrow(file));
        // True if the write came back before the release was announced, which means that it did
        // not wait for the holder.
        doneWhileHeld = !released;
    });
    // The holder lets go well inside the time a replace waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // Set before the event, not after it. The other way round, a write that finished right after
    // the holder let go could still find the flag false and be reported as done while the file was
    // held.
    released = true;
    release.Set();
    writer.join();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_FALSE(doneWhileHeld) << "the file was replaced while another program held it open";
    EXPECT_EQ(result.Status, TWrite::Saved) << result.Reason;
    EXPECT_EQ(ReadBytes(file), "[S]\r\nK=new\r\nOther=kept\r\n");
    EXPECT_TRUE(TemporaryFiles(Dir()).empty());
}

// A client that empties its file, closes it and writes it again a moment later (as a program
// outside Wine may, on a busy machine) keeps every key: the emptied file is watched long enough.
TEST_F(FileLayerTest, AClientThatEmptiesItsFileAndWritesItLaterKeepsItsKeys) {
    // Plays the client on a second thread: empty the file, close it, wait 600 ms, write it whole.
    // Between the two opens no handle is left on the file, so its zero length is the only sign
    // that something is unfinished.
    if (SystemBackend)
        GTEST_SKIP() << SystemWrites;
    const fs::path file = Dir() / "a.ini";
    WriteBytes(file, Original);
    std::atomic<bool> emptied{false};
    std::atomic<bool> clientFailed{false};
    std::thread client([&] {
        // Shares reading only, so while the client has the file open nobody else can open it for
        // writing or replace it.
        const auto open = [&](DWORD disposition) {
            return CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        HANDLE handle = open(TRUNCATE_EXISTING);
        if (handle == INVALID_HANDLE_VALUE) {
            // The failure is noted before emptied is set, and emptied is set even though nothing
            // was emptied: the test's thread loops until it is, and would never end otherwise.
            clientFailed = true;
            emptied = true;
            return;
        }
        CloseHandle(handle);
        emptied = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        // CREATE_ALWAYS writes the client's content over whatever is there by now, without a look
        // at it. A key saved into the emptied file before this point would be lost.
        handle = open(CREATE_ALWAYS);
        DWORD written = 0;
        if (handle == INVALID_HANDLE_VALUE ||
            !WriteFile(handle, Original.data(), static_cast<DWORD>(Original.size()), &written, nullptr) ||
            written != Original.size())
            clientFailed = true;
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    });
    while (!emptied)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Puts the start of the write some 50 ms into the gap of 600 ms, so about 550 ms pass before
    // the client writes its content back. A write that believed the empty file would save New
    // alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const profile::TWriteResult result = profile::WriteProfileString("S", "New", "v", Narrow(file));
    // Joined before the first ASSERT: a failed one returns from the test, and destroying a thread
    // that is still joinable ends the whole process.
    client.join();
    ASSERT_FALSE(clientFailed) << "the client could not write its file";
    EXPECT_EQ(result.Status, TWrite::Saved) << result.Reason;
    // Both changes are there: the client's keys from its late write, and New at the end of the
    // section, added to that content and not to the empty one.
    EXPECT_EQ(ReadBytes(file), "[S]\r\nK=old\r\nOther=kept\r\nNew=v\r\n");
    EXPECT_TRUE(TemporaryFiles(Dir()).empty());
}

TEST_F(FileLayerTest, AReplacedFileKeepsItsAttributesAndCreationTime) {
    if (SystemBackend)
        GTEST_SKIP() << SystemWrites;
    const fs::path file = Dir() / "a.ini";
    WriteBytes(file, Original);
    // Hidden is the telling attribute: a file created the ordinary way does not have it, so the
    // new version can only have it from the original.
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    WIN32_FILE_ATTRIBUTE_DATA before{};
    ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &before));
    // A creation time unlike the one a new file gets.
    HANDLE handle = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    FILETIME created{0x12345678u, 0x01D00000u};
    ASSERT_TRUE(SetFileTime(handle, &created, nullptr, nullptr));
    // Closed before the write: this handle does not share deletion, so left open it would itself
    // keep the file from being replaced.
    CloseHandle(handle);
    // Not every file system keeps a creation time that was set (Wine's on Linux does not): only
    // one that the original kept must the new version keep.
    ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &before));
    // Both halves of the time have to match exactly. A file system that ignored or rounded the
    // value gives false, and the comparison is left out below.
    const bool keepsCreationTime = before.ftCreationTime.dwLowDateTime == created.dwLowDateTime &&
                                   before.ftCreationTime.dwHighDateTime == created.dwHighDateTime;

    const profile::TWriteResult result = profile::WriteProfileString("S", "K", "new", Narrow(file));
    ASSERT_EQ(result.Status, TWrite::Saved) << result.Reason;
    WIN32_FILE_ATTRIBUTE_DATA after{};
    ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &after));
    // Masked to the two attributes set above, because a file system may report others of its own.
    EXPECT_EQ(after.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    if (keepsCreationTime) {
        EXPECT_EQ(after.ftCreationTime.dwLowDateTime, created.dwLowDateTime);
        EXPECT_EQ(after.ftCreationTime.dwHighDateTime, created.dwHighDateTime);
    } else {
        std::cout << "this file system keeps no creation time that is set: not compared\n";
    }
    EXPECT_EQ(ReadBytes(file), "[S]\r\nK=new\r\nOther=kept\r\n");
}

// The name goes in as code page 1252 bytes and is looked for on disk as UTF-16, so a wrong
// conversion shows as a missing file. Its literal is split after \xDF because the "e" that follows
// is a hex digit and would be read as part of the escape.
TEST_F(FileLayerTest, NamesInCodePage1252AndLongPathsLeadToTheirFiles) {
    // "Grüße.ini", its letters as code page 1252 has them.
    const std::string name = "Gr\xFC\xDF"
                             "e.ini";
    // The three names add up to 300 characters, past the 260 of MAX_PATH, while each one stays
    // below the 255 that a single name may have.
    const fs::path longFolder = Dir() / std::string(120, 'd') / std::string(120, 'e') / std::string(60, 'f');
    fs::create_directories(longFolder);
    ASSERT_GT(longFolder.wstring().size(), static_cast<std::size_t>(MAX_PATH));
    for (const fs::path& folder : {Dir(), longFolder}) {
        SCOPED_TRACE(folder.wstring().size());
        const std::string file = Narrow(folder) + "\\" + name;
        const profile::TWriteResult result = profile::WriteProfileString("S", "K", "v\xE9", file);
        // The system's A functions take no path of MAX_PATH characters or more: refused, not cut.
        if (SystemBackend && file.size() >= MAX_PATH) {
            EXPECT_EQ(result.Status, TWrite::Refused) << result.Reason;
            EXPECT_FALSE(fs::exists(folder / L"Gr\u00FC\u00DFe.ini"));
            EXPECT_EQ(profile::ReadProfileSetting("S", "K", file).Status, TRead::Missing);
            continue;
        }
        ASSERT_EQ(result.Status, TWrite::Saved) << result.Reason;
        // The value is compared byte for byte: \xE9 has to reach the file as that one byte, not as
        // the two it takes in UTF-8.
        EXPECT_EQ(ReadBytes(folder / L"Gr\u00FC\u00DFe.ini"), "[S]\r\nK=v\xE9\r\n");
        EXPECT_EQ(profile::ReadProfileSetting("S", "K", file).Value, "v\xE9");
        EXPECT_TRUE(TemporaryFiles(folder).empty());
    }
}

// The edit function may be called more than once for a single edit, so it has to work its answer
// out from the value it is given each time. The first call finds no file and creates one behind
// the writer's back; saving its answer "1" as it stands would drop the [Client] section.
TEST_F(FileLayerTest, ANewFileIsCreatedWithWhatItsProgramWroteMeanwhileKept) {
    if (SystemBackend)
        GTEST_SKIP() << SystemWrites;
    const fs::path file = Dir() / "a.ini";
    // The client creates the file between the first look and the lock.
    bool first = true;
    const profile::TWriteResult result =
        profile::EditProfileString("S", "K", Narrow(file), [&](std::optional<std::string_view> current) {
            if (first) {
                first = false;
                EXPECT_FALSE(current);
                WriteBytes(file, "[Client]\r\nRuns=1\r\n[S]\r\nK=1\r\n");
                return std::optional<std::string>("1");
            }
            // The repeated call is given the client's "1" and answers "1+1". That ending shows the
            // saved value was worked out from the new file, not from the first look.
            return std::optional<std::string>(std::string(current.value_or("")) + "+1");
        });
    ASSERT_EQ(result.Status, TWrite::Saved) << result.Reason;
    EXPECT_EQ(ReadBytes(file), "[Client]\r\nRuns=1\r\n[S]\r\nK=1+1\r\n");
    EXPECT_TRUE(TemporaryFiles(Dir()).empty());
}

// A writer killed between creating its temporary file and renaming it leaves the file behind; the
// next writer of the same file removes it, and only it: not one that a program holds open, whatever
// process its name gives (numbers mean nothing to another session or server), nor a name of another
// pattern.
TEST_F(FileLayerTest, ATemporaryFileAKilledWriterLeftIsRemovedByTheNext) {
    if (SystemBackend)
        GTEST_SKIP() << SystemWrites;
    const fs::path file = Dir() / "a.ini";
    WriteBytes(file, Original);
    // An unknown role makes the child end at once with status 64, which yields the number of a
    // process that is certainly gone. The object stays alive to the end of the test, so the system
    // cannot give that number to a new process meanwhile.
    TChild ended({"no such role"});
    ASSERT_TRUE(ended.Started());
    ASSERT_EQ(ended.Wait(), 64);
    const std::string dead = std::to_string(ended.Id());
    const std::string alive = std::to_string(GetCurrentProcessId());
    // Left by a writer that is gone, though its name says this process.
    const std::vector<std::string> left = {".a.ini." + dead + "-1-1.tmp", ".a.ini." + alive + "-2-2.tmp"};
    const std::string held = ".a.ini." + dead + "-7-7.tmp";
    // Each name misses in one respect: the first is held open, the second goes on after ".tmp",
    // the third has "x" where the process number belongs, and the last belongs to b.ini.
    const std::vector<std::string> kept = {held, ".a.ini." + dead + "-1-1.tmp.bak", ".a.ini.x-1-1.tmp",
                                           ".b.ini." + dead + "-1-1.tmp"};
    for (const std::string& name : left)
        WriteBytes(Dir() / name, "half");
    for (const std::string& name : kept)
        WriteBytes(Dir() / name, "other");
    // The handle shares deletion, so the system would let a plain delete of this file through.
    // That it survives has to come from the writer noticing that it is open.
    const HANDLE holder = CreateFileW((Dir() / held).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    const profile::TWriteResult result = profile::WriteProfileString("S", "K", "new", Narrow(file));
    // Closed before the checks: a file deleted while open can linger until its last handle closes,
    // and would then be gone by the time it is looked for.
    CloseHandle(holder);
    ASSERT_EQ(result.Status, TWrite::Saved) << result.Reason;
    for (const std::string& name : left)
        EXPECT_FALSE(fs::exists(Dir() / name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(Dir() / name)) << name;
}

TEST_F(FileLayerTest, BareNamesLiveInTheWindowsDirectoryAndOtherNamesAreTheSystems) {
    // The call returns the length without the terminating null, so the resize cuts the buffer down
    // to the path itself.
    std::wstring windows(MAX_PATH, L'\0');
    windows.resize(GetWindowsDirectoryW(windows.data(), MAX_PATH));
    const std::string windowsDirectory = Narrow(windows);
    EXPECT_EQ(profile::WindowsDirectory(), windowsDirectory);
    // Only a name without folder or drive is put into the Windows directory. "sub\client.ini" and
    // "C:client.ini" are relative too, but pass unchanged, and forward slashes are not converted.
    // A colon is accepted as part of a drive; one that begins a stream name is refused.
    const struct {
        const char* Name;
        std::string Path; // empty: refused
    } cases[] = {
        {"client.ini", windowsDirectory + "\\client.ini"},
        {"C:\\Client\\client.ini", "C:\\Client\\client.ini"},
        {"C:/Client/client.ini", "C:/Client/client.ini"},
        {"\\\\server\\share\\client.ini", "\\\\server\\share\\client.ini"},
        {"sub\\client.ini", "sub\\client.ini"},
        {"C:client.ini", "C:client.ini"},
        {"client.ini:stream", ""},
        {"C:\\Client\\client.ini:stream:$DATA", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const profile::TLocation location = profile::LocateProfileFile(c.Name);
        if (c.Path.empty()) {
            EXPECT_FALSE(location);
        } else {
            EXPECT_TRUE(location) << location.Error;
            EXPECT_EQ(location.Path, c.Path);
        }
    }
    // The length is given because the text has a null inside: built from the pointer alone, the
    // view would end there and hold "a", an acceptable bare name. All seven characters have to be
    // looked at, and the name refused.
    EXPECT_FALSE(profile::LocateProfileFile(std::string_view("a\0b.ini", 7)));
}

// Writers take turns only if they arrive at the same name, so the first two paths, which differ in
// case alone, must give one result. The slashes are needed because Windows allows no backslash in
// a mutex name after the "Local\" prefix. The last case shows that upper-casing covers letters
// beyond ASCII.
TEST(FileLayerMutexTest, TheNameIsTheFinalPathUpperCasedWithSlashes) {
    const struct {
        const wchar_t* Path;
        const wchar_t* Name;
    } cases[] = {
        {L"\\\\?\\C:\\Client\\client.ini", L"Local\\TALVERIN-//?/C:/CLIENT/CLIENT.INI"},
        {L"\\\\?\\c:\\CLIENT\\Client.INI", L"Local\\TALVERIN-//?/C:/CLIENT/CLIENT.INI"},
        {L"\\\\?\\UNC\\server\\share\\a.ini", L"Local\\TALVERIN-//?/UNC/SERVER/SHARE/A.INI"},
        {L"\\\\?\\C:\\M\u00FCller\\a.ini", L"Local\\TALVERIN-//?/C:/M\u00DCLLER/A.INI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.Path)));
        EXPECT_EQ(profile::win::ProfileMutexName(c.Path), c.Name);
    }
}

TEST(FileLayerMutexTest, ANameThatWouldPassMaxPathIsAHashOfThePath) {
    // 7 characters of "\\?\C:\" and 300 of the folder name already exceed the 260 of MAX_PATH, so
    // the path cannot be used as it is.
    const std::wstring folder = L"\\\\?\\C:\\" + std::wstring(300, L'd');
    const std::wstring name = profile::win::ProfileMutexName(folder + L"\\a.ini");
    EXPECT_LE(name.size(), static_cast<std::size_t>(MAX_PATH));
    // The prefix has 15 characters and "#" is the sixteenth. A name made from a path goes on with
    // "//?/" there, so the two kinds cannot be confused.
    EXPECT_EQ(name.substr(0, 16), L"Local\\TALVERIN-#");
    // The search starts at 6, just past "Local\", whose backslash is the only one allowed.
    EXPECT_EQ(name.find(L'\\', 6), std::wstring::npos);
    // Case and the separator do not matter; any other difference does.
    EXPECT_EQ(profile::win::ProfileMutexName(folder + L"\\A.INI"), name);
    EXPECT_NE(profile::win::ProfileMutexName(folder + L"\\b.ini"), name);
    EXPECT_NE(profile::win::ProfileMutexName(folder + L"d\\a.ini"), name);
    // The longest name that fits is kept as it is.
    const std::wstring prefix = L"Local\\TALVERIN-";
    // 260 less the prefix of 15 and the 7 characters of "\\?\C:\" leaves 238 of "x", which makes
    // the name exactly MAX_PATH long. One more "x" makes 261, and the last check expects the hash.
    const std::wstring fits = L"\\\\?\\C:\\" + std::wstring(MAX_PATH - prefix.size() - 7, L'x');
    EXPECT_EQ(profile::win::ProfileMutexName(fits).size(), static_cast<std::size_t>(MAX_PATH));
    EXPECT_EQ(profile::win::ProfileMutexName(fits + L"x").substr(0, 16), L"Local\\TALVERIN-#");
}

} // namespace
