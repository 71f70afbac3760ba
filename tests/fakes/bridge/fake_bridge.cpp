/*
 * Serves the bridge exchange on a loopback port from one thread. serve accepts one connection at a
 * time, and serve_connection reads the head and the Content-Length body and sorts handshakes from
 * routed requests. It builds the answer with handshake_answer or routed_answer, and frame writes
 * it out with any fault applied. Challenges issued by handshakes are spent by routed requests;
 * that set, the routes, the fault settings and the record are shared with test threads under
 * mutex_.
 */
#include "fakes/bridge/fake_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "common/crypto.h"

namespace tovik::testing {

namespace {

namespace proto = bridge_protocol;

// Bounds how long a client that stops mid-request can hold the one serving thread.
constexpr int kReadLimitSeconds = 5;
// How often waits look at the stop flag.
constexpr int kStopPollMs = 20;
// Chunked framing splits the body at this size, so a 100 KiB body goes out as chunks of 10000 and
// 9000 hex.
constexpr std::size_t kChunkSize = 64 * 1024;

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Only spaces and tabs are cut, from both ends: "  a b\t" gives "a b", and an all-blank text gives
// an empty one.
std::string trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    return std::string(text.substr(start, text.find_last_not_of(" \t") - start + 1));
}

// Loops over partial sends until every byte is out. MSG_NOSIGNAL makes a send to a closed peer
// return an error instead of raising SIGPIPE.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Splits a received head into request line and headers; false when it is not one.
bool parse_head(RecordedRequest& request) {
    // The method runs to the first space and the path to the last, so "GET /x HTTP/1.1" gives GET
    // and /x, and a line with one space is refused. Each following CRLF-ended line with a colon
    // becomes a trimmed header, and the blank line ending the head has none and is skipped.
    std::size_t line_end = request.head.find("\r\n");
    const std::string line = request.head.substr(0, line_end);
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    if (first == std::string::npos || last == first) return false;
    request.method = line.substr(0, first);
    request.path = line.substr(first + 1, last - first - 1);
    while (line_end != std::string::npos && line_end + 2 < request.head.size()) {
        const std::size_t next = request.head.find("\r\n", line_end + 2);
        const std::string header = request.head.substr(line_end + 2, next - line_end - 2);
        const std::size_t colon = header.find(':');
        if (colon != std::string::npos) {
            request.headers.emplace_back(trimmed(header.substr(0, colon)), trimmed(header.substr(colon + 1)));
        }
        line_end = next;
    }
    return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [header_name, value] : headers) {
        if (same_name(header_name, name)) return value;
    }
    return std::nullopt;
}

