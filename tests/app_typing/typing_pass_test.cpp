/*
 * Tests one typing pass end to end. typing_thread_main reads the bridge's /plus/status and keeps
 * the requests whose session qualifies. It checks with ps that the session is in front, takes
 * replies with /plus/reply/take and types each through osascript. It reports the typed nonces with
 * /plus/reply/done and tells the user through a reply-typed event and a notification. The fixture
 * joins a HeadlessShell, an AppState whose tools point at the SystemStandIns programs, and a
 * FakeBridge routed for one qualifying request and one reply. Later tests check the readers and
 * the message builder directly on JSON values.
 */
#include "app_typing/typing_pass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app_typing/stand_ins.h"
#include "fakes/bridge/fake_bridge.h"
#include "platform/headless_shell.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::event_payloads;
using testing::fake_plugin_root;
using testing::FakeBridge;
using ::testing::IsEmpty;
using testing::make_test_state;
using testing::SystemStandIns;
using testing::TempDir;
using testing::write_file;

// The session's shell (4242) runs in front on ttys003, inside Apple's Terminal.
constexpr std::string_view kProcesses =
    "4242 4000 4242 4242 ttys003 -zsh\n"
    "4000 1 4000 0 ?? /System/Applications/Utilities/Terminal.app/Contents/MacOS/Terminal\n";

// The reason for Terminal, as both the event and the notification print it after the session name.
constexpr std::string_view kPermissionReason =
    ": Tovik Hub may not control Terminal (System Settings \u203a Privacy & Security \u203a Automation)";

// Pastes three raw JSON pieces in as they are, so head must be bare members. The defaults give one
// qualifying request: session req-1 on /dev/ttys003 for pid 4242, the claude harness typing idle
// replies, and the relay active with replies on.
std::string bridge_status(
    std::string_view requests = R"([{"session":"req-1","tty":"/dev/ttys003","pid":4242}])",
    std::string_view capabilities = R"({"claude":{"replyIdle":"typing"}})",
    std::string_view head = R"("active":true,"settings":{"replies":true})") {
    return "{" + std::string(head) + R"(,"capabilities":)" + std::string(capabilities) + R"(,"appTyping":)" +
           std::string(requests) + "}";
}

// One session s-1 for pid 4242, with extra pasted raw after the pid. With no harness member the
// pass uses claude, as the take body in the first test shows.
std::string plugin_status(std::string_view st = "idle", std::string_view extra = R"("name":"work")") {
    return R"({"sessions":[{"id":"s-1","st":")" + std::string(st) + R"(","pid":4242,)" + std::string(extra) +
           "}]}";
}

constexpr std::string_view kOneReply = R"({"messages":[{"nonce":"n1","text":"yes"}]})";

