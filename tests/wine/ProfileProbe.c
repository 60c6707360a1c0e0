/* A Windows program that runs a script of profile calls through Wine's own
 * GetPrivateProfileStringA, WritePrivateProfileStringA and GetPrivateProfileSectionNamesA, so
 * that the test can compare our engine with them.
 *
 * Usage: ProfileProbe.exe SCRIPT RESULTS
 *
 * Each line of SCRIPT is one call, its fields separated by one blank. Every text field is hex
 * (two digits a byte, so any byte can be passed), or "-" for a null pointer:
 *   R file section key default size    GetPrivateProfileStringA into a buffer of size bytes
 *   W file section key value           WritePrivateProfileStringA (a null value deletes the key,
 *                                      a null key the section)
 *   L file section                     the key names of section (GetPrivateProfileStringA with a
 *                                      null key), or for a null section the section names
 *                                      (GetPrivateProfileSectionNamesA), into a large buffer
 *   D file                             every section, and every key and value in it
 * Each call appends lines to RESULTS:
 *   R count hex(buffer[0..count]) terminated untouched
 *       terminated: 1 when buffer[count] is NUL; untouched: 1 when no byte at or past size changed
 *   W ok
 *   L count hex(buffer[0..count])      the names, each ended by its NUL
 *   S hex(section)    then, for each of its keys,   K hex(key) hex(value)    and at the end   E
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { Guard = 64, ListSize = 1 << 20, ValueSize = 1 << 16 };

/* Decodes a hex field into a fresh NUL-terminated string; NULL for "-". */
static char *Unhex(const char *field) {
    size_t length = strlen(field), i;
    char *text;
    if (strcmp(field, "-") == 0)
        return NULL;
    text = malloc(length / 2 + 1);
    if (!text)
        exit(3);
    for (i = 0; i < length / 2; ++i) {
        unsigned byte;
        sscanf(field + 2 * i, "%2x", &byte);
        text[i] = (char)byte;
    }
    text[length / 2] = '\0';
    return text;
}

static void PutHex(FILE *out, const char *bytes, size_t length) {
    size_t i;
    if (length == 0)
        fputc('.', out); /* so that an empty field still takes a place */
    for (i = 0; i < length; ++i)
        fprintf(out, "%02x", (unsigned char)bytes[i]);
}

static void Read(FILE *out, char **fields) {
    char *file = Unhex(fields[0]), *section = Unhex(fields[1]), *key = Unhex(fields[2]);
    char *def = Unhex(fields[3]);
    DWORD size = (DWORD)strtoul(fields[4], NULL, 10), count, i;
    char *buffer = malloc(size + Guard);
    int untouched = 1;
    if (!buffer)
        exit(3);
    memset(buffer, '#', size + Guard);
    count = GetPrivateProfileStringA(section, key, def, buffer, size, file);
    for (i = size; i < size + Guard; ++i)
        untouched &= buffer[i] == '#';
    fprintf(out, "R %lu ", (unsigned long)count);
    PutHex(out, buffer, count < size ? count : 0);
    fprintf(out, " %d %d\n", count < size && buffer[count] == '\0', untouched);
    free(buffer);
}

static void Write(FILE *out, char **fields) {
    char *file = Unhex(fields[0]), *section = Unhex(fields[1]), *key = Unhex(fields[2]);
    char *value = Unhex(fields[3]);
    fprintf(out, "W %d\n", WritePrivateProfileStringA(section, key, value, file) ? 1 : 0);
}

static void List(FILE *out, char **fields) {
    char *file = Unhex(fields[0]), *section = Unhex(fields[1]);
    char *buffer = malloc(ListSize);
    DWORD count;
    if (!buffer)
        exit(3);
    memset(buffer, '#', ListSize);
    count = section ? GetPrivateProfileStringA(section, NULL, "", buffer, ListSize, file)
                    : GetPrivateProfileSectionNamesA(buffer, ListSize, file);
    fprintf(out, "L %lu ", (unsigned long)count);
    PutHex(out, buffer, count < ListSize ? count : 0);
    fputc('\n', out);
    free(buffer);
}

static void Dump(FILE *out, char **fields) {
    char *file = Unhex(fields[0]);
    char *sections = malloc(ListSize), *keys = malloc(ListSize), *value = malloc(ValueSize);
    const char *section, *key;
    if (!sections || !keys || !value)
        exit(3);
    GetPrivateProfileSectionNamesA(sections, ListSize, file);
    for (section = sections; *section; section += strlen(section) + 1) {
        fputs("S ", out);
        PutHex(out, section, strlen(section));
        fputc('\n', out);
        GetPrivateProfileStringA(section, NULL, "", keys, ListSize, file);
        for (key = keys; *key; key += strlen(key) + 1) {
            DWORD count = GetPrivateProfileStringA(section, key, "", value, ValueSize, file);
            fputs("K ", out);
            PutHex(out, key, strlen(key));
            fputc(' ', out);
            PutHex(out, value, count);
            fputc('\n', out);
        }
    }
    fputs("E\n", out);
}

int main(int argc, char **argv) {
    static char line[1 << 20];
    FILE *script, *out;
    if (argc != 3 || !(script = fopen(argv[1], "rb")) || !(out = fopen(argv[2], "wb"))) {
        fputs("usage: ProfileProbe SCRIPT RESULTS\n", stderr);
        return 2;
    }
    while (fgets(line, sizeof line, script)) {
        char *fields[8] = {0};
        int count = 0;
        char *token = strtok(line + 1, " \r\n");
        while (token && count < 8) {
            fields[count++] = token;
            token = strtok(NULL, " \r\n");
        }
        if (line[0] == 'R' && count == 5)
            Read(out, fields);
        else if (line[0] == 'W' && count == 4)
            Write(out, fields);
        else if (line[0] == 'L' && count == 2)
            List(out, fields);
        else if (line[0] == 'D' && count == 1)
            Dump(out, fields);
        else {
            fprintf(stderr, "bad script line: %s\n", line);
            return 2;
        }
        fflush(out);
    }
    fclose(out);
    return 0;
}
