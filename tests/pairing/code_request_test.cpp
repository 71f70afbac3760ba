/*
 * Checks how a finished plugin run becomes a code request outcome, when a refused direct run on a
 * local address is retried through the bridge, how the retry's message is built and how the
 * outcome is written as JSON. The first tests call these readers directly on built run outputs.
 * The fixture tests then drive the "request_code" command through a scripted plugin program and
 * check both the answer and the command lines it ran, in order. Each fixture test calls
 * store_launch before a request it expects to run.
 */
#include "pairing/code_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "pairing_fixture.h"

namespace tovik {

namespace {

// An outcome as its answer writes it, so that a failure reads as JSON.
std::string shown(const CodeRequestOutcome& outcome) {
    // localNetwork is fixed to false, so two shown texts differ only where the outcomes differ.
    return to_json_text(write_code_request_answer({outcome, false}));
}

using namespace tovik::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The table sets the rules. Exit 0 with "pairing code" on standard output means shown. Exit 3
// means unsupported. Exit 4 reads the first "try again in N s" on standard output, capped at 600,
// with 20 when no number can be read. Other runs are unreachable, carrying the trimmed output with
// tokens hidden.
TEST(RequestOutcome, ReadsExitCodeAndOutput) {
    struct Case {
        const char* name;
        RunOutput run;
        CodeRequestOutcome expected;
    };
    // This is one past the largest 64-bit value, so reading it overflows and falls back to 20. The
    // next-to-last 64-bit case parses and is then capped to 600.
    const std::string huge = "try again in 18446744073709551616 s";  // 2^64
    const std::vector<Case> cases = {
        {"shown", exited(0, "The pairing code is on the screen.\n"), CodeShown{}},
        {"shown needs code 0", exited(1, "pairing code\n"), CodeUnreachable{"pairing code"}},
        {"code on standard error only", exited(0, "", "pairing code\n"), CodeUnreachable{"pairing code"}},
        {"exit 3", exited(3, ""), CodeUnsupported{}},
        {"45 s", exited(4, "Refused: try again in 45 s\n"), CodeRateLimited{45}},
        {"capped", exited(4, "try again in 9000 s\n"), CodeRateLimited{600}},
        {"exactly the cap", exited(4, "try again in 600 s\n"), CodeRateLimited{600}},
        {"first match counts", exited(4, "try again in 7 s\ntry again in 9 s\n"), CodeRateLimited{7}},
        {"phrase on standard error only", exited(4, "refused\n", "try again in 45 s\n"), CodeRateLimited{20}},
        {"no number", exited(4, "try again in a while\n"), CodeRateLimited{20}},
        {"over 64 bits", exited(4, huge), CodeRateLimited{20}},
        {"largest 64-bit number", exited(4, "try again in 18446744073709551615 s"), CodeRateLimited{600}},
        {"case matters", exited(4, "Try again in 45 s\n"), CodeRateLimited{20}},
        {"exit 0 without the phrase", exited(0, "  gadget said no  \n", "\n"),
         CodeUnreachable{"gadget said no"}},
        {"--request on standard output", exited(2, "unknown option --request\n"), CodeUnsupported{}},
        {"--request on standard error only", exited(2, "", "unknown option --request\n"),
         CodeUnreachable{"unknown option --request"}},
        {"Usage on standard error", exited(64, "", "Usage: tovik pair ADDR CODE\n"), CodeUnsupported{}},
        {"usage in lower case", exited(64, "", "usage: tovik pair\n"), CodeUnreachable{"usage: tovik pair"}},
        {"silent failure", exited(1, " \n", "\t"), CodeUnreachable{"The Tovik plugin did not answer."}},
        {"timed out",
         {.stdout_text = "connecting\n", .timed_out = true},
         CodeUnreachable{"connecting\n(stopped: it took too long)"}},
        {"not started",
         {.stderr_text = "Could not start the Tovik plugin: No such file or directory"},
         CodeUnreachable{"Could not start the Tovik plugin: No such file or directory"}},
        {"tokens hidden", exited(1, "token=abc\n"), CodeUnreachable{"token=[hidden]"}},
    };
    // The trace names the failing row, since every row goes through the same EXPECT_EQ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(request_outcome(c.run)), shown(c.expected));
    }
}

// Platform 0 with a private IPv4 address, with or without a port, is retried through the bridge.
// The last line that ends in an error name must name EHOSTUNREACH, ENETUNREACH or EPERM. Platform
// 1 never is.
TEST(ShouldUseBridge, MacOsPrivateAddressAndALocalNetworkErrorOnTheLastMatchingLine) {
    const std::string unreach = "connect failed (EHOSTUNREACH)";
    struct Case {
        std::uint8_t platform;
        const char* address;
        std::string message;
        bool expected;
    };
    // The near misses sit one step outside each range: 100.63 and 100.128 around 100.64–100.127,
    // 172.15 and 172.32 around 172.16–172.31, and 169.253 next to 169.254. A leading zero ("010")
    // still parses, while a leading blank or a missing part does not.
    const std::vector<Case> cases = {
        {0, "192.168.1.40", unreach, true},
        {1, "192.168.1.40", unreach, false},
        {0, "192.168.1.40:8080", unreach, true},
        {0, "8.8.8.8", unreach, false},
        {0, "127.0.0.1", unreach, false},
        {0, "100.128.0.1", unreach, false},
        {0, "100.63.255.255", unreach, false},
        {0, "172.32.0.1", unreach, false},
        {0, "172.15.0.1", unreach, false},
        {0, "169.253.1.1", unreach, false},
        {0, "100.64.0.1", unreach, true},
        {0, "100.127.0.1", unreach, true},
        {0, "169.254.1.1", unreach, true},
        {0, "172.16.0.1", unreach, true},
        {0, "172.31.255.1", unreach, true},
        {0, "10.0.0.1", unreach, true},
        {0, "010.0.0.1", unreach, true},
        {0, " 10.0.0.1", unreach, false},
        {0, "10.0.0", unreach, false},
        {0, "10.0.0.1", "failed (ENETUNREACH)", true},
        {0, "10.0.0.1", "failed (EPERM)  \n", true},
        {0, "10.0.0.1", "failed (ETIMEDOUT)", false},
        {0, "10.0.0.1", "failed (EHOSTUNREACH)\nthen (ETIMEDOUT)\n", false},
        {0, "10.0.0.1", "failed (ETIMEDOUT)\nthen (EHOSTUNREACH)\nno name here\n", true},
        {0, "10.0.0.1", "(EHOSTUNREACH) at the start", false},
        {0, "10.0.0.1", "failed (EHOSTUNREACH).", false},
        {0, "10.0.0.1", "failed (ehostunreach)", false},
        {0, "10.0.0.1", "", false},
    };
    for (const Case& c : cases) {
        // std::to_string is used because a uint8_t streamed as is would print as a character.
        SCOPED_TRACE(std::string(c.address) + " | " + c.message + " | " + std::to_string(c.platform));
        EXPECT_EQ(should_use_bridge(c.platform, c.address, c.message), c.expected);
    }
}

// Trailing blanks are trimmed before the name is sought, including "\r" and a no-break space. A
// line without a name, such as "c", is skipped, so the answer comes from an earlier line.
TEST(LastErrorName, TakesTheLastLineThatEndsInOne) {
    EXPECT_EQ(last_error_name("a (EPERM)\r\nb (ECONNRESET) \u00a0\nc\n"), "ECONNRESET");
    EXPECT_EQ(last_error_name("x (EAB)"), "EAB");
    EXPECT_EQ(last_error_name("x (EA)"), std::nullopt);                 // two letters after E at least
    EXPECT_EQ(last_error_name("x (EABCDEFGHIJKLMNOP)"), std::nullopt);  // at most fifteen
    EXPECT_EQ(last_error_name("\n\n"), std::nullopt);
}

// A timeout, a cancel, or "Usage" anywhere in the joined streams means the bridge run gave no
// answer, even at exit 4. Past those checks, exit 4 answers, and otherwise any mention of "bridge"
// means no answer. "Us" and "age" count as one "Usage", so the streams are searched as one text.
TEST(BridgeRunAnswered, StoppedOrUsageNoExitFourYesElseNoMentionOfTheBridge) {
    struct Case {
        const char* name;
        RunOutput run;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"plain answer", exited(1, "gadget busy\n"), true},
        {"bridge on standard error", exited(1, "", "bridge is not running\n"), false},
        {"bridge on standard output", exited(0, "no bridge\n"), false},
        {"exit 4 beats bridge", exited(4, "bridge says try again in 5 s\n"), true},
        {"Usage beats exit 4", exited(4, "", "Usage: tovik pair\n"), false},
        {"Usage split across the streams", exited(1, "Us", "age"), false},
        {"timed out", {.stdout_text = "pairing code\n", .code = 0, .timed_out = true}, false},
        {"cancelled", {.code = 0, .cancelled = true}, false},
        {"not started", {.stderr_text = "Could not start the Tovik plugin: denied"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bridge_run_answered(c.run), c.expected);
    }
}

// Empty bridge output adds nothing, so the direct message comes back alone. A timeout adds the
// stopped note even without output.
TEST(PairingErrorText, AddsTheTrimmedBridgeOutputOnItsOwnLine) {
    EXPECT_EQ(pairing_error_text("direct (EHOSTUNREACH)", exited(1, "  no bridge \n")),
              "direct (EHOSTUNREACH)\nno bridge");
    EXPECT_EQ(pairing_error_text("direct", exited(1, " \n", "\t")), "direct");
    EXPECT_EQ(pairing_error_text("direct", {.timed_out = true}), "direct\n(stopped: it took too long)");
}

// The result comes first, then seconds or message when the outcome has one, and localNetwork
// always comes last.
TEST(CodeRequestAnswer, MembersInOrder) {
    EXPECT_EQ(to_json_text(write_code_request_answer({CodeShown{}, false})),
              R"({"result":"shown","localNetwork":false})");
    EXPECT_EQ(to_json_text(write_code_request_answer({CodeUnsupported{}, true})),
              R"({"result":"unsupported","localNetwork":true})");
    EXPECT_EQ(to_json_text(write_code_request_answer({CodeRateLimited{20}, false})),
              R"({"result":"rateLimited","seconds":20,"localNetwork":false})");
    EXPECT_EQ(to_json_text(write_code_request_answer({CodeUnreachable{"That is not an IP address."}, false})),
              R"({"result":"unreachable","message":"That is not an IP address.","localNetwork":false})");
}

// ---- through the stand-in plugin program ----

class RequestCode : public PairingFixture {
protected:
    // The address is sent as given, so the trimming of blanks is left to the command under test.
    IpcAnswer request(std::string_view addr) {
        return call("request_code", to_json_text(Json{{"addr", std::string(addr)}}));
    }
};

// Without store_launch the command fails as an error, not as an unreachable answer, and no plugin
// run is recorded.
TEST_F(RequestCode, BeforePairingIsReadyItIsRejectedAndNothingRuns) {
    EXPECT_EQ(request("192.168.1.40"), err("Pairing is not ready."));
    EXPECT_THAT(calls(), IsEmpty());
}

// A bad address is still a normal answer. Hostnames, port 0, ports above 65535, octets above 255
// and wrong part counts are all rejected before any run.
TEST_F(RequestCode, AnInvalidAddressAnswersWithoutARun) {
    store_launch();
    for (const char* addr :
         {"gadget.local", "192.168.1.40:0", "192.168.1.40:70000", "256.1.1.1", "1.2.3", "1.2.3.4.5", ""}) {
        SCOPED_TRACE(addr);
        EXPECT_EQ(
            request(addr),
            ok(
                R"({"result":"unreachable","message":"That is not an IP address.","localNetwork":false})"));
    }
    EXPECT_THAT(calls(), IsEmpty());
}

// Each scenario section is headed by the exact command line in brackets, so the run only matches
// if the address reaches the plugin trimmed.
TEST_F(RequestCode, TheTrimmedAddressIsPassedOn) {
    store_launch();
    scenario(
        "[pair --request 192.168.1.40:8080]\nout Look at the gadget: the pairing code is on its screen.\n");
    EXPECT_EQ(request(" \t192.168.1.40:8080 \n"), ok(R"({"result":"shown","localNetwork":false})"));
    EXPECT_THAT(calls(), ElementsAre("pair --request 192.168.1.40:8080"));
}

// The direct run fails with EHOSTUNREACH on a private address, so exactly one bridge run with
// --via-bridge follows. Every answer then reports localNetwork true.
TEST_F(RequestCode, ALocalNetworkRefusalTriesTheBridgeOnce) {
    store_launch();
    const std::string direct =
        "[pair --request 192.168.1.40]\nerr connect 192.168.1.40:80 failed (EHOSTUNREACH)\nexit 1\n";
    struct Case {
        const char* name;
        std::string bridge_section;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"the bridge is not there", "err the bridge is not running\nexit 1\n",
         R"({"result":"unreachable","message":"connect 192.168.1.40:80 failed (EHOSTUNREACH)\nthe bridge is not running","localNetwork":true})"},
        // A silent bridge run is an answer (it names no bridge), read like a direct one. The
        // direct message alone comes back only for a refused run without output, which a
        // finished or stopped run never is (see PairingErrorText).
        {"the bridge run says nothing", "exit 1\n",
         R"({"result":"unreachable","message":"The Tovik plugin did not answer.","localNetwork":true})"},
        {"refused with seconds, talking of the bridge", "out bridge: try again in 12 s\nexit 4\n",
         R"({"result":"rateLimited","seconds":12,"localNetwork":true})"},
        {"shown through the bridge", "out pairing code shown\n", R"({"result":"shown","localNetwork":true})"},
        {"a plugin without the bridge route", "err Usage: tovik pair ADDR\nexit 64\n",
         R"({"result":"unreachable","message":"connect 192.168.1.40:80 failed (EHOSTUNREACH)\nUsage: tovik pair ADDR","localNetwork":true})"},
    };
    // If the bridge run gives no answer (it names the bridge or prints Usage), the message is the
    // direct error plus the bridge output. If it does answer, that run is read like a direct one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the log resets the recorded calls, so each case sees only its own two runs.
        std::filesystem::remove(data / "calls.log");
        scenario(direct + "[pair --request 192.168.1.40 --via-bridge]\n" + c.bridge_section);
        EXPECT_EQ(request("192.168.1.40"), ok(c.answer));
        EXPECT_THAT(calls(),
                    ElementsAre("pair --request 192.168.1.40", "pair --request 192.168.1.40 --via-bridge"));
    }
}

