// The Qt 6 Widgets front-end, a module of its own: it draws the library's forms and warning boxes
// on the host's QApplication, or on one of its own, created once and never destroyed.
#include "forms/FrontEnd.h"

#include "QtDialog.h"
#include "QtSupport.h"
#include "QtWarningBox.h"

#include <QAccessible>
#include <QApplication>

#include <cstdlib>
#include <optional>
#include <string>

namespace forms::qt {

namespace {

// Whether the QApplication is the library's own rather than the host's.
bool OwnApplication = false;

class TQtFrontEnd final : public TFrontEnd {
public:
    void RunModal(TForm& form) override {
        // Qt's messages about an application of our own ("XDG_RUNTIME_DIR not set", the locale it
        // switched, fonts) are no business of the host's standard error. A host's own application
        // keeps its handler.
        const TQuietQt quiet(OwnApplication);
        TQtDialog dialog(form);
        dialog.Run();
    }
    bool ShowWarning(TWarningForm& form) override {
        const TQuietQt quiet(OwnApplication);
        ShowWarningBox(form);
        return true;
    }
    void Beep() override {
        const TQuietQt quiet(OwnApplication);
        QApplication::beep();
    }
};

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

// The host's QApplication when it has one; else one of our own, on the platform the library found
// can start, or none when there is no such platform. A QCoreApplication or QGuiApplication of the
// host cannot show widgets: then there is no front-end here either.
bool EnsureApplication(const forms::TFrontEndSetup& setup) {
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
    const TQuietQt quiet;
    // What the application object reads of the environment while it is made, put back after it. An
    // authority file that the library's look at the display passed over (a FIFO, /dev/zero) would
    // keep libxcb reading or waiting without end: Qt reads none instead, as the look sent none.
    std::optional<TEnvironmentOverride> authority;
    if (!setup.AuthorityFileReadable())
        authority.emplace("XAUTHORITY", "/dev/null");
    // Qt's accessibility bridge looks for its bus once, when it is made, and then waits on it
    // without end. On a bus that does not answer it is made at once, on the first question about
    // accessibility, while the bus has an address of a kind the bus library does not know, which
    // fails at once: it then stays off the bus for good. Asked before the application object,
    // whose making may already reach for the bus.
    const bool busAnswers = setup.AccessibilityBusAnswers();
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

extern "C" __attribute__((visibility("default"))) forms::TFrontEnd*
TalverinCreateFrontEnd(int abiVersion, const forms::TFrontEndSetup& setup) {
    if (abiVersion != forms::FrontEndAbiVersion || !forms::qt::EnsureApplication(setup))
        return nullptr;
    static forms::qt::TQtFrontEnd* frontEnd = new forms::qt::TQtFrontEnd;
    return frontEnd;
}
