#include "localnet/system.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace tovik {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Reads 1 to max_digits ASCII digits at pos as a decimal number and advances pos past them.
std::optional<unsigned> read_number(std::string_view text, std::size_t& pos, std::size_t max_digits) {
    const std::size_t start = pos;
    unsigned value = 0;
    while (pos < text.size() && pos - start < max_digits && is_ascii_digit(text[pos])) {
        value = value * 10 + static_cast<unsigned>(text[pos] - '0');
        ++pos;
    }
    if (pos == start) return std::nullopt;
    // More digits than allowed: the whole text does not match.
    if (pos < text.size() && is_ascii_digit(text[pos])) return std::nullopt;
    return value;
}

}  // namespace

std::expected<std::string, std::string> current_exe_path() {
#if defined(__linux__)
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(std::error_code(errno, std::system_category()).message());
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        // Possibly cut short: try again with more room.
        buffer.resize(buffer.size() * 2);
    }
#else
    return std::unexpected(std::error_code(ENOSYS, std::system_category()).message());
#endif
}

// Four dotted numbers of 1 to 3 ASCII digits, each at most 255, then optionally ":" and a port of
// 1 to 5 digits from 1 to 65535, and nothing else. A plain loop: no pattern is needed for it.
bool is_ipv4_address(std::string_view text) {
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        const auto value = read_number(text, pos, 3);
        if (!value || *value > 255) return false;
    }
    if (pos == text.size()) return true;
    if (text[pos] != ':') return false;
    ++pos;
    const auto port = read_number(text, pos, 5);
    return port && *port >= 1 && *port <= 65535 && pos == text.size();
}

}  // namespace tovik
