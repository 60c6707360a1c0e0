// A host that links Qt but leaves its application object to the library, and never sets its own
// locale: it prints the locale, has the library show a setting, closes the dialog or warning as a
// user would, and prints the locale again and the platform Qt was started on.
//   host_state_program SECTION KEY FILE
#include "LibraryLoader.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <thread>

namespace {

std::atomic<bool> Done{false};

void CloseModal() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        std::printf("closed %s\n", qPrintable(modal->windowTitle()));
        std::fflush(stdout);
        modal->close();
    }
}

void PrintLocale() {
    std::printf("locale %s\n", std::setlocale(LC_ALL, nullptr));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: host_state_program SECTION KEY FILE\n");
        return 2;
    }
    testing_support::TLibrary library(TALVERIN_LIBRARY);
    if (!library.Loaded()) {
        std::fprintf(stderr, "%s\n", library.Error().c_str());
        return 1;
    }
    // Qt cannot be unloaded once it has started.
    library.Release();
    // Posting to the application's thread is safe from another thread once it exists.
    std::thread closer([] {
        while (!Done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (QCoreApplication* application = QCoreApplication::instance())
                QMetaObject::invokeMethod(application, &CloseModal, Qt::QueuedConnection);
        }
    });
    PrintLocale();
    library.ShowSetting(argv[1], argv[2], argv[3]);
    Done = true;
    closer.join();
    PrintLocale();
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
    return 0;
}
