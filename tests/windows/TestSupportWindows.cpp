// The tests' support on Windows: temporary folders under GetTempPath, the system's win.ini kept
// and put back around each test, child processes through CreateProcessW.
#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// The MAX_PATH buffer is only a first guess and grows until the path fits. An empty path means the
// system call failed, which SetUp turns into a test failure.
fs::path SystemWindowsDirectory() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const UINT length = GetWindowsDirectoryA(path.data(), static_cast<UINT>(path.size()));
        if (length == 0)
            return {};
        // A result as long as the buffer or longer is the size the path needs.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // If the call asks for 300 characters, the buffer becomes 301 long, so the next result is
        // shorter than the buffer and the loop ends.
        path.resize(length + 1);
    }
}

} // namespace

void TTempDirTest::SetUp() {
    // Shared by the tests of this process, so two fixtures never try the same number. The process
    // id in the name keeps test programs running side by side apart.
    static std::atomic<unsigned> made{0};
    const fs::path temp = fs::temp_directory_path();
    for (int attempt = 0; dir_.empty(); ++attempt) {
        ASSERT_LT(attempt, 100) << "no fresh folder could be made in " << temp;
        const fs::path candidate = temp / ("talverin-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                           std::to_string(made++) + "-" + std::to_string(GetTickCount()));
        std::error_code error;
        // create_directory returns false for a folder that is already there, so one left by an
        // earlier run is never taken over; the next attempt uses a new number.
        if (fs::create_directory(candidate, error))
            dir_ = candidate;
    }
    // An empty windows folder as on Linux, so that a listing of Dir() reads the same there.
    fs::create_directory(dir_ / "windows");
    windowsDir_ = SystemWindowsDirectory();
    ASSERT_FALSE(windowsDir_.empty());
    // An unset variable is kept as nullopt, so that TearDown can remove it again instead of giving
    // it a value.
    for (const char* name : {"WINDIR", "WINEPREFIX"}) {
        const char* value = std::getenv(name);
        savedEnvironment_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
}

void TTempDirTest::TearDown() {
    for (const auto& [name, value] : savedEnvironment_)
        SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
    std::error_code ignored;
    // An empty savedWinIni_ here means there was no win.ini when the test first asked for the
    // directory, so the one made since is removed.
    if (winIniKept_) {
        const fs::path winIni = windowsDir_ / "win.ini";
        if (savedWinIni_)
            WriteBytes(winIni, *savedWinIni_);
        else
            fs::remove(winIni, ignored);
    }
    // The error code overload lets a file that is still in use leave the folder behind without
    // failing the test.
    fs::remove_all(dir_, ignored);
}

const fs::path& TTempDirTest::WindowsDir() const {
    // Only a test that reaches the Windows directory puts its win.ini back: one that never asked
    // must not overwrite what a test beside it, which holds the directory, wrote there.
    if (!winIniKept_) {
        // The flag is set on the first call, so a later call does not record what the test itself
        // has written as the original.
        winIniKept_ = true;
        const fs::path winIni = windowsDir_ / "win.ini";
        if (fs::exists(winIni))
            savedWinIni_ = ReadBytes(winIni);
    }
    return windowsDir_;
}

// Lays out a client folder as win.ini and CLIENT.INI describe it and returns its path. With an
// empty activeSession, CLIENT.INI holds just an empty Sessions section.
fs::path TTempDirTest::MakeClient(std::string_view activeSession) {
    const fs::path client = dir_ / "client";
    fs::create_directories(client / "WINCIM");
    const fs::path sessionFile = client / "WINCIM" / "CLIENT.INI";
    // WindowsDir() is evaluated before WriteBytes runs, so the old win.ini is saved before this
    // overwrites it.
    WriteBytes(WindowsDir() / "win.ini", "[GO]\r\nExecutable=CLIENT.EXE " + sessionFile.string() + "\r\n");
    WriteBytes(sessionFile, activeSession.empty()
                                ? std::string("[Sessions]\r\n")
                                : "[Active Session]\r\nActive=" + std::string(activeSession) + "\r\n");
    WriteBytes(client / "CIS.INI", "");
    return client;
}

// The names carry no '=', which both ApplyEnvironment and EnvironmentBlock read as an order to
// remove the variable.
const std::vector<std::string>& NoDisplay() {
    static const std::vector<std::string> names = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    return names;
}

// Changes this process's own environment. An entry is split at its first '=', so "A=b=c" sets A to
// "b=c". An empty value removes the variable in _putenv_s, so "A=" and "A" do the same here.
void ApplyEnvironment(const std::vector<std::string>& environment) {
    for (const std::string& entry : environment) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos)
            _putenv_s(entry.c_str(), "");
        else
            _putenv_s(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str());
    }
}

