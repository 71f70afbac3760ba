/*
 * Finds the plugin program's bridge and talks to it with HMAC-SHA256 checks in both directions.
 * bridge_endpoint clones the stored launch, reads the key file in its data directory and takes the
 * port from the environment value. bridge_exchange sends a random nonce to the handshake path and
 * checks the bridge's proof of it. It then signs the real request with the challenge the handshake
 * returned, and checks the answer's MAC before handing back status and body. bridge_call adds JSON
 * parsing. Nothing is kept between calls, and any failed step gives no answer.
 */
#include "bridge/exchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <variant>

#include "bridge/transport.h"
#include "common/crypto.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "core/app_state.h"
#include "runner/plugin_command_line.h"

namespace tovik {

namespace {

// A key file is 64 characters and perhaps a line break; anything much larger is not one.
constexpr std::size_t kMaxKeyFileBytes = 4096;

// True only for exactly length characters of 0-9 and a-f, so an uppercase digit fails and keys and
// challenges must arrive lowercase.
bool is_lower_hex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Lowers only A-Z. Received MAC headers in uppercase hex therefore still match the lowercase
// digests computed here.
std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// This visit compiles only if every alternative of the launch variant has a data_dir member. The
// reference points into launch, which must outlive its use.
const std::string& data_dir_of(const PluginLaunch& launch) {
    return std::visit([](const auto& form) -> const std::string& { return form.data_dir; }, launch);
}

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

namespace bridge_protocol {

// For a 16-byte nonce the message is the proof label followed by 32 hex characters. Only a holder
// of the same key can produce this digest.
std::string proof_mac(std::string_view key, std::string_view nonce_hex) {
    std::string message(kProofLabel);
    message += nonce_hex;
    return hex_lower(hmac_sha256(key, message));
}

// The body enters as the hex SHA-256 of its bytes, so even an empty body adds a fixed 64-character
// hash. Method and path are signed exactly as sent.
std::string request_mac(std::string_view key, std::string_view challenge, std::string_view method,
                        std::string_view path, std::string_view body) {
    std::string message(kRequestLabel);
    message.append(challenge).append(":").append(method).append(":").append(path).append(":");
    message += hex_lower(sha256(body));
    return hex_lower(hmac_sha256(key, message));
}

// The status is written in decimal, so 200 gives "...:200:". An answer whose status or body was
// changed then fails the check.
std::string answer_mac(std::string_view key, std::string_view challenge, std::uint16_t status,
                       std::string_view body) {
    std::string message(kAnswerLabel);
    message.append(challenge).append(":").append(std::to_string(status)).append(":");
    message += hex_lower(sha256(body));
    return hex_lower(hmac_sha256(key, message));
}

}  // namespace bridge_protocol

std::optional<std::string> read_bridge_key(const std::string& path) {
    // One descriptor for the checks and the read, so the file checked is the file read.
    // O_NONBLOCK keeps a FIFO planted in its place from stalling the open.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
    // A missing file, a final symbolic link refused by O_NOFOLLOW, or any other open error gives
    // no key.
    if (file.fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return std::nullopt;
    // These checks run on the opened descriptor, so a directory, a FIFO or a file owned by another
    // user is refused.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid()) return std::nullopt;

    std::string content;
    char buffer[1024];
    // The size is checked before each read, so content can reach 4096 plus one buffer (5119 bytes)
    // before the loop stops. The check after the loop then rejects it. Interrupted reads are
    // retried.
    while (content.size() <= kMaxKeyFileBytes) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    if (content.size() > kMaxKeyFileBytes || !is_valid_utf8(content)) return std::nullopt;

    // Surrounding white space, such as a final line break, is dropped. What remains must be
    // exactly 64 lowercase hex digits, and it is returned as text, not decoded.
    const std::string_view key = trim_white(content);
    if (!is_lower_hex(key, 64)) return std::nullopt;
    return std::string(key);
}

// "+8080" gives 8080 and " 00080 " gives 80. "70000" passes 65535 at its fifth digit and gives the
// default, as do "-1", "+" and "0". The check after each digit keeps the value below 655360, so
// the 32-bit arithmetic cannot overflow.
std::uint16_t bridge_port(std::optional<std::string_view> port_variable) {
    constexpr std::uint16_t fallback = bridge_protocol::kDefaultPort;
    if (!port_variable || !is_valid_utf8(*port_variable)) return fallback;
    std::string_view digits = trim_white(*port_variable);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return fallback;
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return fallback;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return fallback;
    }
    return value == 0 ? fallback : static_cast<std::uint16_t>(value);
}

std::optional<BridgeEndpoint> bridge_endpoint(AppState& state) {
    const char* value = std::getenv(std::string(bridge_protocol::kPortVariable).c_str());
    return bridge_endpoint(state, value ? std::optional<std::string_view>(value) : std::nullopt);
}

std::optional<BridgeEndpoint> bridge_endpoint(AppState& state,
                                              std::optional<std::string_view> port_variable) {
    // The launch is cloned inside with, and the key file is read only after with returns. With no
    // launch stored there is no endpoint.
    const auto launch = state.live.with([](LiveState& live) -> std::optional<PluginLaunch> {
        if (!live.launch) return std::nullopt;
        return clone_plugin_launch(*live.launch);
    });
    if (!launch) return std::nullopt;

    const auto path = std::filesystem::path(data_dir_of(*launch)) / bridge_protocol::kKeyFileName;
    auto key = read_bridge_key(path.string());
    if (!key) return std::nullopt;
    return BridgeEndpoint{std::move(*key), bridge_port(port_variable)};
}

bool same_hex_digest(std::string_view received, std::string_view expected) {
    // Both sides are validated first, so a missing header that became "" fails before the
    // constant-time comparison.
    if (!is_lower_hex(received, 64) || !is_lower_hex(expected, 64)) return false;
    return constant_time_equal(received, expected);
}

std::optional<BridgeRawAnswer> bridge_exchange(const BridgeEndpoint& endpoint, std::string_view method,
                                               std::string_view path, const std::optional<Json>& body) {
    return bridge_exchange_within(endpoint, method, path, body, kBridgeExchangeDeadline);
}

std::optional<BridgeRawAnswer> bridge_exchange_within(const BridgeEndpoint& endpoint, std::string_view method,
                                                      std::string_view path, const std::optional<Json>& body,
                                                      std::chrono::milliseconds budget) {
    namespace proto = bridge_protocol;
    // One deadline for both connections: the handshake's time is taken from the request's.
    const auto deadline = BridgeClock::now() + budget;
    // This is checked after each connection too, so an exchange that finishes at or past the
    // deadline is still discarded.
    const auto in_time = [deadline] { return BridgeClock::now() < deadline; };

    // A predictable nonce would let a recorded proof be replayed, so no randomness means no call.
    const auto nonce_bytes = random_bytes(proto::kNonceBytes);
    if (!nonce_bytes) return std::nullopt;
    const std::string nonce = hex_lower(*nonce_bytes);

    const HeaderList handshake_headers{{std::string(proto::kNonceHeader), nonce}};
    const auto handshake =
        http_exchange(endpoint.port, "GET", proto::kHandshakePath, handshake_headers, "", deadline);
    if (!handshake || !in_time()) return std::nullopt;

    // A missing proof header becomes "", which same_hex_digest refuses.
    const std::string proof = ascii_lower(answer_header(*handshake, proto::kProofHeader).value_or(""));
    if (!same_hex_digest(proof, proto::proof_mac(endpoint.key, nonce))) return std::nullopt;

    const auto challenge = answer_header(*handshake, proto::kChallengeHeader);
    // The challenge is not lowercased and must be exactly 32 lowercase hex characters. It is used
    // verbatim in the "challenge:mac" auth header and in the answer MAC.
    if (!challenge || !is_lower_hex(*challenge, 32)) return std::nullopt;

    // The same text is hashed into the request MAC and sent, so the signed bytes are the bytes on
    // the wire. No body gives an empty text.
    const std::string body_text = body ? to_json_text(*body) : std::string();
    HeaderList headers{
        {std::string(proto::kAuthHeader),
         *challenge + ":" + proto::request_mac(endpoint.key, *challenge, method, path, body_text)}};
    if (body) headers.emplace_back("content-type", "application/json");

    auto answer = http_exchange(endpoint.port, method, path, headers, body_text, deadline);
    if (!answer || !in_time()) return std::nullopt;

    const std::string mac = ascii_lower(answer_header(*answer, proto::kAnswerMacHeader).value_or(""));
    // The MAC binds status and raw body to this request's challenge, so an answer taken from
    // another exchange fails.
    if (!same_hex_digest(mac, proto::answer_mac(endpoint.key, *challenge, answer->status, answer->body))) {
        return std::nullopt;
    }
    return BridgeRawAnswer{answer->status, std::move(answer->body)};
}

std::optional<BridgeAnswer> bridge_call(const BridgeEndpoint& endpoint, std::string_view method,
                                        std::string_view path, const std::optional<Json>& body) {
    auto raw = bridge_exchange(endpoint, method, path, body);
    if (!raw) return std::nullopt;
    auto value = parse_json(raw->body);
    if (!value) return std::nullopt;
    return BridgeAnswer{raw->status, std::move(*value)};
}

std::optional<std::string> json_short_text(const Json& value, std::string_view name) {
    if (!value.is_object()) return std::nullopt;
    const auto member = value.find(std::string(name));
    if (member == value.end() || !member->is_string()) return std::nullopt;
    const auto& text = member->get_ref<const std::string&>();
    if (!is_valid_utf8(text)) return std::nullopt;
    const std::string_view trimmed = trim_white(text);
    // The limit counts characters, not bytes, and applies after trimming.
    if (char_count(trimmed) > 40) return std::nullopt;
    for (std::size_t pos = 0; pos < trimmed.size();) {
        // next_char advances pos, which is what ends the loop. A single control character anywhere
        // refuses the whole text.
        if (is_control_char(next_char(trimmed, pos))) return std::nullopt;
    }
    return std::string(trimmed);
}

}  // namespace tovik
