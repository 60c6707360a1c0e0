// The two procedures end to end, as a host calls them: the library loaded with dlopen, a scratch
// client installation, the dialog and the warnings answered through the Qt front-end headless.
#include "talverin.h"

#include "LibraryLoader.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The system beep, interposed so that the tests hear it: the front-end rings it through Qt.
namespace {
int Beeps = 0;
}
// The program's own definition is found before Qt's when the loaded library's symbols are
// resolved, so a beep is counted here and makes no sound.
void QApplication::beep() {
    ++Beeps;
}

// Another host's change, made when this one asks for its write lock, before it gets it. Set by a
// test, run once. The reads of one file and the locks taken on it are counted too: each whole read
// of a file starts with a pread at offset 0.
namespace {
std::function<void()> BeforeLock;
// The path must be absolute and free of links, as IsCountedFile compares it with the kernel's own
// name for the file. Empty turns the counting off.
std::string CountedFile;
int FileReads = 0;
int FileLocks = 0;

bool IsCountedFile(int fd) {
    if (CountedFile.empty())
        return false;
    // A descriptor carries no name, but its link under /proc/self/fd gives the path of the open
    // file. readlink writes no terminator, so the string is built from the length it returns; a
    // failure gives -1 and counts as another file.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[4096];
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    return length > 0 && std::string(target, static_cast<std::size_t>(length)) == CountedFile;
}
} // namespace
extern "C" int flock(int fd, int operation) noexcept {
    // RTLD_NEXT finds the next definition after this program's, the C library's. Calling flock by
    // name here would call this function again.
    static const auto real = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"));
    // Testing the bit counts LOCK_EX with or without LOCK_NB, and passes over shared locks and
    // unlocking.
    if ((operation & LOCK_EX) && IsCountedFile(fd))
        ++FileLocks;
    if (BeforeLock && (operation & LOCK_EX)) {
        // Taken out and emptied before it runs, so that a lock asked for inside the change does
        // not start it again. An empty BeforeLock afterwards also tells the test that a lock was
        // asked for.
        const std::function<void()> change = std::move(BeforeLock);
        BeforeLock = nullptr;
        change();
    }
    // The real lock is taken after the change, so the caller gets it on a descriptor whose path
    // may already lead to another file.
    return real(fd, operation);
}
extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto real =
        reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pread"));
    // A file read in several pieces counts once, since the later pieces start past offset 0. A
    // second read from the start counts again.
    if (offset == 0 && IsCountedFile(fd))
        ++FileReads;
    return real(fd, buffer, count, offset);
}

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
using namespace std::string_literals;

// The script for a setting dialog, carried out by TUser::Respond. One answer serves for the whole
// library call, and the Type answers take their text from TUser::Typed.
enum class TAnswer {
    NoDialog, // no setting dialog may open
    Ok,
    TypeThenOk,
    Cancel,
    TypeThenCancel,
    Escape,
    CloseBox,
    // Types, presses Reset and then OK, which shows whether the typed text is really given up.
    TypeResetOk,
};

// What the user saw in one setting dialog.
struct TSeenDialog {
    std::string Caption;
    std::string Label;
    std::string Edit;
    bool EditEnabled;
};

// Plays the user: answers each setting dialog as told and dismisses each warning box, noting what
// they showed.
class TUser {
public:
    TAnswer Answer = TAnswer::NoDialog;
    std::string Typed;
    std::vector<TSeenDialog> Dialogs;
    std::vector<std::string> Warnings;

    // The library call does not return while its dialog is open, so the test cannot answer it in
    // line. The timer fires inside the dialog's event loop instead, every 20 ms, and the object
    // must therefore live through the call.
    TUser() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Act(); });
        timer_.start(20);
    }

private:
    void Act() {
        QWidget* window = QApplication::activeModalWidget();
        // A window that is not yet active is left for a later tick, since simulated keys need the
        // focus. busy_ turns away a tick that arrives while the simulated input is still being
        // handled, so one window is not answered twice.
        if (!window || !window->isActiveWindow() || busy_)
            return;
        busy_ = true;
        // The title alone separates a warning from a setting dialog. Whatever has another title
        // must hold Edit1 and Label1, which are used without a check.
        if (window->windowTitle() == "Warning") {
            Warnings.push_back(window->findChild<QLabel*>("Message")->text().toStdString());
            QTest::mouseClick(window->findChild<QPushButton*>("OK"), Qt::LeftButton);
        } else {
            auto* edit = window->findChild<QLineEdit*>("Edit1");
            // Noted before the answer is played, so Edit holds the value the library put there and
            // not the typed text.
            Dialogs.push_back({window->windowTitle().toStdString(),
                               window->findChild<QLabel*>("Label1")->text().toStdString(),
                               edit->text().toStdString(), edit->isEnabled()});
            Respond(*window, *edit);
        }
        busy_ = false;
    }

    void Respond(QWidget& window, QLineEdit& edit) {
        const auto click = [&](const char* name) {
            QTest::mouseClick(window.findChild<QPushButton*>(name), Qt::LeftButton);
        };
        const auto type = [&] {
            // With everything selected, the keys replace the value shown: COM4 typed over COM2
            // leaves COM4, not COM2COM4.
            edit.selectAll();
            QTest::keyClicks(&edit, QString::fromStdString(Typed));
        };
        switch (Answer) {
        // An unexpected dialog is closed as well as reported; left open, it would keep the library
        // call from returning and hang the test run.
        case TAnswer::NoDialog:
            ADD_FAILURE() << "a dialog opened: " << window.windowTitle().toStdString();
            window.close();
            break;
        case TAnswer::Ok:
            click("BitBtn1");
            break;
        case TAnswer::TypeThenOk:
            type();
            click("BitBtn1");
            break;
        case TAnswer::Cancel:
            click("BitBtn2");
            break;
        case TAnswer::TypeThenCancel:
            type();
            click("BitBtn2");
            break;
        case TAnswer::Escape:
            // The key goes to the widget that has the focus, as a real key press does, and must
            // find its own way from there to the dialog.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case TAnswer::CloseBox:
            window.close();
            break;
        case TAnswer::TypeResetOk:
            type();
            click("BitBtn3");
            click("BitBtn1");
            break;
        }
    }

    QTimer timer_;
    bool busy_ = false;
};

