// The Qt 6 Widgets front-end, a module of its own: it draws the library's forms and warning boxes
// on the host's QApplication, or on one of its own, created once and never destroyed.
#include "forms/FrontEnd.h"

#include "QtDialog.h"
#include "QtSupport.h"
#include "QtWarningBox.h"

#include <QApplication>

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
    auto* application = new QApplication(argc, argv);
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
