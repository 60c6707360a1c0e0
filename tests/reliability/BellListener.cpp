// bell_listener: an X client that hears the X bell. It connects to the display DISPLAY names, asks
// for the keyboard's bell notifications, writes "ready" on standard output once the server has
// taken that, and then "bell" when a bell rings on that server, by any client; it exits 0 after
// it, or 1 when none rang within the seconds its argument gives (10 by default) or the display
// could not be opened.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include <poll.h>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    Display* display = XkbOpenDisplay(nullptr, &event, &error, &major, &minor, nullptr);
    if (!display) {
        std::fprintf(stderr, "bell_listener: cannot open the display\n");
        return 1;
    }
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor) ||
        !XkbSelectEvents(display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask)) {
        std::fprintf(stderr, "bell_listener: no XKB bell notifications\n");
        XCloseDisplay(display);
        return 1;
    }
    // The selection has reached the server once it has answered a request sent after it.
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    int status = 1;
    pollfd wait{ConnectionNumber(display), POLLIN, 0};
    for (int left = seconds * 10; status != 0 && left > 0;) {
        if (XPending(display) == 0) {
            poll(&wait, 1, 100);
            --left;
            continue;
        }
        XEvent received;
        XNextEvent(display, &received);
        const auto* xkb = reinterpret_cast<const XkbAnyEvent*>(&received);
        if (received.type == event && xkb->xkb_type == XkbBellNotify)
            status = 0;
    }
    if (status == 0) {
        std::printf("bell\n");
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return status;
}
