/* The raw limit's functions: see RawLimit.h. */
#define _GNU_SOURCE
#include "RawLimit.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

/* Reads files whole into one reused buffer, finds a value by comparing raw bytes, and replaces it
   by writing a complete new file that is renamed over the old one. A search returns a pointer into
   the buffer and a write sends out the bytes around that pointer, so no other read may come in
   between. A change through win.ini chains these steps, copying out each value before the next
   read overwrites it. The buffer is static and has no lock, so threads must take turns. */
enum { PageSize = 4096, NameSize = 4096, ValueSize = 256 };

/* The one buffer every read goes into, kept for the life of the process. */
static char* kept = NULL;
static size_t keptSize = 0;

static char* KeptBuffer(size_t size) {
    if (kept && size <= keptSize)
        return kept;
    /* Rounds up to whole pages with at least one byte to spare: 0 gives 4096, 4095 gives 4096,
       4096 gives 8192. An empty file therefore still gets a real mapping, since mmap rejects
       length 0. */
    const size_t grown = (size + PageSize) / PageSize * PageSize;
    void* fresh = mmap(NULL, grown, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED)
        return NULL;
    /* The old mapping goes only after the new one succeeded, so a failure leaves the kept buffer
       usable. Its bytes are not carried over, and pointers into it become invalid here. */
    if (kept)
        munmap(kept, keptSize);
    kept = fresh;
    keptSize = grown;
    return kept;
}

static int ReadAll(int fd, char* into, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, into + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        /* End of file before size bytes, as when the file shrank after fstat, counts as a failure
           just like a read error. */
        if (got <= 0)
            return -1;
        done += (size_t)got;
    }
    return 0;
}

const char* RawReadFile(const char* path, size_t* size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    struct stat status;
    char* buffer = NULL;
    if (fstat(fd, &status) == 0 && status.st_size >= 0) {
        *size = (size_t)status.st_size;
        buffer = KeptBuffer(*size);
        if (buffer && ReadAll(fd, buffer, *size) != 0)
            buffer = NULL;
    }
    close(fd);
    return buffer;
}

/* An empty file gives 0, not -1, because its buffer is still non-null. */
long RawReadFloor(const char* path) {
    size_t size = 0;
    return RawReadFile(path, &size) ? (long)size : -1;
}

struct TRawValue RawFind(const char* text, size_t size, const char* header, const char* keyLine) {
    struct TRawValue none = {NULL, 0, 0};
    const char* end = text + size;
    const size_t headerLength = strlen(header);
    const size_t keyLength = strlen(keyLine);
    const char* section = NULL;
    for (const char* at = text; at < end && !section;) {
        const char* bracket = memchr(at, '[', (size_t)(end - at));
        if (!bracket)
            return none;
        /* The remaining length is checked before memcmp so that a header cut off by the end of the
           text is not read past. A bracket in the middle of a line is passed over. */
        if ((bracket == text || bracket[-1] == '\n') && (size_t)(end - bracket) >= headerLength &&
            memcmp(bracket, header, headerLength) == 0)
            section = bracket + headerLength;
        at = bracket + 1;
    }
    if (!section)
        return none;
    /* Starts at the newline that ends the header's line. Later rounds search from the start of the
       line that did not match, so an empty line yields its own newline and the scan still
       advances. */
    for (const char* line = memchr(section, '\n', (size_t)(end - section)); line;
         line = memchr(line, '\n', (size_t)(end - line))) {
        ++line;
        /* The next line that begins with a bracket closes the section; only the first section that
           matches is searched. */
        if (line >= end || *line == '[')
            return none;
        if ((size_t)(end - line) >= keyLength && memcmp(line, keyLine, keyLength) == 0) {
            const char* value = line + keyLength;
            const char* stop = memchr(value, '\n', (size_t)(end - value));
            if (!stop)
                stop = end;
            /* Leaves the carriage return of a CRLF line out of the value, so a replacement keeps
               the line ending. */
            if (stop > value && stop[-1] == '\r')
                --stop;
            struct TRawValue found = {value, (size_t)(stop - value), 1};
            return found;
        }
    }
    return none;
}

struct TRawValue RawRead(const char* path, const char* header, const char* keyLine) {
    size_t size = 0;
    const char* text = RawReadFile(path, &size);
    if (!text) {
        struct TRawValue none = {NULL, 0, 0};
        return none;
    }
    return RawFind(text, size, header, keyLine);
}

/* The directory part of path, or "." */
static int DirectoryOf(const char* path, char* directory, size_t size) {
    const char* slash = strrchr(path, '/');
    const int written = slash ? snprintf(directory, size, "%.*s", (int)(slash - path), path)
                              : snprintf(directory, size, ".");
    return written >= 0 && (size_t)written < size && directory[0] ? 0 : -1;
}

/* Changes the caller's pieces as it goes, to resume after a partial write. */
static int WriteAll(int fd, struct iovec* pieces, int count) {
    while (count > 0) {
        const ssize_t wrote = writev(fd, pieces, count);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return -1;
        size_t left = (size_t)wrote;
        /* Drops the pieces that were written in full, then trims the one cut short. With lengths
           10, 4 and 20 and 12 bytes written, the first is dropped and the second resumes at its
           byte 2. The >= also drops empty pieces, which would otherwise keep the loop going. */
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = (char*)pieces->iov_base + left;
            pieces->iov_len -= left;
        }
    }
    return 0;
}

