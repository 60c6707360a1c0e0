// window_closer TITLE [COUNT]: an X client that closes windows as a user's close box does. It
// connects to the display DISPLAY names and, each time a window titled TITLE is mapped there,
// sends it the window manager's WM_DELETE_WINDOW; it exits 0 once it has closed COUNT of them (1
// by default), or 1 when none came for ten seconds or the display could not be opened.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace {

// Whether window is mapped and titled title.
bool IsTheWindow(Display* display, Window window, const char* title) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    char* name = nullptr;
    const bool matches = XFetchName(display, window, &name) && name && std::strcmp(name, title) == 0;
    if (name)
        XFree(name);
    return matches;
}

// The first mapped window titled title among the top-level windows, not yet in closed; 0 when none.
Window FindWindow(Display* display, const char* title, const std::set<Window>& closed) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        if (!closed.contains(children[i]) && IsTheWindow(display, children[i], title))
            found = children[i];
    if (children)
        XFree(children);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_closer TITLE [COUNT]\n");
        return 2;
    }
    const int wanted = argc > 2 ? std::atoi(argv[2]) : 1;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_closer: cannot open the display\n");
        return 1;
    }
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    std::set<Window> closed;
    auto last = std::chrono::steady_clock::now();
    while (static_cast<int>(closed.size()) < wanted) {
        if (std::chrono::steady_clock::now() - last > std::chrono::seconds(10)) {
            std::fprintf(stderr, "window_closer: no window \"%s\" came\n", argv[1]);
            XCloseDisplay(display);
            return 1;
        }
        const Window window = FindWindow(display, argv[1], closed);
        if (!window) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
        closed.insert(window);
        last = std::chrono::steady_clock::now();
    }
    XCloseDisplay(display);
    return 0;
}
