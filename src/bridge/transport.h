// HTTP/1.1 to the plugin program's local bridge: one short-lived connection to 127.0.0.1 per
// request, the answer read until the bridge closes, and a small parser of what came back.
// Blocking; call from the blocking pool or a thread of its own. No shared state.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tovik {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Largest decoded body an answer may carry, and the most bytes read from one connection
// (the body plus room for the head).
inline constexpr std::size_t kMaxAnswerBody = 1'048'576;
inline constexpr std::size_t kMaxAnswerRead = 1'064'960;

struct HttpAnswer {
    std::uint16_t status = 0;
    HeaderList headers;  // names trimmed and lower-cased, values trimmed, in order received
    std::string body;    // after transfer decoding
};

// Why an exchange failed. Only for diagnostics: callers turn any failure into "no answer".
struct HttpError {
    std::error_code code;
    std::string message;
};

using BridgeClock = std::chrono::steady_clock;

// Sends one request to 127.0.0.1:port and reads the answer until the peer closes. Connect and
// every single read or write are bounded by 3 seconds. A method or path holding white space or
// a control character, or a header holding CR or LF, is refused before anything is sent.
std::expected<HttpAnswer, HttpError> http_exchange(std::uint16_t port, std::string_view method,
                                                   std::string_view path, const HeaderList& headers,
                                                   std::string_view body);
// The same, with every wait also ending at the deadline: the 3-second limits are per call, so a
// peer that keeps sending a little at a time would otherwise hold the exchange for as long as
// it likes. Past the deadline the exchange fails with errc::timed_out, "exchange timed out".
std::expected<HttpAnswer, HttpError> http_exchange(std::uint16_t port, std::string_view method,
                                                   std::string_view path, const HeaderList& headers,
                                                   std::string_view body, BridgeClock::time_point deadline);

// Parses a whole received answer (status line, headers, chunked or Content-Length framing).
// Pure and total: any bytes give an answer or nothing.
std::optional<HttpAnswer> parse_http_answer(std::string_view bytes);

// The value of the first header whose name equals the given lower-case name exactly.
std::optional<std::string> answer_header(const HttpAnswer& answer, std::string_view name);

}  // namespace tovik
