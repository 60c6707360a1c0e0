// talverin: the host program. It loads libtalverin.so (on Windows TALVERIN.DLL) at run time, as a
// host application does, and calls its procedures; get, set and del give the shell the profile
// service itself.
//
// Exit statuses: 0 done; 1 not found (get), not done (refused, cancelled or failed, with the
// reason on standard error) or output that could not be written; 2 a usage error.
#include "HostText.h"

#include "Dllform/HostLookup.h"
#include "profile/IniText.h"
#include "profile/ProfileLocation.h"
#include "profile/ProfileService.h"
#include "talverin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#ifdef _WIN32
#include <filesystem>

#include <windows.h>
// <windows.h> renames these by macro; here they are the profile service's own.
#undef WriteProfileString
#undef ReplaceFile
#else
#include "profile/posix/FileDescriptor.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr const char* LibraryName = "TALVERIN.DLL";
#else
constexpr const char* LibraryName = "libtalverin.so.1";
#endif
// The library reads 255 characters of each argument, and its buffers hold 255 and a NUL.
constexpr std::size_t MaxArgumentLength = Dllform::MaxLength;
constexpr std::size_t BufferSize = Dllform::CallerBufferSize;

constexpr int Done = 0;
constexpr int NotDone = 1; // not found, refused or failed
constexpr int UsageFailure = 2;
constexpr int Cancelled = 3;      // the user cancelled the dialog, or it was closed unseen
constexpr int ClientNotFound = 4; // win.ini leads to no client program

// Each command: its name, its arguments as the usage shows them, how many it takes, and its help.
struct TCommand {
    const char* Name;
    const char* Arguments;
    int Least;
    int Most;
    const char* Help;
    int (*Run)(char** arguments, int count);
};

#ifdef _WIN32
constexpr const char* FileHelp =
    "The FILE of get, set and del: a bare name such as win.ini is in the Windows directory (as\n"
    "GetWindowsDirectory names it); write .\\a.ini for a.ini in the current directory. A path\n"
    "such as C:\\CLIENT\\CIS.INI is used as it is. Section and key names match regardless of\n"
    "letter case.\n";
#else
constexpr const char* FileHelp =
    "The FILE of get, set and del: a bare name such as win.ini is in the Windows directory:\n"
    "$WINDIR, else $WINEPREFIX/drive_c/windows, else ~/.wine/drive_c/windows; write ./a.ini for\n"
    "a.ini in the current directory. A Windows path such as C:\\CLIENT\\CIS.INI names a file in\n"
    "the Wine prefix ($WINEPREFIX, else ~/.wine), each part matched regardless of letter case; a\n"
    "path that starts with / is used as it is. Section and key names match regardless of letter\n"
    "case.\n";
#endif

#ifdef _WIN32
constexpr const char* TextHelp =
    "Text: the arguments are taken as Windows gives them and stored in code page 1252, as the\n"
    "client's files hold them; a character that 1252 lacks is refused, and named, never replaced\n"
    "by a look-alike. Control characters are shown as ^X in what the program says.\n";
#else
constexpr const char* TextHelp =
    "Text: SECTION, KEY and VALUE, and the FILE and MODE of show and change, are taken in the\n"
    "locale's character set (LC_ALL, else LC_CTYPE, else LANG) and stored in code page 1252, as\n"
    "the client's files hold them; what is printed goes back the same way. A character that one\n"
    "side lacks is refused, and named, never replaced. In the C or POSIX locale, and with --raw,\n"
    "bytes pass as they are. FILE of get, set and del is a path of this system, taken as it is.\n"
    "Control characters are shown as ^X in what the program says.\n";
#endif

constexpr const char* ClientHelp =
    "The client program is found through Executable in section GO of win.ini. FILE is a name,\n"
    "not a path: exactly CIS.INI selects CIS.INI above the client's WINCIM folder; any other\n"
    "name selects the client's session file itself.\n";

