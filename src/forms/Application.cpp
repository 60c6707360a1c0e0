#include "Application.h"

#include "Displays.h"
#include "Form.h"
#include "FrontEnd.h"
#include "HostState.h"
#include "TerminalBell.h"
#include "TerminalText.h"
#include "profile/BlockedSignal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <unistd.h>

namespace forms {

constinit TApplication Application;

namespace {

constinit TFrontEnd* FrontEndOverride = nullptr;
constinit TBeepHandler BeepHandler = nullptr;

std::string& ModuleDirectoryOverride() {
    static std::string directory;
    return directory;
}

constexpr const char* QtModuleName = "libtalverin-qt.so";
constexpr const char* TerminalModuleName = "libtalverin-tty.so";
constexpr const char* X11Library = "libX11.so.6";

// The X library, opened only when a display is named, with the few calls the library needs.
struct TX11 {
    using TOpenDisplay = void* (*)(const char*);
    using TCloseDisplay = int (*)(void*);
    using TBell = int (*)(void*, int);
    using TFlush = int (*)(void*);
    TOpenDisplay OpenDisplay = nullptr;
    TCloseDisplay CloseDisplay = nullptr;
    TBell Bell = nullptr;
    TFlush Flush = nullptr;

    static const TX11* Get() {
        static const TX11 x11 = [] {
            TX11 loaded;
            if (void* library = dlopen(X11Library, RTLD_NOW | RTLD_LOCAL)) {
                loaded.OpenDisplay = reinterpret_cast<TOpenDisplay>(dlsym(library, "XOpenDisplay"));
                loaded.CloseDisplay = reinterpret_cast<TCloseDisplay>(dlsym(library, "XCloseDisplay"));
                loaded.Bell = reinterpret_cast<TBell>(dlsym(library, "XBell"));
                loaded.Flush = reinterpret_cast<TFlush>(dlsym(library, "XFlush"));
            }
            return loaded;
        }();
        return x11.OpenDisplay && x11.CloseDisplay && x11.Bell && x11.Flush ? &x11 : nullptr;
    }
};

// Opens the display that DISPLAY names, lets use work on it and closes it; false when none answers.
// Xlib is asked only once the server has answered us, since it waits without end for one that
// does not.
template <typename TUse> bool WithX11Display(TUse&& use) {
    if (AskDisplay() == TX11Answer::Silent)
        return false;
    const TX11* x11 = TX11::Get();
    if (!x11)
        return false;
    // A server that goes away mid-way fails Xlib's writes rather than ending the host.
    const profile::TBlockedSignal noPipe(SIGPIPE);
    void* display = x11->OpenDisplay(nullptr);
    if (!display)
        return false;
    use(*x11, display);
    x11->CloseDisplay(display);
    return true;
}

// Whether Qt Widgets is among the objects already loaded. Looks at the loader's own list in
// memory: dlopen with RTLD_NOLOAD would search the file system for the library on every call.
bool HostRunsQt() {
    const auto visit = [](dl_phdr_info* info, std::size_t, void*) -> int {
        const char* name = info->dlpi_name;
        const char* slash = name ? std::strrchr(name, '/') : nullptr;
        // libQt6Widgets.so.6, or the versioned file name it links to.
        return std::string_view(slash ? slash + 1 : (name ? name : "")).starts_with("libQt6Widgets.so");
    };
    return dl_iterate_phdr(visit, nullptr) != 0;
}

std::string ModuleDirectory() {
    if (!ModuleDirectoryOverride().empty())
        return ModuleDirectoryOverride();
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&HostRunsQt), &info) == 0 || !info.dli_fname)
        return ".";
    const std::string self = info.dli_fname;
    const std::size_t slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

