#include "FrontEndLoader.h"

#include "Displays.h"
#include "FrontEnd.h"
#include "HostState.h"

#include <string>

#include <dlfcn.h>

namespace forms {

namespace {

constexpr const char* QtModuleName = "libtalverin-qt.so";
constexpr const char* TerminalModuleName = "libtalverin-tty.so";

// The directory of the object this code is linked into: the library, or a test's executable.
std::string OwnDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || !info.dli_fname)
        return ".";
    const std::string self = info.dli_fname;
    const std::size_t slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

// Loads a front-end module and asks it for its front-end. The module stays loaded for good: Qt
// cannot be unloaded once it has started.
TFrontEnd* LoadModule(const std::string& directory, const char* name, const TFrontEndSetup& setup) {
    const std::string path = directory + "/" + name;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module)
        return nullptr;
    const auto create = reinterpret_cast<TCreateFrontEnd>(dlsym(module, FrontEndFactoryName));
    return create ? create(FrontEndAbiVersion, setup) : nullptr;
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
    const TFrontEndSetup setup{hostRunsQt ? nullptr : platform.c_str(), &ChooseQtPlatform};
    if (hostRunsQt || !platform.empty()) {
        if (TFrontEnd* qt = LoadModule(directory, QtModuleName, setup))
            return qt;
    }
    if (HasControllingTerminal())
        return LoadModule(directory, TerminalModuleName, setup);
    return nullptr;
}

} // namespace forms
