// Owns one file descriptor and closes it once.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace tovik {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Writes all of bytes, going on after short writes and interruptions; 0, or the errno that
// stopped it.
inline int write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Appends what fd gives up to its end to out, going on after interruptions; 0 at the end, the
// errno that stopped it (EAGAIN from an empty non-blocking pipe), or EFBIG once out would hold
// more than max_bytes. What was read before a failure stays in out.
inline int read_fully(int fd, std::string& out, std::size_t max_bytes = std::numeric_limits<std::size_t>::max()) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (static_cast<std::size_t>(n) > max_bytes - out.size()) return EFBIG;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace tovik
