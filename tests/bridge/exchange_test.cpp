/*
 * Tests the client side of the bridge: reading the key file and port, the three protocol MACs
 * against fixed values, the helpers same_hex_digest and json_short_text, and whole exchanges
 * against FakeBridge. Each exchange is two connections: a GET /health handshake carrying a fresh
 * nonce, then the real request authenticated with the challenge the bridge returned. The fake
 * records each head and body it receives and can be switched to one fault at a time. The tests
 * check byte-exact heads, which faults still yield an answer, that a refused handshake sends no
 * request, and how read time-outs and the overall deadline bound the time taken.
 */
#include "bridge/exchange.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/transport.h"
#include "common/crypto.h"
#include "fakes/bridge/fake_bridge.h"
#include "support/test_support.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
namespace proto = bridge_protocol;
using testing::TempDir;
using testing::write_file;

// The key the fake bridge expects; tests write it into key files and use it to recompute MACs.
const std::string kKey(testing::kFakeBridgeKey);

// ---- key file and port ----

class EndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The launch configuration names the temporary folder, where key_path() puts bridge.key;
        // once the launch entry is reset, bridge_endpoint refuses even with a good key file.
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
    // The cases show a key is accepted only as exactly 64 lower-case hex characters, with white
    // space around it trimmed, including U+3000. Upper case, 63 or 65 characters, a non-hex digit,
    // invalid UTF-8, an inner space, an empty file and a file padded with 5000 newlines are all
    // refused.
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
            // Every accepted form yields the trimmed key, and the port is 47821 because no port
            // value is passed.
            EXPECT_EQ(*endpoint, (BridgeEndpoint{kKey, 47821}));
        }
    }
}

TEST_F(EndpointTest, RefusesWhatIsNotTheUsersOwnRegularFile) {
    const fs::path real = dir.path / "real.key";
    write_file(real, kKey);
    // A symbolic link is refused even when its target holds a valid key.
    fs::create_symlink(real, key_path());
    EXPECT_FALSE(bridge_endpoint(*state, std::nullopt)) << "symbolic link to a good key";

    fs::remove(key_path());
    EXPECT_FALSE(bridge_endpoint(*state, std::nullopt)) << "missing";

    fs::create_directory(key_path());
    EXPECT_FALSE(bridge_endpoint(*state, std::nullopt)) << "folder";
    fs::remove(key_path());

    // Opening a FIFO for reading with no writer blocks in POSIX, so this case hangs the test
    // unless the file type is checked without a blocking open.
    ASSERT_EQ(::mkfifo(key_path().c_str(), 0600), 0);
    EXPECT_FALSE(bridge_endpoint(*state, std::nullopt)) << "FIFO must neither pass nor block";
    fs::remove(key_path());

    // A good key is restored so that the last refusal can only come from the missing launch
    // configuration.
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
    // The cases show the port is decimal, with white space around it and at most one leading plus
    // allowed, leading zeros allowed, and a range of 1 to 65535. Zero, negatives, out-of-range
    // values, overflow, trailing letters, blank text, a second sign, inner spaces, hex and invalid
    // UTF-8 all fall back to 47821.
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
        // A bad port value never makes the endpoint fail; only the port falls back.
        ASSERT_TRUE(endpoint);
        EXPECT_EQ(endpoint->port, c.port);
    }
}

TEST_F(EndpointTest, ReadsPortFromEnvironmentEachCall) {
    write_file(key_path(), kKey);
    ::setenv("TOVIK_PORT", " 1234 ", 1);
    // The one-argument form reads TOVIK_PORT itself; the second call returning the default after
    // unsetenv shows the value is read on every call, not cached.
    EXPECT_EQ(bridge_endpoint(*state)->port, 1234);
    ::unsetenv("TOVIK_PORT");
    EXPECT_EQ(bridge_endpoint(*state)->port, 47821);
}

// ---- the three MACs against fixed vectors ----

