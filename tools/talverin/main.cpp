// talverin: the host program. It loads libtalverin.so at run time, as a host application does,
// and calls its procedures; get and set give the shell the profile service itself.
#include "profile/ProfileService.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

constexpr const char* LibraryName = "libtalverin.so.1";
// The library reads 255 characters of each argument, and its buffers hold 255 and a NUL.
constexpr std::size_t MaxArgumentLength = 255;
constexpr std::size_t BufferSize = MaxArgumentLength + 1;

constexpr const char* Usage = "usage: talverin show SECTION KEY FILE\n"
                              "       talverin change SECTION KEY VALUE FILE MODE\n"
                              "       talverin get FILE SECTION KEY\n"
                              "       talverin set FILE SECTION KEY VALUE\n";

constexpr const char* Help =
    "Shows or changes a setting of the client program found through win.ini.\n"
    "\n"
    "  show     shows the value of KEY in SECTION of the setting file FILE selects\n"
    "           (\"CIS.INI\": CIS.INI above the client's WINCIM folder; else the session file)\n"
    "  change   changes it: MODE \"0\" writes VALUE, \"3\" adds the token VALUE, \"4\" removes\n"
    "           it, any other MODE opens the dialog; then prints the section as qualified\n"
    "           with the active session and the resulting value, one per line\n"
    "  get      prints the value of KEY in SECTION of the profile file FILE, whole;\n"
    "           exit status 1 when it is missing or empty\n"
    "  set      stores VALUE as the value of KEY in SECTION of FILE; exit status 1, with\n"
    "           the reason, when it is refused or fails; a warning when it was saved but\n"
    "           may not survive a crash\n"
    "\n"
    "A bare FILE name such as win.ini is looked up in the Windows directory: $WINDIR, else\n"
    "$WINEPREFIX/drive_c/windows, else ~/.wine/drive_c/windows. A Windows path such as\n"
    "C:\\CLIENT\\CIS.INI names a file in the Wine prefix ($WINEPREFIX, else ~/.wine), each\n"
    "part matched regardless of letter case.\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "talverin: %s\n%s", message.c_str(), Usage);
    return 2;
}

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
// would not give it. Only when no library is there is it looked for by its soname, in the system's
// search path, as an installed host might need.
// Its symbols are bound lazily, as the loader binds a program's own libraries at its start: the
// shared C++ runtime it brings along has some thousands of them, of which a call uses few, and
// binding them all would cost about a fifth of a millisecond. (Missing symbol versions are still
// refused at once.)
void* LoadLibrary() {
    const std::string directory = ProgramDirectory();
    const std::string beside =
        directory.empty() ? std::string() : directory + "/" TALVERIN_LIB_FROM_BIN "/" + LibraryName;
    void* library = beside.empty() ? nullptr : dlopen(beside.c_str(), RTLD_LAZY | RTLD_LOCAL);
    // One that is there but cannot be loaded is not passed over for another.
    if (!library && (beside.empty() || access(beside.c_str(), F_OK) != 0))
        library = dlopen(LibraryName, RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        std::fprintf(stderr, "talverin: cannot load %s: %s\n", LibraryName, dlerror());
    return library;
}

void* LoadProcedure(void* library, const char* name) {
    void* procedure = dlsym(library, name);
    if (!procedure)
        std::fprintf(stderr, "talverin: %s has no %s: %s\n", LibraryName, name, dlerror());
    return procedure;
}

// A caller-owned buffer of the size the library may fill, holding text to start with.
std::vector<char> Buffer(std::string_view text) {
    std::vector<char> buffer(BufferSize, '\0');
    std::memcpy(buffer.data(), text.data(), text.size());
    return buffer;
}

int Show(char** arguments) {
    void* library = LoadLibrary();
    if (!library)
        return 1;
    using TShowSetting = void (*)(const char*, const char*, const char*);
    auto* showSetting = reinterpret_cast<TShowSetting>(LoadProcedure(library, "SHOWSETTING"));
    if (!showSetting)
        return 1;
    showSetting(arguments[0], arguments[1], arguments[2]);
    return 0;
}

int Change(char** arguments) {
    void* library = LoadLibrary();
    if (!library)
        return 1;
    using TChangeSetting = void (*)(char*, const char*, char*, const char*, const char*);
    auto* changeSetting = reinterpret_cast<TChangeSetting>(LoadProcedure(library, "CHANGESETTING"));
    if (!changeSetting)
        return 1;
    std::vector<char> section = Buffer(arguments[0]);
    std::vector<char> value = Buffer(arguments[2]);
    changeSetting(section.data(), arguments[1], value.data(), arguments[3], arguments[4]);
    std::printf("%s\n%s\n", section.data(), value.data());
    return 0;
}

int Get(char** arguments) {
    const std::string value = profile::ReadProfileValue(arguments[1], arguments[2], arguments[0]);
    if (value.empty())
        return 1;
    std::printf("%s\n", value.c_str());
    return 0;
}

int Set(char** arguments) {
    const profile::TWriteResult result =
        profile::WriteProfileString(arguments[1], arguments[2], arguments[3], arguments[0]);
    if (result.Status == profile::TWriteResult::TStatus::SavedNotDurable)
        std::fprintf(stderr, "talverin: %s: %s was saved in %s, but may not survive a crash (%s)\n",
                     arguments[1], arguments[2], arguments[0], result.Reason.c_str());
    if (result)
        return 0;
    std::fprintf(stderr, "talverin: cannot save %s in %s: %s\n", arguments[2], arguments[0],
                 result.Reason.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%s\n%s", Usage, Help);
        return 0;
    }
    if (argc < 2)
        return UsageError("no command given");

    const struct {
        const char* Name;
        int Arguments;
        bool ToLibrary; // the arguments go to the library, which reads 255 characters of each
        int (*Run)(char**);
    } commands[] = {
        {"show", 3, true, Show},
        {"change", 5, true, Change},
        {"get", 3, false, Get},
        {"set", 4, false, Set},
    };
    for (const auto& command : commands) {
        if (std::strcmp(argv[1], command.Name) != 0)
            continue;
        if (argc - 2 != command.Arguments)
            return UsageError(std::string(command.Name) + " takes " + std::to_string(command.Arguments) +
                              " arguments, not " + std::to_string(argc - 2));
        if (command.ToLibrary) {
            for (int i = 2; i < argc; ++i)
                if (std::strlen(argv[i]) > MaxArgumentLength)
                    return UsageError("argument " + std::to_string(i - 1) + " is longer than " +
                                      std::to_string(MaxArgumentLength) + " characters");
        }
        return command.Run(argv + 2);
    }
    return UsageError(std::string("unknown command \"") + argv[1] + "\"");
}