// Loads a front-end module and asks it for its front-end. The module stays loaded for good: Qt
// cannot be unloaded once it has started.
TFrontEnd* LoadModule(const char* name, const TFrontEndSetup& setup) {
    const std::string path = ModuleDirectory() + "/" + name;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module)
        return nullptr;
    const auto create = reinterpret_cast<TCreateFrontEnd>(dlsym(module, FrontEndFactoryName));
    return create ? create(FrontEndAbiVersion, setup) : nullptr;
}

bool HasControllingTerminal() {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return false;
    close(tty);
    return true;
}

// Qt where the host runs it or a platform of Qt's can start; else the controlling terminal; else
// none. Whatever loading a module changes of the host's process (QApplication sets the locale)
// is put back.
TFrontEnd* ChooseFrontEnd() {
    const THostStateGuard hostState;
    // A host that runs Qt needs no platform found, unless it has no application object yet: the
    // module then asks for one itself. Otherwise the platform is found once, here.
    const bool hostRunsQt = HostRunsQt();
    const std::string platform = hostRunsQt ? std::string() : ChooseQtPlatform();
    const TFrontEndSetup setup{hostRunsQt ? nullptr : platform.c_str(), &ChooseQtPlatform};
    if (hostRunsQt || !platform.empty()) {
        if (TFrontEnd* qt = LoadModule(QtModuleName, setup))
            return qt;
    }
    if (HasControllingTerminal())
        return LoadModule(TerminalModuleName, setup);
    return nullptr;
}

bool X11Bell() {
    return WithX11Display([](const TX11& x11, void* display) {
        x11.Bell(display, 0);
        x11.Flush(display);
    });
}

} // namespace

TFrontEnd* TApplication::FrontEnd() {
    if (FrontEndOverride)
        return FrontEndOverride;
    // A failed choice is made again next time: a display may have come since.
    if (!frontEnd_)
        frontEnd_ = ChooseFrontEnd();
    return frontEnd_;
}

void TApplication::RunModal(TForm& form) {
    if (TFrontEnd* frontEnd = FrontEnd()) {
        const THostStateGuard hostState;
        frontEnd->RunModal(form);
    }
}

void TApplication::ShowWarning(std::string_view text) {
    if (TFrontEnd* frontEnd = FrontEnd()) {
        const THostStateGuard hostState;
        if (frontEnd->ShowWarning(text))
            return;
    }
    const std::string line = TerminalText(text, TerminalUsesUtf8()) + '\n';
    // A standard error whose reader has gone fails the write instead of ending the host.
    const profile::TBlockedSignal noPipe(SIGPIPE);
    for (std::size_t written = 0; written < line.size();) {
        const ssize_t n = write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
}

void TApplication::Beep() {
    if (BeepHandler) {
        BeepHandler();
        return;
    }
    // The beep loads no toolkit: it goes to a front-end already running, or to the host's own Qt,
    // else to a bell at hand.
    TFrontEnd* frontEnd = FrontEndOverride ? FrontEndOverride : frontEnd_;
    if (!frontEnd && HostRunsQt())
        frontEnd = FrontEnd();
    if (frontEnd) {
        const THostStateGuard hostState;
        frontEnd->Beep();
        return;
    }
    if (!X11Bell())
        RingTerminalBell();
}

void TApplication::Own(TForm& form) {
    form.nextOwned_ = firstOwned_;
    firstOwned_ = &form;
}

void TApplication::Disown(TForm& form) {
    for (TForm** link = &firstOwned_; *link; link = &(*link)->nextOwned_) {
        if (*link == &form) {
            *link = form.nextOwned_;
            return;
        }
    }
}

TFrontEnd* SetFrontEnd(TFrontEnd* frontEnd) {
    TFrontEnd* previous = FrontEndOverride;
    FrontEndOverride = frontEnd;
    return previous;
}

TBeepHandler SetBeepHandler(TBeepHandler handler) {
    const TBeepHandler previous = BeepHandler;
    BeepHandler = handler;
    return previous;
}

void SetFrontEndModuleDirectory(std::string_view directory) {
    ModuleDirectoryOverride() = directory;
}

} // namespace forms