const testing_support::TLibrary& Library() {
    // Loaded at the first call, which comes from SetUp and so after main has built the
    // QApplication, and then shared by the tests that follow.
    static testing_support::TLibrary library(TALVERIN_LIBRARY);
    // Never closed: the Qt front-end that the library loads stays loaded for the whole program.
    library.Release();
    return library;
}

// The bytes the tests start from. Port stands in both sections with different values, so a change
// made in the wrong section shows in the file comparison. Twice holds the token BC two times, to
// tell removing the first from removing both.
const std::string CisIni =
    "[Modem(Home)]\r\nPort=COM2\r\nOptions=AB\r\nTwice=ABCABC\r\n\r\n[Modem(Office)]\r\nPort=COM1\r\n";

// CisIni with one line of [Modem(Home)] replaced, or a line added to it.
std::string CisIniWith(const std::string& from, const std::string& to) {
    std::string text = CisIni;
    // With from empty, the search finds the line break that ends Twice=ABCABC, and adding 2 steps
    // past it, so the new line becomes the last of [Modem(Home)], before the blank line. Otherwise
    // the first match is replaced, which for Port=COM2 lies in [Modem(Home)]. from must occur in
    // CisIni, or replace throws.
    if (from.empty())
        text.insert(text.find("\r\n\r\n") + 2, to + "\r\n");
    else
        text.replace(text.find(from), from.size(), to);
    return text;
}

// What one call left behind. After Change, Section and Value are the buffers as the library left
// them; after Show, which passes no buffers to be changed, Section is the argument and Value is
// empty.
struct TCallResult {
    std::string Section;
    std::string Value;
    int Beeps;
    std::vector<TSeenDialog> Dialogs;
    std::vector<std::string> Warnings;
};

class ChangeSettingTest : public testing_support::TTempDirTest {
protected:
    void SetUp() override {
        TTempDirTest::SetUp();
        // Home is the location that the session file names as active, so a section given as Modem
        // or Modem(old) is looked up as Modem(Home).
        client_ = MakeClient("Home");
        WriteBytes(CisPath(), CisIni);
        // A fatal failure in SetUp keeps the test body from running, so no test calls into a
        // library that did not load.
        ASSERT_TRUE(Library().Loaded()) << Library().Error();
    }

    fs::path CisPath() const { return client_ / "CIS.INI"; }
    fs::path SessionPath() const { return client_ / "WINCIM" / "CLIENT.INI"; }

    TCallResult Change(const std::string& section, const std::string& key, const std::string& value,
                       const std::string& fileName, const std::string& mode,
                       TAnswer answer = TAnswer::NoDialog, const std::string& typed = {}) {
        // The library writes the qualified section and the resulting value back into these two
        // buffers, so they are writable copies, not the callers' strings. strcpy needs both
        // arguments to stay within 255 characters.
        char sectionBuffer[256];
        char valueBuffer[256];
        std::strcpy(sectionBuffer, section.c_str());
        std::strcpy(valueBuffer, value.c_str());
        TUser user;
        user.Answer = answer;
        user.Typed = typed;
        // The counter is shared by the whole program, so it starts from 0 right before the call
        // and is copied into the result right after it.
        Beeps = 0;
        Library().ChangeSetting(sectionBuffer, key.c_str(), valueBuffer, fileName.c_str(), mode.c_str());
        return {sectionBuffer, valueBuffer, Beeps, user.Dialogs, user.Warnings};
    }

    TCallResult Show(const std::string& section, const std::string& key, const std::string& fileName,
                     TAnswer answer = TAnswer::Ok) {
        TUser user;
        user.Answer = answer;
        Beeps = 0;
        Library().ShowSetting(section.c_str(), key.c_str(), fileName.c_str());
        return {section, {}, Beeps, user.Dialogs, user.Warnings};
    }

    fs::path client_;
};

