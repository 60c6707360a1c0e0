#include "Displays.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace forms::posix {

namespace {

using TClock = std::chrono::steady_clock;

// A second look at a display that was silent a moment ago waits this long: a server that answers
// at all replies to the setup in a few milliseconds.
constexpr std::chrono::milliseconds RecheckBudget{200};
// How long after a silent answer the short wait applies: longer than one call that finds no
// front-end takes between its choice and its beep.
constexpr std::chrono::milliseconds SilentMemory{3000};

// The display that stayed silent last, and until when a new question gets the short wait. Plain
// bytes, so that loading the library runs no constructor.
struct TSilentDisplay {
    std::array<char, 256> Name{};
    std::size_t Length = 0;
    TClock::time_point Until{};

    bool Matches(std::string_view display) const {
        return Length > 0 && std::string_view(Name.data(), Length) == display && TClock::now() < Until;
    }
    void Remember(std::string_view display) {
        Length = display.size() <= Name.size() ? display.size() : 0;
        std::memcpy(Name.data(), display.data(), Length);
        Until = TClock::now() + SilentMemory;
    }
};
constinit TSilentDisplay LastSilent;

// The connection a hold keeps open, and how many holds stand.
constinit int HeldConnection = -1;
constinit int Holds = 0;

void CloseHeldConnection() {
    if (HeldConnection >= 0)
        close(HeldConnection);
    HeldConnection = -1;
}

bool HasEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool Exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The directories Qt looks for platform plugins in, as it would without being started.
std::vector<std::string> PlatformPluginDirectories() {
    std::vector<std::string> directories;
    if (const char* path = std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"); path && *path)
        directories.emplace_back(path);
    if (const char* paths = std::getenv("QT_PLUGIN_PATH"))
        for (const std::string& path : Split(paths, ':'))
            directories.push_back(path + "/platforms");
    directories.emplace_back(TALVERIN_QT_PLUGIN_DIR "/platforms");
    // Qt also looks beside the program.
    std::array<char, 4096> self{};
    if (const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1); length > 0) {
        const std::string program(self.data(), static_cast<std::size_t>(length));
        directories.push_back(program.substr(0, program.rfind('/')) + "/platforms");
    }
    return directories;
}

bool PluginInstalled(const std::string& name) {
    std::vector<std::string> files = {"libq" + name + ".so"};
    if (name == "wayland")
        files.emplace_back("libqwayland-generic.so");
    for (const std::string& directory : PlatformPluginDirectories())
        for (const std::string& file : files)
            if (Exists(directory + "/" + file))
                return true;
    return false;
}

// Whether the platform of entry ("name" or "name:options") can start here.
bool PlatformCanStart(const std::string& entry) {
    const std::vector<std::string> fields = Split(entry, ':');
    if (fields.empty() || !PluginInstalled(fields[0]))
        return false;
    const std::string& name = fields[0];
    if (name == "offscreen" || name == "minimal" || name == "vnc")
        return true;
    if (name == "xcb")
        return AskDisplay() == TX11Answer::Accepted;
    if (name == "wayland" || name == "wayland-egl")
        return WaylandReachable();
    if (name == "linuxfb") {
        std::string device = "/dev/fb0";
        for (std::size_t i = 1; i < fields.size(); ++i)
            if (fields[i].starts_with("fb="))
                device = fields[i].substr(3);
        return Exists(device);
    }
    if (name == "eglfs")
        return Exists("/dev/dri/card0") || Exists("/dev/fb0");
    return false;
}

} // namespace

TX11Answer AskDisplay() {
    if (!HasEnvironment("DISPLAY"))
        return TX11Answer::Silent;
    const std::string_view display = std::getenv("DISPLAY");
    int connection = -1;
    const TX11Answer answer =
        AskX11Server(display, LastSilent.Matches(display) ? RecheckBudget : DisplayBudget,
                     Holds > 0 ? &connection : nullptr);
    if (connection >= 0) {
        CloseHeldConnection();
        HeldConnection = connection;
    }
    if (answer == TX11Answer::Silent)
        LastSilent.Remember(display);
    else
        LastSilent.Length = 0;
    return answer;
}

TX11Answer RingDisplayBell() {
    if (!HasEnvironment("DISPLAY"))
        return TX11Answer::Silent;
    const std::string_view display = std::getenv("DISPLAY");
    const TX11Answer answer = RingX11Bell(display, BellBudget);
    if (answer == TX11Answer::Silent)
        LastSilent.Remember(display);
    return answer;
}

TDisplayHold::TDisplayHold() {
    ++Holds;
}

TDisplayHold::~TDisplayHold() {
    if (--Holds == 0)
        CloseHeldConnection();
}

bool WaylandReachable() {
    if (!HasEnvironment("WAYLAND_DISPLAY"))
        return false;
    std::string socket = std::getenv("WAYLAND_DISPLAY");
    if (socket.front() != '/') {
        if (!HasEnvironment("XDG_RUNTIME_DIR"))
            return false;
        socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + socket;
    }
    return AskWaylandCompositor(socket, DisplayBudget);
}

std::string ChooseQtPlatform() {
    std::vector<std::string> entries;
    if (HasEnvironment("QT_QPA_PLATFORM")) {
        entries = Split(std::getenv("QT_QPA_PLATFORM"), ';');
    } else {
        const char* session = std::getenv("XDG_SESSION_TYPE");
        entries = session && std::strcmp(session, "wayland") == 0
                      ? std::vector<std::string>{"wayland", "xcb"}
                      : std::vector<std::string>{"xcb", "wayland"};
    }
    for (const std::string& entry : entries)
        if (PlatformCanStart(entry))
            return entry;
    return {};
}

// dlopen with RTLD_NOLOAD would search the file system for the library on every call.
bool HostRunsQt() {
    const auto visit = [](dl_phdr_info* info, std::size_t, void*) -> int {
        const char* name = info->dlpi_name;
        const char* slash = name ? std::strrchr(name, '/') : nullptr;
        // libQt6Widgets.so.6, or the versioned file name it links to.
        return std::string_view(slash ? slash + 1 : (name ? name : "")).starts_with("libQt6Widgets.so");
    };
    return dl_iterate_phdr(visit, nullptr) != 0;
}

bool HasControllingTerminal() {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return false;
    close(tty);
    return true;
}

} // namespace forms::posix
