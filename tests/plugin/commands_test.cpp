#include "plugin/commands.h"
#include "core/build_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <vector>

#include "hub/dispatcher.h"
#include "platform/headless_shell.h"
#include "runner/plugin_command_line.h"
#include "support/ipc_answers.h"
#include "support/test_support.h"

namespace tovik {

// Readable failures; internal linkage keeps them from meeting other test files' printers.
static void PrintTo(const CommandOutcome& outcome, std::ostream* out) {
    *out << "{" << outcome.ok << ", " << ::testing::PrintToString(outcome.message) << "}";
}

namespace {

using namespace tovik::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;


// ---- outcomes ----

TEST(CommandOutcome, RunsBecomeOutcomesByExitCodeUnlessCancelled) {
    // run holds standard output, standard error, the exit code (none after a hard kill), then the
    // time-out and cancel flags, in that order, as the cases show.
    struct Case {
        const char* name;
        RunOutput run;
        CommandOutcome expected;
    };
    // Both streams are trimmed and joined by a newline, so "  done\n" and "warn\n" give
    // "done\nwarn"; a time-out with exit 0 stays ok with a note added, but a cancel is never ok,
    // even after exit 0.
    const std::vector<Case> cases = {
        {"white space only", {" \n\t", "\n", 0, false, false}, {true, ""}},
        {"both streams", {"  done\n", "warn\n", 0, false, false}, {true, "done\nwarn"}},
        {"exit 1", {"no\n", "", 1, false, false}, {false, "no"}},
        {"exited 0 within the grace period after a time-out",
         {"partial\n", "", 0, true, false},
         {true, "partial\n(stopped: it took too long)"}},
        {"hard kill", {"", "", std::nullopt, false, true}, {false, "(stopped: cancelled)"}},
        {"exited 0 within the grace period after a cancel",
         {"partial\n", "", 0, false, true},
         {false, "partial\n(stopped: cancelled)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(command_result_from_run(c.run), c.expected);
    }
    // A failure keeps its message unchanged and is never ok.
    EXPECT_EQ(command_failure("Unknown gadget."), (CommandOutcome{false, "Unknown gadget."}));
    // The serialised message puts ok before message.
    EXPECT_EQ(to_json_text(write_ok_message({true, "b"})), R"({"ok":true,"message":"b"})");
}

// ---- the raw text of an argument ----

TEST(MemberText, FindsTheLastTopLevelMemberAsWritten) {
    struct Case {
        std::string object;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {R"({"cmd":{"cmd":"a","cmd":"b"}})", R"({"cmd":"a","cmd":"b"})"},
        {R"( { "job" : "x" , "cmd" : [ "status" ] } )", R"([ "status" ])"},
        {R"({"a":{"cmd":1},"b":"}\"cmd\":","cmd":null})", "null"},
        {R"({"cmd":1,"cmd":{"x":"]"}})", R"({"x":"]"})"},
        {R"({"\u0063md":-1.5e3})", "-1.5e3"},
        {R"({"a":{"cmd":1}})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        const auto found = member_text(c.object, "cmd");
        // The found text is copied into a std::string so both sides compare by content.
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.expected);
    }
}

// ---- through the dispatcher ----

