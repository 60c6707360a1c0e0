// The other processes of the Windows file layer's tests: writers of this library, a client that
// rewrites its file in place without any lock, and programs that hold a file or a mutex. Each role
// is one command line; the exit status says how it went, and a failure's reason goes to stderr.
//
//   hold <path> <share: none|rw> <ready event> <release event>
//   holdfor <path> <milliseconds>        hold the file open, shared for reading and writing, for
//                                        that long; prints "held" once it is open (for a caller
//                                        of another Wine server, which shares no event)
//   edit <path> <token> <count>          append "[<token>-<n>]" to [Tokens] List, count times;
//                                        each failure is told, and the others still made
//   write <path> <section> <key> <value> one write; prints the result's status and reason
//   client <path> <stop event> [<pause>] rewrite [Client] Runs in place until stop is set, pause
//                                        milliseconds apart (15 unless given; 0: without pause)
//   abandon <mutex> <ready event>        take the mutex and end without releasing it
#include "TokenEdit.h"
#include "profile/ProfileService.h"
#include "profile/win/Win32.h"

#include <windows.h>

// The profile service keeps its names: the system's macros would rename them.
#undef ReplaceFile
#undef WriteProfileString

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD ChildBound = 120'000; // no wait of a child outlasts its test

// Names in code page 1252, as the library's own file layer turns them into UTF-16.
std::wstring Wide(const std::string& text) {
    std::wstring wide;
    profile::win::ToWide(text, wide);
    return wide;
}

HANDLE OpenEvent(const std::string& name) {
    return OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, Wide(name).c_str());
}

const char* StatusName(profile::TWriteResult::TStatus status) {
    using TStatus = profile::TWriteResult::TStatus;
    switch (status) {
    case TStatus::Saved:
        return "Saved";
    case TStatus::SavedNotDurable:
        return "SavedNotDurable";
    case TStatus::Unchanged:
        return "Unchanged";
    case TStatus::Refused:
        return "Refused";
    case TStatus::Failed:
        return "Failed";
    case TStatus::Unreadable:
        return "Unreadable";
    }
    return "?";
}

int Hold(const std::string& path, const std::string& share, const std::string& ready,
         const std::string& release) {
    const DWORD mode = share == "rw" ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, mode, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s: error %lu\n", path.c_str(), GetLastError());
        return 1;
    }
    HANDLE readyEvent = OpenEvent(ready);
    HANDLE releaseEvent = OpenEvent(release);
    if (!readyEvent || !releaseEvent)
        return 1;
    SetEvent(readyEvent);
    WaitForSingleObject(releaseEvent, ChildBound);
    CloseHandle(file);
    return 0;
}

int HoldFor(const std::string& path, int milliseconds) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s: error %lu\n", path.c_str(), GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(milliseconds));
    CloseHandle(file);
    return 0;
}

int Edit(const std::string& path, const std::string& token, int count) {
    int failures = 0;
    for (int n = 0; n < count; ++n) {
        const profile::TWriteResult result =
            testing_support::AddToken(path, "[" + token + "-" + std::to_string(n) + "]");
        if (!result) {
            std::fprintf(stderr, "%s: %s\n", StatusName(result.Status), result.Reason.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

int Write(const std::string& path, const std::string& section, const std::string& key,
          const std::string& value) {
    const profile::TWriteResult result = profile::WriteProfileString(section, key, value, path);
    std::printf("%s\n%s\n", StatusName(result.Status), result.Reason.c_str());
    return result ? 0 : 2;
}

// The client's own rewrite, as a program that does not lock writes its file: read it whole, then
// open it truncated and write it all, through the C runtime (which shares reading and writing, not
// deletion). Runs grows and shrinks by up to 40 bytes.
bool Rewrite(const std::string& path, int run) {
    std::string text;
    {
        FILE* in = _wfopen(Wide(path).c_str(), L"rb");
        if (!in)
            return false;
        char chunk[65536];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
            text.append(chunk, got);
        std::fclose(in);
    }
    const std::size_t at = text.find("Runs=");
    if (at == std::string::npos)
        return false;
    const std::size_t end = text.find("\r\n", at);
    text.replace(at + 5, end - at - 5,
                 std::to_string(run) + std::string(static_cast<std::size_t>(run % 41), '.'));
    FILE* out = _wfopen(Wide(path).c_str(), L"wb");
    if (!out)
        return true; // held by a replace for a moment: the next run tries again
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written;
}

int Client(const std::string& path, const std::string& stop, DWORD pause) {
    HANDLE stopEvent = OpenEvent(stop);
    if (!stopEvent)
        return 1;
    int failures = 0;
    for (int run = 1; WaitForSingleObject(stopEvent, pause) == WAIT_TIMEOUT; ++run)
        if (!Rewrite(path, run) && ++failures > 1000)
            return 1;
    return 0;
}

int Abandon(const std::string& mutex, const std::string& ready) {
    HANDLE handle = CreateMutexW(nullptr, FALSE, Wide(mutex).c_str());
    HANDLE readyEvent = OpenEvent(ready);
    if (!handle || !readyEvent || WaitForSingleObject(handle, ChildBound) != WAIT_OBJECT_0)
        return 1;
    SetEvent(readyEvent);
    // Ends holding the mutex: the system marks it abandoned.
    ExitProcess(0);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "hold")
        return Hold(args[1], args[2], args[3], args[4]);
    if (args.size() == 3 && args[0] == "holdfor")
        return HoldFor(args[1], std::stoi(args[2]));
    if (args.size() == 4 && args[0] == "edit")
        return Edit(args[1], args[2], std::stoi(args[3]));
    if (args.size() == 5 && args[0] == "write")
        return Write(args[1], args[2], args[3], args[4]);
    if ((args.size() == 3 || args.size() == 4) && args[0] == "client")
        return Client(args[1], args[2], args.size() == 4 ? static_cast<DWORD>(std::stoul(args[3])) : 15);
    if (args.size() == 3 && args[0] == "abandon")
        return Abandon(args[1], args[2]);
    std::fprintf(stderr, "file_layer_child: unknown role\n");
    return 64;
}