// One call of CHANGESETTING on a fresh CisIni and what it must leave. Typed matters for the Type
// answers alone.
struct TModeRow {
    const char* Name;
    const char* Key;
    const char* Value;
    const char* Mode;
    TAnswer Answer;
    const char* Typed;
    // Expected:
    std::string File;
    // The Value buffer after the call: the value the file now holds when the call wrote it or
    // found it there, the caller's own text when the dialog was given up.
    const char* ValueAfter;
    const char* DialogEdit; // the value the dialog showed; null when none opened
};

// Mode 0 writes the value, mode 3 appends a token that is not there yet (AB and C give ABC), and
// mode 4 removes the first occurrence of a token (ABCABC without BC gives AABC). Other modes open
// the dialog, as does mode 4 when it has nothing to remove. The mode is compared as a whole
// string, so "03" and "3 " are not mode 3.
const TModeRow ModeRows[] = {
    {"mode 0 writes the value", "Port", "COM3", "0", TAnswer::NoDialog, "",
     CisIniWith("Port=COM2", "Port=COM3"), "COM3", nullptr},
    {"mode 0 creates a missing key", "Parity", "N", "0", TAnswer::NoDialog, "", CisIniWith("", "Parity=N"),
     "N", nullptr},
    {"mode 3 with the token present", "Options", "B", "3", TAnswer::NoDialog, "", CisIni, "AB", nullptr},
    {"mode 3 appends an absent token", "Options", "C", "3", TAnswer::NoDialog, "",
     CisIniWith("Options=AB", "Options=ABC"), "ABC", nullptr},
    {"mode 3 on a missing key writes the token", "New", "T", "3", TAnswer::NoDialog, "",
     CisIniWith("", "New=T"), "T", nullptr},
    {"mode 3 with an empty token writes the value back", "Options", "", "3", TAnswer::NoDialog, "", CisIni,
     "AB", nullptr},
    {"mode 4 removes the first occurrence", "Twice", "BC", "4", TAnswer::NoDialog, "",
     CisIniWith("Twice=ABCABC", "Twice=AABC"), "AABC", nullptr},
    {"mode 4 with the token absent opens the dialog", "Options", "Z", "4", TAnswer::Cancel, "", CisIni, "Z",
     "AB"},
    {"mode 4 with an empty token opens the dialog", "Options", "", "4", TAnswer::Cancel, "", CisIni, "",
     "AB"},
    {"an empty mode opens the dialog", "Port", "x", "", TAnswer::Cancel, "", CisIni, "x", "COM2"},
    {"mode 1 opens the dialog", "Port", "x", "1", TAnswer::Cancel, "", CisIni, "x", "COM2"},
    {"mode 03 opens the dialog", "Port", "x", "03", TAnswer::Cancel, "", CisIni, "x", "COM2"},
    {"mode \"3 \" opens the dialog", "Port", "x", "3 ", TAnswer::Cancel, "", CisIni, "x", "COM2"},
    {"OK without edits writes the value shown", "Port", "x", "1", TAnswer::Ok, "", CisIni, "COM2", "COM2"},
    {"OK after editing writes the text", "Port", "x", "1", TAnswer::TypeThenOk, "COM4",
     CisIniWith("Port=COM2", "Port=COM4"), "COM4", "COM2"},
    {"Cancel after editing writes nothing", "Port", "x", "1", TAnswer::TypeThenCancel, "COM4", CisIni, "x",
     "COM2"},
    {"Escape writes nothing", "Port", "x", "1", TAnswer::Escape, "", CisIni, "x", "COM2"},
    {"the close box writes nothing", "Port", "x", "1", TAnswer::CloseBox, "", CisIni, "x", "COM2"},
    {"Reset then OK writes the value read at the start", "Port", "x", "1", TAnswer::TypeResetOk, "COM9",
     CisIni, "COM2", "COM2"},
    {"a missing key opens the dialog empty", "Missing", "x", "1", TAnswer::TypeThenOk, "v",
     CisIniWith("", "Missing=v"), "v", ""},
};

TEST_F(ChangeSettingTest, EveryModeLeavesTheBuffersAndTheFile) {
    for (const TModeRow& row : ModeRows) {
        SCOPED_TRACE(row.Name);
        // Written anew for each row, so that no row builds on the change of the one before.
        WriteBytes(CisPath(), CisIni);
        const TCallResult result =
            Change("Modem(old)", row.Key, row.Value, "CIS.INI", row.Mode, row.Answer, row.Typed);
        // The location in brackets is replaced by the active one even when the dialog is then
        // cancelled, so the section comes back as Modem(Home) in every row.
        EXPECT_EQ(result.Section, "Modem(Home)");
        EXPECT_EQ(result.Value, row.ValueAfter);
        EXPECT_EQ(ReadBytes(CisPath()), row.File);
        // The beep marks a call that ran through without a warning, not a write: the rows that
        // cancel expect it as well.
        EXPECT_EQ(result.Beeps, 1);
        EXPECT_TRUE(result.Warnings.empty());
        // Null and empty differ here: null means that no dialog opened, "" that one opened with an
        // empty edit, as for a missing key.
        if (row.DialogEdit) {
            ASSERT_EQ(result.Dialogs.size(), 1u);
            EXPECT_EQ(result.Dialogs[0].Caption, "Modify Setting");
            EXPECT_EQ(result.Dialogs[0].Label, std::string("Modem(Home): ") + row.Key);
            EXPECT_EQ(result.Dialogs[0].Edit, row.DialogEdit);
            EXPECT_TRUE(result.Dialogs[0].EditEnabled);
        } else {
            EXPECT_TRUE(result.Dialogs.empty());
        }
    }
}