int RawWrite(const char* path, const char* header, const char* keyLine, const char* value) {
    char temp[NameSize];
    char directory[NameSize];
    const int written = snprintf(temp, sizeof temp, "%s.raw-tmp", path);
    if (written < 0 || (size_t)written >= sizeof temp || DirectoryOf(path, directory, sizeof directory) != 0)
        return -1;
    size_t size = 0;
    const char* text = RawReadFile(path, &size);
    if (!text)
        return -1;
    const struct TRawValue found = RawFind(text, size, header, keyLine);
    if (!found.Found)
        return -1;
    const size_t begin = (size_t)(found.Begin - text);
    const size_t after = begin + found.Length;
    const int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    /* Bytes before the value, the new value, and bytes after the old one. For an old value of 2
       bytes at offset 20 in a 30-byte file, these are 20 bytes, the value, and 8 bytes. */
    struct iovec pieces[3] = {{(void*)text, begin}, {(void*)value, strlen(value)},
                              {(void*)(text + after), size - after}};
    /* The data must reach the disk before the rename, or a crash could leave the name on an
       incomplete file. */
    int failed = WriteAll(fd, pieces, 3) != 0 || fdatasync(fd) != 0;
    /* close stands first so that it runs even after an earlier failure. */
    failed = close(fd) != 0 || failed;
    if (failed || rename(temp, path) != 0) {
        unlink(temp);
        return -1;
    }
    /* The rename has already happened, so a -1 from here on means the new content is in place but
       its directory entry may not be on disk. */
    const int dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return -1;
    failed = fsync(dir) != 0;
    close(dir);
    return failed ? -1 : 0;
}

int RawLockedWrite(const char* path, const char* header, const char* keyLine, const char* value) {
    for (;;) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat held;
        struct stat named;
        if (flock(fd, LOCK_EX) != 0 || fstat(fd, &held) != 0 || stat(path, &named) != 0) {
            close(fd);
            return -1;
        }
        /* The lock belongs to the file, not its name, and RawWrite puts a new file under the name.
           A writer that waited may thus hold the lock of a replaced file and must start over. */
        if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
            close(fd);
            continue;
        }
        const int result = RawWrite(path, header, keyLine, value);
        /* Closing the descriptor releases the lock, so it stays open until the write is done. */
        close(fd);
        return result;
    }
}

/* Copies the value of keyLine in header of path into into (size bytes); -1 when missing or too long. */
static int ReadValue(const char* path, const char* header, const char* keyLine, char* into, size_t size) {
    const struct TRawValue found = RawRead(path, header, keyLine);
    /* A length equal to size is refused too, as the terminator needs one byte. */
    if (!found.Found || found.Length >= size)
        return -1;
    memcpy(into, found.Begin, found.Length);
    into[found.Length] = '\0';
    return 0;
}

int RawChange(const char* windowsDirectory, const char* section, const char* keyLine, const char* value,
              const char* fileName, char* qualified, size_t qualifiedSize) {
    char winIni[NameSize];
    char executable[ValueSize];
    char session[ValueSize];
    char header[ValueSize + 2];
    char target[NameSize];
    int written = snprintf(winIni, sizeof winIni, "%s/win.ini", windowsDirectory);
    if (written < 0 || (size_t)written >= sizeof winIni ||
        ReadValue(winIni, "[GO]", "Executable=", executable, sizeof executable) != 0)
        return -1;
    const char* blank = strchr(executable, ' ');
    if (!blank)
        return -1;
    const char* sessionFile = blank + 1;
    if (ReadValue(sessionFile, "[Active Session]", "Active=", session, sizeof session) != 0)
        return -1;
    const char* open = strchr(section, '(');
    const int stem = open ? (int)(open - section) : (int)strlen(section);
    /* With session Work, both "Modem" and "Modem(Home)" become "Modem(Work)". */
    written = snprintf(qualified, qualifiedSize, "%.*s(%s)", stem, section, session);
    if (written < 0 || (size_t)written >= qualifiedSize)
        return -1;
    written = snprintf(header, sizeof header, "[%s]", qualified);
    if (written < 0 || (size_t)written >= sizeof header)
        return -1;
    if (strcmp(fileName, "CIS.INI") == 0) {
        /* The folder above the session file's folder. */
        const char* last = strrchr(sessionFile, '/');
        const char* folder = last;
        /* Steps back from the last slash to the one before it: "/a/b/s.ini" stops at offset 2 and
           gives "/a/CIS.INI". A path such as "b/s.ini" has no second slash and fails below. */
        while (folder && folder > sessionFile && *--folder != '/')
            ;
        if (!folder || *folder != '/')
            return -1;
        written = snprintf(target, sizeof target, "%.*s/CIS.INI", (int)(folder - sessionFile), sessionFile);
    } else {
        written = snprintf(target, sizeof target, "%s", sessionFile);
    }
    if (written < 0 || (size_t)written >= sizeof target)
        return -1;
    return RawWrite(target, header, keyLine, value);
}
