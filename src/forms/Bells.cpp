#include "Bells.h"

#include "Displays.h"
#include "TerminalBell.h"
#include "profile/BlockedSignal.h"

#include <csignal>

#include <dlfcn.h>

namespace forms {

namespace {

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
    const TDisplayHold displayHold;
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

} // namespace

bool RingX11Bell() {
    return WithX11Display([](const TX11& x11, void* display) {
        x11.Bell(display, 0);
        x11.Flush(display);
    });
}

void RingBell() {
    if (!RingX11Bell())
        RingTerminalBell();
}

} // namespace forms