// Binding port zero lets the kernel pick a free port, which getsockname then reads back. Any
// failed step closes the socket and throws before the thread starts.
FakeBridge::FakeBridge(std::string key) : key_(std::move(key)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("the stand-in bridge cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

// The serve loop sees stop_ within one poll interval, but a connection still blocked in recv can
// delay the join by up to the read limit.
FakeBridge::~FakeBridge() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

void FakeBridge::write_key_file(const std::filesystem::path& data_dir) const {
    std::ofstream(data_dir / proto::kKeyFileName, std::ios::binary | std::ios::trunc) << key_ << "\n";
}

void FakeBridge::route(std::string method, std::string path, std::uint16_t status, std::string body) {
    std::lock_guard lock(mutex_);
    routes_[{std::move(method), std::move(path)}] = {status, std::move(body)};
}

void FakeBridge::set_fault(BridgeFault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

void FakeBridge::set_drip(DripPlan plan) {
    std::lock_guard lock(mutex_);
    drip_ = plan;
}

std::vector<RecordedRequest> FakeBridge::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> FakeBridge::calls() const {
    std::vector<RecordedRequest> out;
    for (auto& request : requests()) {
        if (!request.handshake) out.push_back(std::move(request));
    }
    return out;
}

void FakeBridge::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Polling with a short timeout instead of blocking in accept lets the loop see stop_. Each
// connection is served to the end and closed before the next is accepted.
void FakeBridge::serve() {
    while (!stop_) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, kStopPollMs) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve_connection(fd);
        ::close(fd);
    }
}

void FakeBridge::serve_connection(int fd) {
    // The receive timeout makes a stalled recv return an error, which drops the connection
    // unanswered and unrecorded.
    const timeval limit{kReadLimitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    RecordedRequest request;
    std::string data;
    char buffer[16 * 1024];
    // want stays npos until the head is complete, then becomes head plus Content-Length: a 60-byte
    // head with Content-Length 5 reads until 65 bytes are in. Bytes past want are ignored, and a
    // head without that header means an empty body.
    std::size_t want = std::string::npos;
    while (data.size() < want) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        data.append(buffer, static_cast<std::size_t>(got));
        if (want == std::string::npos) {
            const std::size_t head_end = data.find("\r\n\r\n");
            if (head_end == std::string::npos) continue;
            request.head = data.substr(0, head_end + 4);
            // A request line that parse_head refuses ends the connection with no answer and no
            // record.
            if (!parse_head(request)) return;
            const auto length = request.header("content-length");
            want = head_end + 4 + (length ? std::stoul(*length) : 0);
        }
    }
    request.body = data.substr(request.head.size(), want - request.head.size());

    // Fault and drip are copied once under the lock, so a change made during this request only
    // affects later connections.
    BridgeFault fault;
    DripPlan drip;
    {
        std::lock_guard lock(mutex_);
        fault = fault_;
        drip = drip_;
    }
    // Only a GET to the handshake path that carries a nonce header is a handshake. Anything else,
    // that path included, must pass the MAC check.
    request.handshake = request.method == "GET" && request.path == proto::kHandshakePath &&
                        request.header(proto::kNonceHeader).has_value();
    const Answer answer =
        request.handshake ? handshake_answer(request, fault) : routed_answer(request, fault);
    {
        // The request is recorded after the answer is built, so the authenticated flag set by
        // routed_answer is in the record.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }

    // Framing faults touch the final answer only, so the handshake still gets through to it.
    const BridgeFault framing = request.handshake ? BridgeFault::none : fault;
    // Dripping uses handshake_lines for handshakes and answer_lines otherwise, and the connection
    // ends after the drip whatever its result.
    if (fault == BridgeFault::drip) {
        send_dripping(fd, frame(answer, framing), drip.interval,
                      request.handshake ? drip.handshake_lines : drip.answer_lines);
        return;
    }
    if (fault != BridgeFault::silent && !send_all(fd, frame(answer, framing))) return;
    // While holding, incoming bytes are read and dropped; only a closed or failed read, or stop_,
    // ends the hold.
    if (fault == BridgeFault::silent || fault == BridgeFault::never_close) {
        // Hold the connection until the client gives up on it.
        while (!stop_) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, kStopPollMs) == 0) continue;
            if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
        }
    }
}