class TypingPassTest : public ::testing::Test {
protected:
    // Every test starts from the path where all checks pass: Terminal in front, osascript
    // answering typed, and the bridge granting one reply and accepting done.
    TypingPassTest() {
        EXPECT_TRUE(
            shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        stand_ins.processes(std::string(kProcesses));
        stand_ins.osascript_scenario("/dev/ttys003 typed\n");
        bridge.route("GET", "/plus/status", 200, bridge_status());
        bridge.route("POST", "/plus/reply/take", 200, std::string(kOneReply));
        bridge.route("POST", "/plus/reply/done", 200, "{}");
    }

    // Phone names come from the stand-in plugin program's phone list.
    void paired_with_phones(const std::string& list) {
        // Runs tovik-run through /bin/sh with this plugin folder, whose scenario answers phone
        // list --json with the given list. Without this, the pass uses the generic word for phone.
        state->live.with([&](LiveState& live) {
            live.launch = PluginLaunchScript{"/bin/sh", (fake_plugin_root() / "bin" / "tovik-run").string(),
                                             plugin.path.string()};
        });
        write_file(plugin.path / "scenario", "[phone list --json]\nout " + list + "\n");
    }

    // One pass on a thread of its own, the main thread served meanwhile (notifications wait for it).
    void run_pass(const std::string& status = plugin_status()) {
        // The pass clears this shared flag when it ends, as checked below. The thread captures
        // locals by reference, so it is joined even when run_until gives up after 60 seconds.
        auto running = std::make_shared<std::atomic<bool>>(true);
        std::atomic<bool> ended = false;
        std::thread pass([&] {
            typing_thread_main(AppTypingStart{app, bridge.endpoint(), Json::parse(status), state, running});
            ended = true;
        });
        EXPECT_TRUE(shell.run_until([&] { return ended.load(); }, 60s));
        pass.join();
        // Delivers anything the pass queued for the main thread after run_until last looked.
        shell.run_pending();
        EXPECT_FALSE(running->load()) << "the pass hands the flag back";
    }

    // "METHOD path body" of every call after the handshakes.
    std::vector<std::string> bridge_calls() const {
        // A GET has an empty body, which is why the GET entries end in a space.
        std::vector<std::string> out;
        for (const auto& call : bridge.calls())
            out.push_back(call.method + " " + call.path + " " + call.body);
        return out;
    }

    std::vector<std::string> notification_bodies() const {
        std::vector<std::string> out;
        for (const Notification& note : shell.notifications()) {
            EXPECT_EQ(note.title, "Tovik");
            out.push_back(note.body);
        }
        return out;
    }

    // Declaration order is construction order: stand_ins before state, which takes its tools, data
    // before shell, and shell and state before app.
    SystemStandIns stand_ins;
    TempDir data{"tovik-typing-data"};
    TempDir plugin{"tovik-typing-plugin"};
    HeadlessShell shell{data.path};
    std::shared_ptr<AppState> state = make_test_state(0, "/usr/bin:/bin", stand_ins.tools());
    App app{shell, state, std::make_shared<PendingLink>()};
    FakeBridge bridge;
};

// The second reply is denied. Only n1 is reported done, and n2's event and notification carry ok
// false with the Terminal permission reason.
TEST_F(TypingPassTest, TypesTheRepliesAndReportsDoneOnlyTheTypedOnes) {
    bridge.route("POST", "/plus/reply/take", 200,
                 R"({"messages":[{"nonce":"n1","text":"yes"},{"nonce":"n2","text":"go on"}]})");
    // The two lines for one device answer its first and second call in turn.
    stand_ins.osascript_scenario("/dev/ttys003 typed\n/dev/ttys003 denied\n");
    run_pass();

    EXPECT_THAT(
        bridge_calls(),
        ElementsAre("GET /plus/status ", R"(POST /plus/reply/take {"session_id":"s-1","harness":"claude"})",
                    R"(POST /plus/reply/done {"nonces":["n1"]})"));
    const auto calls = stand_ins.osascript_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_THAT(calls[0], ElementsAre("-e", std::string(kTerminalTypingScript), "/dev/ttys003", "yes"));
    EXPECT_EQ(calls[1].back(), "go on");
    // The session is checked to be in front before the take and again before each reply.
    const auto runs = stand_ins.ps_runs();
    // One ps tty check before the take plus one for each of the two replies.
    EXPECT_EQ(std::count(runs.begin(), runs.end(), "-o tty= -p 4242"), 3);

    const std::string typed = "Reply from phone typed into session work.";
    const std::string refused =
        "Could not type the reply from phone into session work" + std::string(kPermissionReason) + ".";
    EXPECT_THAT(event_payloads(shell, "reply-typed"),
                ElementsAre(R"({"text":")" + typed + R"(","ok":true})",
                            R"({"text":")" + refused + R"(","ok":false})"));
    EXPECT_THAT(notification_bodies(), ElementsAre(typed, refused));
}

// Each case breaks one condition, and the pass must stop after the status. The cases are: replies
// off, active as the string "true", no session with the request's pid, a state other than exactly
// idle, replies told by notify, a harness with no capability, a/b present only as nested members,
// a tilde harness, a tty not in the ttys form, and a valid request placed 65th.
TEST_F(TypingPassTest, RequestsThatDoNotQualifyAreNeitherTakenNorDone) {
    // 64 requests refused for pid 1, then a valid one that lies past the 64 the pass reads.
    const std::string invalid64 = [] {
        std::string list = "[";
        for (int i = 0; i < 64; ++i) list += R"({"session":"req-1","tty":"/dev/ttys003","pid":1},)";
        return list + R"({"session":"req-1","tty":"/dev/ttys003","pid":4242}])";
    }();
    const struct {
        const char* name;
        std::string bridge;
        std::string plugin;
    } cases[] = {
        {"replies switched off",
         bridge_status(R"([{"session":"req-1","tty":"ttys003","pid":4242}])",
                       R"({"claude":{"replyIdle":"typing"}})",
                       R"("active":true,"settings":{"replies":false})"),
         plugin_status()},
        {"the relay inactive",
         bridge_status(R"([{"session":"req-1","tty":"ttys003","pid":4242}])",
                       R"({"claude":{"replyIdle":"typing"}})",
                       R"("active":"true","settings":{"replies":true})"),
         plugin_status()},
        {"no session with that pid", bridge_status(R"([{"session":"req-1","tty":"ttys003","pid":4243}])"),
         plugin_status()},
        {"a running session", bridge_status(), plugin_status("running")},
        {"a session in another state", bridge_status(), plugin_status("Idle")},
        {"replies told another way",
         bridge_status(std::string(R"([{"session":"req-1","tty":"ttys003","pid":4242}])"),
                       R"({"claude":{"replyIdle":"notify"}})"),
         plugin_status()},
        {"no capability for the harness", bridge_status(), plugin_status("idle", R"("harness":"codex")")},
        {"a harness naming a path",
         bridge_status(std::string(R"([{"session":"r","tty":"ttys003","pid":4242}])"),
                       R"({"a":{"b":{"replyIdle":"typing"}}})"),
         plugin_status("idle", R"("harness":"a/b")")},
        {"a harness with a tilde", bridge_status(), plugin_status("idle", R"("harness":"a~b")")},
        {"the 65th request", bridge_status(invalid64), plugin_status()},
        {"a tty of another form", bridge_status(R"([{"session":"req-1","tty":"/dev/pts/3","pid":4242}])"),
         plugin_status()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the call log and replaces the status route, so each case sees only its own calls.
        bridge.clear_requests();
        bridge.route("GET", "/plus/status", 200, c.bridge);
        run_pass(c.plugin);
        EXPECT_THAT(bridge_calls(), ElementsAre("GET /plus/status ")) << c.name;
    }
    EXPECT_THAT(stand_ins.osascript_calls(), IsEmpty());
    EXPECT_THAT(event_payloads(shell, "reply-typed"), IsEmpty());
    EXPECT_THAT(shell.notifications(), IsEmpty());
}

TEST_F(TypingPassTest, ASessionOutOfFrontIsNotTaken) {
    // The one-group switch makes the session out of front, so nothing is taken.
    stand_ins.processes(std::string(kProcesses) + "switch 4242 one-group\n");
    run_pass();
    EXPECT_THAT(bridge_calls(), ElementsAre("GET /plus/status "));
}

TEST_F(TypingPassTest, PortugueseNamesTheOnlyPhoneOrSaysCelular) {
    state->live.with([](LiveState& live) { live.lang = "pt"; });
    run_pass();
    paired_with_phones(R"([{"id":"p1","name":"Ana\u0007 Paula"}])");
    run_pass();
    paired_with_phones(R"([{"name":"Ana"},{"name":"Bia"}])");
    run_pass();
    EXPECT_THAT(notification_bodies(), ElementsAre("Resposta do celular digitada na sess\u00e3o work.",
                                                   "Resposta do Ana Paula digitada na sess\u00e3o work.",
                                                   "Resposta do celular digitada na sess\u00e3o work."));
}

// A sole phone whose name is only a control character is named by the empty result, leaving two
// spaces. A name that is not a string falls back to phone.
TEST_F(TypingPassTest, TheOnlyPhoneNamesTheRepliesEvenWithAnEmptyName) {
    paired_with_phones(R"([{"name":"\u0007"}])");
    run_pass();
    paired_with_phones(R"([{"name":7}])");
    run_pass();
    EXPECT_THAT(notification_bodies(), ElementsAre("Reply from  typed into session work.",
                                                   "Reply from phone typed into session work."));
}

TEST_F(TypingPassTest, ABlankSessionNameFallsBackToTheRequestsSession) {
    // A white-space-only name falls back to the request's session req-1, while a name with text
    // keeps its outer spaces. The done state qualifies like idle.
    run_pass(plugin_status("done", R"("name":" \t")"));
    run_pass(plugin_status("done", R"("name":" Build ")"));
    EXPECT_THAT(notification_bodies(), ElementsAre("Reply from phone typed into session req-1.",
                                                   "Reply from phone typed into session  Build ."));
}

// none gives the window reason for iTerm2 and fail gives no reason. The JSON escape in two\\nlines
// reads as a line break, so that text is refused as notTypable. With nothing typed, only status
// and take are called.
TEST_F(TypingPassTest, EveryFailureIsToldWithItsReason) {
    const struct {
        const char* scenario;
        const char* text;
        std::string reason;
    } cases[] = {
        {"none", "yes", ": the window was not found in iTerm2"},
        {"fail", "yes", ""},
        {"typed", "two\\nlines", ": the reply has more than one line"},
    };
    // The session runs in iTerm2 here.
    stand_ins.processes("4242 4000 4242 4242 ttys003 -zsh\n4000 1 4000 0 ?? iTermServer-3.5.0\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        bridge.clear_requests();
        stand_ins.osascript_scenario("/dev/ttys003 " + std::string(c.scenario) + "\n");
        bridge.route("POST", "/plus/reply/take", 200,
                     R"({"messages":[{"nonce":"n1","text":")" + std::string(c.text) + R"("}]})");
        run_pass();
        EXPECT_EQ(bridge_calls().size(), 2u) << "no done call";
        ASSERT_FALSE(shell.notifications().empty());
        EXPECT_EQ(shell.notifications().back().body,
                  "Could not type the reply from phone into session work" + c.reason + ".");
    }
}

TEST_F(TypingPassTest, MessagesWithoutNonceOrTextAreSkipped) {
    // A message counts only with a string nonce and a string text. The entries without text or
    // nonce, the numeric nonce and the bare string are skipped, so only n1 is typed and done.
    bridge.route("POST", "/plus/reply/take", 200,
                 R"({"messages":[{"nonce":"n0"},{"text":"x"},{"nonce":1,"text":"x"},"x",)"
                 R"({"nonce":"n1","text":"yes"}]})");
    run_pass();
    EXPECT_THAT(bridge_calls(), ::testing::Contains(R"(POST /plus/reply/done {"nonces":["n1"]})"));
    EXPECT_EQ(stand_ins.osascript_calls().size(), 1u);
    EXPECT_EQ(shell.notifications().size(), 1u);
}

TEST_F(TypingPassTest, NoBridgeAnswerEndsThePassQuietly) {
    // A 503 on the status ends the pass with no take, no typing and nothing told.
    bridge.route("GET", "/plus/status", 503, bridge_status());
    run_pass();
    EXPECT_THAT(bridge_calls(), ElementsAre("GET /plus/status "));
    EXPECT_THAT(shell.notifications(), IsEmpty());
}

// ---- readers ----

TEST(TypingRequest, ReadsValidEntries) {
    // A request needs a session of 1 to 64 characters without spaces, such as s-1 or a:b.c_d. Its
    // tty, after every leading /dev/ is dropped, must read tty or ttys plus digits, with at most
    // four after ttys. Its pid must be a whole number from 2 to 4294967294. A pid of "9" or 9.0, a
    // numeric tty, a missing member or an array entry is refused.
    const std::string session64(64, 's');
    const struct {
        std::string entry;
        std::optional<TypingRequest> request;
    } cases[] = {
        {R"({"session":"s-1","tty":"/dev/ttys003","pid":4242})", TypingRequest{"s-1", "ttys003", 4242}},
        {R"({"session":"a:b.c_d","tty":"tty1","pid":2})", TypingRequest{"a:b.c_d", "tty1", 2}},
        {R"({"session":"s","tty":"/dev//dev/ttys9999","pid":4294967294})",
         TypingRequest{"s", "ttys9999", 4294967294u}},
        {R"({"session":")" + session64 + R"(","tty":"ttys0","pid":9})", TypingRequest{session64, "ttys0", 9}},
        {R"({"session":")" + session64 + R"(s","tty":"ttys0","pid":9})", std::nullopt},
        {R"({"session":"","tty":"ttys0","pid":9})", std::nullopt},
        {R"({"session":"a b","tty":"ttys0","pid":9})", std::nullopt},
        {R"({"tty":"ttys0","pid":9})", std::nullopt},
        {R"({"session":"s","tty":"ttys10000","pid":9})", std::nullopt},
        {R"({"session":"s","tty":"ttys","pid":9})", std::nullopt},
        {R"({"session":"s","tty":"pts/3","pid":9})", std::nullopt},
        {R"({"session":"s","tty":"dev/ttys1","pid":9})", std::nullopt},
        {R"({"session":"s","tty":"ttyS1","pid":9})", std::nullopt},
        {R"({"session":"s","tty":3,"pid":9})", std::nullopt},
        {R"({"session":"s","tty":"ttys1","pid":1})", std::nullopt},
        {R"({"session":"s","tty":"ttys1","pid":4294967295})", std::nullopt},
        {R"({"session":"s","tty":"ttys1","pid":9.0})", std::nullopt},
        {R"({"session":"s","tty":"ttys1","pid":"9"})", std::nullopt},
        {R"({"session":"s","tty":"ttys1"})", std::nullopt},
        {R"(["s","ttys1",9])", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_typing_request(Json::parse(c.entry)), c.request) << c.entry;
    }
}

TEST(BridgeStatusReaders, CapabilityIsLookedUpByTheHarnessAsAMemberName) {
    // The harness names one member of capabilities, never a path: a/b finds the a/b member, not a
    // then b, and x~1 matches as written. That member must be an object whose replyIdle is typing,
    // so codex, gemini and a give false. Capabilities given as an array, or a status that is not
    // an object, also give false.
    const Json status = Json::parse(R"({"capabilities":{
        "claude":{"replyIdle":"typing"},
        "a/b":{"replyIdle":"typing"},
        "a":{"b":{"replyIdle":"typing"}},
        "x~1":{"replyIdle":"typing"},
        "codex":{"replyIdle":"notify"},
        "gemini":"typing"}})");
    const struct {
        const char* harness;
        bool typing;
    } cases[] = {
        {"claude", true},
        {"a/b", true},
        {"x~1", true},
        {"a", false},
        {"codex", false},
        {"gemini", false},
        {"", false},
        {"~", false},
        {"a~b", false},
        {"/claude", false},
        {"claude/replyIdle", false},
    };
    for (const auto& c : cases) EXPECT_EQ(harness_types_replies(status, c.harness), c.typing) << c.harness;
    EXPECT_FALSE(harness_types_replies(Json::parse(R"({"capabilities":[]})"), "0"));
    EXPECT_FALSE(harness_types_replies(Json::parse("[]"), "claude"));
}

