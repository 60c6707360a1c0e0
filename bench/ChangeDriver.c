/* change_driver LIBRARY SECTION KEY VALUE FILE MODE [--load-only]: a host in C that loads the
 * library by its path and calls CHANGESETTING once, then prints the Section and Value buffers.
 * With --load-only it loads the library and finds the procedure but does not call it, so that
 * the difference between the two runs is the work of the call itself. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

enum { BufferSize = 256 };

typedef void (*TChangeSetting)(char*, const char*, char*, const char*, const char*);

/* Copies text into a buffer of the size the library may fill; -1 when it does not fit. */
static int Fill(char* buffer, const char* text) {
    const size_t length = strlen(text);
    if (length >= BufferSize)
        return -1;
    memcpy(buffer, text, length + 1);
    return 0;
}

int main(int argc, char** argv) {
    const int loadOnly = argc == 8 && strcmp(argv[7], "--load-only") == 0;
    if (argc != 7 && !loadOnly) {
        fputs("usage: change_driver LIBRARY SECTION KEY VALUE FILE MODE [--load-only]\n", stderr);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "change_driver: %s\n", dlerror());
        return 1;
    }
    TChangeSetting changeSetting;
    *(void**)&changeSetting = dlsym(library, "CHANGESETTING");
    if (!changeSetting) {
        fprintf(stderr, "change_driver: %s\n", dlerror());
        return 1;
    }
    char section[BufferSize];
    char value[BufferSize];
    if (Fill(section, argv[2]) != 0 || Fill(value, argv[4]) != 0) {
        fputs("change_driver: an argument is longer than 255 characters\n", stderr);
        return 2;
    }
    if (!loadOnly)
        changeSetting(section, argv[3], value, argv[5], argv[6]);
    printf("%s\n%s\n", section, value);
    return 0;
}
