#pragma once

/*
 * TALVERIN: shows or changes one setting of the client program, a key in one of its INI-style
 * profile files. A host loads libtalverin.so (on Windows TALVERIN.DLL, by name or by ordinal:
 * WEP @1, SHOWSETTING @2, CHANGESETTING @3) and calls the procedures below on its own thread;
 * calls must not overlap. Loading the library runs no code of its own.
 *
 * The client is found through win.ini: everything after the first blank of Executable in
 * section GO names the client's session file. FileName "CIS.INI" (exactly, in upper case)
 * selects CIS.INI in the folder above the client's WINCIM folder; any other FileName selects
 * the session file itself.
 *
 * Every argument is a NUL-terminated 8-bit string (code page 1252), read up to its NUL or its
 * first 255 characters, never further. The procedures return nothing: the user learns the
 * outcome from dialogs and warning boxes, the caller from the buffers below, the profile file and
 * the thread's error number. A null argument is refused with a warning and changes nothing. No
 * error or exception leaves a procedure: one that arises is shown to the user as a warning.
 *
 * The error number is set as the last thing each call does, whatever it held before: errno, or on
 * Windows the last error (GetLastError; not the C runtime's errno, which differs between runtimes):
 *   0 (ERROR_SUCCESS)                    done: the value was shown, or the file holds the value
 *                                        the call asked for (a change with nothing to change too)
 *   ECANCELED (ERROR_CANCELLED)          the user cancelled or closed the dialog, or it could be
 *                                        shown nowhere (no display and no terminal)
 *   ENOENT (ERROR_FILE_NOT_FOUND)        win.ini and the client's files lead to no setting file
 *   ENODATA (ERROR_NOT_FOUND)            SHOWSETTING: the value is missing or empty
 *   EINVAL (ERROR_INVALID_DATA)          refused: a null argument, a name or value that would add
 *                                        or split a line, a value too long for a token change
 *   EIO (ERROR_WRITE_FAULT)              failed: a file could not be read or written, or an error
 *                                        ended the call
 * The warning the user saw says why; the number lets a host tell the outcomes apart.
 */

#ifdef __cplusplus
extern "C" {
#endif

/*
 * TALVERIN_CALL is the procedures' calling convention: __stdcall on Windows (it matters on 32-bit
 * Windows, where the callee pops the arguments), the platform's own elsewhere. A host that takes a
 * procedure's address through GetProcAddress or dlsym declares its pointer with it, e.g.
 * void (TALVERIN_CALL *showSetting)(const char*, const char*, const char*).
 * On Windows the DLL's module definition alone says what is exported.
 */
#if defined(_WIN32)
#define TALVERIN_CALL __stdcall
#else
#define TALVERIN_CALL
#endif

#if defined(TALVERIN_BUILDING) && !defined(_WIN32)
#define TALVERIN_EXPORT __attribute__((visibility("default")))
#else
#define TALVERIN_EXPORT
#endif

/* The platform's library exit routine: runs nothing and returns 1. */
TALVERIN_EXPORT int TALVERIN_CALL WEP(int parameter);

/*
 * Shows the value of Key in Section of the setting file in a read-only dialog. A missing or
 * empty value, or a file that is there but cannot be read, is reported in a warning box instead.
 * Section, Key and FileName are only read.
 */
TALVERIN_EXPORT void TALVERIN_CALL SHOWSETTING(const char* Section, const char* Key, const char* FileName);

/*
 * Changes the value of Key. Section is first qualified with the client's active session: from
 * its first "(" on it is replaced by "(" + session + ")", and Section is overwritten with the
 * result, at most 255 characters and a NUL, so it must be a writable buffer of at least 256
 * bytes. Value brings the value or token in and, on some paths, takes the resulting value back
 * out: it too must be a writable buffer of at least 256 bytes. Key, FileName and Mode are only
 * read. Mode "0" writes Value unchanged, "3" appends the token Value unless it is present, "4"
 * removes its first occurrence; any other Mode lets the user edit the value in a dialog. Tokens
 * are added to and removed from the value as it stands when the file is locked for the write, so
 * hosts changing one value at once keep each other's tokens. A setting or session file that is
 * there but cannot be read is reported, and nothing is changed; a write that fails is reported
 * with its reason. Neither ends with the beep.
 */
TALVERIN_EXPORT void TALVERIN_CALL CHANGESETTING(char* Section, const char* Key, char* Value,
                                                 const char* FileName, const char* Mode);

#ifdef __cplusplus
}
#endif