TEST(BridgeStatusReaders, RepliesOnNeedsBothTrue) {
    // active and settings.replies must both be the boolean true. 1, the string "true", or settings
    // missing or not an object give false.
    const struct {
        const char* status;
        bool on;
    } cases[] = {
        {R"({"active":true,"settings":{"replies":true}})", true},
        {R"({"active":true,"settings":{"replies":false}})", false},
        {R"({"active":false,"settings":{"replies":true}})", false},
        {R"({"active":1,"settings":{"replies":true}})", false},
        {R"({"active":true,"settings":{"replies":"true"}})", false},
        {R"({"active":true})", false},
        {R"({"active":true,"settings":[true]})", false},
        {"[]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(replies_on(Json::parse(c.status)), c.on) << c.status;
}

TEST(BridgeStatusReaders, TakesTheFirstSixteenMessages) {
    // Of 17 messages, the first kMaxTakenReplies are kept in order, ending at n15. messages that
    // is not an array, or a body that is not an object, gives none.
    std::string list = R"({"messages":[)";
    for (int i = 0; i < 17; ++i)
        list += (i ? "," : "") + (R"({"nonce":"n)" + std::to_string(i) + R"(","text":"t"})");
    const auto replies = taken_replies(Json::parse(list + "]}"));
    ASSERT_EQ(replies.size(), kMaxTakenReplies);
    EXPECT_EQ(replies.back().nonce, "n15");
    EXPECT_THAT(taken_replies(Json::parse(R"({"messages":{}})")), IsEmpty());
    EXPECT_THAT(taken_replies(Json::parse(R"([{"nonce":"n","text":"t"}])")), IsEmpty());
}

TEST(TypingMessages, ReasonsNameTheTerminalInBothLanguages) {
    // A TypingResult for session work with the given outcome word and terminal kind, and false as
    // its third field.
    const auto result = [](std::optional<std::string> outcome, TerminalKind kind) {
        return TypingResult{"work", std::move(outcome), false, kind};
    };
    const struct {
        TypingResult result;
        bool pt;
        const char* message;
    } cases[] = {
        {{"work", std::nullopt, true, TerminalKind::ITerm2},
         false,
         "Reply from Ana typed into session work."},
        {{"work", std::nullopt, true, TerminalKind::ITerm2},
         true,
         "Resposta do Ana digitada na sess\u00e3o work."},
        {result("noTab", TerminalKind::Terminal), false,
         "Could not type the reply from Ana into session work: the window was not found in Terminal."},
        {result("noTab", TerminalKind::ITerm2), true,
         "N\u00e3o deu para digitar a resposta do Ana na sess\u00e3o work: a janela n\u00e3o foi encontrada "
         "no "
         "iTerm2."},
        {result("notForeground", TerminalKind::Terminal), false,
         "Could not type the reply from Ana into session work: another program was in front in that window."},
        {result("notForeground", TerminalKind::Terminal), true,
         "N\u00e3o deu para digitar a resposta do Ana na sess\u00e3o work: outro programa estava na frente "
         "na "
         "janela."},
        {result("permission", TerminalKind::ITerm2), false,
         "Could not type the reply from Ana into session work: Tovik Hub may not control iTerm2 (System "
         "Settings \u203a Privacy & Security \u203a Automation)."},
        {result("permission", TerminalKind::Terminal), true,
         "N\u00e3o deu para digitar a resposta do Ana na sess\u00e3o work: o Tovik Hub n\u00e3o tem "
         "permiss\u00e3o para controlar o Terminal (Ajustes do Sistema \u203a Privacidade e Seguran\u00e7a "
         "\u203a Automa\u00e7\u00e3o)."},
        {result("notTypable", TerminalKind::Terminal), false,
         "Could not type the reply from Ana into session work: the reply has more than one line."},
        {result("notTypable", TerminalKind::Terminal), true,
         "N\u00e3o deu para digitar a resposta do Ana na sess\u00e3o work: a resposta tem mais de uma "
         "linha."},
        {result("failed", TerminalKind::Terminal), false,
         "Could not type the reply from Ana into session work."},
        {result("odd", TerminalKind::Terminal), true,
         "N\u00e3o deu para digitar a resposta do Ana na sess\u00e3o work."},
    };
    // Success reads Reply from NAME typed into session S. noTab and permission add a reason naming
    // the terminal kind, notForeground and notTypable add fixed reasons, and failed or an unknown
    // word such as odd add none.
    for (const auto& c : cases) EXPECT_EQ(typing_message(c.result, "Ana", c.pt), c.message);
}

}  // namespace
}  // namespace tovik