// A public address, or a private one whose last error line is ETIMEDOUT, gets no bridge run. Its
// message is the direct output alone, with localNetwork false.
TEST_F(RequestCode, NoBridgeForAPublicAddressOrAnotherError) {
    store_launch();
    scenario(
        "[pair --request 8.8.8.8]\nerr failed (EHOSTUNREACH)\nexit 1\n"
        "[pair --request 192.168.1.40]\nerr failed (EHOSTUNREACH)\nerr gave up (ETIMEDOUT)\nexit 1\n");
    EXPECT_EQ(
        request("8.8.8.8"),
        ok(R"x({"result":"unreachable","message":"failed (EHOSTUNREACH)","localNetwork":false})x"));
    EXPECT_EQ(
        request("192.168.1.40"),
        ok(
            R"x({"result":"unreachable","message":"failed (EHOSTUNREACH)\ngave up (ETIMEDOUT)","localNetwork":false})x"));
    EXPECT_THAT(calls(), ElementsAre("pair --request 8.8.8.8", "pair --request 192.168.1.40"));
}

// Exit 4 is read as a rate limit before the bridge is considered, so the EHOSTUNREACH on standard
// error here does not lead to a second run.
TEST_F(RequestCode, ADirectRefusalWithSecondsIsFinal) {
    store_launch();
    scenario("[pair --request 10.0.0.7]\nout Too soon: try again in 45 s\nerr (EHOSTUNREACH)\nexit 4\n");
    EXPECT_EQ(request("10.0.0.7"),
              ok(R"({"result":"rateLimited","seconds":45,"localNetwork":false})"));
    EXPECT_THAT(calls(), ElementsAre("pair --request 10.0.0.7"));
}

class RequestCodeOnLinux : public PairingFixture {
protected:
    // The fixture's platform argument is 1, the value for which should_use_bridge is false in the
    // table above.
    RequestCodeOnLinux() : PairingFixture(1) {}
};

// The same refusal that starts a bridge run on platform 0 ends here after one run.
TEST_F(RequestCodeOnLinux, NeverTakesTheBridgeRoute) {
    store_launch();
    scenario("[pair --request 192.168.1.40]\nerr failed (EHOSTUNREACH)\nexit 1\n");
    EXPECT_EQ(
        call("request_code", R"({"addr":"192.168.1.40"})"),
        ok(R"x({"result":"unreachable","message":"failed (EHOSTUNREACH)","localNetwork":false})x"));
    EXPECT_THAT(calls(), ElementsAre("pair --request 192.168.1.40"));
}

}  // namespace
}  // namespace tovik
