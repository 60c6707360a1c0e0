// The 16-bit TALVERIN.DLL as Windows 3.x programs reach it: our 16-bit test hosts (host16.asm) run
// under Wine in a folder of their own, with TALVERIN.DLL and TALV32.DLL beside them as a user
// copies them, on a fresh copy of the example's client. This program writes each host's job file,
// starts it, drives the dialogs it opens and reads back what the host saw.
#include "ExampleClient.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <tlhelp32.h>

namespace {

namespace fs = std::filesystem;
using testing_support::Edited;
using testing_support::Holds;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

constexpr std::size_t BufferSize = 256;

// A host's job, laid out as host16.asm reads it.
struct TJob {
    char Operation = 'C'; // 'C' CHANGESETTING, 'S' SHOWSETTING
    char Route = 'N';     // 'N' by name, 'O' by ordinal, 'I' through the import (HOSTIMP.EXE)
    char WaitFor = 0;     // a letter: the host waits for the file GO<letter> before the call
    std::string Section, Key, Value, FileName, Mode;
    std::string Command; // started by the host with WinExec before the call
    unsigned Nulls = 0;  // bit i: the procedure's argument i is passed as a null pointer
    char Held = 0;       // a letter: after the call, the host waits for GO<letter> before FreeLibrary
    char Freed = 0;      // a letter: after FreeLibrary, the host waits for GO<letter> before it ends
    unsigned Bad = 0;    // bit i: argument i points past the end of the host's data segment (a
                         // 256-byte buffer: crosses it)
};

std::string Field(const std::string& text, std::size_t size) {
    std::string field = text;
    field.resize(size, '\0');
    return field;
}

std::string JobBytes(const TJob& job) {
    std::string bytes(16, '\0');
    bytes[0] = job.Operation;
    bytes[1] = job.Route;
    bytes[2] = job.WaitFor;
    bytes[3] = static_cast<char>(job.Nulls);
    bytes[4] = job.Held;
    bytes[5] = job.Freed;
    bytes[6] = static_cast<char>(job.Bad);
    for (const std::string* text : {&job.Section, &job.Key, &job.Value, &job.FileName, &job.Mode})
        bytes += Field(*text, BufferSize);
    return bytes + Field(job.Command, 128);
}

// What a host wrote back.
struct THostResult {
    int Status = -1;                                // 0: the call was made
    std::array<std::uint32_t, 4> Procedures{};      // SHOWSETTING by name, by ordinal; CHANGESETTING the same
    std::array<std::uint16_t, 6> Before{}, After{}; // SP, BP, DS, SI, DI, SS around the call
    std::string Section, Value;                     // the buffers after the call, all 256 bytes
};

std::optional<THostResult> ReadResult(const fs::path& file) {
    if (!fs::exists(file))
        return std::nullopt;
    const std::string bytes = ReadBytes(file);
    if (bytes.size() != 556 || bytes[0] != 'R')
        return std::nullopt;
    THostResult result;
    result.Status = static_cast<unsigned char>(bytes[1]);
    std::memcpy(result.Procedures.data(), bytes.data() + 4, 16);
    std::memcpy(result.Before.data(), bytes.data() + 20, 12);
    std::memcpy(result.After.data(), bytes.data() + 32, 12);
    result.Section = bytes.substr(44, BufferSize);
    result.Value = bytes.substr(300, BufferSize);
    return result;
}

std::string UpToNul(const std::string& buffer) {
    return buffer.substr(0, buffer.find('\0'));
}

// A 16-bit host running under Wine: its own process, its standard error in a file.
class THostProcess {
public:
    THostProcess(const fs::path& folder, const std::string& program, char letter)
        : errFile_(folder / "stderr.txt") {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        err_ = CreateFileW(errFile_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = err_;
        startup.hStdError = err_;
        std::wstring line = fs::path(program).wstring() + L" " + static_cast<wchar_t>(letter);
        const std::wstring application = (folder / program).wstring();
        if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                            folder.c_str(), &startup, &process_))
            ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
    }
    ~THostProcess() {
        if (process_.hProcess) {
            if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0)
                TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        if (err_ != INVALID_HANDLE_VALUE)
            CloseHandle(err_);
    }
    THostProcess(const THostProcess&) = delete;
    THostProcess& operator=(const THostProcess&) = delete;

