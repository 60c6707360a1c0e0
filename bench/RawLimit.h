#pragma once

// The raw limit: the least work that reads a key from a file, or changes it, with plain system
// calls and memmem, knowing the exact bytes to look for. No INI rules, no locking, no checks
// beyond what the work itself needs.

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace bench {

// A file's bytes, read whole into page-aligned memory.
class TRawFile {
public:
    explicit TRawFile(const char* path) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat status;
        if (fstat(fd, &status) == 0) {
            size_ = static_cast<std::size_t>(status.st_size);
            data_ = static_cast<char*>(std::aligned_alloc(4096, (size_ + 4096) / 4096 * 4096));
            if (data_ && read(fd, data_, size_) != static_cast<ssize_t>(size_))
                size_ = 0;
        }
        close(fd);
    }
    ~TRawFile() { std::free(data_); }
    TRawFile(const TRawFile&) = delete;
    TRawFile& operator=(const TRawFile&) = delete;
    std::string_view View() const { return {data_, data_ ? size_ : 0}; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Where the value of key in section starts and ends in text: "[section]" found, then
// "\n" + key + "=" after it, then the line's end.
struct TRawValue {
    std::size_t Begin = 0;
    std::size_t End = 0;
};

inline TRawValue RawFind(std::string_view text, const std::string& header, const std::string& keyLine) {
    const void* section = memmem(text.data(), text.size(), header.data(), header.size());
    if (!section)
        return {};
    const std::size_t from = static_cast<std::size_t>(static_cast<const char*>(section) - text.data());
    const void* key = memmem(text.data() + from, text.size() - from, keyLine.data(), keyLine.size());
    if (!key)
        return {};
    const std::size_t begin =
        static_cast<std::size_t>(static_cast<const char*>(key) - text.data()) + keyLine.size();
    const void* end = std::memchr(text.data() + begin, '\r', text.size() - begin);
    return {begin, end ? static_cast<std::size_t>(static_cast<const char*>(end) - text.data()) : text.size()};
}

// Reads the value of key in section: open, fstat, read, close, memmem.
inline std::size_t RawRead(const char* path, const std::string& header, const std::string& keyLine) {
    const TRawFile file(path);
    const TRawValue value = RawFind(file.View(), header, keyLine);
    return value.End - value.Begin;
}

// Changes the value: reads as above, writes a temporary file beside it and renames it over the
// file; durable, it also flushes the file and then the directory.
inline bool RawWrite(const char* path, const char* temp, const char* directory, const std::string& header,
                     const std::string& keyLine, std::string_view value, bool durable) {
    const TRawFile file(path);
    const std::string_view text = file.View();
    const TRawValue found = RawFind(text, header, keyLine);
    const int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const iovec pieces[3] = {{const_cast<char*>(text.data()), found.Begin},
                             {const_cast<char*>(value.data()), value.size()},
                             {const_cast<char*>(text.data() + found.End), text.size() - found.End}};
    bool ok =
        writev(fd, pieces, 3) == static_cast<ssize_t>(text.size() - (found.End - found.Begin) + value.size());
    if (durable)
        ok = fdatasync(fd) == 0 && ok;
    close(fd);
    ok = rename(temp, path) == 0 && ok;
    if (durable) {
        const int dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = dir >= 0 && fsync(dir) == 0 && ok;
        if (dir >= 0)
            close(dir);
    }
    return ok;
}

} // namespace bench