namespace {

// The first conversion only measures and the second fills the buffer. Empty text returns early,
// because MultiByteToWideChar treats a length of zero as an error.
std::wstring Wide(const std::string& text) {
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// One argument as the C runtime's command-line parser reads it back: in quotes, with the
// backslashes before a quote doubled.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        // Backslashes are held back until the next character is known, since they need doubling
        // only in front of a quote.
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: two that read back as one, and one that
        // makes the quote a plain character.
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// This process's environment with the changes applied, as CreateProcessW takes it.
std::wstring EnvironmentBlock(const std::vector<std::string>& environment) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The block is a row of null-terminated strings, and an empty string marks its end.
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1)
            entries.emplace_back(entry);
        FreeEnvironmentStringsW(block);
    }
    for (const std::string& change : environment) {
        const std::size_t equals = change.find('=');
        // Without an '=', equals is npos and substr gives the whole entry as the name.
        const std::wstring name = Wide(change.substr(0, equals));
        // Names compare without regard to case, as Windows does, so a change to PATH replaces an
        // inherited Path. The '=' check keeps PATH from matching PATHEXT.
        std::erase_if(entries, [&](const std::wstring& entry) {
            return entry.size() > name.size() && entry[name.size()] == L'=' &&
                   CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(),
                                        static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
        });
        if (equals != std::string::npos)
            entries.push_back(Wide(change));
    }
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    // The second null in a row ends the block.
    block += L'\0';
    return block;
}

// Owns a handle and, where Path is set, the file behind it. The handle is closed first and the
// file removed after. NUL is opened without a Path, so nothing is removed for it.
struct TInheritedFile {
    HANDLE Handle = INVALID_HANDLE_VALUE;
    fs::path Path;
    ~TInheritedFile() {
        if (Handle != INVALID_HANDLE_VALUE)
            CloseHandle(Handle);
        std::error_code ignored;
        if (!Path.empty())
            fs::remove(Path, ignored);
    }
};

bool OpenInherited(TInheritedFile& file, const fs::path& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable; without it the child could not use the handles named in
    // STARTUPINFOW.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    file.Handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file.Handle != INVALID_HANDLE_VALUE;
}

} // namespace

TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) {
    std::vector<std::wstring> wide;
    for (const std::string& argument : arguments)
        wide.push_back(Wide(argument));
    return RunProcessWide(program, wide, environment);
}

TProcessResult RunProcessWide(const std::string& program, const std::vector<std::wstring>& arguments,
                              const std::vector<std::string>& environment) {
    TProcessResult result;
    static std::atomic<unsigned> runs{0};
    const fs::path base = fs::temp_directory_path() / ("talverin-run-" + std::to_string(GetCurrentProcessId()) +
                                                       "-" + std::to_string(runs++));
    TInheritedFile in, out, err;
    out.Path = base.string() + ".out";
    err.Path = base.string() + ".err";
    if (!OpenInherited(in, "NUL", GENERIC_READ, OPEN_EXISTING) ||
        !OpenInherited(out, out.Path, GENERIC_WRITE, CREATE_ALWAYS) ||
        !OpenInherited(err, err.Path, GENERIC_WRITE, CREATE_ALWAYS)) {
        ADD_FAILURE() << "cannot make the files for the output of " << program;
        return result;
    }
    std::wstring line;
    AppendQuoted(line, Wide(program));
    for (const std::wstring& argument : arguments) {
        line += L' ';
        AppendQuoted(line, argument);
    }
    std::wstring block = EnvironmentBlock(environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.Handle;
    startup.hStdOutput = out.Handle;
    startup.hStdError = err.Handle;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                        nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
        return result;
    }
    // The test's own time limit bounds the wait.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code))
        result.ExitStatus = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(out.Handle);
    out.Handle = INVALID_HANDLE_VALUE;
    CloseHandle(err.Handle);
    err.Handle = INVALID_HANDLE_VALUE;
    result.Out = ReadBytes(out.Path);
    result.Err = ReadBytes(err.Path);
    return result;
}

// Points descriptor 2 at a temporary file and keeps a duplicate of the old one. The flush comes
// first, so earlier text still goes to the old target.
TStderrCapture::TStderrCapture() {
    std::fflush(stderr);
    saved_ = _dup(2);
    static std::atomic<unsigned> captures{0};
    const fs::path name = fs::temp_directory_path() / ("talverin-stderr-" + std::to_string(GetCurrentProcessId()) +
                                                       "-" + std::to_string(captures++));
    // Removed when the last descriptor closes.
    file_ = _wopen(name.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (file_ >= 0)
        _dup2(file_, 2);
}

TStderrCapture::~TStderrCapture() {
    // Descriptor 2 must leave the file first; closing file_ is then what lets the file be removed.
    Restore();
    if (file_ >= 0)
        _close(file_);
}

// Ends the capture before reading, so text written to stderr afterwards is not included. A second
// call reads the same text again, and a file that could not be opened gives an empty string.
std::string TStderrCapture::Text() {
    Restore();
    std::string text;
    if (file_ < 0)
        return text;
    // Descriptor 2 was a duplicate of file_ and shared its position, which therefore stands behind
    // the last text written.
    _lseek(file_, 0, SEEK_SET);
    char chunk[4096];
    for (;;) {
        const int got = _read(file_, chunk, sizeof chunk);
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

void TStderrCapture::Restore() {
    if (saved_ < 0)
        return;
    // Buffered text must go out while descriptor 2 still points at the capture file. The -1 set
    // below makes further calls do nothing.
    std::fflush(stderr);
    _dup2(saved_, 2);
    _close(saved_);
    saved_ = -1;
}

} // namespace testing_support
