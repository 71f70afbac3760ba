#include "bridge/exchange.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/transport.h"
#include "common/crypto.h"
#include "support/test_support.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
namespace proto = bridge_protocol;
using testing::TempDir;
using testing::write_file;

const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// ---- key file and port ----

class EndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        state->live.with([&](LiveState& live) {
            live.launch = PluginLaunchNode{"node", "tovik.js", dir.path.string()};
        });
    }
    fs::path key_path() const { return dir.path / "bridge.key"; }

    TempDir dir;
    std::shared_ptr<AppState> state = testing::make_test_state();
};

TEST_F(EndpointTest, KeyFileTable) {
    std::string upper = kKey;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        std::string content;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"plain", kKey, true},
        {"trailing_newline", kKey + "\n", true},
        {"surrounding_white_space", " \t" + kKey + "\r\n\u3000", true},
        {"upper_case", upper, false},
        {"63_characters", kKey.substr(1), false},
        {"65_characters", kKey + "a", false},
        {"not_hex", std::string(63, 'a') + "g", false},
        {"not_utf8", kKey + "\xff", false},
        {"inner_space", kKey.substr(0, 32) + " " + kKey.substr(32), false},
        {"empty", "", false},
        {"oversized_padding", kKey + std::string(5000, '\n'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(key_path(), c.content);
        const auto endpoint = bridge_endpoint(*state, std::nullopt);
        ASSERT_EQ(endpoint.has_value(), c.accepted);
        if (endpoint) {
            EXPECT_EQ(*endpoint, (BridgeEndpoint{kKey, 47821}));
        }
    }
}

TEST_F(EndpointTest, RefusesWhatIsNotTheUsersOwnRegularFile) {
    const fs::path real = dir.path / "real.key";
    write_file(real, kKey);
    fs::create_symlink(real, key_path());
    EXPECT_FALSE(bridge_endpoint(*state, std::nullopt)) << "symbolic link to a good key";

    fs::remove(key_path());
    EXPECT_FALSE(bridge_endpoint(*state, std::nullopt)) << "missing";

    fs::create_directory(key_path());
    EXPECT_FALSE(bridge_endpoint(*state, std::nullopt)) << "folder";
    fs::remove(key_path());

    ASSERT_EQ(::mkfifo(key_path().c_str(), 0600), 0);
    EXPECT_FALSE(bridge_endpoint(*state, std::nullopt)) << "FIFO must neither pass nor block";
    fs::remove(key_path());

    write_file(key_path(), kKey);
    ASSERT_TRUE(bridge_endpoint(*state, std::nullopt));
    state->live.with([](LiveState& live) { live.launch.reset(); });
    EXPECT_FALSE(bridge_endpoint(*state, std::nullopt)) << "no launch configuration";
}

TEST_F(EndpointTest, RefusesKeyOfAnotherOwner) {
    if (::getuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    write_file(key_path(), kKey);
    ASSERT_EQ(::chown(key_path().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(bridge_endpoint(*state, std::nullopt));
}

TEST_F(EndpointTest, PortTable) {
    write_file(key_path(), kKey);
    struct Case {
        std::optional<std::string> value;
        std::uint16_t port;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 47821}, {"8080", 8080},   {"  8080 \n", 8080},    {"+8080", 8080},
        {"65535", 65535},      {"1", 1},         {"00080", 80},          {"0", 47821},
        {"-1", 47821},         {"65536", 47821}, {"99999999999", 47821}, {"80a", 47821},
        {"", 47821},           {"  ", 47821},    {"+", 47821},           {"++80", 47821},
        {"8 0", 47821},        {"0x50", 47821},  {"\xff", 47821},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("<unset>"));
        EXPECT_EQ(bridge_port(c.value), c.port);
        const auto endpoint = bridge_endpoint(*state, c.value);
        ASSERT_TRUE(endpoint);
        EXPECT_EQ(endpoint->port, c.port);
    }
}

TEST_F(EndpointTest, ReadsPortFromEnvironmentEachCall) {
    write_file(key_path(), kKey);
    ::setenv("TOVIK_PORT", " 1234 ", 1);
    EXPECT_EQ(bridge_endpoint(*state)->port, 1234);
    ::unsetenv("TOVIK_PORT");
    EXPECT_EQ(bridge_endpoint(*state)->port, 47821);
}

// ---- same_hex_digest and json_short_text ----

TEST(SameHexDigest, FormAndEquality) {
    const std::string a(64, 'a');
    std::string last_differs = a;
    last_differs.back() = 'b';
    EXPECT_TRUE(same_hex_digest(a, a));
    EXPECT_FALSE(same_hex_digest(a, last_differs));
    EXPECT_FALSE(same_hex_digest(std::string(64, 'A'), std::string(64, 'A')));
    EXPECT_FALSE(same_hex_digest(a.substr(1), a.substr(1)));
    EXPECT_FALSE(same_hex_digest(a + "a", a + "a"));
    EXPECT_FALSE(same_hex_digest("", ""));
}

TEST(JsonShortText, Table) {
    struct Case {
        const char* name;
        Json value;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"trimmed", Json{{"name", "  Porto Alegre  "}}, "Porto Alegre"},
        {"unicode_spaces", Json{{"name", "\u00a0São Paulo\u2003"}}, "São Paulo"},
        {"forty_characters", Json{{"name", std::string(40, 'x')}}, std::string(40, 'x')},
        {"forty_scalars_not_bytes", Json{{"name", "ã" + std::string(39, 'x')}}, "ã" + std::string(39, 'x')},
        {"forty_one_characters", Json{{"name", std::string(41, 'x')}}, std::nullopt},
        {"tab_inside", Json{{"name", "Porto\tAlegre"}}, std::nullopt},
        {"c1_control", Json{{"name", "Porto\u0085Alegre"}}, std::nullopt},
        {"delete", Json{{"name", "Porto\x7f"}}, std::nullopt},
        {"number", Json{{"name", 5}}, std::nullopt},
        {"missing", Json{{"city", "Recife"}}, std::nullopt},
        {"not_object", Json::array({"name"}), std::nullopt},
        {"empty", Json{{"name", ""}}, ""},
        {"blank", Json{{"name", "   "}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_short_text(c.value, "name"), c.text);
    }
}

// ---- the exchange against a small bridge on 127.0.0.1 ----

enum class Fault {
    none,
    wrong_proof,
    upper_proof,
    missing_proof,
    upper_challenge,
    short_challenge,
    missing_challenge,
    wrong_answer_mac,
    missing_answer_mac,
    handshake_404,
};

struct Request {
    std::string head;
    std::string body;
};

std::optional<std::string> header_of(const std::string& head, const std::string& name) {
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos + 2 < head.size()) {
        const std::size_t end = head.find("\r\n", pos + 2);
        const std::string line = head.substr(pos + 2, end - pos - 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && line.substr(0, colon) == name) {
            std::size_t start = colon + 1;
            while (start < line.size() && line[start] == ' ') ++start;
            return line.substr(start);
        }
        pos = end;
    }
    return std::nullopt;
}

