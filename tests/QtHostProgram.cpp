// A host that runs Qt, for the loading tests: it loads libtalverin.so, has it show a warning,
// closes the warning as a user would, unloads the library and exits. Afterwards it sends a
// message of its own through Qt's message handler, which must be the one it had before.
//   qt_host own-app   the host has its own QApplication, which the library must reuse, and a
//                     message handler of its own, which must be left in place
//   qt_host no-app    the host links Qt but has no QApplication: the library creates one
//   qt_host styled    as own-app, with a dark palette, a big serif font and a right-to-left
//                     layout of its own; it says how the warning box came up: its direction, its
//                     window's colour and its font
//   qt_host dialog    as own-app, with a client program set up: the setting dialog comes up
//                     first, then, with WINDIR moved to an empty folder, the warning box
#include "LibraryLoader.h"
#include "talverin.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace {

std::atomic<int> Closed{0};

void HostHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "host handler: %s\n", qPrintable(message));
}

bool SayLook = false;

// Closes the modal window that is up, and says which it was.
void CloseModal() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (SayLook)
            std::printf("%s window %s font %s %gpt\n",
                        modal->layoutDirection() == Qt::RightToLeft ? "right-to-left" : "left-to-right",
                        qPrintable(modal->palette().color(QPalette::Window).name()),
                        qPrintable(modal->font().family()), modal->font().pointSizeF());
        std::printf("closed %s\n", qPrintable(modal->windowTitle()));
        std::fflush(stdout);
        ++Closed;
        modal->close();
    }
}

int CallLibrary(bool dialogFirst = false) {
    {
        const testing_support::TLibrary library(TALVERIN_LIBRARY);
        if (!library.Loaded()) {
            std::fprintf(stderr, "%s\n", library.Error().c_str());
            return 1;
        }
        if (dialogFirst) {
            library.ShowSetting("Modem", "Port", "CIS.INI");
            const std::string empty = std::string(std::getenv("WINDIR")) + "/empty";
            mkdir(empty.c_str(), 0700);
            setenv("WINDIR", empty.c_str(), 1);
        }
        // No win.ini: the lookup's warning box comes up.
        library.ShowSetting("Modem", "Port", "CIS.INI");
    }
    return Closed > (dialogFirst ? 1 : 0) ? 0 : 3;
}

} // namespace

int main(int argc, char** argv) {
    const bool styled = argc == 2 && std::strcmp(argv[1], "styled") == 0;
    const bool dialog = argc == 2 && std::strcmp(argv[1], "dialog") == 0 && std::getenv("WINDIR");
    if (argc == 2 && (std::strcmp(argv[1], "own-app") == 0 || styled || dialog)) {
        qInstallMessageHandler(HostHandler);
        QApplication application(argc, argv);
        if (styled) {
            QPalette dark(QColor("#303030"));
            dark.setColor(QPalette::WindowText, Qt::white);
            QApplication::setPalette(dark);
            QFont serif("serif");
            serif.setPointSize(15);
            QApplication::setFont(serif);
            QApplication::setLayoutDirection(Qt::RightToLeft);
            SayLook = true;
        }
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, &CloseModal);
        closer.start(50);
        const int result = CallLibrary(dialog);
        std::printf("application %s\n", QCoreApplication::instance() == &application ? "kept" : "replaced");
        qWarning("the host's own message");
        return result;
    }
    if (argc == 2 && std::strcmp(argv[1], "no-app") == 0) {
        // Posting to the application's thread is safe from another thread once it exists.
        std::thread closer([] {
            while (Closed == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (QCoreApplication* application = QCoreApplication::instance())
                    QMetaObject::invokeMethod(application, &CloseModal, Qt::QueuedConnection);
            }
        });
        const int result = CallLibrary();
        closer.join();
        std::printf("application %s\n", QCoreApplication::instance() ? "created" : "missing");
        qWarning("the host's own message");
        return result;
    }
    std::fprintf(stderr, "usage: qt_host own-app|no-app|styled|dialog\n");
    return 2;
}
