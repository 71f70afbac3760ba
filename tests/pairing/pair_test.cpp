#include "pairing/pair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pairing_fixture.h"

namespace tovik {

namespace {

// An outcome as its answer writes it, so that a failure reads as JSON.
std::string shown(const PairOutcome& outcome) { return to_json_text(write_pair_answer({outcome, false})); }

using namespace tovik::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The expected outcomes pin the parsing rules. Only a "Paired with" line at a line start on
// standard output counts as success, and the exit code is ignored. The last parenthesised part is
// the id. The product word is put before the name unless the name already starts with it, and that
// match is case sensitive. "Wrong pairing code." counts after leading white space on either
// stream, but not after other words. A lock line on either stream gives its seconds.
TEST(PairResultParse, ReadsTheOutputWhateverTheExitCode) {
    struct Case {
        const char* name;
        RunOutput run;
        PairOutcome expected;
    };
    // "locked past 64 bits" uses 2^64, one more than the largest 64-bit value. Since it cannot be
    // read, the expected lock falls back to 60 seconds. Silent runs get a fixed message. A
    // timed-out run keeps its output and adds a note.
    const std::vector<Case> cases = {
        {"paired", exited(0, "Paired with Desk (abc123) at 192.168.1.40\n"),
         Paired{"Tovik Desk", "abc123", false}},
        {"exit code not looked at", exited(1, "Paired with Desk (abc123) at 192.168.1.40\n"),
         Paired{"Tovik Desk", "abc123", false}},
        {"name already with the product word", exited(0, "Paired with Tovik Mini (m-1) at 10.0.0.2\n"),
         Paired{"Tovik Mini", "m-1", false}},
        {"product word in lower case", exited(0, "Paired with tovik x (x_2) at 10.0.0.2\n"),
         Paired{"Tovik tovik x", "x_2", false}},
        {"two parenthesised parts: the last is the id",
         exited(0, "Paired with Desk (left) (abc) at 10.0.0.2\n"), Paired{"Tovik Desk (left)", "abc", false}},
        {"empty name", exited(0, "Paired with  (abc) at 10.0.0.2\n"), Paired{"Tovik ", "abc", false}},
        {"on a later line, with the local address",
         exited(0, "connecting\nPaired with Desk (abc) at 10.0.0.2\nOpen http://tovik.local to set it up\n"),
         Paired{"Tovik Desk", "abc", true}},
        {"success line not at a line start", exited(0, "Note: Paired with Desk (abc) at 10.0.0.2\n"),
         PairOther{"Note: Paired with Desk (abc) at 10.0.0.2"}},
        {"success only on standard error", exited(0, "", "Paired with Desk (abc) at 10.0.0.2\n"),
         PairOther{"Paired with Desk (abc) at 10.0.0.2"}},
        {"wrong code", exited(1, "Wrong pairing code.\n"), PairWrong{}},
        {"wrong code after leading white space", exited(1, " \n\t Wrong pairing code. Try again.\n"),
         PairWrong{}},
        {"wrong code on standard error", exited(1, "", "Wrong pairing code.\n"), PairWrong{}},
        {"the words later in the text", exited(1, "Error: Wrong pairing code.\n"),
         PairOther{"Error: Wrong pairing code."}},
        {"locked on standard output", exited(1, "Too many wrong codes. Try again in 300 s.\n"),
         PairLocked{300}},
        {"locked on standard error", exited(1, "refused\n", "Too many wrong codes. Try again in 300 s.\n"),
         PairLocked{300}},
        {"locked has no upper limit", exited(1, "Too many wrong codes. Try again in 90000 s.\n"),
         PairLocked{90000}},
        {"locked past 64 bits", exited(1, "Too many wrong codes. Try again in 18446744073709551616 s.\n"),
         PairLocked{60}},
        {"silent", exited(1, "", " \n"), PairOther{"The Tovik plugin did not answer."}},
        {"timed out",
         {.stdout_text = "waiting\n", .timed_out = true},
         PairOther{"waiting\n(stopped: it took too long)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides go through shown(), so a mismatch is reported as two JSON texts rather than
        // as unprintable variants.
        EXPECT_EQ(shown(pair_result_parse(c.run)), shown(c.expected));
    }
}

// The members come in a fixed order: "result", then the members of that outcome, then
// "localNetwork" last. localNetwork comes from the answer's second field, while "picker" comes
// from the Paired outcome's own flag.
TEST(PairAnswer, MembersInOrder) {
    EXPECT_EQ(to_json_text(write_pair_answer({Paired{"Tovik Desk", "abc", true}, true})),
              R"({"result":"paired","name":"Tovik Desk","id":"abc","picker":true,"localNetwork":true})");
    EXPECT_EQ(to_json_text(write_pair_answer({PairWrong{}, false})),
              R"({"result":"wrong","localNetwork":false})");
    EXPECT_EQ(to_json_text(write_pair_answer({PairLocked{300}, false})),
              R"({"result":"locked","seconds":300,"localNetwork":false})");
}

// ---- through the stand-in plugin program ----

class Pair : public PairingFixture {
protected:
    // The address and code go into the JSON arguments untrimmed, so any trimming seen in these
    // tests is the command's own.
    IpcAnswer pair(std::string_view addr, std::string_view code) {
        return call("pair", to_json_text(Json{{"addr", std::string(addr)}, {"code", std::string(code)}}));
    }
};

// With no launch stored, the command errs before starting anything, as the empty call log shows.
TEST_F(Pair, BeforePairingIsReadyItIsRejected) {
    EXPECT_EQ(pair("192.168.1.40", "4827"), err("Pairing is not ready."));
    EXPECT_THAT(calls(), IsEmpty());
}

// Tab, newline and space around both inputs are stripped. The scenario section only matches the
// trimmed argument list, so untrimmed arguments would find no scripted answer.
TEST_F(Pair, TrimsBothInputsAndPassesThemOn) {
    store_launch();
    scenario("[pair 192.168.1.40 4827]\nout Paired with Desk (abc123) at 192.168.1.40\n");
    EXPECT_EQ(
        pair(" 192.168.1.40\t", "\n4827 "),
        ok(
            R"({"result":"paired","name":"Tovik Desk","id":"abc123","picker":false,"localNetwork":false})"));
    EXPECT_THAT(calls(), ElementsAre("pair 192.168.1.40 4827"));
}

// The code must be exactly four plain digits. Three or five digits, a letter, an empty code and a
// non-ASCII character in the first place are all refused. With "gadget" and "12", both inputs are
// bad, yet the address message comes back, so the address is checked first. Refusals are ok
// answers with result "other", and no run is made.
TEST_F(Pair, RefusedInputsAnswerWithoutARunTheAddressFirst) {
    store_launch();
    const std::string bad_code =
        R"({"result":"other","message":"The code is 4 digits, like 4827.","localNetwork":false})";
    const std::string bad_addr =
        R"({"result":"other","message":"That is not an IP address.","localNetwork":false})";
    struct Case {
        const char* addr;
        const char* code;
        const std::string& answer;
    };
    const std::vector<Case> cases = {
        {"192.168.1.40", "482", bad_code},
        {"192.168.1.40", "48271", bad_code},
        {"192.168.1.40", "48a7", bad_code},
        {"192.168.1.40", "", bad_code},
        {"192.168.1.40", "\u0664827", bad_code},
        {"gadget", "4827", bad_addr},
        {"gadget", "12", bad_addr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.addr) + " " + c.code);
        EXPECT_EQ(pair(c.addr, c.code), ok(c.answer));
    }
    EXPECT_THAT(calls(), IsEmpty());
}

// Wrong and locked outcomes are answered as they are, with one run each and no bridge attempt.
// This holds even though the first run's standard error names the same error that starts a bridge
// retry in the next test.
TEST_F(Pair, WrongAndLockedAreFinal) {
    store_launch();
    scenario(
        "[pair 10.0.0.2 1111]\nerr Wrong pairing code.\nerr (EHOSTUNREACH)\nexit 1\n"
        "[pair 10.0.0.2 2222]\nout Too many wrong codes. Try again in 300 s.\nexit 1\n");
    EXPECT_EQ(pair("10.0.0.2", "1111"), ok(R"({"result":"wrong","localNetwork":false})"));
    EXPECT_EQ(pair("10.0.0.2", "2222"),
              ok(R"({"result":"locked","seconds":300,"localNetwork":false})"));
    EXPECT_THAT(calls(), ElementsAre("pair 10.0.0.2 1111", "pair 10.0.0.2 2222"));
}

// A connect failure naming EHOSTUNREACH leads to a second run with "--via-bridge". The answer then
// has localNetwork true. picker is also true, because the output names the local page. The printed
// name already starts with the product word, so it is not doubled.
TEST_F(Pair, ALocalNetworkRefusalPairsThroughTheBridge) {
    store_launch();
    scenario(
        "[pair 192.168.1.40 4827]\nerr connect failed (EHOSTUNREACH)\nexit 1\n"
        "[pair 192.168.1.40 4827 --via-bridge]\nout Paired with Tovik Desk (abc123) at 192.168.1.40\n"
        "out Its page: http://tovik.local\n");
    EXPECT_EQ(
        pair("192.168.1.40", "4827"),
        ok(
            R"({"result":"paired","name":"Tovik Desk","id":"abc123","picker":true,"localNetwork":true})"));
    EXPECT_THAT(calls(), ElementsAre("pair 192.168.1.40 4827", "pair 192.168.1.40 4827 --via-bridge"));
}

// EPERM also leads to the bridge. When the bridge run fails too, the message joins both standard
// error texts with a newline, and localNetwork stays true because the bridge was tried.
TEST_F(Pair, AFailedBridgeAttemptJoinsBothMessages) {
    store_launch();
    scenario(
        "[pair 192.168.1.40 4827]\nerr connect failed (EPERM)\nexit 1\n"
        "[pair 192.168.1.40 4827 --via-bridge]\nerr the bridge is off\nexit 2\n");
    EXPECT_EQ(
        pair("192.168.1.40", "4827"),
        ok(
            R"({"result":"other","message":"connect failed (EPERM)\nthe bridge is off","localNetwork":true})"));
}

}  // namespace
}  // namespace tovik