// Speaks the bridge's side of the handshake with the shared protocol constants: proves itself
// to the nonce, hands out one challenge per handshake, checks the request MAC over the exact
// bytes it received (401 when wrong) and signs its answers.
class TestBridge {
public:
    TestBridge() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("test bridge cannot listen");
        }
        port = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TestBridge() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::uint16_t port = 0;
    Fault fault = Fault::none;
    std::uint16_t status = 200;
    std::string answer_body = R"({"ok":true})";

    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            if (auto request = read_request(fd)) {
                const std::string answer = respond(*request);
                ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            ::close(fd);
        }
    }

    static std::optional<Request> read_request(int fd) {
        std::string data;
        char buffer[4096];
        std::size_t head_end = std::string::npos;
        std::size_t want = 0;
        while (true) {
            if (head_end == std::string::npos) {
                head_end = data.find("\r\n\r\n");
                if (head_end != std::string::npos) {
                    const auto length = header_of(data.substr(0, head_end + 2), "Content-Length");
                    want = head_end + 4 + (length ? std::stoul(*length) : 0);
                }
            }
            if (head_end != std::string::npos && data.size() >= want) break;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return std::nullopt;
            data.append(buffer, static_cast<std::size_t>(got));
        }
        return Request{data.substr(0, head_end + 2), data.substr(head_end + 4)};
    }

    static std::string http(std::uint16_t code,
                            const std::vector<std::pair<std::string, std::string>>& headers,
                            const std::string& body) {
        std::string out = "HTTP/1.1 " + std::to_string(code) +
                          " X\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n";
        for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
        return out + "\r\n" + body;
    }

    std::string respond(const Request& request) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const std::string key = kKey;
        if (const auto nonce = header_of(request.head, std::string(proto::kNonceHeader))) {
            std::string proof = proto::proof_mac(key, *nonce);
            if (fault == Fault::wrong_proof) proof = proto::proof_mac(key, std::string(32, '0'));
            if (fault == Fault::upper_proof) {
                for (char& c : proof) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            challenge_ = hex_lower(*random_bytes(16));
            std::string challenge = challenge_;
            if (fault == Fault::upper_challenge) {
                for (char& c : challenge) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                challenge_ = challenge;  // a bridge that means it: the client must still refuse
            }
            if (fault == Fault::short_challenge) challenge.pop_back();
            std::vector<std::pair<std::string, std::string>> headers;
            if (fault != Fault::missing_proof) headers.emplace_back(proto::kProofHeader, proof);
            if (fault != Fault::missing_challenge) headers.emplace_back(proto::kChallengeHeader, challenge);
            return http(fault == Fault::handshake_404 ? 404 : 200, headers, "{}");
        }

        // The request: the challenge is good for one use only.
        const std::string challenge = std::exchange(challenge_, std::string());
        const std::string line = request.head.substr(0, request.head.find("\r\n"));
        const std::string method = line.substr(0, line.find(' '));
        const std::string path = line.substr(method.size() + 1, line.rfind(' ') - method.size() - 1);
        const std::string expected =
            challenge + ":" + proto::request_mac(key, challenge, method, path, request.body);
        const auto auth = header_of(request.head, std::string(proto::kAuthHeader));
        const bool authentic = !challenge.empty() && auth == expected;
        const std::uint16_t code = authentic ? status : 401;
        const std::string body = authentic ? answer_body : "";
        std::string mac = proto::answer_mac(key, challenge, code, body);
        if (fault == Fault::wrong_answer_mac) mac = proto::answer_mac(key, challenge, code, body + " ");
        std::vector<std::pair<std::string, std::string>> headers;
        if (fault != Fault::missing_answer_mac) headers.emplace_back(proto::kAnswerMacHeader, mac);
        return http(code, headers, body);
    }

    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Request> requests_;
    std::string challenge_;
};

