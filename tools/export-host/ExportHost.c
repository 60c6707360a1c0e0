/*
 * export_host: a Windows host of TALVERIN.DLL, in C, that reaches each procedure three ways: linked
 * at load time through the import library and talverin.h, by name through GetProcAddress, and by
 * ordinal (WEP @1, SHOWSETTING @2, CHANGESETTING @3).
 *
 *   export_host exports
 *       checks that each name and its ordinal give one address in the DLL that was loaded at start,
 *       and that WEP answers 1 all three ways; prints one line per procedure.
 *   export_host change ROUTE SECTION KEY VALUE FILE MODE
 *       calls CHANGESETTING through ROUTE (import, name or ordinal) with buffers of 256 bytes, then
 *       prints the Section and Value buffers, one a line.
 *   export_host show ROUTE SECTION KEY FILE
 *       calls SHOWSETTING through ROUTE.
 *
 * Exit status: 0 done, 1 a check failed or a procedure was not found, 2 a usage error.
 */
#include "talverin.h"

#include <stdio.h>
#include <string.h>

#include <windows.h>

typedef int(TALVERIN_CALL* TWep)(int);
typedef void(TALVERIN_CALL* TShowSetting)(const char*, const char*, const char*);
typedef void(TALVERIN_CALL* TChangeSetting)(char*, const char*, char*, const char*, const char*);
/* The one function type that converts to every other without a warning. */
typedef void (*TProcedure)(void);

enum { BufferSize = 256 };

static const char* const Names[] = {"WEP", "SHOWSETTING", "CHANGESETTING"};

static HMODULE Library(void) {
    /* Loaded already, through the import library: the handle of that very module. */
    HMODULE library = GetModuleHandleA("TALVERIN.DLL");
    if (!library)
        fprintf(stderr, "export_host: TALVERIN.DLL was not loaded at start (error %lu)\n", GetLastError());
    return library;
}

/* The procedure at index (0 WEP, 1 SHOWSETTING, 2 CHANGESETTING) through route, or null. */
static TProcedure Find(const char* route, int index) {
    HMODULE library;
    FARPROC found;
    if (strcmp(route, "import") == 0) {
        if (index == 0)
            return (TProcedure)WEP;
        return index == 1 ? (TProcedure)SHOWSETTING : (TProcedure)CHANGESETTING;
    }
    library = Library();
    if (!library)
        return NULL;
    if (strcmp(route, "name") == 0)
        found = GetProcAddress(library, Names[index]);
    else if (strcmp(route, "ordinal") == 0)
        found = GetProcAddress(library, MAKEINTRESOURCEA(index + 1));
    else
        return NULL;
    if (!found)
        fprintf(stderr, "export_host: no %s by %s (error %lu)\n", Names[index], route, GetLastError());
    return (TProcedure)found;
}

/* Where a procedure's code lies, as data: Windows gives code and data pointers one size. */
static const void* Address(TProcedure procedure) {
    const void* address = NULL;
    memcpy(&address, &procedure, sizeof address);
    return address;
}

static int Exports(void) {
    int failures = 0;
    int index;
    HMODULE loaded = Library();
    /* LoadLibrary by name finds the module that the import library loaded, not a second one. */
    HMODULE byName = LoadLibraryA("TALVERIN.DLL");
    if (!loaded || byName != loaded) {
        fprintf(stderr, "export_host: LoadLibrary gave %p, the import loaded %p\n", (void*)byName, (void*)loaded);
        ++failures;
    }
    for (index = 0; index < 3; ++index) {
        TProcedure name = Find("name", index);
        TProcedure ordinal = Find("ordinal", index);
        MEMORY_BASIC_INFORMATION where;
        if (!name || name != ordinal) {
            fprintf(stderr, "export_host: %s is %p by name, %p by ordinal %d\n", Names[index], Address(name),
                    Address(ordinal), index + 1);
            ++failures;
            continue;
        }
        if (!VirtualQuery(Address(name), &where, sizeof where) || (HMODULE)where.AllocationBase != loaded) {
            fprintf(stderr, "export_host: %s at %p is not in TALVERIN.DLL\n", Names[index], Address(name));
            ++failures;
            continue;
        }
        printf("%s @%d\n", Names[index], index + 1);
    }
    if (WEP(0) != 1 || ((TWep)Find("name", 0))(7) != 1 || ((TWep)Find("ordinal", 0))(-1) != 1) {
        fprintf(stderr, "export_host: WEP did not answer 1 every way\n");
        ++failures;
    }
    if (byName)
        FreeLibrary(byName);
    return failures ? 1 : 0;
}

/* Copies argument into a buffer of BufferSize bytes; refuses one that would not fit whole. */
static int Fill(char* buffer, const char* argument) {
    const size_t length = strlen(argument);
    if (length >= BufferSize) {
        fprintf(stderr, "export_host: an argument is longer than %d characters\n", BufferSize - 1);
        return 0;
    }
    memset(buffer, 0, BufferSize);
    memcpy(buffer, argument, length);
    return 1;
}

int main(int argc, char** argv) {
    static char section[BufferSize];
    static char value[BufferSize];
    if (argc == 2 && strcmp(argv[1], "exports") == 0)
        return Exports();
    if (argc == 8 && strcmp(argv[1], "change") == 0) {
        TChangeSetting changeSetting = (TChangeSetting)Find(argv[2], 2);
        if (!Fill(section, argv[3]) || !Fill(value, argv[5]))
            return 2;
        if (!changeSetting)
            return 1;
        changeSetting(section, argv[4], value, argv[6], argv[7]);
        printf("%s\n%s\n", section, value);
        return 0;
    }
    if (argc == 6 && strcmp(argv[1], "show") == 0) {
        TShowSetting showSetting = (TShowSetting)Find(argv[2], 1);
        if (!showSetting)
            return 1;
        showSetting(argv[3], argv[4], argv[5]);
        return 0;
    }
    fprintf(stderr, "usage: export_host exports\n"
                    "       export_host change import|name|ordinal SECTION KEY VALUE FILE MODE\n"
                    "       export_host show import|name|ordinal SECTION KEY FILE\n");
    return 2;
}
