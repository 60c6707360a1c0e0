/* raw_limit: the raw limit as a whole process, a C program that links no C++ runtime.
 *   raw_limit get FILE HEADER KEYLINE            prints the value (the least work of a read)
 *   raw_limit floor FILE                         opens and reads FILE, and nothing more
 *   raw_limit set FILE HEADER KEYLINE VALUE      replaces the value durably
 *   raw_limit change WINDIR SECTION KEYLINE VALUE FILE
 *                                                what a mode "0" change does; prints the
 *                                                qualified section and the value
 * HEADER is the section's header line as in the file ("[Modem(Home)]"), KEYLINE the start of
 * the key's line up to its value ("Port=" or "Port = "). Exit status 0, or 1 on failure. */
#include "RawLimit.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "get") == 0) {
        const struct TRawValue found = RawRead(argv[2], argv[3], argv[4]);
        if (!found.Found)
            return 1;
        printf("%.*s\n", (int)found.Length, found.Begin);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "floor") == 0)
        return RawReadFloor(argv[2]) < 0;
    if (argc == 6 && strcmp(argv[1], "set") == 0)
        return RawWrite(argv[2], argv[3], argv[4], argv[5]) != 0;
    if (argc == 7 && strcmp(argv[1], "change") == 0) {
        char qualified[256];
        if (RawChange(argv[2], argv[3], argv[4], argv[5], argv[6], qualified, sizeof qualified) != 0)
            return 1;
        printf("%s\n%s\n", qualified, argv[5]);
        return 0;
    }
    fputs("usage: raw_limit get FILE HEADER KEYLINE | floor FILE | set FILE HEADER KEYLINE VALUE |\n"
          "       change WINDIR SECTION KEYLINE VALUE FILE\n",
          stderr);
    return 2;
}
