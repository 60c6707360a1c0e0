/*
 * A host in C whose allocations all fail from the n-th on, counted from its call of CHANGESETTING:
 * it stands in for malloc and its kin, as an executable's own definitions do for every library it
 * loads, and forwards to the C library's until the count runs out.
 *   out_of_memory_host LIBRARY N TOKEN
 * Calls CHANGESETTING("Modem", "Options", TOKEN, "CIS.INI", "3") with win.ini found through WINDIR,
 * then prints the Section and Value buffers and the errno the call left, one a line.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* pointer);

/* How many more allocations succeed; negative: all of them. */
static long allowed = -1;

static int Allowed(void) {
    if (allowed < 0)
        return 1;
    if (allowed == 0) {
        errno = ENOMEM;
        return 0;
    }
    --allowed;
    return 1;
}

void* malloc(size_t size) {
    return Allowed() ? __libc_malloc(size) : NULL;
}
void* calloc(size_t count, size_t size) {
    return Allowed() ? __libc_calloc(count, size) : NULL;
}
void* realloc(void* pointer, size_t size) {
    return Allowed() ? __libc_realloc(pointer, size) : NULL;
}
void* memalign(size_t alignment, size_t size) {
    return Allowed() ? __libc_memalign(alignment, size) : NULL;
}
void* aligned_alloc(size_t alignment, size_t size) {
    return Allowed() ? __libc_memalign(alignment, size) : NULL;
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* pointer = Allowed() ? __libc_memalign(alignment, size) : NULL;
    if (!pointer)
        return ENOMEM;
    *out = pointer;
    return 0;
}
void free(void* pointer) {
    __libc_free(pointer);
}

typedef void (*TChangeSetting)(char*, const char*, char*, const char*, const char*);

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return 3;
    TChangeSetting changeSetting = (TChangeSetting)dlsym(library, "CHANGESETTING");
    if (!changeSetting)
        return 3;
    char section[256] = "Modem";
    char value[256] = {0};
    strncpy(value, argv[3], sizeof value - 1);
    const long n = strtol(argv[2], NULL, 10);
    allowed = n;
    changeSetting(section, "Options", value, "CIS.INI", "3");
    const int error = errno;
    allowed = -1;
    printf("%s\n%s\n%d\n", section, value, error);
    return 0;
}