constexpr const char* ExitHelp =
    "Exit status: 0 done; 1 not found (get: the file, the section or the key; show: a missing or\n"
    "empty value), refused or failed, each named on standard error, or output that could not be\n"
    "written (\"write error\"); 2 a usage error; 3 (show, change) the user cancelled or closed\n"
    "the dialog, or it could be shown nowhere; 4 (show, change) win.ini leads to no client\n"
    "program. An empty value is found: get prints an empty line.\n";

// How the user's text is met: set once the options are read.
host::TUserText UserText = host::TUserText::FromEnvironment(true);

// 1252 text (a section, key, value or library argument) in double quotes, so that an empty name and
// blanks can be seen, in the library's visible form: no control character reaches the terminal.
std::string Quoted(std::string_view text) {
    return "\"" + UserText.Shown(text) + "\"";
}

// A path of this system, or the system's words about one, in double quotes, control characters
// visible.
std::string QuotedPath(std::string_view path) {
    return "\"" + UserText.ShownPath(path) + "\"";
}

// The system's or the library's words, which may hold a path: control characters visible.
std::string Words(std::string_view words) {
    return UserText.ShownPath(words);
}

// The lines PrintLine gave that are not written yet, and whether a write of them failed. On Linux
// they go out with write(2), not through stdio, whose first use asks what the descriptor is and
// takes a buffer of its own: a get prints its line with one system call.
std::string PendingLines;
bool LinesFailed = false;

// Writes the pending lines, after anything stdio holds for standard output.
void FlushLines() {
    if (PendingLines.empty())
        return;
#ifdef _WIN32
    std::fwrite(PendingLines.data(), 1, PendingLines.size(), stdout);
#else
    std::fflush(stdout);
    if (!profile::WriteAll(STDOUT_FILENO, {PendingLines, {}, {}}))
        LinesFailed = true;
#endif
    PendingLines.clear();
}

// Says message on standard error, after the lines printed before it.
void Say(const std::string& message) {
    FlushLines();
    std::fprintf(stderr, "talverin: %s\n", message.c_str());
}

// Prints text (1252) and a line break on standard output in the user's character set; false, after
// saying which character what (the value, a name) holds that the set cannot show, when it cannot.
bool PrintLine(std::string_view text, const std::string& what) {
    std::string why;
    const std::optional<std::string> shown = UserText.ToUser(text, why);
    if (!shown) {
        Say(what + " " + why);
        return false;
    }
    PendingLines.append(*shown).push_back('\n');
    // A long listing goes out in pieces of about 64 KiB.
    if (PendingLines.size() >= 64 * 1024)
        FlushLines();
    return true;
}

bool Verbose = false;

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

#ifdef _WIN32
bool SameFile(const std::string& one, const std::string& other) {
    std::error_code error;
    return std::filesystem::equivalent(one, other, error);
}

