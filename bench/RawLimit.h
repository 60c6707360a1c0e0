#pragma once

/*
 * The raw limit: the least work that reads a key from a file, or changes it, with plain system
 * calls and memchr, knowing the exact bytes to look for. No INI rules, no locking, no checks
 * beyond what the work itself needs. Written in C, so that the raw process (raw_limit) links
 * no C++ runtime; the in-process benchmarks call the same functions.
 *
 * Every read goes into one page-aligned buffer that is kept for the life of the process and only
 * grows: a fresh process pays the first touch of its pages, a long-lived one reuses them.
 */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where a value was found: Begin and Length in the buffer of the last read; Found 0 when not. */
struct TRawValue {
    const char* Begin;
    size_t Length;
    int Found;
};

/* Reads the whole file into the kept buffer: open, fstat, read, close. Returns its bytes and
 * sets *size, or returns NULL when the file cannot be opened or read. The bytes stay valid
 * until the next read. */
const char* RawReadFile(const char* path, size_t* size);

/* Finds the value of the line that starts with keyLine (such as "Port=" or "Port = ") in the
 * section whose header line starts with header (such as "[Modem(Home)]"): memchr hops from "["
 * to "[" to the header at a line's start, then from line to line within the section. */
struct TRawValue RawFind(const char* text, size_t size, const char* header, const char* keyLine);

/* Reads the file and finds the value: the raw limit of a read. */
struct TRawValue RawRead(const char* path, const char* header, const char* keyLine);

/* Opens and reads the whole file, and nothing more: the floor under any read. Returns the
 * number of bytes read, or -1. */
long RawReadFloor(const char* path);

/* Replaces the value after keyLine in the section of header with value, durably: reads the file
 * as RawRead does, writes the new bytes to path + ".raw-tmp", flushes them (fdatasync), renames
 * the temporary file over path and flushes the directory (fsync). Returns 0, or -1 when the key
 * is missing or a step failed (and removes the temporary file then). */
int RawWrite(const char* path, const char* header, const char* keyLine, const char* value);

/* RawWrite under an exclusive flock of path, as writers that take turns on one file do: opens path,
 * waits for the lock (blocking, in the kernel's queue), makes sure that the name still leads to the
 * locked file (else tries again on the new one), then writes as RawWrite does while holding it.
 * Returns 0, or -1 when a step failed. */
int RawLockedWrite(const char* path, const char* header, const char* keyLine, const char* value);

/* What a mode "0" change does, with the least work: reads Executable in [GO] of
 * windowsDirectory/win.ini, takes the session file after its first blank, reads Active in
 * [Active Session] of it, qualifies section with that session (from its first "(" on, or
 * appended), and writes the value after keyLine durably, as RawWrite does, in CIS.INI of the folder above
 * the session file's folder when fileName is "CIS.INI", else in the session file itself. The
 * qualified section is copied to qualified, which holds qualifiedSize bytes. Returns 0, or -1
 * when a file, a key or a step failed or a name does not fit. */
int RawChange(const char* windowsDirectory, const char* section, const char* keyLine, const char* value,
              const char* fileName, char* qualified, size_t qualifiedSize);

#ifdef __cplusplus
}
#endif
