#include "FrontEndLoader.h"

#include "BusProbe.h"
#include "Displays.h"
#include "forms/DoorFrontEnd.h"
#include "forms/FrontEndDoor.h"
#include "HostState.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace forms::posix {

namespace {

constexpr const char* QtModuleName = "libtalverin-qt.so";
constexpr const char* TerminalModuleName = "libtalverin-tty.so";

// The whole of /proc/self/maps, read with the system's calls alone (a stream would bring the C++
// runtime's locales into the library); empty when it cannot be read.
std::string ReadMaps() {
    std::string text;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char chunk[16384];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0)
            text.append(chunk, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(fd);
    return text;
}

// The directory of the object this code is linked into (the library, or a test's executable), as
// the kernel names the file it mapped there: an absolute path without links, whatever name the
// host loaded the object by and whatever its working directory is now. (The name the loader keeps
// is the one the host gave, which may be relative to the working directory of that time.) Empty
// when it cannot be told: then no module is loaded.
std::string OwnDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || !info.dli_fbase)
        return {};
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    const std::string maps = ReadMaps();
    // Each line: start-end perms offset device inode path. The object's first mapping starts at
    // its base.
    for (std::size_t from = 0; from < maps.size();) {
        const std::size_t newline = maps.find('\n', from);
        const std::size_t end = newline == std::string::npos ? maps.size() : newline;
        const std::string_view line(maps.data() + from, end - from);
        from = end + 1;
        std::uintptr_t start = 0;
        const auto [past, error] = std::from_chars(line.data(), line.data() + line.size(), start, 16);
        if (error != std::errc() || past == line.data() + line.size() || *past != '-' || start != base)
            continue;
        // The path is what follows the fifth field and its blanks.
        std::size_t at = 0;
        for (int field = 0; field < 5 && at != std::string_view::npos; ++field)
            at = line.find(' ', line.find_first_not_of(' ', at));
        at = at == std::string_view::npos ? at : line.find_first_not_of(' ', at);
        if (at == std::string_view::npos || line[at] != '/')
            return {};
        const std::size_t slash = line.rfind('/');
        return slash == at ? "/" : std::string(line.substr(at, slash - at));
    }
    return {};
}

// Loads a front-end module and asks it for its front-end. The module stays loaded for good: Qt
// cannot be unloaded once it has started.
TFrontEnd* LoadModule(const std::string& directory, const char* name, const TalverinFrontEndSetup& setup) {
    if (directory.empty())
        return nullptr;
    const std::string path = directory + "/" + name;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module)
        return nullptr;
    const auto create = reinterpret_cast<TalverinCreateFrontEndProc>(dlsym(module, FrontEndFactoryName));
    return create ? AdoptFrontEnd(create(TalverinFrontEndDoor, &setup)) : nullptr;
}

// The setup's questions, as C functions for the module, which throw nothing back into it. The
// platform found stays until the next question.
const char* PlatformForModule() {
    static std::string platform;
    try {
        platform = ChooseQtPlatform();
    } catch (...) {
        platform.clear(); // as if none could start
    }
    return platform.c_str();
}

int BusAnswers() {
    return AccessibilityBusAnswers(DisplayBudget);
}

int AuthorityReadable() {
    return AuthorityFileReadable();
}

} // namespace

TFrontEnd* LoadFrontEnd(std::string_view moduleDirectory) {
    const THostStateGuard hostState;
    // The display asked for the choice stays connected until Qt has connected to it.
    const TDisplayHold displayHold;
    // The modules' own directory below the library's, as the build tree and the install lay it out.
    const std::string directory =
        moduleDirectory.empty() ? OwnDirectory() + "/" TALVERIN_MODULE_SUBDIR : std::string(moduleDirectory);
    // A host that runs Qt needs no platform found, unless it has no application object yet: the
    // module then asks for one itself. Otherwise the platform is found once, here.
    const bool hostRunsQt = HostRunsQt();
    const std::string platform = hostRunsQt ? std::string() : ChooseQtPlatform();
    const TalverinFrontEndSetup setup{sizeof(TalverinFrontEndSetup), hostRunsQt ? nullptr : platform.c_str(),
                                      &PlatformForModule, &BusAnswers, &AuthorityReadable};
    if (hostRunsQt || !platform.empty()) {
        if (TFrontEnd* qt = LoadModule(directory, QtModuleName, setup))
            return qt;
    }
    if (HasControllingTerminal())
        return LoadModule(directory, TerminalModuleName, setup);
    return nullptr;
}

} // namespace forms::posix
