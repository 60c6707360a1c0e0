// raw_set FILE HEADER KEYLINE VALUE: the raw limit of a change as a whole process. Replaces the
// text after KEYLINE (such as "\nPort = ") below HEADER (such as "[Modem(Home)]") up to the end
// of its line with VALUE, durably, and does nothing else.
#include "RawLimit.h"

#include <string>

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    const std::string path = argv[1];
    const std::string temp = path + ".raw-tmp";
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    return bench::RawWrite(path.c_str(), temp.c_str(), directory.c_str(), argv[2], argv[3], argv[4], true)
               ? 0
               : 1;
}