// Sends the status line first. For each line it waits the interval in poll-sized sleeps that check
// stop_, then sends an x-drip header, and finally it sends the remaining headers, blank line and
// body. The wait rounds up to whole sleeps, so a 30 ms interval waits 40 ms.
bool FakeBridge::send_dripping(int fd, std::string_view answer, std::chrono::milliseconds interval,
                               std::size_t lines) {
    const std::size_t status_end = answer.find("\r\n") + 2;
    if (!send_all(fd, answer.substr(0, status_end))) return false;
    for (std::size_t i = 0; i < lines; ++i) {
        for (auto waited = std::chrono::milliseconds(0); waited < interval;
             waited += std::chrono::milliseconds(kStopPollMs)) {
            if (stop_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
        }
        // A client that has hung up makes the send after next fail, which ends the drip.
        if (!send_all(fd, "x-drip: " + std::to_string(i) + "\r\n")) return false;
    }
    return send_all(fd, answer.substr(status_end));
}

// The proof is proof_mac over the received nonce, or over 32 zero characters under wrong_proof.
// The challenge is 16 random bytes as 32 lowercase hex digits, one shorter under short_challenge.
// A 404 handshake still carries both headers.
FakeBridge::Answer FakeBridge::handshake_answer(const RecordedRequest& request, BridgeFault fault) {
    const std::string nonce = *request.header(proto::kNonceHeader);
    std::string proof =
        proto::proof_mac(key_, fault == BridgeFault::wrong_proof ? std::string(32, '0') : nonce);
    if (fault == BridgeFault::upper_case_proof) proof = upper(proof);

    std::string challenge = hex_lower(random_bytes(16).value());
    if (fault == BridgeFault::upper_case_challenge) challenge = upper(challenge);
    if (fault == BridgeFault::short_challenge) challenge.pop_back();
    {
        // Issued as sent, so a client that used a malformed challenge anyway would get through
        // and the test would see it.
        std::lock_guard lock(mutex_);
        challenges_.insert(challenge);
    }

    Answer answer{fault == BridgeFault::handshake_404 ? std::uint16_t{404} : std::uint16_t{200}, {}, "{}"};
    if (fault != BridgeFault::missing_proof) answer.headers.emplace_back(proto::kProofHeader, proof);
    if (fault != BridgeFault::missing_challenge)
        answer.headers.emplace_back(proto::kChallengeHeader, challenge);
    return answer;
}

// The auth header is split at its first colon into challenge and MAC; without a colon both are
// empty.
FakeBridge::Answer FakeBridge::routed_answer(RecordedRequest& request, BridgeFault fault) {
    const std::string auth = request.header(proto::kAuthHeader).value_or("");
    const std::size_t colon = auth.find(':');
    const std::string challenge = colon == std::string::npos ? std::string() : auth.substr(0, colon);
    const std::string mac = colon == std::string::npos ? std::string() : auth.substr(colon + 1);

    Answer answer;
    {
        std::lock_guard lock(mutex_);
        // A challenge is good for one request, whether or not its MAC holds.
        const bool issued = challenges_.erase(challenge) == 1;
        // The MAC covers the challenge, method, path and the body bytes as received, so any change
        // in transit fails it.
        request.authenticated =
            issued && mac == proto::request_mac(key_, challenge, request.method, request.path, request.body);
        // Authentication is judged before routing, so an unauthenticated request gets 401 even on
        // a routed path.
        if (!request.authenticated) {
            answer.status = 401;
            answer.body = R"({"error":"unauthorized"})";
        } else if (const auto found = routes_.find({request.method, request.path}); found != routes_.end()) {
            answer.status = found->second.first;
            answer.body = found->second.second;
        } else {
            answer.status = 404;
            answer.body = R"({"error":"not found"})";
        }
    }

    // The answer MAC is bound to the same challenge. Under wrong_answer_mac it covers the body
    // plus one space, so it no longer matches what is sent.
    std::string signed_body = answer.body;
    if (fault == BridgeFault::wrong_answer_mac) signed_body += " ";
    if (fault != BridgeFault::missing_answer_mac) {
        answer.headers.emplace_back(proto::kAnswerMacHeader,
                                    proto::answer_mac(key_, challenge, answer.status, signed_body));
    }
    return answer;
}

// Every answer says Connection: close. Chunked faults write each chunk's hex size with an
// extension, only chunked_with_extensions adds the final zero chunk, and an empty body gives no
// data chunks. Otherwise a two-byte body declares Content-Length 1 under short_length and 3 under
// long_length.
std::string FakeBridge::frame(const Answer& answer, BridgeFault framing) {
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\nConnection: close\r\n";
    for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";

    if (framing == BridgeFault::chunked_with_extensions || framing == BridgeFault::chunked_without_end) {
        out += "Transfer-Encoding: chunked\r\n\r\n";
        std::string_view rest = answer.body;
        while (!rest.empty()) {
            const std::string_view chunk = rest.substr(0, kChunkSize);
            char size[32];
            std::snprintf(size, sizeof size, "%zx", chunk.size());
            out += std::string(size) + ";ext=\"x\"\r\n";
            out.append(chunk).append("\r\n");
            rest.remove_prefix(chunk.size());
        }
        if (framing == BridgeFault::chunked_with_extensions) out += "0;last\r\n\r\n";
        return out;
    }

    std::size_t length = answer.body.size();
    if (framing == BridgeFault::short_length && length > 0) length -= 1;
    if (framing == BridgeFault::long_length) length += 1;
    if (framing != BridgeFault::missing_length) out += "Content-Length: " + std::to_string(length) + "\r\n";
    return out + "\r\n" + answer.body;
}

}  // namespace tovik::testing
