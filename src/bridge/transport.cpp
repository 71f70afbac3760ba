/*
 * Sends one HTTP/1.1 request over a fresh non-blocking loopback socket and parses the whole reply
 * once the bridge closes the connection. http_exchange checks the method, path and headers, builds
 * the request text, then runs connect_loopback, write_all for the head and for the body, and
 * read_to_close. Each of these waits in wait_ready, bounded by both the per-step limit and the
 * exchange deadline. The collected bytes go to parse_http_answer, which splits off the head, reads
 * the status and headers, and hands the rest to chunked or Content-Length framing. The socket
 * lives in a Socket that closes it on every return path.
 */
#include "bridge/transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/unicode.h"
#include "common/utf8.h"

namespace tovik {
namespace {

using Clock = BridgeClock;
// Upper bound on any one wait in wait_ready: the connect, and each readiness wait before a send or
// recv. A slow peer gets a fresh 3 seconds per step unless the exchange deadline cuts it shorter.
constexpr std::chrono::milliseconds kStepLimit{3000};

// ---- parser ----

// Unsigned number in the given base: one optional leading '+', then at least one digit.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, unsigned base) {
    // The '+' is stripped before the emptiness check, so "+" alone and "" are both refused. A '-'
    // is not a digit and fails below. Example: "+1F" in base 16 gives 31.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : text) {
        unsigned digit;
        if (ch >= '0' && ch <= '9')
            digit = static_cast<unsigned>(ch - '0');
        else if (base == 16 && ch >= 'a' && ch <= 'f')
            digit = static_cast<unsigned>(ch - 'a' + 10);
        else if (base == 16 && ch >= 'A' && ch <= 'F')
            digit = static_cast<unsigned>(ch - 'A' + 10);
        else
            return std::nullopt;
        if (digit >= base) return std::nullopt;
        // The overflow guard runs before multiplying: value * base + digit fits in 64 bits exactly
        // when value <= (UINT64_MAX - digit) / base. So 17 hex digits, or a decimal above
        // 18446744073709551615, give nothing instead of wrapping.
        if (value > (UINT64_MAX - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// Only A-Z are folded; every other byte, including the bytes of multi-byte UTF-8, passes
// unchanged, so comparisons stay byte-exact outside ASCII letters.
char ascii_lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// The n-th (0-based) word of valid UTF-8 text split at Unicode white space.
std::optional<std::string_view> nth_word(std::string_view text, std::size_t n) {
    // Walks one character at a time with next_char, which advances its index past the character it
    // reads. White space is skipped and each maximal run of other characters is one word. Example:
    // "HTTP/1.1 200 OK" with n = 1 gives "200"; a line with fewer than n + 1 words gives nothing.
    std::size_t pos = 0;
    std::size_t index = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        std::size_t next = pos;
        if (is_white_space(next_char(text, next))) {
            pos = next;
            continue;
        }
        std::size_t end = start;
        while (end < text.size()) {
            std::size_t after = end;
            if (is_white_space(next_char(text, after))) break;
            end = after;
        }
        if (index++ == n) return text.substr(start, end - start);
        pos = end;
    }
    return std::nullopt;
}

// Exact, case-sensitive match; parse_http_answer stores names lower-cased, so callers pass
// lower-case names. With duplicate headers the first one received wins.
std::optional<std::string_view> first_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (key == name) return std::string_view(value);
    return std::nullopt;
}

// Chunked transfer coding. Extensions after ';' are ignored, the CR LF after each chunk's data
// is skipped unchecked, and a body without its closing zero-size chunk is refused.
std::optional<std::string> decode_chunked(std::string_view rest) {
    std::string body;
    std::size_t pos = 0;
    for (;;) {
        // Each round needs at least a CR LF's two bytes left. pos passes the end when the CR LF
        // after the last data is missing, and the first test keeps the unsigned subtraction from
        // wrapping then.
        if (pos > rest.size() || rest.size() - pos < 2) return std::nullopt;
        const std::size_t line_end = rest.find("\r\n", pos);
        if (line_end == std::string_view::npos) return std::nullopt;
        std::string_view line = rest.substr(pos, line_end - pos);
        if (!is_valid_utf8(line)) return std::nullopt;
        // Extensions are cut at ';' and white space trimmed before the hex size is read, so "1a ;
        // name=x" gives 26.
        line = trim_white(line.substr(0, line.find(';')));
        const auto size = parse_unsigned(line, 16);
        if (!size) return std::nullopt;
        // The zero-size chunk ends decoding at once and any trailer after it is not looked at.
        // Example: "5\r\nhello\r\n0\r\n\r\n" decodes to "hello".
        if (*size == 0) return body;
        const std::size_t data = line_end + 2;
        // A chunk claiming more data than was received means a truncated answer, and the whole
        // body is refused.
        if (*size > rest.size() - data) return std::nullopt;
        body.append(rest.substr(data, *size));
        // The decoded total is bounded as well, since many small chunks could otherwise build a
        // body above the cap.
        if (body.size() > kMaxAnswerBody) return std::nullopt;
        pos = data + *size + 2;
    }
}

// ---- socket ----

struct Socket {
    // Owns the descriptor; -1 means nothing to close. Every early return in http_exchange releases
    // it through the destructor.
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// Pairs errno with generic_category and the C library's text for it, for diagnostics only.
HttpError system_error(int err) {
    return {std::error_code(err, std::generic_category()), std::strerror(err)};
}

// A wait that ran out: the step's own message, or the exchange's once its deadline has passed.
HttpError timed_out(const char* message, Clock::time_point deadline) {
    return {std::make_error_code(std::errc::timed_out),
            Clock::now() >= deadline ? "exchange timed out" : message};
}

// Waits until the socket is ready for the given events, within the step limit and the
// exchange's deadline. Signals restart the wait with the time left. Gives the returned events,
// or 0 when the time ran out.
std::expected<short, HttpError> wait_ready(int fd, short events, Clock::time_point exchange_deadline) {
    // The wait ends at whichever comes first: 3 seconds from now or the exchange deadline. With a
    // deadline of time_point::max, only the step limit applies.
    const auto deadline = std::min(Clock::now() + kStepLimit, exchange_deadline);
    for (;;) {
        // Rounded up to whole milliseconds, so a remainder such as 0.4 ms waits 1 ms rather than
        // becoming a zero timeout that would spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return short{0};
        pollfd entry{fd, events, 0};
        const int n = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 1)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error(errno));
        }
        if (n == 0) continue;  // re-checks the deadline, which has passed or nearly so
        // The returned events may be only POLLERR or POLLHUP. Callers go on to the send, recv or
        // SO_ERROR check, which reports the actual failure.
        return entry.revents;
    }
}