    // Waits for the host to end; false, after ending it, when it takes longer than a minute.
    bool Finish() {
        if (!process_.hProcess)
            return false;
        if (WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0) {
            TerminateProcess(process_.hProcess, 1);
            return false;
        }
        return true;
    }
    std::string Err() const { return ReadBytes(errFile_); }
    // Whether the process is running and has a module named name (upper case) loaded.
    bool HasModule(const std::wstring& name) const {
        if (WaitForSingleObject(process_.hProcess, 0) != WAIT_TIMEOUT)
            return false;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process_.dwProcessId);
        if (snapshot == INVALID_HANDLE_VALUE)
            return false;
        bool found = false;
        MODULEENTRY32W module{};
        module.dwSize = sizeof(module);
        for (BOOL more = Module32FirstW(snapshot, &module); more && !found;
             more = Module32NextW(snapshot, &module))
            found = CompareStringOrdinal(module.szModule, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
        CloseHandle(snapshot);
        return found;
    }
    bool Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

private:
    fs::path errFile_;
    HANDLE err_ = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION process_{};
};

// Polls ready every 50 ms for up to 30 s; what it last returned.
template <typename TReady> auto WaitFor(TReady ready) -> decltype(ready()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        auto value = ready();
        if (value || std::chrono::steady_clock::now() > deadline)
            return value;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::wstring TextOf(HWND window) {
    wchar_t text[512] = {};
    SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return text;
}

// text of ASCII characters, as 8-bit characters.
std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (const wchar_t c : text)
        narrow += c < 128 ? static_cast<char>(c) : '?';
    return narrow;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

struct TWindowSearch {
    const wchar_t* ClassName;
    const wchar_t* Text; // a part of the window's text
    bool TopLevel;       // and then visible
    HWND Found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<TWindowSearch*>(parameter);
    if ((!search.TopLevel || IsWindowVisible(window)) && ClassOf(window) == search.ClassName &&
        TextOf(window).find(search.Text) != std::wstring::npos) {
        search.Found = window;
        return FALSE;
    }
    return TRUE;
}

// A visible top-level window of class className, of any process, whose caption holds caption.
HWND FindTopWindow(const wchar_t* className, const wchar_t* caption) {
    TWindowSearch search{className, caption, true, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// The first child of window of class className whose text holds text.
HWND FindChild(HWND window, const wchar_t* className, const wchar_t* text = L"") {
    TWindowSearch search{className, text, false, nullptr};
    EnumChildWindows(window, MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

constexpr const wchar_t* DialogClass = L"TalverinForm";

// The setting dialog a host opened, once it is up.
HWND WaitForDialog(const wchar_t* caption) {
    return WaitFor([&] { return FindTopWindow(DialogClass, caption); });
}

// The 16-bit module's own warning box (a system message box with its caption).
HWND WaitForModuleWarning() {
    return WaitFor([] { return FindTopWindow(L"#32770", L"TALVERIN"); });
}

// Types text into the edit control, as keys do: its characters one by one, after selecting all.
void TypeInto(HWND edit, const std::string& text) {
    SendMessageW(edit, EM_SETSEL, 0, -1);
    for (const char c : text)
        SendMessageW(edit, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
}

void Press(HWND button) {
    PostMessageW(button, BM_CLICK, 0, 0);
}

#ifdef TALVERIN_SCREENSHOT_DIR
// The screen's pixels under window, as a BMP file of the screenshots folder.
void Screenshot(HWND window, const char* name) {
    RECT frame{};
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    const DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
    const DWORD imageSize = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER header{0x4D42, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + imageSize, 0, 0,
                            sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    bytes.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(BITMAPINFOHEADER));
    bytes.append(static_cast<const char*>(bits), imageSize);
    fs::create_directories(TALVERIN_SCREENSHOT_DIR);
    WriteBytes(fs::path(TALVERIN_SCREENSHOT_DIR) / name, bytes);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}
#endif

// Each test's host folder: the hosts, and TALVERIN.DLL and TALV32.DLL as built.
class Win16Host : public testing_support::TExampleClientTest {
protected:
    void SetUp() override {
        TExampleClientTest::SetUp();
        if (HasFatalFailure())
            return;
        hostDir_ = Dir() / "host";
        fs::create_directories(hostDir_);
        for (const char* file : {"TALVERIN.DLL", "TALV32.DLL"})
            fs::copy_file(fs::path(TALVERIN_WIN16_BIN) / file, hostDir_ / file);
        for (const char* file : {"HOST16.EXE", "HOSTIMP.EXE"})
            fs::copy_file(fs::path(TALVERIN_WIN16_HOSTS) / file, hostDir_ / file);
    }

    const fs::path& HostDir() const { return hostDir_; }

    void WriteJob(char letter, const TJob& job) const {
        WriteBytes(hostDir_ / (std::string("JOB") + letter), JobBytes(job));
    }
    std::optional<THostResult> Result(char letter) const {
        return ReadResult(hostDir_ / (std::string("RES") + letter));
    }

    // Runs job in host to its end, with no display; the result, and its standard error in err.
    std::optional<THostResult> Run(const TJob& job, std::string& err, const char* host = "HOST16.EXE") {
        WriteJob('A', job);
        THostProcess process(hostDir_, host, 'A');
        EXPECT_TRUE(process.Finish()) << host << " did not end";
        err = process.Err();
        return Result('A');
    }

private:
    fs::path hostDir_;
};

// The registers the host set before the call are there after it: SP (the arguments popped), BP,
// DS, SI, DI and SS.
void ExpectRegistersKept(const THostResult& result) {
    const char* names[] = {"SP", "BP", "DS", "SI", "DI", "SS"};
    for (std::size_t i = 0; i < result.Before.size(); ++i)
        EXPECT_EQ(result.After[i], result.Before[i]) << names[i];
}

struct TChangeCase {
    const char* Name;
    const char* Key;
    const char* Value;
    const char* Mode;
    const char* ValueAfter;
    std::vector<std::pair<std::string, std::string>> CisIniEdits;
};

TEST_F(Win16Host, ChangeSettingByEveryRoute) {
    const std::vector<TChangeCase> cases = {
        {"mode 0 writes the value", "Port", "COM3", "0", "COM3", {{"Port=COM2", "Port=COM3"}}},
        {"mode 3 adds the token", "Options", "LOG", "3", "ECHOLOG", {{"Options=ECHO", "Options=ECHOLOG"}}},
        {"mode 4 removes the token", "Options", "CH", "4", "EO", {{"Options=ECHO", "Options=EO"}}},
    };
    const std::string before = ExampleCisIni();
    const std::pair<const char*, char> routes[] = {
        {"HOST16.EXE", 'N'}, {"HOST16.EXE", 'O'}, {"HOSTIMP.EXE", 'I'}};
    for (const auto& [host, route] : routes) {
        for (const TChangeCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " by " + host + " route " + route);
            WriteBytes(CisIni(), before);
            TJob job{'C', route, 0, "Modem", c.Key, c.Value, "CIS.INI", c.Mode, ""};
            std::string err;
            const auto result = Run(job, err, host);
            ASSERT_TRUE(result) << err;
            EXPECT_EQ(result->Status, 0);
            EXPECT_EQ(err, "");
            // The qualified section and the resulting value come back whole into the host's buffers.
            EXPECT_EQ(result->Section, Field("Modem(Home)", BufferSize));
            EXPECT_EQ(UpToNul(result->Value), c.ValueAfter);
            EXPECT_EQ(ReadBytes(CisIni()), Edited(before, c.CisIniEdits));
            ExpectRegistersKept(*result);
            // Each procedure found by its name is the one found by its ordinal.
            EXPECT_NE(result->Procedures[0], 0u);
            EXPECT_EQ(result->Procedures[0], result->Procedures[1]);
            EXPECT_NE(result->Procedures[2], 0u);
            EXPECT_EQ(result->Procedures[2], result->Procedures[3]);
            EXPECT_NE(result->Procedures[0], result->Procedures[2]);
        }
    }
}

TEST_F(Win16Host, WarningsOfTheLibraryReachTheUserAndNothingChanges) {
    const std::string before = ExampleCisIni();
    // A key that would split its line: the 32-bit library refuses it, with its reason. Without a
    // display its warning goes to the standard error.
    std::string err;
    const auto refused = Run({'C', 'O', 0, "Modem", "a=b", "x", "CIS.INI", "0", ""}, err);
    ASSERT_TRUE(refused) << err;
    EXPECT_EQ(UpToNul(refused->Section), "Modem(Home)");
    EXPECT_EQ(UpToNul(refused->Value), "x");
    EXPECT_TRUE(Holds(err, "key name contains \"=\"")) << err;
    ExpectRegistersKept(*refused);
    // SHOWSETTING of a key that is not there.
    const auto missing = Run({'S', 'N', 0, "Modem(Home)", "Nope", "", "CIS.INI", "", ""}, err);
    ASSERT_TRUE(missing) << err;
    EXPECT_EQ(missing->Status, 0);
    EXPECT_TRUE(Holds(err, "Modem(Home): Nope Does not Exist")) << err;
    ExpectRegistersKept(*missing);
    EXPECT_EQ(ReadBytes(CisIni()), before);
}

// A null pointer reaches the 32-bit library as null, and so does one the host cannot read (or a
// Section or Value buffer that crosses the end of its segment), which the module must not touch:
// the library refuses both.
TEST_F(Win16Host, NullAndUnusablePointersAreRefused) {
    const std::string before = ExampleCisIni();
    const char* names[] = {"Section", "Key", "Value", "FileName", "Mode"};
    for (const bool null : {true, false}) {
        for (unsigned argument = 0; argument < 5; ++argument) {
            SCOPED_TRACE(std::string(names[argument]) + (null ? " null" : " beyond the segment"));
            TJob job{'C', 'N', 0, "Modem", "Port", "COM3", "CIS.INI", "0", ""};
            (null ? job.Nulls : job.Bad) = 1u << argument;
            std::string err;
            const auto result = Run(job, err);
            ASSERT_TRUE(result) << err;
            EXPECT_EQ(err, std::string("CHANGESETTING: the ") + names[argument] + " argument is missing\r\n");
            EXPECT_EQ(UpToNul(result->Section), "Modem");
            EXPECT_EQ(UpToNul(result->Value), "COM3");
            ExpectRegistersKept(*result);
        }
        TJob show{'S', 'O', 0, "Modem(Home)", "Port", "", "CIS.INI", "", ""};
        (null ? show.Nulls : show.Bad) = 1u << 2;
        std::string err;
        const auto shown = Run(show, err);
        ASSERT_TRUE(shown) << err;
        EXPECT_EQ(err, "SHOWSETTING: the FileName argument is missing\r\n");
        ExpectRegistersKept(*shown);
    }
    EXPECT_EQ(ReadBytes(CisIni()), before);
}

// WEP runs at the host's last FreeLibrary of the module, and frees TALV32.DLL there; the library
// stays loaded from the first call until then.
TEST_F(Win16Host, TheLastUnloadFreesTheLibrary) {
    TJob job{'C', 'N', 0, "Modem", "Port", "COM3", "CIS.INI", "0", ""};
    job.Held = 'P';
    job.Freed = 'Q';
    WriteJob('A', job);
    THostProcess host(HostDir(), "HOST16.EXE", 'A');
    EXPECT_TRUE(WaitFor([&] { return host.HasModule(L"TALV32.DLL"); })) << host.Err();
    WriteBytes(HostDir() / "GOP", "");
    EXPECT_TRUE(WaitFor([&] { return !host.HasModule(L"TALV32.DLL"); })) << host.Err();
    EXPECT_TRUE(host.Running());
    WriteBytes(HostDir() / "GOQ", "");
    ASSERT_TRUE(host.Finish());
    const auto result = Result('A');
    ASSERT_TRUE(result) << host.Err();
    EXPECT_EQ(result->Status, 0);
    EXPECT_EQ(UpToNul(result->Value), "COM3");
}

TEST_F(Win16Host, WithoutTheLibraryACallSaysWhereItLookedAndChangesNothing) {
    fs::remove(HostDir() / "TALV32.DLL");
    const std::string before = ExampleCisIni();
    for (const char operation : {'C', 'S'}) {
        SCOPED_TRACE(operation);
        std::string err;
        const auto result = Run({operation, 'N', 0, "Modem", "Port", "COM3", "CIS.INI", "0", ""}, err);
        ASSERT_TRUE(result) << err;
        EXPECT_EQ(result->Status, 0);
        EXPECT_TRUE(Holds(err, "cannot load the 32-bit library")) << err;
        // The folder it looked in, as Wine names it: the host folder's own TALV32.DLL.
        EXPECT_TRUE(Holds(err, "\\host\\TALV32.DLL")) << err;
        EXPECT_EQ(result->Section, Field("Modem", BufferSize));
        EXPECT_EQ(result->Value, Field("COM3", BufferSize));
        ExpectRegistersKept(*result);
    }
    EXPECT_EQ(ReadBytes(CisIni()), before);
}

TEST_F(Win16Host, ALibraryWithoutTheProceduresIsRefused) {
    // Some other 32-bit DLL under the name: a system one that exports neither procedure.
    fs::remove(HostDir() / "TALV32.DLL");
    wchar_t system[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
    fs::copy_file(fs::path(system) / "version.dll", HostDir() / "TALV32.DLL");
    const std::string before = ExampleCisIni();
    std::string err;
    const auto result = Run({'C', 'N', 0, "Modem", "Port", "COM3", "CIS.INI", "0", ""}, err);
    ASSERT_TRUE(result) << err;
    EXPECT_TRUE(Holds(err, "found no SHOWSETTING or CHANGESETTING")) << err;
    EXPECT_EQ(result->Section, Field("Modem", BufferSize));
    EXPECT_EQ(result->Value, Field("COM3", BufferSize));
    EXPECT_EQ(ReadBytes(CisIni()), before);
}

TEST_F(Win16Host, WithoutADisplayTheDialogIsClosedUnseen) {
    const std::string before = ExampleCisIni();
    std::string err;
    const auto changed = Run({'C', 'N', 0, "Modem", "Port", "COM3", "CIS.INI", "1", ""}, err);
    ASSERT_TRUE(changed) << err;
    EXPECT_TRUE(Holds(err, "the dialog was closed unseen")) << err;
    EXPECT_EQ(ReadBytes(CisIni()), before);
    const auto shown = Run({'S', 'N', 0, "Modem(Home)", "Port", "", "CIS.INI", "", ""}, err);
    ASSERT_TRUE(shown) << err;
    EXPECT_TRUE(Holds(err, "the dialog was closed unseen")) << err;
    ExpectRegistersKept(*shown);
}

// The dialogs, on the Xvfb display.
using Win16Dialog = Win16Host;

TEST_F(Win16Dialog, ModifyDialogTypedIntoAndSaved) {
    const std::string before = ExampleCisIni();
    WriteJob('A', {'C', 'N', 0, "Modem", "Port", "COM2", "CIS.INI", "1", ""});
    THostProcess host(HostDir(), "HOST16.EXE", 'A');
    const HWND dialog = WaitForDialog(L"Modify Setting");
    ASSERT_NE(dialog, nullptr) << "no dialog: " << host.Err();
    const HWND edit = FindChild(dialog, L"Edit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(TextOf(edit), L"COM2");
    TypeInto(edit, "COM7");
    EXPECT_EQ(TextOf(edit), L"COM7");
#ifdef TALVERIN_SCREENSHOT_DIR
    Screenshot(dialog, "win16-modify.bmp");
#endif
    const HWND ok = FindChild(dialog, L"Button", L"OK");
    ASSERT_NE(ok, nullptr);
    Press(ok);
    ASSERT_TRUE(host.Finish());
    const auto result = Result('A');
    ASSERT_TRUE(result) << host.Err();
    EXPECT_EQ(result->Status, 0);
    EXPECT_EQ(UpToNul(result->Section), "Modem(Home)");
    EXPECT_EQ(UpToNul(result->Value), "COM7");
    EXPECT_EQ(ReadBytes(CisIni()), Edited(before, {{"Port=COM2", "Port=COM7"}}));
    ExpectRegistersKept(*result);
}

TEST_F(Win16Dialog, ViewDialogShowsTheValue) {
    const std::string before = ExampleCisIni();
    WriteJob('A', {'S', 'O', 0, "Modem(Office)", "Speed", "", "CIS.INI", "", ""});
    THostProcess host(HostDir(), "HOST16.EXE", 'A');
    const HWND dialog = WaitForDialog(L"View Setting");
    ASSERT_NE(dialog, nullptr) << "no dialog: " << host.Err();
    const HWND edit = FindChild(dialog, L"Edit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(TextOf(edit), L"14400");
    EXPECT_FALSE(IsWindowEnabled(edit));
#ifdef TALVERIN_SCREENSHOT_DIR
    Screenshot(dialog, "win16-view.bmp");
#endif
    Press(FindChild(dialog, L"Button", L"OK"));
    ASSERT_TRUE(host.Finish());
    const auto result = Result('A');
    ASSERT_TRUE(result) << host.Err();
    EXPECT_EQ(result->Status, 0);
    ExpectRegistersKept(*result);
    EXPECT_EQ(ReadBytes(CisIni()), before);
}

// A second 16-bit task of the same Wine process calls while the first one's dialog is open (the
// thunk lets other 16-bit code run meanwhile): it is refused with the module's warning and
// changes nothing; the first call then ends as if alone.
TEST_F(Win16Dialog, ACallWhileAnotherRunsIsRefused) {
    const std::string before = ExampleCisIni();
    WriteJob('A', {'C', 'N', 0, "Modem", "Port", "COM2", "CIS.INI", "1", "HOST16.EXE B"});
    WriteJob('B', {'C', 'O', 'B', "Modem", "Speed", "57600", "CIS.INI", "0", ""});
    THostProcess host(HostDir(), "HOST16.EXE", 'A');
    const HWND dialog = WaitForDialog(L"Modify Setting");
    ASSERT_NE(dialog, nullptr) << "no dialog: " << host.Err();
    WriteBytes(HostDir() / "GOB", "");
    const HWND warning = WaitForModuleWarning();
    ASSERT_NE(warning, nullptr) << host.Err();
    EXPECT_TRUE(Holds(Narrow(TextOf(FindChild(warning, L"Static", L"already"))),
                      "already showing or changing a setting"));
#ifdef TALVERIN_SCREENSHOT_DIR
    Screenshot(warning, "win16-refused.bmp");
#endif
    PostMessageW(warning, WM_COMMAND, IDOK, 0);
    const auto refused = WaitFor([&] { return Result('B'); });
    ASSERT_TRUE(refused) << host.Err();
    EXPECT_EQ(refused->Status, 0);
    EXPECT_EQ(refused->Section, Field("Modem", BufferSize));
    EXPECT_EQ(refused->Value, Field("57600", BufferSize));
    ExpectRegistersKept(*refused);
    EXPECT_EQ(ReadBytes(CisIni()), before);
    // The first call goes on.
    const HWND edit = FindChild(dialog, L"Edit");
    ASSERT_NE(edit, nullptr);
    TypeInto(edit, "COM4");
    Press(FindChild(dialog, L"Button", L"OK"));
    ASSERT_TRUE(host.Finish());
    const auto result = Result('A');
    ASSERT_TRUE(result) << host.Err();
    EXPECT_EQ(UpToNul(result->Section), "Modem(Home)");
    EXPECT_EQ(ReadBytes(CisIni()), Edited(before, {{"Port=COM2", "Port=COM4"}}));
    ExpectRegistersKept(*result);
}

} // namespace
