// A stand-in for the plugin program's local bridge: an HTTP/1.1 server on 127.0.0.1 that
// answers the nonce handshake, hands out one-use challenges, checks each request's MAC over the
// bytes it received, signs its answers, records every request, and answers routes from a table
// the test fills. Fault switches make it misbehave in the ways a client must survive.
//
// One connection is served at a time, on a thread of its own; every method may be called from
// any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/exchange.h"

namespace tovik::testing {

// The key a FakeBridge uses unless given another.
inline constexpr std::string_view kFakeBridgeKey =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

enum class BridgeFault {
    none,
    // Handshake.
    wrong_proof,  // a proof over another nonce
    missing_proof,
    upper_case_proof,  // the right proof in capitals (a client must accept it)
    upper_case_challenge,
    short_challenge,  // 31 hex digits
    missing_challenge,
    handshake_404,  // status 404 with a correct proof and challenge (a client must accept it)
    // Final answer.
    wrong_answer_mac,
    missing_answer_mac,
    chunked_with_extensions,  // well-formed chunks carrying extensions (a client must accept it)
    chunked_without_end,      // chunks without the final zero-size chunk
    short_length,             // Content-Length one less than the body
    long_length,              // Content-Length one more than the body
    missing_length,           // no Content-Length: the body is whatever comes before the close
    // Every connection.
    silent,       // accepts, reads the request, never writes
    never_close,  // answers, then holds the connection open
    drip,         // sends the status line, then extra header lines one at a time (see set_drip)
};

// How the drip fault sends: one header line per interval, so that no single read waits long,
// this many lines before the handshake answer and before the final answer, then the rest.
struct DripPlan {
    std::chrono::milliseconds interval{2500};
    std::size_t handshake_lines = 0;
    std::size_t answer_lines = 16;  // 40 s at the default interval
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
    std::string head;  // the raw bytes up to and including the blank line
    std::string body;
    bool handshake = false;
    bool authenticated = false;  // a request whose MAC matched a challenge still outstanding

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

class FakeBridge {
public:
    explicit FakeBridge(std::string key = std::string(kFakeBridgeKey));
    ~FakeBridge();
    FakeBridge(const FakeBridge&) = delete;
    FakeBridge& operator=(const FakeBridge&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& key() const { return key_; }
    BridgeEndpoint endpoint() const { return {key_, port_}; }

    // Writes the key as bridge.key into a plugin data folder, so bridge_endpoint finds it.
    void write_key_file(const std::filesystem::path& data_dir) const;

    // The answer to an authenticated request of that method and path. Unrouted requests get
    // 404 {"error":"not found"}; requests failing authentication get 401 {"error":"unauthorized"}.
    void route(std::string method, std::string path, std::uint16_t status, std::string body);
    void set_fault(BridgeFault fault);
    void set_drip(DripPlan plan);

    std::vector<RecordedRequest> requests() const;
    // The recorded requests that were not handshakes.
    std::vector<RecordedRequest> calls() const;
    void clear_requests();

private:
    struct Answer {
        std::uint16_t status = 0;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };

    void serve();
    void serve_connection(int fd);
    // Sends the answer a header line at a time; false once the client has gone or on stop.
    bool send_dripping(int fd, std::string_view answer, std::chrono::milliseconds interval,
                       std::size_t lines);
    Answer handshake_answer(const RecordedRequest& request, BridgeFault fault);
    Answer routed_answer(RecordedRequest& request, BridgeFault fault);
    static std::string frame(const Answer& answer, BridgeFault framing);

    const std::string key_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};

    mutable std::mutex mutex_;
    BridgeFault fault_ = BridgeFault::none;
    DripPlan drip_;
    std::map<std::pair<std::string, std::string>, std::pair<std::uint16_t, std::string>> routes_;
    std::set<std::string> challenges_;  // issued, not yet used
    std::vector<RecordedRequest> requests_;

    std::thread thread_;  // last: started once everything above exists
};

}  // namespace tovik::testing