class ExchangeTest : public ::testing::Test {
protected:
    BridgeEndpoint endpoint() const { return {kKey, bridge.port}; }
    TestBridge bridge;
};

TEST_F(ExchangeTest, SignedRequestWithBodyReachesBridgeAndAnswerIsChecked) {
    bridge.status = 201;
    const Json body = Json::parse(R"({"z": 1, "a": "é"})");
    const auto raw = bridge_exchange(endpoint(), "POST", "/plus/approval/answer", body);
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, (BridgeRawAnswer{201, R"({"ok":true})"}));

    const auto requests = bridge.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].head.starts_with("GET /health HTTP/1.1\r\n"));
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_TRUE(requests[1].head.starts_with("POST /plus/approval/answer HTTP/1.1\r\n"));
    EXPECT_EQ(requests[1].body, R"({"z":1,"a":"é"})") << "compact, members in stored order";
    EXPECT_EQ(header_of(requests[1].head, "content-type"), "application/json");
    // Each exchange makes its own nonce.
    ASSERT_TRUE(bridge_call(endpoint(), "GET", "/plus/status", std::nullopt));
    EXPECT_NE(header_of(bridge.requests()[2].head, "x-tovik-nonce"),
              header_of(requests[0].head, "x-tovik-nonce"));
}

TEST_F(ExchangeTest, BodilessRequestIsSignedOverEmptyBody) {
    const auto answer = bridge_call(endpoint(), "GET", "/plus/status", std::nullopt);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, Json({{"ok", true}}));
    const auto requests = bridge.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].body.empty());
    EXPECT_FALSE(header_of(requests[1].head, "content-type"));
}

TEST_F(ExchangeTest, FaultTable) {
    struct Case {
        const char* name;
        Fault fault;
        bool answered;
    };
    const std::vector<Case> cases = {
        {"good", Fault::none, true},
        {"upper_case_proof", Fault::upper_proof, true},
        {"handshake_404", Fault::handshake_404, true},
        {"wrong_proof", Fault::wrong_proof, false},
        {"missing_proof", Fault::missing_proof, false},
        {"upper_case_challenge", Fault::upper_challenge, false},
        {"short_challenge", Fault::short_challenge, false},
        {"missing_challenge", Fault::missing_challenge, false},
        {"wrong_answer_mac", Fault::wrong_answer_mac, false},
        {"missing_answer_mac", Fault::missing_answer_mac, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.fault = c.fault;
        const auto raw = bridge_exchange(endpoint(), "GET", "/plus/status", std::nullopt);
        EXPECT_EQ(raw.has_value(), c.answered);
        if (raw) {
            EXPECT_EQ(raw->status, 200);
        }
        EXPECT_EQ(bridge_call(endpoint(), "GET", "/plus/status", std::nullopt).has_value(), c.answered);
    }
}

TEST_F(ExchangeTest, WrongKeyGivesNoAnswer) {
    BridgeEndpoint wrong = endpoint();
    wrong.key = std::string(64, 'f');
    EXPECT_FALSE(bridge_exchange(wrong, "GET", "/plus/status", std::nullopt));
}

TEST_F(ExchangeTest, AuthenticatedBodyThatIsNotJsonGivesNoCall) {
    for (const std::string& body :
         std::vector<std::string>{"", "not json", "{} {}", std::string(129, '[') + std::string(129, ']')}) {
        SCOPED_TRACE(body.substr(0, 20));
        bridge.answer_body = body;
        const auto raw = bridge_exchange(endpoint(), "GET", "/plus/status", std::nullopt);
        ASSERT_TRUE(raw);
        EXPECT_EQ(*raw, (BridgeRawAnswer{200, body}));
        EXPECT_FALSE(bridge_call(endpoint(), "GET", "/plus/status", std::nullopt));
    }
    bridge.answer_body = " [1] \n";
    EXPECT_EQ(bridge_call(endpoint(), "GET", "/x", std::nullopt)->body, Json::array({1}));
}

TEST(Exchange, ClosedPortGivesNoAnswer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(fd);  // bound once, now nobody listens there
    EXPECT_FALSE(bridge_exchange({kKey, ntohs(addr.sin_port)}, "GET", "/plus/status", std::nullopt));
}

}  // namespace
}  // namespace tovik