int pending_error(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR holds the outcome of the non-blocking connect. If reading it fails, that call's own
    // errno is returned instead.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

std::expected<void, HttpError> connect_loopback(int fd, std::uint16_t port, Clock::time_point deadline) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On the non-blocking socket, connect usually reports EINPROGRESS, but it may also finish at
    // once and return 0.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return {};
    if (errno != EINPROGRESS) return std::unexpected(system_error(errno));
    auto ready = wait_ready(fd, POLLOUT, deadline);
    if (!ready) return std::unexpected(ready.error());
    if (*ready == 0) return std::unexpected(timed_out("connection timed out", deadline));
    const int err = pending_error(fd);
    if (err != 0) return std::unexpected(system_error(err));
    // Error or hang-up events with SO_ERROR still zero are refused as an aborted connection rather
    // than taken as connected.
    if (*ready & (POLLERR | POLLHUP | POLLNVAL)) {
        return std::unexpected(
            HttpError{std::make_error_code(std::errc::connection_aborted), "no error set after POLLHUP"});
    }
    return {};
}

std::expected<void, HttpError> write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        auto ready = wait_ready(fd, POLLOUT, deadline);
        if (!ready) return std::unexpected(ready.error());
        if (*ready == 0) return std::unexpected(timed_out("write timed out", deadline));
        // MSG_NOSIGNAL: a bridge that hangs up early must fail the exchange, not kill the program.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            // EAGAIN after poll reported the socket writable just goes back to wait_ready, so the
            // step limit and the deadline still bound the loop.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return std::unexpected(system_error(errno));
        }
        // A zero-byte send of a non-empty buffer counts as failure, since looping on it could make
        // no progress.
        if (n == 0) {
            return std::unexpected(
                HttpError{std::make_error_code(std::errc::io_error), "failed to write whole buffer"});
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<std::string, HttpError> read_to_close(int fd, Clock::time_point deadline) {
    std::string received;
    char chunk[16384];
    // Reads until the bridge closes (recv gives 0) or kMaxAnswerRead bytes have arrived; each recv
    // asks for no more than the room left. Reaching the cap ends the loop without an error, and
    // the truncated bytes are left to parse_http_answer's framing checks.
    while (received.size() < kMaxAnswerRead) {
        auto ready = wait_ready(fd, POLLIN, deadline);
        if (!ready) return std::unexpected(ready.error());
        if (*ready == 0) return std::unexpected(timed_out("read timed out", deadline));
        const std::size_t want = std::min(sizeof chunk, kMaxAnswerRead - received.size());
        const ssize_t n = ::recv(fd, chunk, want, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return std::unexpected(system_error(errno));
        }
        if (n == 0) break;
        received.append(chunk, static_cast<std::size_t>(n));
    }
    return received;
}

// The request line is written verbatim, so anything that could end it or start a new header is
// refused: method and path must be printable ASCII without spaces.
bool is_request_token(std::string_view text) {
    if (text.empty()) return false;
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        // 0x20 and below covers space, tab, CR, LF and NUL; 0x7F and above covers DEL and every
        // non-ASCII byte.
        if (byte <= 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

bool is_header_safe(std::string_view name, std::string_view value) {
    // Names follow the request-token rule and may not hold a colon, which would move the
    // name/value split. Values may hold spaces and other bytes; only CR, LF and NUL are refused.
    if (!is_request_token(name) || name.find(':') != std::string_view::npos) return false;
    for (char ch : value)
        if (ch == '\r' || ch == '\n' || ch == '\0') return false;
    return true;
}

}  // namespace

std::optional<HttpAnswer> parse_http_answer(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    // The head ends at the first empty line. Without one the answer is incomplete and nothing is
    // returned.
    const std::size_t head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return std::nullopt;
    const std::string_view head = bytes.substr(0, head_end);
    const std::string_view rest = bytes.substr(head_end + 4);
    // Only the head must be valid UTF-8, because nth_word and trim_white walk it as characters.
    // The body bytes pass unchecked.
    if (!is_valid_utf8(head)) return std::nullopt;

    HttpAnswer answer;
    std::size_t line_start = 0;
    bool first = true;
    // The <= lets the last line, which has no CR LF of its own, be read: it ends at head.size(),
    // and line_start then jumps past the end.
    while (line_start <= head.size()) {
        std::size_t line_end = head.find("\r\n", line_start);
        if (line_end == std::string_view::npos) line_end = head.size();
        const std::string_view line = head.substr(line_start, line_end - line_start);
        line_start = line_end + 2;
        if (first) {
            first = false;
            // The second word is the status code, e.g. 200 in "HTTP/1.1 200 OK". The protocol word
            // and the reason text are not checked. A missing code, or one above 65535, refuses the
            // answer.
            const auto word = nth_word(line, 1);
            if (!word) return std::nullopt;
            const auto status = parse_unsigned(*word, 10);
            if (!status || *status > UINT16_MAX) return std::nullopt;
            answer.status = static_cast<std::uint16_t>(*status);
            continue;
        }
        const std::size_t colon = line.find(':');
        // Header lines without a colon are skipped rather than refused.
        if (colon == std::string_view::npos) continue;
        std::string name(trim_white(line.substr(0, colon)));
        for (char& ch : name) ch = ascii_lower(ch);
        answer.headers.emplace_back(std::move(name), std::string(trim_white(line.substr(colon + 1))));
    }

    const auto coding = first_header(answer.headers, "transfer-encoding");
    // Transfer-Encoding wins over Content-Length. Only a value equal to "chunked", in any letter
    // case, selects chunked decoding; any other value, a list included, falls through to
    // Content-Length framing.
    if (coding && equals_ignoring_ascii_case(*coding, "chunked")) {
        auto body = decode_chunked(rest);
        if (!body) return std::nullopt;
        answer.body = std::move(*body);
        return answer;
    }
    std::string_view body = rest;
    if (const auto length_text = first_header(answer.headers, "content-length")) {
        // An unparsable Content-Length is ignored and the whole rest is the body. A length longer
        // than what arrived means truncation and gives nothing. Example: Content-Length 5 over
        // "hello world" keeps "hello".
        if (const auto length = parse_unsigned(*length_text, 10)) {
            if (*length > rest.size()) return std::nullopt;
            body = rest.substr(0, *length);
        }
    }
    // The same cap decode_chunked applies, here for unchunked bodies.
    if (body.size() > kMaxAnswerBody) return std::nullopt;
    answer.body = std::string(body);
    return answer;
}

std::optional<std::string> answer_header(const HttpAnswer& answer, std::string_view name) {
    if (auto value = first_header(answer.headers, name)) return std::string(*value);
    return std::nullopt;
}

std::expected<HttpAnswer, HttpError> http_exchange(std::uint16_t port, std::string_view method,
                                                   std::string_view path, const HeaderList& headers,
                                                   std::string_view body) {
    // time_point::max as the deadline leaves only the 3-second step limit in force.
    return http_exchange(port, method, path, headers, body, Clock::time_point::max());
}

std::expected<HttpAnswer, HttpError> http_exchange(std::uint16_t port, std::string_view method,
                                                   std::string_view path, const HeaderList& headers,
                                                   std::string_view body, Clock::time_point deadline) {
    // Validation runs before any socket is opened, so a refused request sends nothing to the
    // bridge.
    bool safe = is_request_token(method) && is_request_token(path);
    for (const auto& [name, value] : headers) safe = safe && is_header_safe(name, value);
    if (!safe) {
        return std::unexpected(HttpError{std::make_error_code(std::errc::invalid_argument),
                                         "request line or header not allowed"});
    }

    std::string request;
    request.reserve(128 + path.size() + body.size());
    request.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
    request.append("Host: 127.0.0.1:").append(std::to_string(port)).append("\r\n");
    // Connection: close makes the bridge end the connection after its answer, which is how
    // read_to_close knows it has everything. Content-Length is always sent, 0 for an empty body.
    request.append("Connection: close\r\n");
    request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    for (const auto& [name, value] : headers) request.append(name).append(": ").append(value).append("\r\n");
    request.append("\r\n");

    // A deadline already past fails before a socket is made.
    if (Clock::now() >= deadline) return std::unexpected(timed_out("exchange timed out", deadline));
    Socket sock;
    // Non-blocking, so connect, send and recv never wait beyond what wait_ready allows.
    // Close-on-exec keeps the descriptor out of child processes.
    sock.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock.fd < 0) return std::unexpected(system_error(errno));
    if (auto done = connect_loopback(sock.fd, port, deadline); !done) return std::unexpected(done.error());
    if (auto done = write_all(sock.fd, request, deadline); !done) return std::unexpected(done.error());
    if (auto done = write_all(sock.fd, body, deadline); !done) return std::unexpected(done.error());
    auto received = read_to_close(sock.fd, deadline);
    if (!received) return std::unexpected(received.error());
    auto answer = parse_http_answer(*received);
    // Every framing or status-line failure maps to illegal_byte_sequence with one message; the
    // exact cause is not kept.
    if (!answer) {
        return std::unexpected(
            HttpError{std::make_error_code(std::errc::illegal_byte_sequence), "not an HTTP answer"});
    }
    return std::move(*answer);
}

}  // namespace tovik