// The stand-in bridge signs with the client's own functions, so a mistake made in both (the key
// hex-decoded, a separator or a label changed, the body hash in capitals) would pass every
// exchange test. These values were computed once, outside the program, from the protocol alone,
// with python3's hmac and hashlib modules:
//   k = b"0123456789abcdef" * 4
//   mac = lambda text: hmac.new(k, text.encode(), hashlib.sha256).hexdigest()
//   sha = lambda data: hashlib.sha256(data).hexdigest()
//   c = "ffeeddccbbaa99887766554433221100"
//   mac("tovik-bridge-proof:00112233445566778899aabbccddeeff")
//   mac("tovik-bridge-request:" + c + ":POST:/plus/approval/answer:" + sha(b'{"id":"a1","ok":true}'))
//   mac("tovik-bridge-request:" + c + ":GET:/plus/status:" + sha(b""))
//   mac("tovik-bridge-answer:" + c + ":201:" + sha(b'{"ok":true}'))
//   mac("tovik-bridge-answer:" + c + ":404:" + sha(b""))
// and checked with `openssl dgst -sha256 -hmac <key>` over the same messages.
TEST(BridgeMacs, MatchValuesComputedIndependently) {
    const std::string key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const std::string challenge = "ffeeddccbbaa99887766554433221100";
    EXPECT_EQ(proto::proof_mac(key, "00112233445566778899aabbccddeeff"),
              "a4b1325daf2beaf49881e5105c3fd8cbb4015b4a8dcb3e72ce1081602cee4fe9");
    EXPECT_EQ(proto::request_mac(key, challenge, "POST", "/plus/approval/answer", R"({"id":"a1","ok":true})"),
              "f829c73e4f9d322a1f761d329fd5d9e59a5babb1f2e71a28d0470aedb53ed89f");
    // An empty body still enters the MAC as the hash of zero bytes, so the MAC of a GET also
    // commits to the GET having no body.
    EXPECT_EQ(proto::request_mac(key, challenge, "GET", "/plus/status", ""),
              "b89a36005122945f7166df277b160e07b368cd78ae69d828375bfbd173f3eda3");
    EXPECT_EQ(proto::answer_mac(key, challenge, 201, R"({"ok":true})"),
              "e74df9badd200234e3514c9441ba5534f06e164dbdc9eb024458e77ac7f42e64");
    EXPECT_EQ(proto::answer_mac(key, challenge, 404, ""),
              "aee345ca615cfb296b15d726b93ead8cc4f57437a251faf5cbc1ecadbc6c9e7d");
}

// ---- same_hex_digest and json_short_text ----

