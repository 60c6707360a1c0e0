// A host that loads the library with dlopen and links neither Qt nor X, as a C program does; it has
// the library show the missing key Port of [Modem] in CIS.INI (with no win.ini: a warning) and
// reports on standard output what it then finds of its own process.
//   plain_host closed-standard   with descriptors 0 to 2 closed first: shows the warning, reports
//                                what 0 to 2 lead to, writes a line to 1, and shows it again
//   plain_host environment       shows the warning and reports XAUTHORITY afterwards
#include "LibraryLoader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// What descriptor fd leads to: "/dev/null", "socket:[...]", or "closed".
std::string Target(int fd) {
    char target[256] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "closed";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plain_host closed-standard|environment\n");
        return 2;
    }
    testing_support::TLibrary library(TALVERIN_LIBRARY);
    if (!library.Loaded()) {
        std::fprintf(stderr, "%s\n", library.Error().c_str());
        return 1;
    }
    library.Release();
    if (std::strcmp(argv[1], "closed-standard") == 0) {
        const int report = dup(STDOUT_FILENO);
        for (int fd = 0; fd <= 2; ++fd)
            close(fd);
        library.ShowSetting("Modem", "Port", "CIS.INI");
        std::string text;
        for (int fd = 0; fd <= 2; ++fd)
            text += std::to_string(fd) + " " + Target(fd) + "\n";
        // The host's own output, which must not reach the X server; then a second warning on the
        // same connection.
        const std::string line = "the host's own output\n";
        const bool written = write(STDOUT_FILENO, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        library.ShowSetting("Modem", "Port", "CIS.INI");
        text += std::string("written ") + (written ? "yes" : "no") + "\nshown twice\n";
        return write(report, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
    }
    library.ShowSetting("Modem", "Port", "CIS.INI");
    const char* authority = std::getenv("XAUTHORITY");
    std::printf("XAUTHORITY %s\n", authority ? authority : "unset");
    return 0;
}