TEST_F(ChangeSettingTest, EachCallReadsTheSettingFileOnce) {
    // The modes that show nothing decide on the read that their write makes; a dialog reads to
    // show the value, holds no lock while it is open, and its OK then writes as mode 0 does,
    // reading once more. A call that writes nothing takes no lock.
    const struct {
        const char* Name;
        const char* Key;
        const char* Value;
        const char* Mode;
        TAnswer Answer;
        int Reads;
        int Locks;
    } rows[] = {
        {"mode 0", "Port", "COM3", "0", TAnswer::NoDialog, 1, 1},
        {"mode 0 with the value already there", "Port", "COM2", "0", TAnswer::NoDialog, 1, 0},
        {"mode 3", "Options", "C", "3", TAnswer::NoDialog, 1, 1},
        {"mode 4", "Twice", "BC", "4", TAnswer::NoDialog, 1, 1},
        {"mode 4 with the token absent, then Cancel", "Options", "Z", "4", TAnswer::Cancel, 1, 0},
        {"mode 4 with the token absent, then a new value", "Options", "Z", "4", TAnswer::TypeThenOk, 2, 1},
        {"the dialog, then Cancel", "Port", "x", "1", TAnswer::Cancel, 1, 0},
        {"the dialog, then a new value", "Port", "x", "1", TAnswer::TypeThenOk, 2, 1},
    };
    // canonical resolves links in the temporary directory's path. Without it the name could differ
    // from the one /proc gives, and both counts would stay at 0.
    CountedFile = fs::canonical(CisPath()).string();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        WriteBytes(CisPath(), CisIni);
        // Set to 0 after WriteBytes, so that preparing the file does not count.
        FileReads = 0;
        FileLocks = 0;
        // COM7 is typed in the TypeThenOk rows alone. It differs from the values in the file, so
        // OK has something to write and must take the lock.
        const TCallResult result =
            Change("Modem", row.Key, row.Value, "CIS.INI", row.Mode, row.Answer, "COM7");
        // Copied at once, before anything else in the test can touch the file and move the
        // counters.
        const int reads = FileReads;
        const int locks = FileLocks;
        EXPECT_TRUE(result.Warnings.empty());
        EXPECT_EQ(result.Beeps, 1);
        EXPECT_EQ(reads, row.Reads);
        EXPECT_EQ(locks, row.Locks);
    }
    // Ends the counting, so that the later tests do not look up descriptors for nothing.
    CountedFile.clear();
}

// The library stays loaded from one call to the next, so an OK remembered from an earlier dialog
// could turn a later Cancel into a write. Both halves therefore put an OK before a Cancel.
TEST_F(ChangeSettingTest, OnlyThisCallsOkLeadsToAWrite) {
    // OK in a view dialog, then Cancel in a change dialog.
    EXPECT_EQ(Show("Modem(Home)", "Port", "CIS.INI", TAnswer::Ok).Dialogs.size(), 1u);
    Change("Modem", "Port", "x", "CIS.INI", "1", TAnswer::Cancel);
    EXPECT_EQ(ReadBytes(CisPath()), CisIni);
    // OK in one change, Cancel in the next.
    Change("Modem", "Port", "x", "CIS.INI", "1", TAnswer::TypeThenOk, "COM5");
    // The file must still hold COM5 from the call before, neither COM6, which was typed and given
    // up, nor y, which stays in the buffer alone.
    const TCallResult second = Change("Modem", "Port", "y", "CIS.INI", "1", TAnswer::TypeThenCancel, "COM6");
    EXPECT_EQ(second.Value, "y");
    EXPECT_EQ(ReadBytes(CisPath()), CisIniWith("Port=COM2", "Port=COM5"));
}

