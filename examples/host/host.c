/* A host program that links libtalverin: it changes one setting of the client, as mode "0" does,
 * and prints the section the client's session qualified and the value saved.
 *
 *   host SECTION KEY VALUE FILE
 *
 * Built with pkg-config:   cc host.c -o host $(pkg-config --cflags --libs talverin)
 * or with CMake:           cmake -S . -B build && cmake --build build   (see CMakeLists.txt)
 *
 * The client is found through win.ini in the Wine prefix (WINEPREFIX, else ~/.wine). */
#include <stdio.h>
#include <string.h>

#include <talverin.h>

int main(int argc, char** argv) {
    /* The library writes the qualified section and the value back into these buffers, and reads
     * at most 255 characters of each. */
    char section[256];
    char value[256];
    if (argc != 5 || strlen(argv[1]) >= sizeof section || strlen(argv[3]) >= sizeof value) {
        fprintf(stderr, "usage: %s SECTION KEY VALUE FILE\n", argv[0]);
        return 2;
    }
    strcpy(section, argv[1]);
    strcpy(value, argv[3]);
    CHANGESETTING(section, argv[2], value, argv[4], "0");
    printf("[%s] %s=%s\n", section, argv[2], value);
    return 0;
}
