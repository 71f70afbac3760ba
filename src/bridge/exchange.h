// The authenticated client of the plugin program's local bridge: where the bridge is (key file
// and port), a nonce-and-challenge handshake with HMAC-SHA256 both ways, and JSON answers.
// Every failure gives no answer; callers treat that as an absent bridge. Blocking, no state
// kept between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace tovik {

class AppState;

// The wire protocol shared with the plugin program's bridge (and the stand-in bridge of the
// tests): header names and the labels that keep the three MACs of an exchange apart.
namespace bridge_protocol {
inline constexpr std::string_view kKeyFileName = "bridge.key";
inline constexpr std::string_view kPortVariable = "TOVIK_PORT";
inline constexpr std::uint16_t kDefaultPort = 47821;
inline constexpr std::string_view kHandshakePath = "/health";
inline constexpr std::size_t kNonceBytes = 16;

inline constexpr std::string_view kNonceHeader = "x-tovik-nonce";
inline constexpr std::string_view kAuthHeader = "x-tovik-auth";
inline constexpr std::string_view kProofHeader = "x-tovik-proof";
inline constexpr std::string_view kChallengeHeader = "x-tovik-challenge";
inline constexpr std::string_view kAnswerMacHeader = "x-tovik-resp";

inline constexpr std::string_view kProofLabel = "tovik-bridge-proof:";
inline constexpr std::string_view kRequestLabel = "tovik-bridge-request:";
inline constexpr std::string_view kAnswerLabel = "tovik-bridge-answer:";

// The MACs of each step, as lowercase hex; the bridge computes the same three.
std::string proof_mac(std::string_view key, std::string_view nonce_hex);
std::string request_mac(std::string_view key, std::string_view challenge, std::string_view method,
                        std::string_view path, std::string_view body);
std::string answer_mac(std::string_view key, std::string_view challenge, std::uint16_t status,
                       std::string_view body);
}  // namespace bridge_protocol

struct BridgeEndpoint {
    std::string key;  // 64 lowercase hex characters, used as HMAC key byte for byte (not decoded)
    std::uint16_t port = bridge_protocol::kDefaultPort;
    bool operator==(const BridgeEndpoint&) const = default;
};

// An authenticated answer as received: status unjudged, body de-chunked.
struct BridgeRawAnswer {
    std::uint16_t status = 0;
    std::string body;
    bool operator==(const BridgeRawAnswer&) const = default;
};

struct BridgeAnswer {
    std::uint16_t status = 0;
    Json body;
};

// The bridge as the stored plugin launch configuration points to it, read afresh each call.
// The port comes from TOVIK_PORT of the process environment.
std::optional<BridgeEndpoint> bridge_endpoint(AppState& state);
// The same with the variable's value given (nothing: unset), so tests need not touch the
// process environment.
std::optional<BridgeEndpoint> bridge_endpoint(AppState& state, std::optional<std::string_view> port_variable);

// The key of a key file: one descriptor opened without following a final link, a regular file
// owned by the real user, a small size, 64 lowercase hex digits between optional white space.
std::optional<std::string> read_bridge_key(const std::string& path);

// The port a TOVIK_PORT value names; the default when unset, not UTF-8, 0 or not a number.
std::uint16_t bridge_port(std::optional<std::string_view> port_variable);

// The whole of one signed request, handshake included. Each connect, read and write has its own
// 3-second limit, which a bridge sending a byte now and then never reaches; this bounds the sum,
// and with it how long a blocking-pool thread can be held.
inline constexpr std::chrono::seconds kBridgeExchangeDeadline{10};

// One signed request: handshake on a fresh connection, then the request on another, both within
// kBridgeExchangeDeadline. Method and path are sent verbatim; a body is sent as compact JSON
// with the JSON content type.
std::optional<BridgeRawAnswer> bridge_exchange(const BridgeEndpoint& endpoint, std::string_view method,
                                               std::string_view path, const std::optional<Json>& body);
// The same within the given time, for tests that cannot wait the full deadline.
std::optional<BridgeRawAnswer> bridge_exchange_within(const BridgeEndpoint& endpoint, std::string_view method,
                                                      std::string_view path, const std::optional<Json>& body,
                                                      std::chrono::milliseconds budget);

// bridge_exchange with the answer body read as one JSON value; an empty or non-JSON body gives
// nothing.
std::optional<BridgeAnswer> bridge_call(const BridgeEndpoint& endpoint, std::string_view method,
                                        std::string_view path, const std::optional<Json>& body);

// A string member trimmed of white space, when it has at most 40 characters and no control
// character; nothing for a missing or non-string member or a non-object value.
std::optional<std::string> json_short_text(const Json& value, std::string_view name);

// Both texts 64 lowercase hex digits and equal, compared without an early exit.
bool same_hex_digest(std::string_view received, std::string_view expected);

}  // namespace tovik