class PluginCommand : public ::testing::Test {
protected:
    // The window is named "main" because plugin() and the other invokes target that label.
    PluginCommand() {
        EXPECT_TRUE(
            shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        // Tests that need a modified command table replace this handler with one over their own
        // rows.
        shell.set_ipc_handler([this](IpcCall call) { return dispatch_command(app, std::move(call)); });
    }

    void pair() {
        PluginLaunch launch =
            PluginLaunchScript{"/bin/sh", (fake_plugin_root() / "bin" / "tovik-run").string(), data()};
        // Live state is changed only through with(), which hands the callback the LiveState.
        app.state->live.with([&](LiveState& live) { live.launch = launch; });
    }
    std::string data() const { return dir.path.string(); }
    // Sections are headed [*] or [accountLink] and hold lines such as out, err, exit N, hang and
    // trap-term N, as the tests below write them.
    void scenario(const std::string& text) { write_file(dir.path / "scenario", text); }
    // A calls.log in the temp directory is the sign that the program was started.
    bool plugin_ran() const { return fs::exists(dir.path / "calls.log"); }

    IpcAnswer plugin(std::string_view args) {
        // A missing answer within 10 s becomes an error answer, so the comparison fails instead of
        // the test crashing.
        return shell.invoke("main", "plugin", args, 10s).value_or(err("no answer"));
    }

    std::vector<std::string> progress_lines() {
        // Pending work is run first so queued progress events are delivered before they are read.
        shell.run_pending();
        return events_seen();
    }
    // Main thread, inside run_until.
    std::vector<std::string> events_seen() const { return event_payloads(shell, "job-progress"); }

    // Declared first so the directory outlives the shell and the app built after it.
    TempDir dir{"tovik-plugin-cmd"};
    HeadlessShell shell;
    App app{shell, make_test_state(0, "/usr/bin:/bin"), std::make_shared<PendingLink>()};
};

// The json member keeps the keys in the order the program printed them, while message holds the
// raw output with the standard error line appended.
TEST_F(PluginCommand, AnswersOkMessageAndJsonWithThePrintedKeyOrder) {
    pair();
    scenario("[*]\nout {\"z\":1,\"a\":[2],\"m\":{\"y\":null,\"b\":\"c\"}}\nerr note\n");
    EXPECT_EQ(plugin(R"({"cmd":{"cmd":"status"}})"),
              ok(R"({"ok":true,"message":"{\"z\":1,\"a\":[2],\"m\":{\"y\":null,\"b\":\"c\"}}\nnote",)"
                 R"("json":{"z":1,"a":[2],"m":{"y":null,"b":"c"}}})"));
}

TEST_F(PluginCommand, KeepsOnlyAnArrayOrObjectThatIsTheWholeOutput) {
    pair();
    struct Case {
        const char* scenario;  // lines of the stand-in's section
        const char* answer;
    };
    // json is set only when the non-blank output is exactly one array or object: scalars, two
    // objects or an object followed by a log line give null. A non-zero exit keeps the json but
    // makes the inner ok false, while the IPC answer itself stays ok.
    const std::vector<Case> cases = {
        {"out []\n", R"({"ok":true,"message":"[]","json":[]})"},
        {"out 42\n", R"({"ok":true,"message":"42","json":null})"},
        {"out \"text\"\n", R"({"ok":true,"message":"\"text\"","json":null})"},
        {"out {\"a\":1}\nout {\"b\":2}\n", R"({"ok":true,"message":"{\"a\":1}\n{\"b\":2}","json":null})"},
        {"out {\"a\":1}\nout log line\n", R"({"ok":true,"message":"{\"a\":1}\nlog line","json":null})"},
        {"out\nout  \nout {\"a\":1}\nout\n", R"({"ok":true,"message":"{\"a\":1}","json":{"a":1}})"},
        {"out {\"a\":1}\nexit 1\n", R"({"ok":false,"message":"{\"a\":1}","json":{"a":1}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        // Each case rewrites the scenario; pairing from above stays in place.
        scenario(std::string("[*]\n") + c.scenario);
        EXPECT_EQ(plugin(R"({"cmd":{"cmd":"status"}})"), ok(c.answer));
    }
}

TEST_F(PluginCommand, BeforePairingEveryCommandIsRejectedAndNothingRuns) {
    scenario("[*]\nout should not run\n");
    // All three are readable, so the refusal comes from the pairing gate, not the reader.
    for (const char* args : {R"({"cmd":{"cmd":"status"},"job":"job-1"})", R"({"cmd":["status"]})",
                             R"({"cmd":{"cmd":"accountLink","open":true}})"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(plugin(args), err("Pairing is not ready."));
    }
    // No progress event, no run and no job entry may be left behind.
    EXPECT_THAT(progress_lines(), IsEmpty());
    EXPECT_FALSE(plugin_ran());
    EXPECT_EQ(app.state->jobs.find("job-1"), nullptr);
}

// Arguments are read before the launch configuration is looked at, so these answer the same
// whether or not pairing is ready.
TEST_F(PluginCommand, UnreadableArgumentsAreRejectedWithTheReadersMessage) {
    // The prefix names the argument that failed and the command.
    const std::string prefix = "invalid args `cmd` for command `plugin`: ";
    struct Case {
        const char* args;
        std::string error;
    };
    // Duplicate keys inside the cmd object are refused, unlike repeats at the top level; when both
    // cmd and job are bad, the cmd error is the one reported.
    const std::vector<Case> cases = {
        {R"({})", prefix + "missing field `cmd`"},
        {R"({"cmd":null})", prefix + "invalid type: null, expected internally tagged enum PluginCmd"},
        {R"({"cmd":{}})", prefix + "missing field `cmd`"},
        {R"({"cmd":{"cmd":"status","cmd":"status"}})", prefix + "duplicate field `cmd`"},
        {R"({"cmd":{"cmd":"accountLink","open":true,"open":true}})", prefix + "duplicate field `open`"},
        {R"({"cmd":{"cmd":"accountLink"}})", prefix + "missing field `open`"},
        {R"({"cmd":{"cmd":3},"job":1})", prefix + "invalid type: integer `3`, expected variant identifier"},
        {R"({"cmd":{"cmd":"status"},"job":1})",
         "invalid args `job` for command `plugin`: invalid type: integer `1`, expected a string"},
    };
    // Both passes must give the same errors, showing the arguments are read before the launch is
    // consulted.
    for (bool paired : {false, true}) {
        if (paired) pair();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.args);
            EXPECT_EQ(plugin(c.args), err(c.error));
        }
    }
    EXPECT_FALSE(plugin_ran());
}

TEST_F(PluginCommand, ARepeatedArgumentKeyTakesItsLastValueAndEscapedKeysCount) {
    pair();
    scenario("[*]\nout {}\n");
    // The first cmd names no known command, yet the call succeeds because the later value replaces
    // it.
    EXPECT_EQ(plugin(R"({"cmd":{"cmd":"bogus"},"cmd":{"cmd":"status"}})"),
              ok(R"({"ok":true,"message":"{}","json":{}})"));
    // The escaped key is still cmd, so the duplicate inside its value is refused.
    EXPECT_EQ(plugin(R"({"\u0063md":{"cmd":"status","cmd":"status"}})"),
              err("invalid args `cmd` for command `plugin`: duplicate field `cmd`"));
}

TEST_F(PluginCommand, AUsableJobIdGetsProgressAndAnyOtherRunsSilently) {
    pair();
    scenario("[*]\nout first\nerr second\n");
    EXPECT_EQ(plugin(R"({"cmd":{"cmd":"status"},"job":"job-1"})").ok, true);
    // Both streams feed progress, one event per line; their relative order is not fixed, and the
    // job entry is gone once the run ends.
    EXPECT_THAT(progress_lines(), ::testing::UnorderedElementsAre(R"({"job":"job-1","line":"first"})",
                                                                  R"({"job":"job-1","line":"second"})"));
    EXPECT_EQ(app.state->jobs.find("job-1"), nullptr);

    // A job id with a space, a null or an empty id is not usable, so these runs answer normally
    // but send no progress.
    for (const char* args :
         {R"({"cmd":{"cmd":"status"},"job":"job 1"})", R"({"cmd":{"cmd":"status"},"job":null})",
          R"({"cmd":{"cmd":"status"},"job":""})"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(plugin(args), ok(R"({"ok":true,"message":"first\nsecond","json":null})"));
    }
    // Still two: the three silent runs added no events to those already seen.
    EXPECT_EQ(progress_lines().size(), 2u);
}

TEST_F(PluginCommand, CancelJobEndsTheRunWithTheCancelledNote) {
    pair();
    scenario("[*]\nout started\nhang\n");
    std::promise<IpcAnswer> answered;
    auto answer = answered.get_future();
    // The answer arrives on another thread, so a promise carries it back to the test.
    Responder responder([&answered](IpcAnswer a) { answered.set_value(std::move(a)); });
    ASSERT_TRUE(dispatch_command(
        app, IpcCall{"main", "plugin", R"({"cmd":{"cmd":"status"},"job":"job-1"})", std::move(responder)}));
    // Waiting for the first progress event makes sure the run has started before the cancel.
    ASSERT_TRUE(shell.run_until([&] { return !events_seen().empty(); }, 5s));

    EXPECT_EQ(shell.invoke("main", "cancel_job", R"({"job":"job-1"})"), ok("true"));
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    // The cancelled answer keeps the output so far and ends with the cancelled note, with the
    // inner ok false.
    EXPECT_EQ(answer.get(), ok(R"x({"ok":false,"message":"started\n(stopped: cancelled)","json":null})x"));
    EXPECT_EQ(app.state->jobs.find("job-1"), nullptr);
}

// The stand-in meets the cancel's TERM by exiting 0 within the grace period of the command's job:
// the answer still says the work was stopped, not done.
TEST_F(PluginCommand, ACancelledRunIsNotOkEvenWhenTheProgramExitsZero) {
    pair();
    scenario("[*]\ntrap-term 0\nout started\nhang\n");
    std::promise<IpcAnswer> answered;
    auto answer = answered.get_future();
    Responder responder([&answered](IpcAnswer a) { answered.set_value(std::move(a)); });
    ASSERT_TRUE(dispatch_command(
        app, IpcCall{"main", "plugin", R"({"cmd":{"cmd":"bridgeRefresh","wait":true},"job":"job-1"})",
                     std::move(responder)}));
    ASSERT_TRUE(shell.run_until([&] { return !events_seen().empty(); }, 5s));

    EXPECT_EQ(shell.invoke("main", "cancel_job", R"({"job":"job-1"})"), ok("true"));
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    const IpcAnswer got = answer.get();
    // The IPC call itself succeeds; only the body reports the stop.
    ASSERT_TRUE(got.ok) << got.text;
    // The body is parsed because the message may carry extra shell text, so only its start and end
    // are checked.
    const Json body = Json::parse(got.text);
    EXPECT_EQ(body["ok"], false);
    // The shell may report its TERM-ed child on standard error before the note.
    EXPECT_THAT(body["message"].get<std::string>(), ::testing::StartsWith("started\n"));
    EXPECT_THAT(body["message"].get<std::string>(), EndsWith("\n(stopped: cancelled)"));
    EXPECT_EQ(app.state->jobs.find("job-1"), nullptr);
}

// ---- the job around the run ----

// The command table with another body in the `plugin` row.
template <CommandBody body>
std::span<const CommandRow> table_with_plugin_body() {
    // Built once per body and kept static, so the returned span stays valid for the whole program.
    static const std::vector<CommandRow> rows = [] {
        std::vector<CommandRow> table(command_table().begin(), command_table().end());
        for (CommandRow& row : table) {
            // Only the plugin row changes; every other command keeps its usual body.
            if (row.name == "plugin") row.body = body;
        }
        return table;
    }();
    return rows;
}

// What the run saw of its thread's current job: none, or its grace period.
struct SeenJob {
    bool current = false;
    std::optional<std::chrono::nanoseconds> grace;
};
// A namespace-scope variable, since plugin_noting_job is passed as a template argument and has no
// object to write to; each case resets it.
SeenJob seen_job;

PluginAnswer run_and_note_job(const PluginLaunch& launch, const std::optional<std::string>& path_value,
                              const PluginCmd& cmd, std::string_view marketplace_url) {
    // The real run happens first; current_job() is read right after it on the same thread, while
    // the command's job is still current.
    PluginAnswer answer = run_plugin_cmd(launch, path_value, cmd, marketplace_url);
    const JobRef job = current_job();
    // A grace period is recorded only when there is a job to ask.
    seen_job = {job != nullptr, job ? job->grace() : std::nullopt};
    return answer;
}

void plugin_noting_job(App& app, const CommandArgs& args, const Responder& responder) {
    // plugin_body_with does the plugin command's usual work around the given runner.
    plugin_body_with(app, args, responder, run_and_note_job);
}

TEST_F(PluginCommand, AWaitingBridgeRefreshGivesItsJobTwentySecondsOfGrace) {
    shell.set_ipc_handler([this](IpcCall call) {
        return dispatch_from(table_with_plugin_body<plugin_noting_job>(), app, std::move(call));
    });
    pair();
    struct Case {
        const char* args;
        SeenJob expected;
    };
    // Only a waiting bridgeRefresh with a usable job id gets 20 s of grace; without wait the job
    // has none, and an unusable or missing id gives no current job at all.
    const std::vector<Case> cases = {
        {R"({"cmd":{"cmd":"bridgeRefresh","wait":true},"job":"job-1"})", {true, 20s}},
        {R"({"cmd":{"cmd":"bridgeRefresh","wait":false},"job":"job-1"})", {true, std::nullopt}},
        {R"({"cmd":{"cmd":"bridgeRefresh","wait":true},"job":"job 1"})", {false, std::nullopt}},
        {R"({"cmd":{"cmd":"bridgeRefresh","wait":true}})", {false, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        seen_job = {};
        EXPECT_TRUE(plugin(c.args).ok);
        EXPECT_EQ(seen_job.current, c.expected.current);
        EXPECT_EQ(seen_job.grace, c.expected.grace);
    }
    // The test thread itself is left with no current job.
    EXPECT_EQ(current_job(), nullptr);
}

// ---- the account-link verification page ----

// The account-link command gets its words from a family still to land; these runs give the
// stand-in the tag as its one word, the rest of the road being the command's own.
PluginAnswer run_by_tag(const PluginLaunch& launch, const std::optional<std::string>& path_value,
                        const PluginCmd& cmd, std::string_view) {
    // The time limit still comes from the real command, so only the words differ from a normal
    // run.
    return plugin_answer_from_run(
        run_plugin_program(launch, path_value, {std::string(cmd.tag_text())}, plugin_cmd_limit_secs(cmd)));
}

void plugin_by_tag(App& app, const CommandArgs& args, const Responder& responder) {
    plugin_body_with(app, args, responder, run_by_tag);
}

class VerificationPage : public PluginCommand {
protected:
    VerificationPage() {
        shell.set_ipc_handler([this](IpcCall call) {
            return dispatch_from(table_with_plugin_body<plugin_by_tag>(), app, std::move(call));
        });
        // Every verification test starts paired, using the tag-only runner.
        pair();
    }

    // The stand-in prints answer and exits with code; returns what was opened and checks the
    // command's answer does not depend on "open".
    std::vector<std::string> opened_for(const std::string& answer, int code = 0, bool open = true) {
        scenario("[accountLink]\nout " + answer + "\nexit " + std::to_string(code) + "\n");
        // The count before the call lets only addresses opened by this call be returned.
        const auto before = shell.opened_urls().size();
        const IpcAnswer with = plugin(open ? R"({"cmd":{"cmd":"accountLink","open":true}})"
                                           : R"({"cmd":{"cmd":"accountLink","open":false}})");
        std::vector<std::string> opened = shell.opened_urls();
        opened.erase(opened.begin(), opened.begin() + static_cast<std::ptrdiff_t>(before));
        // A second run with open false must give the same answer and open nothing more, so opening
        // never changes what the command reports.
        const IpcAnswer without = plugin(R"({"cmd":{"cmd":"accountLink","open":false}})");
        EXPECT_TRUE(with.ok) << with.text;
        EXPECT_EQ(with, without);
        EXPECT_EQ(shell.opened_urls().size(), before + opened.size());
        return opened;
    }

    // Both values are JSON text already, such as str(...) output or null.
    static std::string pending(const std::string& complete, const std::string& plain) {
        return R"({"state":"pending","verificationUriComplete":)" + complete + R"(,"verificationUri":)" +
               plain + "}";
    }
    // JSON encoding quotes and escapes the text.
    static std::string str(const std::string& text) { return to_json_text(Json(text)); }
    static std::string upper(std::string text) {
        // Each char is cast to unsigned char first, as std::toupper requires for values outside
        // the ASCII range.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }

    // The cases build their addresses from this host.
    const std::string host = service_host();
    const std::string site = "https://" + host;
};

TEST_F(VerificationPage, OpensOnlyAnHttpsAddressOnExactlyTheServiceHost) {
    ASSERT_FALSE(host.empty());
    const std::string good = site + "/device?code=AB12";
    struct Case {
        const char* name;
        std::string complete;  // JSON values under the two keys
        std::string plain;
        std::vector<std::string> opened;
    };
    // The complete address is tried first and the plain one is the fallback when it is refused or
    // not a string. Normalising lowers the scheme and host, drops an explicit :443 and resolves
    // dot segments while keeping escapes as written. Another host, a subdomain, a look-alike
    // suffix, another port, a user or password, plain http, a relative path or over 512 bytes open
    // nothing.
    const std::vector<Case> cases = {
        {"the complete address first", str(good), str(site + "/device"), {good}},
        {"a space skips the complete address",
         str(site + "/device?code=AB 12"),
         str(site + "/device"),
         {site + "/device"}},
        {"a control character", str(site + "/a\x7f"), "null", {}},
        {"not a string", "7", str(good), {good}},
        {"explicit default port is dropped", str("https://" + host + ":443/d"), "null", {site + "/d"}},
        {"normalised",
         str("HTTPS://" + upper(host) + "/a/../device?x=%7e"),
         "null",
         {site + "/device?x=%7e"}},
        {"another host", str("https://example.com/device"), str("https://example.com/"), {}},
        {"a subdomain", str("https://login." + host + "/device"), "null", {}},
        {"a look-alike", str("https://" + host + ".example.com/"), "null", {}},
        {"port 8443", str("https://" + host + ":8443/device"), "null", {}},
        {"a user name", str("https://user@" + host + "/device"), "null", {}},
        {"a password", str("https://:pw@" + host + "/device"), "null", {}},
        {"plain http", str("http://" + host + "/device"), "null", {}},
        {"not a URL", str("/device"), str("https://"), {}},
        {"over 512 bytes", str(site + "/" + std::string(512, 'a')), "null", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(opened_for(pending(c.complete, c.plain)), c.opened);
    }
}

TEST_F(VerificationPage, OpensOnlyForAPendingAnswerWithOpenAndWhateverTheExitCode) {
    const std::string good = site + "/device";
    // A non-zero exit still opens the page; open false, a state other than pending, no state or an
    // array wrapper do not.
    EXPECT_THAT(opened_for(pending(str(good), "null"), 1), ElementsAre(good));
    EXPECT_THAT(opened_for(pending(str(good), "null"), 0, false), IsEmpty());
    EXPECT_THAT(opened_for(R"({"state":"done","verificationUri":)" + str(good) + "}"), IsEmpty());
    EXPECT_THAT(opened_for(R"({"verificationUri":)" + str(good) + "}"), IsEmpty());
    EXPECT_THAT(opened_for("[" + pending(str(good), "null") + "]"), IsEmpty());
}

TEST_F(VerificationPage, AFailureToOpenLeavesTheAnswerAlone) {
    // With opening failing, the command still answers ok and its answer is unchanged, while
    // nothing is recorded as opened.
    shell.fail(HeadlessOp::open_url, "no handler");
    EXPECT_THAT(opened_for(pending(str(site + "/device"), "null")), IsEmpty());
}

}  // namespace
}  // namespace tovik