TEST(SameHexDigest, FormAndEquality) {
    // same_hex_digest checks form as well as equality: only two equal strings of exactly 64
    // lower-case hex characters give true, while equal upper-case, 63-character, 65-character or
    // empty inputs give false.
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
    // The cases show json_short_text returns the named string member with white space trimmed,
    // including no-break and em spaces. The limit is 40 Unicode scalars, not bytes ("ã" is two
    // bytes but counts once), and no control character such as tab, C1 or DEL may appear. A
    // non-string, a missing key or a non-object gives nullopt, while an empty or blank string
    // gives "".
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

// ---- the exchange against the stand-in bridge ----

using testing::BridgeFault;
using testing::FakeBridge;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool is_lower_hex_text(const std::string& text, std::size_t length) {
    // Nonces and challenges must have exactly this length and only lower-case hex digits.
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class ExchangeTest : public ::testing::Test {
protected:
    ExchangeTest() {
        // Default routes for the two paths the tests call; individual tests override them by
        // routing the same path again.
        bridge.route("GET", "/plus/status", 200, R"({"ok":true})");
        bridge.route("POST", "/plus/approval/answer", 201, R"({"ok":true})");
    }
    BridgeEndpoint endpoint() const { return bridge.endpoint(); }
    // The Host line the client must write, built from the port the fake bridge listens on.
    std::string host_line() const { return "Host: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n"; }
    FakeBridge bridge;
};

// Both heads byte for byte: no header beyond the fixed four and ours, the auth header made of
// the issued challenge and a MAC over the exact body bytes, the body as compact JSON in stored order.
TEST_F(ExchangeTest, RequestsAreWrittenByteExact) {
    struct Case {
        std::string method, path;
        std::optional<Json> body;
        std::string sent_body;
        std::uint16_t status;
    };
    const std::vector<Case> cases = {
        {"GET", "/plus/status", std::nullopt, "", 200},
        {"POST", "/plus/approval/answer", Json::parse(R"({"z": 1, "a": "é"})"), R"({"z":1,"a":"é"})", 201},
    };
    std::string previous_nonce;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // Cleared so that requests()[0] is this exchange's handshake and requests()[1] its
        // request.
        bridge.clear_requests();
        const auto raw = bridge_exchange(endpoint(), c.method, c.path, c.body);
        ASSERT_TRUE(raw);
        EXPECT_EQ(*raw, (BridgeRawAnswer{c.status, R"({"ok":true})"}));

        const auto requests = bridge.requests();
        ASSERT_EQ(requests.size(), 2u);
        const std::string nonce = requests[0].header("x-tovik-nonce").value_or("");
        EXPECT_TRUE(is_lower_hex_text(nonce, 32)) << nonce;
        // previous_nonce starts empty, so the first case passes this check trivially and the
        // second checks against the first exchange's nonce.
        EXPECT_NE(nonce, previous_nonce) << "each exchange makes its own nonce";
        previous_nonce = nonce;
        EXPECT_EQ(requests[0].head, "GET /health HTTP/1.1\r\n" + host_line() +
                                        "Connection: close\r\nContent-Length: 0\r\nx-tovik-nonce: " + nonce +
                                        "\r\n\r\n");
        EXPECT_EQ(requests[0].body, "");

        const auto& request = requests[1];
        EXPECT_TRUE(request.authenticated);
        const std::string auth = request.header("x-tovik-auth").value_or("");
        // The auth value is "challenge:mac". The challenge is cut at the first colon and the MAC
        // recomputed over the exact sent body, so comparing the whole head checks both parts.
        const std::string challenge = auth.substr(0, auth.find(':'));
        ASSERT_TRUE(is_lower_hex_text(challenge, 32)) << auth;
        std::string expected = c.method + " " + c.path + " HTTP/1.1\r\n" + host_line() +
                               "Connection: close\r\nContent-Length: " + std::to_string(c.sent_body.size()) +
                               "\r\nx-tovik-auth: " + challenge + ":" +
                               proto::request_mac(kKey, challenge, c.method, c.path, c.sent_body) + "\r\n";
        // content-type is written only when a body is given, in lower case and after the auth
        // header.
        if (c.body) expected += "content-type: application/json\r\n";
        EXPECT_EQ(request.head, expected + "\r\n");
        EXPECT_EQ(request.body, c.sent_body);
    }
}

// Every switch of the stand-in, through the whole exchange. The answer is large enough to be
// sent in several chunks, so a cut or a missing end shows.
TEST_F(ExchangeTest, FaultTable) {
    // 150002 bytes as a JSON string, large enough to arrive in several pieces.
    const std::string body = "\"" + std::string(150'000, 'x') + "\"";
    bridge.route("GET", "/plus/status", 200, body);
    struct Case {
        const char* name;
        BridgeFault fault;
        bool answered;
        bool waits_out_a_read = false;
    };
    // Only the first five faults still give the full answer: an upper-case proof, a handshake
    // answered with 404, chunks with extensions, and a body ended by the close instead of a
    // length. Every other fault must give nothing.
    const std::vector<Case> cases = {
        {"good", BridgeFault::none, true},
        {"upper_case_proof", BridgeFault::upper_case_proof, true},
        {"handshake_404", BridgeFault::handshake_404, true},
        {"chunked_with_extensions", BridgeFault::chunked_with_extensions, true},
        {"no_content_length_until_close", BridgeFault::missing_length, true},
        {"wrong_proof", BridgeFault::wrong_proof, false},
        {"missing_proof", BridgeFault::missing_proof, false},
        {"upper_case_challenge", BridgeFault::upper_case_challenge, false},
        {"short_challenge", BridgeFault::short_challenge, false},
        {"missing_challenge", BridgeFault::missing_challenge, false},
        {"wrong_answer_mac", BridgeFault::wrong_answer_mac, false},
        {"missing_answer_mac", BridgeFault::missing_answer_mac, false},
        {"chunked_without_end", BridgeFault::chunked_without_end, false},
        {"short_content_length", BridgeFault::short_length, false},
        {"long_content_length", BridgeFault::long_length, false},
        {"silent_after_accept", BridgeFault::silent, false, true},
        {"never_closing", BridgeFault::never_close, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.set_fault(c.fault);
        bridge.clear_requests();
        const auto start = Clock::now();
        const auto raw = bridge_exchange(endpoint(), "GET", "/plus/status", std::nullopt);
        const auto took = Clock::now() - start;
        ASSERT_EQ(raw.has_value(), c.answered);
        if (raw) {
            EXPECT_EQ(*raw, (BridgeRawAnswer{200, body}));
        }
        // A refused handshake stops the client before it sends the request.
        const bool handshake_refused =
            c.fault == BridgeFault::wrong_proof || c.fault == BridgeFault::missing_proof ||
            c.fault == BridgeFault::upper_case_challenge || c.fault == BridgeFault::short_challenge ||
            c.fault == BridgeFault::missing_challenge;
        if (handshake_refused) {
            // The request is recorded by calls(), which stays empty when the client stops after
            // the handshake.
            EXPECT_TRUE(bridge.calls().empty());
        }
        // A stalled bridge costs one read time-out and no more.
        if (c.waits_out_a_read) {
            // At least 3 s shows the read time-out was waited out; under 3.5 s shows it was not
            // waited out a second time.
            EXPECT_GE(took, 3000ms);
            EXPECT_LT(took, 3500ms);
        }
    }
}

TEST_F(ExchangeTest, BodyCapHoldsThroughTheExchange) {
    // kMaxAnswerBody bytes pass and one more fails, so the cap is inclusive and also holds when
    // the body comes through the full exchange.
    for (const std::size_t size : {kMaxAnswerBody, kMaxAnswerBody + 1}) {
        SCOPED_TRACE(size);
        bridge.route("GET", "/big", 200, std::string(size, 'x'));
        const auto raw = bridge_exchange(endpoint(), "GET", "/big", std::nullopt);
        ASSERT_EQ(raw.has_value(), size <= kMaxAnswerBody);
        if (raw) {
            EXPECT_EQ(raw->body.size(), size);
        }
    }
}

TEST_F(ExchangeTest, WrongKeyGivesNoAnswerAndSendsNoRequest) {
    BridgeEndpoint wrong = endpoint();
    wrong.key = std::string(64, 'f');
    // With the wrong key the bridge's proof cannot match, so the client stops after the handshake:
    // one recorded connection, the /health one, and no call.
    EXPECT_FALSE(bridge_exchange(wrong, "GET", "/plus/status", std::nullopt));
    EXPECT_EQ(bridge.requests().size(), 1u);
    EXPECT_TRUE(bridge.calls().empty());
}

TEST_F(ExchangeTest, AuthenticatedBodyThatIsNotJsonGivesNoCall) {
    // 128 opening brackets then 128 closing ones nest 128 levels; nested_129 wraps that in one
    // more pair.
    const std::string nested_128 = std::string(128, '[') + std::string(128, ']');
    const std::string nested_129 = "[" + nested_128 + "]";
    // bridge_exchange hands back the authenticated raw answer whatever its body, but bridge_call
    // also parses it, so an empty body, non-JSON, two values or nesting past 128 levels give
    // nothing.
    for (const std::string& body : std::vector<std::string>{"", "not json", "{} {}", nested_129}) {
        SCOPED_TRACE(body.substr(0, 20));
        bridge.route("GET", "/plus/status", 200, body);
        const auto raw = bridge_exchange(endpoint(), "GET", "/plus/status", std::nullopt);
        ASSERT_TRUE(raw);
        EXPECT_EQ(*raw, (BridgeRawAnswer{200, body}));
        EXPECT_FALSE(bridge_call(endpoint(), "GET", "/plus/status", std::nullopt));
    }
    // White space around a single JSON value is accepted.
    bridge.route("GET", "/x", 500, " [1] \n");
    const auto answer = bridge_call(endpoint(), "GET", "/x", std::nullopt);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500) << "the status is passed on unjudged";
    EXPECT_EQ(answer->body, Json::array({1}));
    bridge.route("GET", "/x", 200, nested_128);
    EXPECT_TRUE(bridge_call(endpoint(), "GET", "/x", std::nullopt)) << "128 levels are allowed";
}

// A bridge that sends its answer one header line at a time never trips the 3-second limit of a
// single read, so only the exchange's one deadline ends the wait. The handshake's time counts
// against the request's: two answers each within the deadline fail together when their sum is
// not. A shorter deadline than the program's stands in for it, to keep the test quick.
TEST(Exchange, OneDeadlineBoundsADripFeedingBridge) {
    // Lines drip every 200 ms. In the first case, 2 and 2 lines take about 800 ms, within 1500 ms.
    // A 100-line phase takes 20 s. In the last case, 5 and 5 lines take 1 s each, so each phase
    // fits alone but together they take 2 s, past the budget.
    constexpr std::chrono::milliseconds kBudget{1500};
    constexpr std::chrono::milliseconds kInterval{200};
    struct Case {
        const char* name;
        std::size_t handshake_lines, answer_lines;
        bool answered;
    };
    const std::vector<Case> cases = {
        {"both_within_the_deadline", 2, 2, true},
        {"handshake_drips_for_20_s", 100, 0, false},
        {"answer_drips_for_20_s", 0, 100, false},
        {"each_within_but_not_together", 5, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A bridge of its own per case: a drip still going to a client that gave up would eat
        // into the next case's time.
        FakeBridge bridge;
        bridge.route("GET", "/plus/status", 200, R"({"ok":true})");
        bridge.set_fault(BridgeFault::drip);
        bridge.set_drip({kInterval, c.handshake_lines, c.answer_lines});
        const auto start = Clock::now();
        const auto raw =
            bridge_exchange_within(bridge.endpoint(), "GET", "/plus/status", std::nullopt, kBudget);
        const auto took = Clock::now() - start;
        ASSERT_EQ(raw.has_value(), c.answered);
        if (raw) {
            EXPECT_EQ(*raw, (BridgeRawAnswer{200, R"({"ok":true})"}));
        }
        // Even failing cases must end within a second of the budget.
        EXPECT_LT(took, kBudget + 1000ms);
        // Only the 100-line handshake case is over 10; its handshake outlasts the budget, so no
        // request may follow.
        if (c.handshake_lines > 10) {
            EXPECT_TRUE(bridge.calls().empty()) << "a handshake past the deadline sends no request";
        }
    }
}

TEST(Exchange, ClosedPortGivesNoAnswer) {
    // addr is zeroed, so it binds loopback port 0 and the kernel picks a free port, which
    // getsockname reads back; since the socket never listens, a connection there is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(fd);  // bound once, now nobody listens there
    // A refused connection must give nullopt rather than wait or throw.
    EXPECT_FALSE(bridge_exchange({kKey, ntohs(addr.sin_port)}, "GET", "/plus/status", std::nullopt));
}

}  // namespace
}  // namespace tovik
