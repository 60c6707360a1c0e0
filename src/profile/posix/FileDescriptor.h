#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace profile {

// True when a and b describe the same file (device and inode).
inline bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An open file descriptor, closed when it goes out of scope. Closing keeps errno as it was, since
// the callers still read it.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~TFd() { Reset(); }
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up the descriptor without closing it, for an owner that closes it itself (a DIR*).
    int Release() { return std::exchange(fd_, -1); }

private:
    void Reset() {
        if (fd_ >= 0) {
            const int saved = errno;
            close(fd_);
            errno = saved;
        }
        fd_ = -1;
    }
    int fd_;
};

// Writes the pieces to fd one after another with writev, however the system splits the writes; an
// interrupted write is made again. False with errno set when a write fails, EIO for one that
// writes nothing.
inline bool WriteAll(int fd, std::array<std::string_view, 3> pieces) {
    std::size_t first = 0;
    for (;;) {
        while (first < pieces.size() && pieces[first].empty())
            ++first;
        if (first == pieces.size())
            return true;
        iovec vectors[3];
        int count = 0;
        for (std::size_t i = first; i < pieces.size(); ++i)
            vectors[count++] = {const_cast<char*>(pieces[i].data()), pieces[i].size()};
        const ssize_t written = writev(fd, vectors, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        for (std::size_t left = static_cast<std::size_t>(written); left > 0;) {
            const std::size_t taken = std::min(left, pieces[first].size());
            pieces[first].remove_prefix(taken);
            left -= taken;
            if (pieces[first].empty())
                ++first;
        }
    }
}

} // namespace profile
