/*
 * Checks the HTTP/1.1 client used to reach the bridge. parse_http_answer reads a status line,
 * headers and a body framed by Content-Length, chunked coding or the rest of the input, returning
 * lower-cased headers in order. http_exchange validates the request, connects to a loopback port,
 * writes the request and parses the reply. Parser cases run as a parameterised table. Exchange
 * cases run against ScriptedServer, a one-connection loopback server on its own thread that
 * records the request bytes and can keep streaming after its reply.
 */
#include "bridge/transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace tovik {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A body of the given number of 'x' bytes, used to sit exactly at or one past kMaxAnswerBody.
std::string mib_body(std::size_t size) { return std::string(size, 'x'); }

// Wraps a body in a 200 reply with a matching Content-Length.
std::string with_length(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
}

// ---- parser ----

struct ParseCase {
    const char* name;
    std::string input;
    std::optional<std::uint16_t> status;  // nothing: the parse must fail
    std::string body;
};

std::vector<ParseCase> parse_cases() {
    // For chunked bodies, chunked is matched case-insensitively and only when it is the whole
    // first Transfer-Encoding value, so "gzip, chunked" falls back to Content-Length. Sizes are
    // hex with an optional +, trailing spaces or ;extensions. An empty, non-hex or over-64-bit
    // size, a chunk running past the end, or a missing zero chunk fails. The two bytes after chunk
    // data are skipped unchecked.
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // Leading spaces and a + before the status are accepted. A missing, non-digit or over-65535
    // status, a non-UTF-8 head, or no blank line fails. A lone LF does not end a line. Header
    // names match case-insensitively, even with a space before the colon, and only the first
    // Content-Length counts. An unparsable length falls back to the whole rest, a length beyond
    // the rest fails, and any body over kMaxAnswerBody fails.
    return {
        {"no_content", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
        {"too_short", "\r\n\r", std::nullopt, ""},
        {"no_blank_line", ok + "Content-Length: 0\r\n", std::nullopt, ""},
        {"one_word_status", "HTTP/1.1\r\n\r\n", std::nullopt, ""},
        {"letter_in_status", "HTTP/1.1 2O0 OK\r\n\r\n", std::nullopt, ""},
        {"status_past_16_bits", "HTTP/1.1 65536 OK\r\n\r\n", std::nullopt, ""},
        {"status_with_plus_and_spaces", "  HTTP/9   +201\r\n\r\nab", 201, "ab"},
        {"head_not_utf8", "HTTP/1.1 200 \xff\r\n\r\nab", std::nullopt, ""},
        {"lone_lf_does_not_split", "HTTP/1.1 200 OK\nContent-Length: 1\r\n\r\nabc", 200, "abc"},
        {"length_with_space_before_colon", ok + "CONTENT-length : 2\r\n\r\nabc", 200, "ab"},
        {"length_with_plus", ok + "Content-Length: +2\r\n\r\nabc", 200, "ab"},
        {"length_longer_than_rest", ok + "Content-Length: 4\r\n\r\nabc", std::nullopt, ""},
        {"length_not_a_number", ok + "Content-Length: 2x\r\n\r\nabc", 200, "abc"},
        {"length_sign_alone", ok + "Content-Length: +\r\n\r\nabc", 200, "abc"},
        {"length_past_64_bits", ok + "Content-Length: 18446744073709551616\r\n\r\nabc", 200, "abc"},
        {"second_length_ignored", ok + "Content-Length: 1\r\nContent-Length: 3\r\n\r\nabc", 200, "a"},
        {"chunked_in_capitals", ok + "Transfer-Encoding: CHUNKED\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200, "abc"},
        {"chunk_extension", ok + "Transfer-Encoding: chunked\r\n\r\n5;name=value\r\nhello\r\n0\r\n\r\n", 200,
         "hello"},
        {"chunks_joined_hex_sizes",
         ok + "Transfer-Encoding: chunked\r\n\r\n+A \r\n0123456789\r\n2\r\nab\r\n0\r\nX-T: 1\r\n\r\n", 200,
         "0123456789ab"},
        {"crlf_after_data_not_checked", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nabXX0\r\n\r\n", 200,
         "ab"},
        {"no_zero_chunk", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", std::nullopt, ""},
        {"chunk_past_end", ok + "Transfer-Encoding: chunked\r\n\r\n9\r\nhello\r\n0\r\n\r\n", std::nullopt,
         ""},
        {"chunk_size_not_hex", ok + "Transfer-Encoding: chunked\r\n\r\ng\r\n\r\n", std::nullopt, ""},
        {"chunk_size_empty", ok + "Transfer-Encoding: chunked\r\n\r\n;x\r\n\r\n", std::nullopt, ""},
        {"chunk_size_past_64_bits", ok + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\n\r\n",
         std::nullopt, ""},
        {"chunk_size_line_without_crlf", ok + "Transfer-Encoding: chunked\r\n\r\n0", std::nullopt, ""},
        {"other_coding_before_chunked",
         ok + "Transfer-Encoding: gzip, chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc", 200, "3\r\n"},
        {"only_first_transfer_encoding",
         ok + "Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n", 200,
         "1\r\na\r\n0\r\n\r\n"},
        {"body_at_cap", with_length(mib_body(kMaxAnswerBody)), 200, mib_body(kMaxAnswerBody)},
        {"body_past_cap", with_length(mib_body(kMaxAnswerBody + 1)), std::nullopt, ""},
        {"whole_rest_past_cap", ok + "\r\n" + mib_body(kMaxAnswerBody + 1), std::nullopt, ""},
        {"chunked_past_cap",
         ok + "Transfer-Encoding: chunked\r\n\r\n100000\r\n" + mib_body(kMaxAnswerBody) +
             "\r\n1\r\nx\r\n0\r\n\r\n",
         std::nullopt, ""},
    };
}

// Makes gtest print a failing case by its name instead of its raw bytes, some of which run to the
// size cap.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, StatusAndBody) {
    const ParseCase& c = GetParam();
    const auto answer = parse_http_answer(c.input);
    ASSERT_EQ(answer.has_value(), c.status.has_value());
    if (!answer) return;
    EXPECT_EQ(answer->status, *c.status);
    // Sizes are compared first and the bodies through EXPECT_TRUE, so a failure on a large body is
    // not printed in full.
    EXPECT_EQ(answer->body.size(), c.body.size());
    EXPECT_TRUE(answer->body == c.body);
}

// Test names come from the case names, which gtest requires to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Framing, ParseTable, ::testing::ValuesIn(parse_cases()),
                         [](const ::testing::TestParamInfo<ParseCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(ParseHttpAnswer, HeadersLowerCasedTrimmedInOrderWithDuplicates) {
    const auto answer = parse_http_answer(
        "HTTP/1.1 200 OK\r\nX-Tovik-Proof:  AbC \r\nno colon here\r\nx-tovik-proof: second\r\n"
        "Empty:\r\n\r\n");
    ASSERT_TRUE(answer);
    // The line without a colon is dropped. Values are trimmed of surrounding spaces but keep their
    // case, and duplicates stay in order. answer_header returns the first match and needs the
    // exact lower-case full name.
    const HeaderList expected = {{"x-tovik-proof", "AbC"}, {"x-tovik-proof", "second"}, {"empty", ""}};
    EXPECT_EQ(answer->headers, expected);
    EXPECT_EQ(answer_header(*answer, "x-tovik-proof"), "AbC");
    EXPECT_EQ(answer_header(*answer, "empty"), "");
    EXPECT_EQ(answer_header(*answer, "X-Tovik-Proof"), std::nullopt);
    EXPECT_EQ(answer_header(*answer, "x-tovik"), std::nullopt);
}

// ---- exchange against a scripted server on 127.0.0.1 ----

// Accepts one connection, reads the request head and body, writes the scripted reply and closes.
// `trailing` bytes are streamed after the reply until the client hangs up, for a peer that never
// closes. Faults of a whole bridge live in the stand-in bridge (tests/fakes/bridge).
class ScriptedServer {
public:
    explicit ScriptedServer(std::string reply, std::size_t trailing = 0)
        : reply_(std::move(reply)), trailing_(trailing) {
        // Binding port 0 on loopback lets the system pick a free port, which getsockname reads
        // back. The serving thread starts only after port_ is set.
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listen_fd_, 4) != 0 ||
            ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        // Joining first lets serve finish while listen_fd_ is still open.
        if (thread_.joinable()) thread_.join();
        ::close(listen_fd_);
    }
    std::uint16_t port() const { return port_; }
    // The bytes of the request, once the exchange is over.
    const std::string& request() {
        // Joining makes request_ complete and keeps this read from racing the serving thread.
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    void serve() {
        pollfd entry{listen_fd_, POLLIN, 0};
        // Waits at most ten seconds for a client, so a test that never connects cannot block the
        // destructor's join for longer than that.
        if (::poll(&entry, 1, 10'000) != 1) return;
        const int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) return;
        read_request(fd);
        send_all(fd, reply_);
        // Streams at least trailing bytes in 64 KiB pieces, stopping early if the client has gone.
        if (trailing_ > 0) {
            const std::string filler(64 * 1024, 'z');
            for (std::size_t sent = 0; sent < trailing_ && send_all(fd, filler);) sent += filler.size();
        }
        if (trailing_ > 0) {
            // Drains until the client hangs up, so the client sees a peer that stays open instead
            // of an end of stream.
            char sink[4096];
            while (::recv(fd, sink, sizeof sink, 0) > 0) {
            }
        }
        ::close(fd);
    }
    void read_request(int fd) {
        char chunk[4096];
        for (;;) {
            // Reads until the head and as many body bytes as its Content-Length names have
            // arrived. The header is found only in this exact casing, and without it no body is
            // awaited.
            const std::size_t head_end = request_.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                const std::size_t at = request_.find("Content-Length: ");
                // at + 16 skips the 16 characters of "Content-Length: ".
                const std::size_t length = at < head_end ? std::stoul(request_.substr(at + 16)) : 0;
                if (request_.size() >= head_end + 4 + length) return;
            }
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            request_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    static bool send_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a closed client into an error return instead of a
            // SIGPIPE.
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    std::string reply_;
    std::size_t trailing_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::string request_;
    std::thread thread_;
};

// A loopback port with nobody listening.
std::uint16_t closed_port() {
    // Binds port 0 to learn a free loopback port, then closes without listening, so a connect to
    // that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST(HttpExchange, WritesTheRequestByteExact) {
    struct Case {
        std::string method, path;
        HeaderList headers;
        std::string body;
        std::string expected_tail;  // after the Host line
    };
    // The Host line follows the request line. After it come Connection: close and a
    // Content-Length, present even for an empty body, then the caller's headers in their given
    // order with names unchanged.
    const std::vector<Case> cases = {
        {"GET",
         "/health",
         {{"x-tovik-nonce", "00ff"}},
         "",
         "Connection: close\r\nContent-Length: 0\r\nx-tovik-nonce: 00ff\r\n\r\n"},
        {"POST",
         "/plus/approval/answer?x=1",
         {{"x-tovik-auth", "c:m"}, {"content-type", "application/json"}},
         "{\"a\":1}",
         "Connection: close\r\nContent-Length: 7\r\nx-tovik-auth: c:m\r\n"
         "content-type: application/json\r\n\r\n{\"a\":1}"},
    };
    for (const Case& c : cases) {
        // The reply holds bytes past its Content-Length of 2, which the client must not count as
        // body.
        ScriptedServer server("HTTP/1.1 200 OK\r\nX-Tovik-Resp: r\r\nContent-Length: 2\r\n\r\nokEXTRA");
        const auto answer = http_exchange(server.port(), c.method, c.path, c.headers, c.body);
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "ok");
        EXPECT_EQ(answer_header(*answer, "x-tovik-resp"), "r");
        EXPECT_EQ(server.request(), c.method + " " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                        std::to_string(server.port()) + "\r\n" + c.expected_tail);
    }
}

TEST(HttpExchange, ClosedPortFailsAtOnce) {
    const auto start = Clock::now();
    const auto answer = http_exchange(closed_port(), "GET", "/health", {}, "");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, std::errc::connection_refused);
    // A refusal on loopback must surface at once as connection_refused, not after a timeout.
    EXPECT_LT(Clock::now() - start, 500ms);
}

TEST(HttpExchange, UnsafeRequestLineOrHeaderIsRefusedBeforeConnecting) {
    struct Case {
        std::string method, path;
        HeaderList headers;
    };
    // The refused inputs are CR, LF, space, tab, NUL, DEL or non-ASCII bytes in the path; a space
    // or line break in the method; an empty method or path; a line break in a header value; and a
    // space in a header name.
    const std::vector<Case> cases = {
        {"GET", "/a HTTP/1.1\r\nX-Evil: 1", {}},
        {"GET", "/a\nb", {}},
        {"GET", "/a b", {}},
        {"GET", "/a\tb", {}},
        {"GET", std::string("/a\0b", 4), {}},
        {"GET", "/a\x7f", {}},
        {"GET", "/caf\xc3\xa9", {}},
        {"GE T", "/a", {}},
        {"GET\r\n", "/a", {}},
        {"", "/a", {}},
        {"GET", "", {}},
        {"GET", "/a", {{"x-tovik-auth", "a\r\nx-other: b"}}},
        {"GET", "/a", {{"bad name", "v"}}},
    };
    // A refused port: reaching the network would fail differently.
    const std::uint16_t port = closed_port();
    for (const Case& c : cases) {
        const auto answer = http_exchange(port, c.method, c.path, c.headers, "");
        ASSERT_FALSE(answer) << c.path;
        // invalid_argument rather than connection_refused shows that the check ran before any
        // connect.
        EXPECT_EQ(answer.error().code, std::errc::invalid_argument) << c.method << " " << c.path;
    }
}

// A bridge that keeps streaming and never closes: reading stops at the cap and what came
// before it is the answer.
TEST(HttpExchange, ReadingStopsAtTheCap) {
    // The server streams twice kMaxAnswerRead bytes after its reply and then waits. The client
    // must stop at its read cap and parse what it has, because no end of stream will come.
    ScriptedServer server(with_length("ok"), 2 * kMaxAnswerRead);
    const auto start = Clock::now();
    const auto answer = http_exchange(server.port(), "GET", "/stream", {}, "");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->body, "ok");
    // The time bound shows that reading ended at the cap rather than at some timeout.
    EXPECT_LT(Clock::now() - start, 2500ms);
}

}  // namespace
}  // namespace tovik