// path as the user can find it from anywhere: absolute, without "." parts.
std::string Absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}
#else
// Here without std::filesystem, whose paths bring the C++ runtime's locales and streams into the
// program and their set-up into every start.
bool SameFile(const std::string& one, const std::string& other) {
    struct stat first {};
    struct stat second {};
    return stat(one.c_str(), &first) == 0 && stat(other.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// path as the user can find it from anywhere: absolute, without "." parts, and without a name and
// the ".." after it; taken by its text alone, as links are not followed.
std::string Absolute(const std::string& path) {
    std::string whole = path;
    if (!path.starts_with('/')) {
        std::string directory(256, '\0');
        while (!getcwd(directory.data(), directory.size())) {
            if (errno != ERANGE)
                return path;
            directory.resize(directory.size() * 2);
        }
        directory.resize(std::strlen(directory.c_str()));
        whole = directory + "/" + path;
    }
    std::vector<std::string_view> names;
    // Whether the path ends in a directory's "/", kept as it was given, or left by a "." or "..".
    bool endsInSlash = false;
    for (std::string_view rest = whole; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name.empty()) {
            endsInSlash = endsInSlash || rest.empty();
            continue;
        }
        endsInSlash = name == "." || name == "..";
        if (name == ".." && !names.empty())
            names.pop_back();
        else if (!endsInSlash)
            names.push_back(name);
    }
    std::string normal;
    for (const std::string_view name : names)
        normal.append("/").append(name);
    return normal.empty() || endsInSlash ? normal + "/" : normal;
}
#endif

#ifdef _WIN32
constexpr const char* CurrentDirectoryPrefix = ".\\";
#else
constexpr const char* CurrentDirectoryPrefix = "./";
#endif

// The path FILE leads to, or nothing when it cannot be opened here; with -v, says which. A bare
// name leads into the Windows directory even where the current directory has a file of that name:
// that one is named too, so that nobody takes one for the other.
std::string Locate(std::string_view file) {
    const profile::TLocation location = profile::LocateProfileFile(file);
    if (Verbose)
        Say(location ? QuotedPath(file) + " is " + QuotedPath(Absolute(location.Path))
                     : QuotedPath(file) + " leads nowhere: " + Words(location.Error));
    if (!location)
        return {};
    const bool bare = file.find_first_of("/\\:") == std::string_view::npos;
    const std::string here = CurrentDirectoryPrefix + std::string(file);
    if (bare && IsRegularFile(here) && !SameFile(here, location.Path))
        Say((Verbose ? "" : QuotedPath(file) + " is " + QuotedPath(Absolute(location.Path)) + "; ") +
            QuotedPath(here) + " is another file");
    return location.Path;
}

#ifdef _WIN32
// The system's text for an error code, without its line break.
std::string SystemMessage(DWORD error) {
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length && text ? std::string(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

// The library by its name, as a Windows host loads it, searched for in this program's own folder
// and the system's alone: neither the current directory nor PATH, so that a TALVERIN.DLL planted
// where the program happens to run is never loaded. (SetDllDirectory("") is not enough: Wine
// still searches the current directory after it.)
HMODULE LoadTalverin() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    const HMODULE library = LoadLibraryA(LibraryName);
    if (!library)
        std::fprintf(stderr, "talverin: cannot load %s: %s\n", LibraryName, SystemMessage(GetLastError()).c_str());
    return library;
}

// The procedure's address, or null with the reason said; as the one function type that converts
// to any other, for the caller to give it its own.
using TProcedure = void (*)();
TProcedure LoadProcedure(const char* name) {
    const HMODULE library = LoadTalverin();
    if (!library)
        return nullptr;
    const FARPROC procedure = GetProcAddress(library, name);
    if (!procedure)
        std::fprintf(stderr, "talverin: %s has no %s: %s\n", LibraryName, name,
                     SystemMessage(GetLastError()).c_str());
    return reinterpret_cast<TProcedure>(procedure);
}
#else
// The directory of this program, as /proc/self/exe names it; empty when that cannot be read.
std::string ProgramDirectory() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return {};
        // A name that filled the buffer may have been cut: read it again into a larger one.
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The library in the lib directory beside the program, opened by its exact path: no search path
// is walked, and a dlopen that is intercepted (as the sanitizers do) finds it too, which a RUNPATH
// would not give it. It is never looked for by its soname: the program runs the library it was
// built and installed with, so that a program in a build tree cannot run an installed library in
// place of its own, and an installed one not another installation's.
// Its symbols are bound lazily, as the loader binds a program's own libraries at its start: the
// shared C++ runtime it brings along has some thousands of them, of which a call uses few, and
// binding them all would cost about a fifth of a millisecond. (Missing symbol versions are still
// refused at once.)
void* LoadTalverin() {
    const std::string directory = ProgramDirectory();
    if (directory.empty()) {
        std::fprintf(stderr, "talverin: cannot load %s: the program's own path cannot be read\n",
                     LibraryName);
        return nullptr;
    }
    const std::string beside = directory + "/" TALVERIN_LIB_FROM_BIN "/" + LibraryName;
    void* library = dlopen(beside.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        std::fprintf(stderr, "talverin: cannot load %s: %s\n", LibraryName, dlerror()); // names the path
    return library;
}

void* LoadProcedure(const char* name) {
    void* library = LoadTalverin();
    if (!library)
        return nullptr;
    void* procedure = dlsym(library, name);
    if (!procedure)
        std::fprintf(stderr, "talverin: %s has no %s: %s\n", LibraryName, name, dlerror());
    return procedure;
}
#endif

// How the library's call ended, as it tells its caller through the thread's error number, which
// it sets as the last thing it does.
enum class TOutcome { Saved, UserCancelled, NoClient, NoValue, Refused, Failed };

void ClearOutcome() {
#ifdef _WIN32
    SetLastError(ERROR_SUCCESS);
#else
    errno = 0;
#endif
}

TOutcome CallOutcome() {
#ifdef _WIN32
    switch (GetLastError()) {
    case ERROR_SUCCESS:
        return TOutcome::Saved;
    case ERROR_CANCELLED:
        return TOutcome::UserCancelled;
    case ERROR_FILE_NOT_FOUND:
        return TOutcome::NoClient;
    case ERROR_NOT_FOUND:
        return TOutcome::NoValue;
    case ERROR_INVALID_DATA:
        return TOutcome::Refused;
    default:
        return TOutcome::Failed;
    }
#else
    switch (errno) {
    case 0:
        return TOutcome::Saved;
    case ECANCELED:
        return TOutcome::UserCancelled;
    case ENOENT:
        return TOutcome::NoClient;
    case ENODATA:
        return TOutcome::NoValue;
    case EINVAL:
        return TOutcome::Refused;
    default:
        return TOutcome::Failed;
    }
#endif
}

// The exit status of an outcome, said on standard error for what did not succeed: what (the
// setting) and what did not happen to it.
int Report(TOutcome outcome, const std::string& what, const char* notDone) {
    switch (outcome) {
    case TOutcome::Saved:
        return Done;
    case TOutcome::UserCancelled:
        Say(what + " was " + notDone + ": the dialog was cancelled or closed unseen");
        return Cancelled;
    case TOutcome::NoClient:
        Say(what + " was " + notDone + ": win.ini leads to no client program");
        return ClientNotFound;
    case TOutcome::NoValue:
        return NotDone; // the library's warning says so
    case TOutcome::Refused:
        Say(what + " was " + notDone + ": refused");
        return NotDone;
    case TOutcome::Failed:
        Say(what + " was " + notDone + ": failed");
        return NotDone;
    }
    return NotDone;
}

// A caller-owned buffer of the size the library may fill, holding text to start with.
std::vector<char> Buffer(std::string_view text) {
    std::vector<char> buffer(BufferSize, '\0');
    std::memcpy(buffer.data(), text.data(), text.size());
    return buffer;
}

// The setting file that fileName selects, found through win.ini as the library finds it; empty
// when the lookups fail. Their warning has been given by the library already, so only where
// win.ini was looked for is added, which the library's own text does not say.
std::string SettingFile(std::string_view fileName) {
    const Dllform::TLookup hostPath = Dllform::ReadHostPath();
    if (!hostPath || Verbose) {
        const profile::TLocation winIni = profile::LocateProfileFile("win.ini");
        if (!winIni)
            Say("no win.ini: " + Words(winIni.Error));
        else if (!hostPath && !IsRegularFile(winIni.Path))
            Say("no win.ini at " + Words(winIni.Path));
        else
            Say("win.ini looked up as " + Words(winIni.Path));
    }
    if (!hostPath)
        return {};
    std::string located;
    const Dllform::TLookup settingFile =
        Dllform::ResolveSettingFile(Dllform::TBoundedString(fileName), *hostPath, &located);
    if (!settingFile)
        return {};
    if (Verbose)
        Say(Quoted(fileName) + " is " + Quoted(settingFile->View()) +
            (IsRegularFile(located) ? ", found as " + QuotedPath(Absolute(located))
                                    : ", looked for as " + QuotedPath(Absolute(located)) + ", which is not there"));
    return located;
}

int Show(char** arguments, int) {
    using TShowSetting = void(TALVERIN_CALL*)(const char*, const char*, const char*);
    auto* showSetting = reinterpret_cast<TShowSetting>(LoadProcedure("SHOWSETTING"));
    if (!showSetting)
        return NotDone;
    ClearOutcome();
    showSetting(arguments[0], arguments[1], arguments[2]);
    const TOutcome outcome = CallOutcome();
    // The library has said what it found; this says where win.ini was looked up, and with -v, where
    // the setting file is.
    SettingFile(arguments[2]);
    return Report(outcome, UserText.Shown(std::string(arguments[0]) + ": " + arguments[1]), "not shown");
}

int Change(char** arguments, int) {
    using TChangeSetting = void(TALVERIN_CALL*)(char*, const char*, char*, const char*, const char*);
    auto* changeSetting = reinterpret_cast<TChangeSetting>(LoadProcedure("CHANGESETTING"));
    if (!changeSetting)
        return NotDone;
    std::vector<char> section = Buffer(arguments[0]);
    std::vector<char> value = Buffer(arguments[2]);
    ClearOutcome();
    changeSetting(section.data(), arguments[1], value.data(), arguments[3], arguments[4]);
    const TOutcome outcome = CallOutcome();
    const std::string file = SettingFile(arguments[3]);
    // OK on a value longer than the dialog shows keeps the file's value whole, and the buffer then
    // holds only the part that was shown: the file's value is printed instead.
    bool keptWhole = false;
    std::string stored;
    const std::string_view buffer = value.data();
    if (outcome == TOutcome::Saved && !file.empty() && buffer.size() == Dllform::MaxValueLength) {
        const profile::TSettingRead read = profile::ReadProfileSetting(section.data(), arguments[1], file);
        keptWhole = read.Status == profile::TSettingRead::TStatus::Found &&
                    read.Value.size() > Dllform::MaxValueLength &&
                    std::string_view(read.Value).substr(0, Dllform::MaxValueLength) == buffer;
        stored = read.Value;
    }
    const std::string what = UserText.Shown(std::string(section.data()) + ": " + arguments[1]);
    const bool printed = PrintLine(section.data(), "the section") &&
                         PrintLine(keptWhole ? stored : std::string(buffer), "the value");
    FlushLines();
    std::fflush(stdout);
    if (keptWhole)
        Say(what + " was kept whole: it is longer than the " + std::to_string(Dllform::MaxValueLength) +
            " characters the dialog shows");
    const int status = Report(outcome, what, "not saved");
    return status == Done && !printed ? NotDone : status;
}

// Prints names one a line, or says what was missing: the file, or the section when the names are
// those of one (section not null).
int PrintNames(const profile::TNameList& list, const std::string& path, const char* section) {
    switch (list.Status) {
    case profile::TSettingRead::TStatus::Found:
        for (const std::string& name : list.Names)
            if (!PrintLine(name, "the name " + Quoted(name)))
                return NotDone;
        return Done;
    case profile::TSettingRead::TStatus::Unreadable:
        Say("cannot read " + QuotedPath(path) + ": " + Words(list.Reason));
        return NotDone;
    case profile::TSettingRead::TStatus::Missing:
        break;
    }
    if (IsDirectory(path))
        Say(QuotedPath(path) + " is a directory");
    else if (!section || !IsRegularFile(path))
        Say("no file " + QuotedPath(path));
    else
        Say("no section " + Quoted(section) + " in " + QuotedPath(path));
    return NotDone;
}

int Get(char** arguments, int count) {
    const std::string path = Locate(arguments[0]);
    if (path.empty()) {
        Say("cannot open " + QuotedPath(arguments[0]) + ": " + Words(profile::LocateProfileFile(arguments[0]).Error));
        return NotDone;
    }
    // By the path found, so that the name is not looked up twice.
    if (count == 1)
        return PrintNames(profile::ListProfileSections(path), path, nullptr);
    if (count == 2)
        return PrintNames(profile::ListProfileKeys(arguments[1], path), path, arguments[1]);
    const profile::TSettingRead read = profile::ReadProfileSetting(arguments[1], arguments[2], path);
    switch (read.Status) {
    case profile::TSettingRead::TStatus::Found:
        return PrintLine(read.Value, "the value of " + Quoted(arguments[2])) ? Done : NotDone;
    case profile::TSettingRead::TStatus::Unreadable:
        Say("cannot read " + QuotedPath(path) + ": " + Words(read.Reason));
        return NotDone;
    case profile::TSettingRead::TStatus::Missing:
        break;
    }
    // Only a read that found nothing looks again, to say what was missing.
    const profile::TNameList keys = profile::ListProfileKeys(arguments[1], path);
    if (keys.Status != profile::TSettingRead::TStatus::Found)
        return PrintNames(keys, path, arguments[1]);
    Say("no key " + Quoted(arguments[2]) + " in section " + Quoted(arguments[1]) + " of " + QuotedPath(path));
    return NotDone;
}

int Set(char** arguments, int) {
    const std::string path = Locate(arguments[0]);
    if (path.empty()) {
        Say("cannot save " + Quoted(arguments[2]) + " in " + QuotedPath(arguments[0]) + ": " +
            Words(profile::LocateProfileFile(arguments[0]).Error));
        return NotDone;
    }
    const profile::TWriteResult result =
        profile::WriteProfileString(arguments[1], arguments[2], arguments[3], path);
    if (result.Status == profile::TWriteResult::TStatus::SavedNotDurable)
        Say(UserText.Shown(std::string(arguments[1]) + ": " + arguments[2]) + " was saved in " + Words(path) +
            ", but may not survive a crash (" + Words(result.Reason) + ")");
    if (result)
        return Done;
    Say("cannot save " + Quoted(arguments[2]) + " in " + QuotedPath(path) + ": " + Words(result.Reason));
    return NotDone;
}

int Delete(char** arguments, int count) {
    const std::string path = Locate(arguments[0]);
    const std::string what = count == 3 ? Quoted(arguments[2]) : "section " + Quoted(arguments[1]);
    if (path.empty()) {
        Say("cannot delete " + what + " in " + QuotedPath(arguments[0]) + ": " +
            Words(profile::LocateProfileFile(arguments[0]).Error));
        return NotDone;
    }
    const profile::TWriteResult result = count == 3
                                             ? profile::DeleteProfileKey(arguments[1], arguments[2], path)
                                             : profile::DeleteProfileSection(arguments[1], path);
    if (result.Status == profile::TWriteResult::TStatus::SavedNotDurable)
        Say(what + " was deleted in " + QuotedPath(path) + ", but may not survive a crash (" +
            Words(result.Reason) + ")");
    if (result)
        return Done;
    Say("cannot delete " + what + " in " + QuotedPath(path) + ": " + Words(result.Reason));
    return NotDone;
}

int Help(char** arguments, int count);

const TCommand Commands[] = {
    {"show", "SECTION KEY FILE", 3, 3,
     "Shows the value of KEY in SECTION of the client's setting file that FILE selects, in the\n"
     "library's view dialog, on a display, else in the terminal; with neither it is closed\n"
     "unseen (exit status 3). SECTION is used as given. Exit status 1 when the key is missing or\n"
     "empty, or its file cannot be read.\n",
     Show},
    {"change", "SECTION KEY VALUE FILE MODE", 5, 5,
     "Changes KEY in SECTION, qualified with the client's active session, in the setting file\n"
     "that FILE selects: MODE \"0\" writes VALUE, \"3\" adds the token VALUE, \"4\" removes it, any\n"
     "other MODE opens the library's dialog. Then prints the Section and Value buffers as the\n"
     "library left them, one a line. The exit status is the library's word on the change: 0 saved\n"
     "(or nothing to change), 1 refused or failed, 3 cancelled or closed unseen, 4 no client\n"
     "program; each but 0 is said on standard error. OK on a value longer than the 59 characters\n"
     "the dialog shows keeps the file's value whole: that is done, said on standard error, and\n"
     "the file's value printed.\n",
     Change},
    {"get", "FILE [SECTION [KEY]]", 1, 3,
     "Prints the value of KEY in SECTION of the profile file FILE, whole, on one line (an empty\n"
     "line for an empty value); without KEY, the key names of SECTION; without SECTION, the\n"
     "section names of FILE; names one a line, as spelled in the file. Exit status 1, with what\n"
     "was missing, when the file, the section or the key is not there.\n",
     Get},
    {"set", "FILE SECTION KEY VALUE", 4, 4,
     "Stores VALUE as the value of KEY in SECTION of FILE, creating the key, the section and the\n"
     "file as needed. Exit status 1, with the reason, when it is refused (a name that would add,\n"
     "split or hide a line) or fails; a warning when it was saved but may not survive a crash.\n",
     Set},
    {"del", "FILE SECTION [KEY]", 2, 3,
     "Deletes KEY in SECTION of FILE, or without KEY the whole section: its header and every\n"
     "line up to the next one. Deleting what is not there changes nothing and is done; no file\n"
     "is created. Exit status 1, with the reason, when it is refused (an empty name, or one with\n"
     "a line break) or fails.\n",
     Delete},
    {"help", "[COMMAND]", 0, 1, "Prints the help of COMMAND, or of them all.\n", Help},
};

constexpr const char* OrderHelp =
    "show and change take the arguments in the order of the library's procedures, SHOWSETTING and\n"
    "CHANGESETTING; get, set and del take FILE first.\n";

const TCommand* FindCommand(std::string_view name) {
    for (const TCommand& command : Commands)
        if (name == command.Name)
            return &command;
    return nullptr;
}

void PrintUsage(FILE* stream) {
    const char* lead = "usage:";
    for (const TCommand& command : Commands) {
        if (command.Run == Help)
            continue;
        std::fprintf(stream, "%s talverin %s %s\n", lead, command.Name, command.Arguments);
        lead = "      ";
    }
    std::fprintf(stream, "       talverin -v COMMAND ARGUMENTS...  (says which files the names lead to)\n"
                         "       talverin help [COMMAND] | --help | --version | COMMAND --help\n");
}

void PrintCommandHelp(const TCommand& command) {
    std::printf("usage: talverin %s%s %s\n\n%s", command.Run == Help ? "" : "[-v] ", command.Name,
                command.Arguments, command.Help);
    if (command.Run == Show || command.Run == Change)
        std::printf("\n%s", ClientHelp);
    if (command.Run == Get || command.Run == Set || command.Run == Delete)
        std::printf("\n%s", FileHelp);
    if (command.Run != Help)
        std::printf("\n-v says on standard error which file FILE leads to.\n\n%s\n%s", TextHelp, ExitHelp);
}

int Help(char** arguments, int count) {
    if (count == 1) {
        const TCommand* command = FindCommand(arguments[0]);
        if (!command) {
            Say("no command " + QuotedPath(arguments[0]));
            PrintUsage(stderr);
            return UsageFailure;
        }
        PrintCommandHelp(*command);
        return Done;
    }
    std::printf("talverin shows or changes a setting of the client program found through win.ini,\n"
                "through the library %s, and reads and writes profile files itself.\n\n",
                LibraryName);
    PrintUsage(stdout);
    std::printf("\n");
    for (const TCommand& command : Commands) {
        std::printf("%s %s\n", command.Name, command.Arguments);
        for (std::string_view help = command.Help; !help.empty();) {
            const std::size_t end = help.find('\n');
            std::printf("    %.*s\n", static_cast<int>(end), help.data());
            help.remove_prefix(end + 1);
        }
    }
    std::printf("\n%s\n%s\n%s\n%s\n"
                "Options:\n"
                "  -v, --verbose   say on standard error which files the names lead to\n"
                "  -h, --help      print this help; COMMAND --help prints the help of COMMAND\n"
                "  --raw           pass arguments and output as bytes, without converting them\n"
                "  --version       print the version\n"
                "Options may stand before or after COMMAND and among its arguments; -- ends them, so\n"
                "that an argument after it is taken as it is, even one that starts with -.\n\n%s",
                OrderHelp, ClientHelp, FileHelp, TextHelp, ExitHelp);
    return Done;
}

int UsageError(const std::string& message) {
    Say(message);
    PrintUsage(stderr);
    return UsageFailure;
}

bool IsHelp(std::string_view argument) {
    return argument == "--help" || argument == "-h";
}

#ifndef _WIN32
// A host started with standard input, output or error closed would hand that number to the next
// file opened, the library's profile files included, and a line printed later would land in one.
// Each closed one is taken by /dev/null opened for reading only: it holds the number, and a write
// to it fails as a write to a closed descriptor does, so the check on exit still tells.
// One poll asks after all three (a closed one comes back as POLLNVAL); were it to fail, each is
// asked alone.
void HoldClosedStandardDescriptors() {
    pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const bool polled = poll(standard, 3, 0) >= 0;
    for (int fd = 0; fd <= 2; ++fd) {
        const bool closed =
            polled ? (standard[fd].revents & POLLNVAL) != 0 : fcntl(fd, F_GETFD) == -1 && errno == EBADF;
        if (!closed)
            continue;
        const int held = open("/dev/null", O_RDONLY | O_NOCTTY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}
#endif

// Which arguments of each command are text for the library or the file (converted from the user's
// character set to 1252), as against FILE of get, set and del, a path of this system.
bool IsText(const TCommand& command, int argument) {
    if (command.Run == Get || command.Run == Set || command.Run == Delete)
        return argument > 0;
    return command.Run != Help;
}

int Run(std::vector<std::string>& all) {
    // Options may stand anywhere among the arguments; "--" ends them, so that a value such as
    // "-v" can still be given.
    std::vector<std::string*> words;
    bool help = false;
    bool version = false;
    bool raw = false;
    bool options = true;
    for (std::string& argument : all) {
        if (options && argument == "--")
            options = false;
        else if (options && (argument == "-v" || argument == "--verbose"))
            Verbose = true;
        else if (options && argument == "--raw")
            raw = true;
        else if (options && IsHelp(argument))
            help = true;
        else if (options && argument == "--version")
            version = true;
        else
            words.push_back(&argument);
    }
    UserText = host::TUserText::FromEnvironment(raw);
    if (version) {
        if (!words.empty() || help)
            return UsageError("--version takes nothing else");
        std::printf("talverin %s\n", TALVERIN_VERSION);
        return Done;
    }
    if (help && words.empty())
        return Help(nullptr, 0);
    if (words.empty())
        return UsageError("no command given");
    const std::string_view name = *words.front();
    const TCommand* command = FindCommand(name);
    if (!command)
        return UsageError("unknown command " + QuotedPath(name));
    const int count = static_cast<int>(words.size()) - 1;
    if (help) {
        PrintCommandHelp(*command);
        return Done;
    }
    if (count < command->Least || count > command->Most) {
        const std::string wanted = command->Least == command->Most ? std::to_string(command->Least)
                                                                   : std::to_string(command->Least) + " to " +
                                                                         std::to_string(command->Most);
        return UsageError(std::string(command->Name) + " takes " + wanted + " arguments, not " +
                          std::to_string(count));
    }
    // Text in the user's set becomes the library's 1252, or is refused: nothing is substituted.
    std::vector<char*> arguments;
    for (int i = 0; i < count; ++i) {
        std::string& argument = *words[static_cast<std::size_t>(i) + 1];
        if (IsText(*command, i)) {
            std::string why;
            const std::optional<std::string> text = UserText.ToLibrary(argument, why);
            if (!text) {
                Say("argument " + std::to_string(i + 1) + " " + why);
                return NotDone;
            }
            argument = *text;
        }
        arguments.push_back(argument.data());
    }
    // The library reads 255 characters of each argument: a longer one would be cut, and name
    // another section, key or value.
    if (command->Run == Show || command->Run == Change) {
        for (int i = 0; i < count; ++i)
            if (std::strlen(arguments[static_cast<std::size_t>(i)]) > MaxArgumentLength)
                return UsageError("argument " + std::to_string(i + 1) + " is longer than " +
                                  std::to_string(MaxArgumentLength) + " characters");
    }
    return command->Run(arguments.data(), count);
}

} // namespace

// What a command printed must have reached its reader: a closed standard output, a full disk or a
// pipe whose reader went (with SIGPIPE ignored, as many parents leave it) fails the run.
int main(int argc, char** argv) {
#ifndef _WIN32
    HoldClosedStandardDescriptors();
#endif
    std::string why;
    std::optional<std::vector<std::string>> arguments = host::TUserText::Arguments(argc, argv, why);
    const int status = arguments ? Run(*arguments) : (Say(why), NotDone);
    FlushLines();
    if (LinesFailed || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Say("write error");
        return NotDone;
    }
    return status;
}
