// The Qt 6 Widgets front-end, a module of its own: it draws the library's forms and warning boxes
// on the host's QApplication, or on one of its own, created once and never destroyed.
#include "forms/FormDoor.h"
#include "forms/FrontEndDoor.h"

#include "QtDialog.h"
#include "QtSupport.h"
#include "QtWarningBox.h"

#include <QAccessible>
#include <QApplication>
#include <QLibraryInfo>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

namespace forms::qt {

namespace {

// Whether the QApplication is the library's own rather than the host's.
bool OwnApplication = false;

// The front-end's entries (EnterForm: nothing thrown here leaves through the door).
int RunModal(const TalverinForm* description) {
    return EnterForm(description, TalverinClosedUnseen, TalverinFrontEndFailed, [](TFormDoor& form) {
        // Qt's messages about an application of our own ("XDG_RUNTIME_DIR not set", the locale it
        // switched, fonts) are no business of the host's standard error. A host's own application
        // keeps its handler.
        const TQuietQt quiet(OwnApplication);
        TQtDialog dialog(form);
        dialog.Run();
        return TalverinShown;
    });
}

int ShowWarning(const TalverinForm* description) {
    return EnterWarning(description, [](TFormDoor& form) {
        const TQuietQt quiet(OwnApplication);
        ShowWarningBox(form);
        return TalverinWarningShown;
    });
}

void Beep() {
    const TQuietQt quiet(OwnApplication);
    QApplication::beep();
}

constexpr TalverinFrontEnd QtFrontEnd{sizeof(TalverinFrontEnd), &RunModal, &ShowWarning, &Beep};

// While one stands, the environment variable name has value (or is unset, for null); then it is put
// back as it was.
class TEnvironmentOverride {
public:
    TEnvironmentOverride(const char* name, const char* value) : name_(name) {
        if (const char* previous = std::getenv(name))
            previous_ = previous;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~TEnvironmentOverride() {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }
    TEnvironmentOverride(const TEnvironmentOverride&) = delete;
    TEnvironmentOverride& operator=(const TEnvironmentOverride&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// The room of address space that Qt's application object and its first window take beyond the
// platform plugin, with the stacks of the threads Qt starts (its X event reader, its bus; 8 MB
// each): some 20 MB on xcb, and a margin. Under a limit of the address space (ulimit -v) Qt without
// it hangs on a thread that did not start, or ends the process on an allocation that failed.
constexpr std::size_t QtHeadroom = std::size_t{32} << 20;

// Whether the platform plugin for platform ("name" or "name:options") loads, loaded here as Qt
// would load it and left loaded for it: Qt ends the process when it cannot map the plugin. True
// when its file is not found, for Qt to look for it as it does.
bool PlatformPluginLoads(const std::string& platform) {
    const std::string name = platform.substr(0, platform.find(':'));
    std::vector<std::string> directories;
    if (const char* path = std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"); path && *path)
        directories.emplace_back(path);
    if (const char* paths = std::getenv("QT_PLUGIN_PATH"))
        for (const QString& path : QString::fromLocal8Bit(paths).split(':', Qt::SkipEmptyParts))
            directories.push_back(path.toStdString() + "/platforms");
    directories.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
    const std::vector<std::string> files =
        name == "wayland"       ? std::vector<std::string>{"libqwayland-generic.so"}
        : name == "wayland-egl" ? std::vector<std::string>{"libqwayland-egl.so"}
                                : std::vector<std::string>{"libq" + name + ".so"};
    for (const std::string& directory : directories)
        for (const std::string& file : files) {
            const std::string path = directory + "/" + file;
            if (access(path.c_str(), F_OK) == 0)
                return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr;
        }
    return true;
}

// Whether size bytes of address space can still be had, reserved and given back at once.
bool AddressSpaceLeft(std::size_t size) {
    void* room = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return false;
    munmap(room, size);
    return true;
}

// The host's QApplication when it has one; else one of our own, on the platform the library found
// can start, or none when there is no such platform. A QCoreApplication or QGuiApplication of the
// host cannot show widgets: then there is no front-end here either.
bool EnsureApplication(const TalverinFrontEndSetup& setup) {
    if (QCoreApplication* existing = QCoreApplication::instance())
        return qobject_cast<QApplication*>(existing) != nullptr;
    // Named in our own arguments, not in the host's environment: -platform wins over
    // QT_QPA_PLATFORM, whose first entry may be one that cannot start here.
    // QApplication keeps argc and argv for its lifetime, which is the process's.
    static std::string platform;
    platform = setup.QtPlatform ? setup.QtPlatform : setup.ChooseQtPlatform();
    if (platform.empty())
        return false;
    static char name[] = "talverin";
    static char option[] = "-platform";
    static char* argv[] = {name, option, platform.data(), nullptr};
    static int argc = 3;
    // Where Qt cannot start after all, the library goes on without it, as where no display is.
    if (!PlatformPluginLoads(platform) || !AddressSpaceLeft(QtHeadroom))
        return false;
    const TQuietQt quiet;
    // What the application object reads of the environment while it is made, put back after it. An
    // authority file that the library's look at the display passed over (a FIFO, /dev/zero) would
    // keep libxcb reading or waiting without end: Qt reads none instead, as the look sent none.
    std::optional<TEnvironmentOverride> authority;
    if (setup.AuthorityFileReadable() == 0)
        authority.emplace("XAUTHORITY", "/dev/null");
    // Qt's accessibility bridge looks for its bus once, when it is made, and then waits on it
    // without end. On a bus that does not answer it is made at once, on the first question about
    // accessibility, while the bus has an address of a kind the bus library does not know, which
    // fails at once: it then stays off the bus for good. Asked before the application object,
    // whose making may already reach for the bus.
    const bool busAnswers = setup.AccessibilityBusAnswers() != 0;
    std::optional<TEnvironmentOverride> sessionBus, accessibilityBus;
    if (!busAnswers) {
        sessionBus.emplace("DBUS_SESSION_BUS_ADDRESS", "talverin-none:");
        accessibilityBus.emplace("AT_SPI_BUS_ADDRESS", nullptr);
    }
    auto* application = new QApplication(argc, argv);
    if (!busAnswers)
        QAccessible::isActive();
    OwnApplication = true;
    // Closing our dialog must not end the host's own event loop.
    application->setQuitOnLastWindowClosed(false);
    return true;
}

} // namespace

} // namespace forms::qt

extern "C" __attribute__((visibility("default"))) const TalverinFrontEnd*
TalverinCreateFrontEnd(int32_t door, const TalverinFrontEndSetup* setup) {
    if (door != TalverinFrontEndDoor || !setup || setup->Size < sizeof(TalverinFrontEndSetup))
        return nullptr;
    try {
        return forms::qt::EnsureApplication(*setup) ? &forms::qt::QtFrontEnd : nullptr;
    } catch (...) {
        return nullptr;
    }
}
