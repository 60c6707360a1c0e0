/*
 * Runs a helper program for the tests and lets them keep step with it. A TChild builds one command
 * line, starts the program with both its outputs sent to a temporary file, and keeps the process
 * handle until its destructor; the waits ask that handle, and Output reads the file back. A
 * TEvent's name can go to the helper as an argument, so that both processes open the same event.
 * UniqueName keeps the names of events and output files apart.
 */
#include "FileLayerSupport.h"

#include <atomic>
#include <fstream>
#include <iterator>

namespace file_layer_test {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> counter{0};

std::string UniqueName(std::string_view what) {
    // The process number separates test programs that run at once, and the counter separates the
    // names within one of them.
    return "Local\\talverin-test-" + std::string(what) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
}

// The helper program, beside this one.
std::wstring ChildProgram() {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        // When the path does not fit, the call cuts it and returns the full buffer size, so only a
        // smaller length means a whole path; otherwise the buffer doubles and the call is made
        // again.
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    return (fs::path(self).parent_path() / L"file_layer_child.exe").wstring();
}

// One argument, after a blank when it is not the first, in quotes as the C runtime reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    if (!line.empty())
        line += L' ';
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special to the C runtime only before a quote: there each is doubled and
        // one more escapes the quote, so one backslash and a quote become three and a quote.
        // Before any other character they stay as they were, as in C:\a.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

} // namespace

std::string Narrow(const fs::path& path) {
    const std::wstring wide = path.wstring();
    if (wide.empty())
        return {};
    const int length = WideCharToMultiByte(1252, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(1252, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                        nullptr);
    return text;
}

std::wstring Wide(std::string_view text) {
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

TEvent::TEvent()
    : name_(UniqueName("event")), handle_(CreateEventW(nullptr, TRUE, FALSE, Wide(name_).c_str())) {}

TEvent::~TEvent() {
    if (handle_)
        CloseHandle(handle_);
}

void TEvent::Set() const {
    SetEvent(handle_);
}

TChild::TChild(const std::vector<std::string>& arguments) {
    // Dropping the first 6 characters removes "Local\", whose backslash would otherwise name a
    // folder.
    output_ = fs::temp_directory_path() / (UniqueName("child").substr(6) + ".out");
    std::wstring line;
    AppendQuoted(line, ChildProgram());
    for (const std::string& argument : arguments)
        AppendQuoted(line, Wide(argument));
    // The TRUE makes the handle inheritable; without it the child could not write to the file
    // through the handle number it is given.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out =
        CreateFileW(output_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    if (out != INVALID_HANDLE_VALUE && CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                                      nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        process_ = process.hProcess;
    } else {
        startError_ = GetLastError();
    }
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
}

TChild::~TChild() {
    if (process_) {
        if (!EndsWithin(0))
            TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 10'000);
        CloseHandle(process_);
    }
    std::error_code ignored;
    fs::remove(output_, ignored);
}

bool TChild::EndsWithin(DWORD milliseconds) const {
    return process_ && WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0;
}

int TChild::Wait() {
    if (!process_)
        return -1;
    if (!EndsWithin(120'000)) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 10'000);
        return -1;
    }
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    return static_cast<int>(status);
}

bool TChild::Signals(const TEvent& event, DWORD milliseconds) const {
    if (!process_)
        return false;
    // The event comes first because the lowest signalled index is reported: a child that sets it
    // and ends at once still counts as having signalled.
    const HANDLE handles[] = {event.Handle(), process_};
    return WaitForMultipleObjects(2, handles, FALSE, milliseconds) == WAIT_OBJECT_0;
}

std::string TChild::Output() const {
    if (!process_)
        return "cannot start the helper: error " + std::to_string(startError_);
    std::ifstream in(output_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> TemporaryFiles(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        const std::string name = Narrow(entry.path().filename());
        if (name.size() > 4 && name.front() == '.' && name.substr(name.size() - 4) == ".tmp")
            names.push_back(name);
    }
    return names;
}

} // namespace file_layer_test
