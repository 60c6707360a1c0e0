// The Qt 6 Widgets front-end, a module of its own: it draws the library's forms and warning boxes
// on the host's QApplication, or on one of its own, created once and never destroyed.
#include "forms/FrontEnd.h"

#include "QtDialog.h"
#include "QtWarningBox.h"

#include <QApplication>

namespace forms::qt {

namespace {

class TQtFrontEnd final : public TFrontEnd {
public:
    void RunModal(TForm& form) override {
        TQtDialog dialog(form);
        dialog.Run();
    }
    bool ShowWarning(std::string_view text) override {
        ShowWarningBox(text);
        return true;
    }
    void Beep() override { QApplication::beep(); }
};

// The host's QApplication when it has one; else one of our own. A QCoreApplication or
// QGuiApplication of the host cannot show widgets: then there is no front-end here.
bool EnsureApplication() {
    if (QCoreApplication* existing = QCoreApplication::instance())
        return qobject_cast<QApplication*>(existing) != nullptr;
    static int argc = 1;
    static char name[] = "talverin";
    static char* argv[] = {name, nullptr};
    auto* application = new QApplication(argc, argv);
    // Closing our dialog must not end the host's own event loop.
    application->setQuitOnLastWindowClosed(false);
    return true;
}

} // namespace

} // namespace forms::qt

extern "C" __attribute__((visibility("default"))) forms::TFrontEnd* TalverinCreateFrontEnd(int abiVersion) {
    if (abiVersion != forms::FrontEndAbiVersion || !forms::qt::EnsureApplication())
        return nullptr;
    static forms::qt::TQtFrontEnd* frontEnd = new forms::qt::TQtFrontEnd;
    return frontEnd;
}
