// A writer of the Linux build for tests that share a file with other writers (those of the Windows
// build under Wine among them): appends "[<token>-<n>]" to [Tokens] List of the file, count times,
// through the library's own file layer. Each failure is told on standard error, and the others
// still made; the exit status is 1 when any failed.
//   token_editor <path> <token> <count>
#include "TokenEdit.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: token_editor <path> <token> <count>\n");
        return 64;
    }
    const std::string path = argv[1];
    const std::string token = argv[2];
    const int count = std::atoi(argv[3]);
    int failures = 0;
    for (int n = 0; n < count; ++n) {
        const std::string mine = "[" + token + "-" + std::to_string(n) + "]";
        const profile::TWriteResult result = testing_support::AddToken(path, mine);
        if (!result) {
            std::fprintf(stderr, "%s: %s\n", mine.c_str(), result.Reason.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