TEST_F(ChangeSettingTest, ShowSettingShowsTheValueAsNamed) {
    // Adds a plain [Modem] without Port, so a lookup of Modem that was wrongly qualified would
    // find COM2 instead of warning. Long has 70 characters, 50 a and 20 b; its first 59 are the 50
    // a and 9 b that the row expects.
    WriteBytes(CisPath(),
               CisIni + "[Modem]\r\nEmpty=\r\nLong=" + std::string(50, 'a') + std::string(20, 'b') + "\r\n");
    const struct {
        const char* Name;
        const char* Section;
        const char* Key;
        // CIS.INI selects the setting file; the OTHER.INI row shows that another name leads to the
        // client's session file, where Active is Home.
        const char* FileName;
        const char* Shown; // in the view dialog; null when a warning comes instead
        const char* Warning;
    } rows[] = {
        {"a present value", "Modem(Home)", "Port", "CIS.INI", "COM2", nullptr},
        {"the section is not qualified", "Modem", "Port", "CIS.INI", nullptr, "Modem: Port Does not Exist"},
        {"an empty value does not exist", "Modem", "Empty", "CIS.INI", nullptr,
         "Modem: Empty Does not Exist"},
        {"a 70-character value shows its first 59", "Modem", "Long", "CIS.INI",
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbb", nullptr},
        {"another file name reads the session file", "Active Session", "Active", "OTHER.INI", "Home",
         nullptr},
        {"CIS.INI does not read the session file", "Active Session", "Active", "CIS.INI", nullptr,
         "Active Session: Active Does not Exist"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const TCallResult result = Show(row.Section, row.Key, row.FileName);
        // Showing a setting does not beep, whether it ends in the view dialog or in a warning,
        // unlike a change that runs through.
        EXPECT_EQ(result.Beeps, 0);
        if (row.Shown) {
            ASSERT_EQ(result.Dialogs.size(), 1u);
            EXPECT_EQ(result.Dialogs[0].Caption, "View Setting");
            EXPECT_EQ(result.Dialogs[0].Label, std::string(row.Section) + ": " + row.Key);
            EXPECT_EQ(result.Dialogs[0].Edit, row.Shown);
            // The view dialog has the same edit as the change dialog, but disabled, so the value
            // can be seen and not altered.
            EXPECT_FALSE(result.Dialogs[0].EditEnabled);
            EXPECT_TRUE(result.Warnings.empty());
        } else {
            EXPECT_TRUE(result.Dialogs.empty());
            EXPECT_EQ(result.Warnings, std::vector<std::string>{row.Warning});
        }
    }
}

TEST_F(ChangeSettingTest, FailedLookupChangesNothingAndDoesNotBeep) {
    // win.ini is where the lookup begins. With it gone the call fails before the section is
    // qualified, so both buffers must come back exactly as given.
    fs::remove(WindowsDir() / "win.ini");
    const TCallResult result = Change("Modem", "Port", "COM3", "CIS.INI", "0");
    EXPECT_EQ(result.Section, "Modem");
    EXPECT_EQ(result.Value, "COM3");
    EXPECT_EQ(result.Beeps, 0);
    EXPECT_EQ(result.Warnings, std::vector<std::string>{"[Go] section does not exist in WIN.INI"});
    EXPECT_EQ(ReadBytes(CisPath()), CisIni);
}

TEST_F(ChangeSettingTest, FailedWriteIsToldAndDoesNotBeep) {
    // The s suffix keeps the zero bytes: the string has 8 bytes, the big-endian byte order mark
    // and then "[M]" with two bytes to a character. A plain literal turned into a string would end
    // after the mark.
    const std::string utf16 = "\xFE\xFF\0[\0M\0]"s;
    WriteBytes(CisPath(), utf16);
    const TCallResult refused = Change("Modem", "Port", "COM3", "CIS.INI", "0");
    ASSERT_EQ(refused.Warnings.size(), 1u);
    EXPECT_EQ(refused.Warnings[0], "Modem(Home): Port could not be saved in " + CisPath().string() + " (" +
                                       CisPath().string() +
                                       " is a UTF-16 big-endian file, which is not written)");
    EXPECT_EQ(refused.Beeps, 0);
    EXPECT_EQ(refused.Value, "COM3");
    EXPECT_EQ(ReadBytes(CisPath()), utf16);

    WriteBytes(CisPath(), CisIni);
    // An equals sign in the typed value is no reason to refuse it: the line becomes Port=a=b, and
    // the call beeps like another successful change.
    const TCallResult bent = Change("Modem", "Port", "x", "CIS.INI", "1", TAnswer::TypeThenOk, "a=b");
    EXPECT_EQ(bent.Beeps, 1);
    EXPECT_EQ(ReadBytes(CisPath()), CisIniWith("Port=COM2", "Port=a=b"));

    fs::remove(CisPath());
    // The setting file is now a link to a file that does not exist. The call gets as far as the
    // write, which is refused, so the warning speaks of saving and not of reading.
    fs::create_symlink(client_ / "nowhere.ini", CisPath());
    const TCallResult dangling = Change("Modem", "Port", "x", "CIS.INI", "3");
    ASSERT_EQ(dangling.Warnings.size(), 1u);
    EXPECT_NE(dangling.Warnings[0].find("could not be saved in " + CisPath().string() + " ("),
              std::string::npos);
    EXPECT_NE(dangling.Warnings[0].find("dangling symbolic link"), std::string::npos);
    EXPECT_EQ(dangling.Value, "x");
    EXPECT_EQ(dangling.Beeps, 0);
    // Writing through the link would have created its target, so the target's absence shows that
    // nothing was written there.
    EXPECT_FALSE(fs::exists(client_ / "nowhere.ini"));
}

TEST_F(ChangeSettingTest, LongValueIsNeverWrittenBackCut) {
    // The value is 59 v followed by ten other characters, so its first 59 are v alone. Had a cut
    // value been written back, TAIL567890 would be gone from the file and the comparison of bytes
    // would fail.
    const std::string seventy = std::string(59, 'v') + "TAIL567890";
    const std::string file = CisIniWith("Port=COM2", "Port=" + seventy);
    const std::string cut = seventy.substr(0, 59);
    // Changing a token would mean writing back a value that was cut, so those rows warn and leave
    // the file alone. Where the token is already there nothing needs writing, and the buffer gets
    // the whole value. OK on the unedited dialog returns the 59 characters shown, yet does not
    // write them over the longer value.
    const struct {
        const char* Name;
        const char* Value;
        const char* Mode;
        TAnswer Answer;
        const char* Typed;
        bool Warned;
        std::string FileAfter;
        std::string ValueAfter; // never a value the file does not hold, save the text OK took
    } rows[] = {
        {"mode 3 adding a token", "X", "3", TAnswer::NoDialog, "", true, file, "X"},
        {"mode 3 with the token present", "vv", "3", TAnswer::NoDialog, "", false, file, seventy},
        {"mode 4 removing a token", "vv", "4", TAnswer::NoDialog, "", true, file, "vv"},
        {"OK on the unedited dialog", "x", "1", TAnswer::Ok, "", false, file, cut},
        {"OK on a new value", "x", "1", TAnswer::TypeThenOk, "short", false,
         CisIniWith("Port=COM2", "Port=short"), "short"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        WriteBytes(CisPath(), file);
        const TCallResult result =
            Change("Modem", "Port", row.Value, "CIS.INI", row.Mode, row.Answer, row.Typed);
        EXPECT_EQ(ReadBytes(CisPath()), row.FileAfter);
        EXPECT_EQ(result.Value, row.ValueAfter);
        // A refused change keeps the caller's token in the buffer, shows this one warning and
        // stays silent; the other rows beep once.
        if (row.Warned) {
            EXPECT_EQ(result.Warnings,
                      std::vector<std::string>{
                          "Modem(Home): Port is longer than 59 characters and was left unchanged"});
            EXPECT_EQ(result.Beeps, 0);
        } else {
            EXPECT_TRUE(result.Warnings.empty());
            EXPECT_EQ(result.Beeps, 1);
        }
    }
}

TEST_F(ChangeSettingTest, TokenChangesActOnTheValueUnderTheLock) {
    // One character more than the 59 a value may have to be changed, so a line that holds it is
    // past the limit whatever stands before it.
    const std::string sixty = std::string(60, 'x');
    // The result must come from the value found once the lock is held. With Options=AB turned into
    // ABX meanwhile, adding C gives ABXC; a call that trusted an earlier read would write ABC and
    // lose the X. In the same way XABCABC without its first BC is XAABC. A token that is gone by
    // then leaves the line alone and opens no dialog.
    const struct {
        const char* Name;
        const char* Key;
        const char* Token;
        const char* Mode;
        std::string Meanwhile; // the key's line as another host left it before the lock
        // Expected:
        std::string Line;
        std::string ValueAfter;
        bool Warned; // that the value is too long to change
    } rows[] = {
        {"mode 3 keeps a token added meanwhile", "Options", "C", "3", "Options=ABX", "Options=ABXC", "ABXC",
         false},
        {"mode 3 finds its token added meanwhile", "Options", "C", "3", "Options=CAB", "Options=CAB", "CAB",
         false},
        {"mode 4 keeps a token added meanwhile", "Twice", "BC", "4", "Twice=XABCABC", "Twice=XAABC", "XAABC",
         false},
        {"mode 4 with its token gone meanwhile", "Options", "B", "4", "Options=AC", "Options=AC", "AC",
         false},
        // A value too long to change is left whole, and the buffer claims nothing the file does
        // not hold: the caller's token where nothing was done, the value where it holds the token.
        {"mode 3 on a value grown past 59", "Options", "C", "3", "Options=AB" + sixty, "Options=AB" + sixty, "C",
         true},
        {"mode 3 with its token in a value grown past 59", "Options", "x", "3", "Options=AB" + sixty,
         "Options=AB" + sixty, "AB" + sixty, false},
        {"mode 4 on a value grown past 59", "Twice", "BC", "4", "Twice=ABCABC" + sixty,
         "Twice=ABCABC" + sixty, "BC", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        WriteBytes(CisPath(), CisIni);
        const std::string key = std::string(row.Key) + "=";
        // Cuts the key's whole line out of CisIni, from its name up to the line break:
        // "Options=AB" for Options. CisIniWith then uses it as the text to replace, both for the
        // other host's change and for the expected file.
        const std::string before =
            CisIni.substr(CisIni.find(key), CisIni.find("\r\n", CisIni.find(key)) - CisIni.find(key));
        // Runs inside flock, before the real lock. The rename puts a different file at the path,
        // so a lock on the descriptor opened earlier is a lock on the file that was replaced, and
        // the call must work on the one now at the path.
        BeforeLock = [&] {
            const fs::path other = client_ / "other.tmp";
            WriteBytes(other, CisIniWith(before, row.Meanwhile));
            fs::rename(other, CisPath());
        };
        const TCallResult result = Change("Modem", row.Key, row.Token, "CIS.INI", row.Mode);
        // flock empties BeforeLock when it runs it, so a hook still set means that no exclusive
        // lock was asked for and the row has tested nothing.
        EXPECT_FALSE(BeforeLock) << "the call took no lock";
        // The hook refers to variables of this loop pass. Left set after a failure, it would run
        // in a later call when they are gone.
        BeforeLock = nullptr;
        EXPECT_EQ(ReadBytes(CisPath()), CisIniWith(before, row.Line));
        EXPECT_EQ(result.Value, row.ValueAfter);
        EXPECT_TRUE(result.Dialogs.empty());
        if (row.Warned) {
            EXPECT_EQ(result.Warnings, std::vector<std::string>{"Modem(Home): " + std::string(row.Key) +
                                                                " is longer than 59 characters and was left "
                                                                "unchanged"});
            EXPECT_EQ(result.Beeps, 0);
        } else {
            EXPECT_TRUE(result.Warnings.empty());
            EXPECT_EQ(result.Beeps, 1);
        }
    }
}

// The calls that read a setting: SHOWSETTING (no mode) and CHANGESETTING in each kind of mode.
const struct {
    const char* Name;
    // The dialog's mode stands in this list because it too must read the value before it can show
    // anything, so an unreadable file has to give a warning and no dialog.
    const char* Mode; // null: SHOWSETTING
} ReadingCalls[] = {
    {"SHOWSETTING", nullptr}, {"mode 0", "0"}, {"mode 3", "3"}, {"mode 4", "4"}, {"the dialog", "1"},
};

// What a call left that a file that cannot be read should not leave: empty when it showed
// warning alone, opened no dialog, did not beep and, after a change, left section in the Section
// buffer and the value it was given in the Value buffer.
std::string Mismatch(const TCallResult& result, bool change, const std::string& section,
                     const std::string& warning) {
    // The differences are gathered as text instead of being asserted here, so that a run as
    // another user can print them and turn them into an exit status. Empty means that all was as
    // expected.
    std::string wrong;
    if (result.Warnings != std::vector<std::string>{warning})
        wrong += "warnings: " + std::to_string(result.Warnings.size()) +
                 (result.Warnings.empty() ? "" : ", first: " + result.Warnings[0]) + "\n";
    if (!result.Dialogs.empty())
        wrong += "a dialog opened\n";
    if (result.Beeps != 0)
        wrong += "it beeped\n";
    // Both buffers are compared after a change alone, as Show has none to give back. COM3 is fixed
    // here, so callers must pass that value to Change.
    if (change && result.Section != section)
        wrong += "section: " + result.Section + "\n";
    if (change && result.Value != "COM3")
        wrong += "value: " + result.Value + "\n";
    return wrong;
}

TEST_F(ChangeSettingTest, AFileThatCannotBeReadIsNotAMissingKey) {
    // A link to itself: the setting file, the session file, then win.ini is there but cannot be
    // opened. An unreadable win.ini keeps the warning of a missing one.
    const std::string loop = std::strerror(ELOOP);
    // The expected section tells how far the lookup got. win.ini and the session file are read
    // before the location is known, so their failure leaves Modem(old); the setting file comes
    // after them, when the buffer already says Modem(Home).
    const struct {
        const char* Name;
        fs::path Unreadable;
        std::string Section; // in the Section buffer after a change
        std::string Warning;
    } files[] = {
        {"the setting file", CisPath(), "Modem(Home)",
         "Modem(Home): Port could not be read from " + CisPath().string() + " (" + loop + ")"},
        {"the session file", SessionPath(), "Modem(old)",
         "Active Session: Active could not be read from " + SessionPath().string() + " (" + loop + ")"},
        {"win.ini", WindowsDir() / "win.ini", "Modem(old)", "[Go] section does not exist in WIN.INI"},
    };
    for (const auto& file : files) {
        // Kept so that the file can be put back after the calls: each row needs the other two
        // files readable, or the warning would name the wrong one.
        const std::string bytes = ReadBytes(file.Unreadable);
        fs::remove(file.Unreadable);
        // A link to itself fails to open with ELOOP whatever the user's rights are, so this also
        // works for root, whom permission bits would not stop.
        fs::create_symlink(file.Unreadable, file.Unreadable);
        for (const auto& call : ReadingCalls) {
            // SHOWSETTING does not read the session file.
            if (!call.Mode && file.Unreadable == SessionPath())
                continue;
            SCOPED_TRACE(std::string(file.Name) + ", " + call.Name);
            // Mode 1 is called with the default answer NoDialog too, so a dialog opened on a value
            // that could not be read fails the test.
            const TCallResult result = call.Mode ? Change("Modem(old)", "Port", "COM3", "CIS.INI", call.Mode)
                                                 : Show("Modem(Home)", "Port", "CIS.INI", TAnswer::NoDialog);
            EXPECT_EQ(Mismatch(result, call.Mode, file.Section, file.Warning), "");
            // The link must still be there and lead to itself: a call that took the file for
            // missing might have put a new one in its place.
            EXPECT_EQ(fs::read_symlink(file.Unreadable), file.Unreadable);
            EXPECT_EQ(ReadBytes(CisPath() == file.Unreadable ? SessionPath() : CisPath()),
                      CisPath() == file.Unreadable ? ReadBytes(SessionPath()) : CisIni);
            // The listing also shows that no temporary or lock file was left beside the setting
            // file.
            EXPECT_EQ(testing_support::DirectoryEntries(client_),
                      (std::vector<std::string>{"CIS.INI", "WINCIM"}));
        }
        fs::remove(file.Unreadable);
        WriteBytes(file.Unreadable, bytes);
    }
}

TEST_F(ChangeSettingTest, EachCallTellsTheLookupThatFailed) {
    const std::string tooLong = "/" + std::string(300, 'p');
    // The slash and 249 d make 250 characters, which is within 255, but the 7 of CIS.INI bring the
    // path to 257. This path therefore fails one step later than tooLong, which is past the limit
    // by itself.
    const std::string noRoomForCisIni = "/" + std::string(249, 'd');
    const struct {
        const char* Name;
        std::string HostPath; // after the first word of Executable
        // The expected text is cut to 255 characters like the path: "Path too long: " takes 15 of
        // them, which leaves 240 for the path. In the row for drive Q, the last two parts of the
        // host path give way to CIS.INI, hence Q:\CLIENT\CIS.INI.
        std::string Warning;
    } hosts[] = {
        {"a host path past 255", tooLong, ("Path too long: " + tooLong).substr(0, 255)},
        {"no room left for CIS.INI", noRoomForCisIni,
         ("Path too long: " + noRoomForCisIni + "CIS.INI").substr(0, 255)},
        {"a drive the prefix does not map", "Q:\\CLIENT\\WINCIM\\CLIENT.INI",
         "Cannot open Q:\\CLIENT\\CIS.INI"},
    };
    for (const auto& host : hosts) {
        // Only the path in win.ini changes from row to row; the client's own files stay intact,
        // which the last check of the loop relies on.
        WriteBytes(WindowsDir() / "win.ini", "[GO]\r\nExecutable=CLIENT.EXE " + host.HostPath + "\r\n");
        for (const auto& call : ReadingCalls) {
            SCOPED_TRACE(std::string(host.Name) + ", " + call.Name);
            const TCallResult result = call.Mode ? Change("Modem(old)", "Port", "COM3", "CIS.INI", call.Mode)
                                                 : Show("Modem(Home)", "Port", "CIS.INI", TAnswer::NoDialog);
            // These lookups fail before the location is known, so the section is expected back as
            // Modem(old) in each row, for SHOWSETTING without effect.
            EXPECT_EQ(Mismatch(result, call.Mode, "Modem(old)", host.Warning), "");
            EXPECT_EQ(ReadBytes(CisPath()), CisIni);
        }
    }
}

TEST_F(ChangeSettingTest, AFileTheCallerMayNotReadIsNotAMissingKey) {
    // Unlike a link to itself, a file without permission bits can still be opened by root. The
    // calls below therefore run as a user without privileges, so that the system really refuses
    // with EACCES.
    const std::string denied = std::strerror(EACCES);
    const struct {
        const char* Name;
        fs::path Unreadable;
        std::string Section;
        std::string Warning;
    } files[] = {
        {"the setting file", CisPath(), "Modem(Home)",
         "Modem(Home): Port could not be read from " + CisPath().string() + " (" + denied + ")"},
        {"the session file", SessionPath(), "Modem(old)",
         "Active Session: Active could not be read from " + SessionPath().string() + " (" + denied + ")"},
        {"win.ini", WindowsDir() / "win.ini", "Modem(old)", "[Go] section does not exist in WIN.INI"},
    };
    // The user that the calls run as reaches the files through the test's directory.
    testing_support::GiveToUnprivileged(Dir());
    for (const auto& file : files) {
        // Read while the file still has its permissions, to be compared with its contents after
        // each call.
        const std::string bytes = ReadBytes(file.Unreadable);
        fs::permissions(file.Unreadable, fs::perms::none);
        for (const auto& call : ReadingCalls) {
            if (!call.Mode && file.Unreadable == SessionPath())
                continue;
            SCOPED_TRACE(std::string(file.Name) + ", " + call.Name);
            // What the callback finds out comes back as a status alone, so a mismatch is printed
            // to stderr and reported as 1 for the check that follows.
            const int status = testing_support::RunUnprivileged([&] {
                const TCallResult result = call.Mode
                                               ? Change("Modem(old)", "Port", "COM3", "CIS.INI", call.Mode)
                                               : Show("Modem(Home)", "Port", "CIS.INI", TAnswer::NoDialog);
                const std::string wrong = Mismatch(result, call.Mode, file.Section, file.Warning);
                std::fputs(wrong.c_str(), stderr);
                return wrong.empty() ? 0 : 1;
            });
            EXPECT_EQ(status, 0);
            // Opened up for the comparison and closed again below, so that the next call in the
            // list meets the same unreadable file.
            fs::permissions(file.Unreadable, fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(ReadBytes(file.Unreadable), bytes);
            EXPECT_EQ(ReadBytes(CisPath()), CisIni);
            fs::permissions(file.Unreadable, fs::perms::none);
            EXPECT_EQ(testing_support::DirectoryEntries(client_),
                      (std::vector<std::string>{"CIS.INI", "WINCIM"}));
        }
        // Made readable again before the next row, whose warning must come from its own file and
        // not from this one.
        fs::permissions(file.Unreadable, fs::perms::owner_read | fs::perms::owner_write);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform when the QApplication is built, so this must come first. Offscreen
    // lets the dialogs open and take input without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests have a main of their own because the widgets and TUser's timer need a QApplication
    // that is there before the first test and outlasts the last.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
