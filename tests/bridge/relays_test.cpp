/*
 * Checks the relays that carry interface calls to the bridge: hooks_call for webhook routes,
 * approval_call for approval operations, and plus_live for the task list in the bridge status.
 * Each relay first judges the route or operation and its body, refusing with a fixed error text
 * and sending nothing. Only then does it look for the bridge. An allowed call goes out
 * authenticated, and the reply comes back as {status, body}, or as null when no bridge is found or
 * the reply is unusable. parse_live_task and write_live_task are checked on their own, and the
 * last test drives the same calls as IPC commands through dispatch_command.
 */
#include "bridge/relays.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fakes/bridge/fake_bridge.h"
#include "hub/dispatcher.h"
#include "platform/headless_shell.h"
#include "support/ipc_answers.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using testing::BridgeFault;
using testing::FakeBridge;
using testing::err;
using testing::ok;
using testing::TempDir;

// A hook id as the routes accept it: ten lowercase letters and digits. The route table shows nine
// or eleven characters, a capital letter or a dash refused.
const std::string kHook = "abc123xyz0";
// A 22-character delivery id made of letters, digits, '-' and '_'. Twenty-one or 23 characters, or
// a trailing '.', are refused both in log paths and in approval answers.
const std::string kDelivery = "AZaz09-_AZaz09-_AZaz09";

// A state whose plugin data folder holds the stand-in bridge's key, with TOVIK_PORT pointing
// at it, as the relays find a running bridge.
class RelayTest : public ::testing::Test {
protected:
    // The order matters here. The launch node points the plugin data folder at dir, then the key
    // file is written there, and TOVIK_PORT names the FakeBridge's port. NoBridge undoes the first
    // two steps one at a time to show that either one alone leaves no bridge to find.
    RelayTest() {
        state->live.with([&](LiveState& live) {
            live.launch = PluginLaunchNode{"node", "tovik.js", dir.path.string()};
        });
        bridge.write_key_file(dir.path);
        ::setenv("TOVIK_PORT", std::to_string(bridge.port()).c_str(), 1);
    }
    // TOVIK_PORT is process-wide, so it is removed after each test to keep it from reaching later
    // tests.
    ~RelayTest() override { ::unsetenv("TOVIK_PORT"); }

    // Clears the launch configuration, so the relays can no longer reach the plugin folder that
    // holds the key.
    void forget_launch() {
        state->live.with([](LiveState& live) { live.launch.reset(); });
    }

    // Members are built in declaration order, so dir, state and bridge all exist before the
    // constructor body writes into them.
    TempDir dir;
    std::shared_ptr<AppState> state = testing::make_test_state();
    FakeBridge bridge;
};

// The exact refusal text hooks_call gives for a method and path outside the route table. Both are
// echoed unchanged, so an empty path leaves a trailing space.
std::string refused_route(const std::string& method, const std::string& path) {
    return "not a webhooks route: " + method + " " + path;
}

// ---- webhooks ----

TEST_F(RelayTest, HooksRouteTable) {
    const std::string hooks = "/plus/hooks";
    const std::string hook = hooks + "/" + kHook;
    struct Case {
        std::string method, path;
        bool allowed;
    };
    // Only the exact shapes listed first are allowed. Method and path match case-sensitively, with
    // no trailing slash, query, fragment or extra segment. Each hook action belongs to one method:
    // /log is GET only, /test is POST only, and a bare hook is POST only.
    const std::vector<Case> cases = {
        {"POST", hooks, true},
        {"POST", hook, true},
        {"POST", hook + "/test", true},
        {"POST", hook + "/rotate", true},
        {"POST", hook + "/delete", true},
        {"POST", hook + "/replay", true},
        {"POST", hook + "/preview", true},
        {"GET", hooks, true},
        {"GET", hook + "/log", true},
        {"GET", hook + "/log/" + kDelivery, true},

        {"DELETE", hook, false},
        {"post", hooks, false},
        {"GET", hooks + "/", false},
        {"GET", hooks + "?page=2", false},
        {"GET", hooks + "#top", false},
        {"GET", hook + "/log/../log", false},
        {"POST", "/plus/hooks/Abc123xyz0", false},
        {"POST", "/plus/hooks/abc123xyz", false},
        {"POST", "/plus/hooks/abc123xyz01", false},
        {"POST", "/plus/hooks/abc-23xyz0", false},
        {"GET", hook, false},
        {"GET", hook + "/test", false},
        {"POST", hook + "/log", false},
        {"POST", hook + "/test/again", false},
        {"POST", hook + "/", false},
        {"GET", hook + "/log/" + kDelivery + "/", false},
        {"GET", hook + "/log/" + kDelivery.substr(1), false},
        {"GET", hook + "/log/" + kDelivery + "A", false},
        {"GET", hook + "/log/" + kDelivery.substr(1) + ".", false},
        {"POST", "plus/hooks", false},
        {"POST", "//plus/hooks", false},
        {"POST", "/plus/hooksx", false},
        {"POST", "/Plus/hooks", false},
        {"POST", "/plus", false},
        {"POST", "", false},
    };
    // Each case checks that is_hooks_route and hooks_call agree. A refusal must reach no network,
    // and an allowed route must be relayed verbatim.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        EXPECT_EQ(is_hooks_route(c.method, c.path), c.allowed);
        // Requests accumulate across the loop, so they are cleared before each call to count only
        // this one.
        bridge.clear_requests();
        const auto answer = hooks_call(*state, c.method, c.path, std::nullopt);
        if (!c.allowed) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), refused_route(c.method, c.path));
            EXPECT_TRUE(bridge.requests().empty()) << "a refusal sends nothing";
            continue;
        }
        ASSERT_TRUE(answer) << answer.error();
        // No route is set on the FakeBridge here, so every allowed call gets its 404 not-found
        // reply, wrapped as status and body.
        EXPECT_EQ(to_json_text(*answer), R"({"status":404,"body":{"error":"not found"}})");
        const auto calls = bridge.calls();
        ASSERT_EQ(calls.size(), 1u);
        // Every relayed request must pass the FakeBridge's authentication check.
        EXPECT_TRUE(calls[0].authenticated);
        EXPECT_EQ(calls[0].method, c.method);
        EXPECT_EQ(calls[0].path, c.path);
    }
}

TEST_F(RelayTest, HooksBodyRules) {
    const std::string test_path = "/plus/hooks/" + kHook + "/test";
    // An object whose compact text is exactly the limit: {"k":"…"} is 8 bytes around the filler.
    const Json at_limit = {{"k", std::string(kMaxHooksBodyBytes - 8, 'x')}};
    // One more filler byte makes the compact text kMaxHooksBodyBytes + 1, the smallest body
    // refused as too large.
    const Json past_limit = {{"k", std::string(kMaxHooksBodyBytes - 7, 'x')}};
    // Guards the arithmetic above: if the writer added spaces, the two limit cases would test the
    // wrong sizes.
    ASSERT_EQ(to_json_text(at_limit).size(), kMaxHooksBodyBytes);
    struct Case {
        const char* name;
        std::string method, path;
        std::optional<Json> body;
        std::optional<std::string> sent;  // the body the bridge received; nothing: refused
        std::string refusal = "";
    };
    // A GET sends an empty body, and even an empty object is refused for it. A POST without a body
    // sends {}. A given object is sent as compact text with its members in their given order, so
    // url stays before a. Arrays and strings are refused as non-objects.
    const std::vector<Case> cases = {
        {"get_without_body", "GET", "/plus/hooks", std::nullopt, ""},
        {"get_with_empty_object", "GET", "/plus/hooks", Json::object(), std::nullopt, "a GET has no body"},
        {"post_without_body_sends_empty_object", "POST", "/plus/hooks", std::nullopt, "{}"},
        {"post_object_compact_in_order", "POST", "/plus/hooks",
         Json::parse(R"({"url": "https://x.test/h", "a": 1})"), R"({"url":"https://x.test/h","a":1})"},
        {"post_array", "POST", test_path, Json::array(), std::nullopt, "the body must be an object"},
        {"post_text", "POST", test_path, Json("{}"), std::nullopt, "the body must be an object"},
        {"post_at_limit", "POST", test_path, at_limit, to_json_text(at_limit)},
        {"post_past_limit", "POST", test_path, past_limit, std::nullopt, "the body is too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.clear_requests();
        const auto answer = hooks_call(*state, c.method, c.path, c.body);
        // An absent sent value marks a refused case, which must leave the FakeBridge untouched.
        if (!c.sent) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), c.refusal);
            EXPECT_TRUE(bridge.requests().empty());
            continue;
        }
        ASSERT_TRUE(answer) << answer.error();
        const auto calls = bridge.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].authenticated);
        EXPECT_EQ(calls[0].body, *c.sent);
        // Only a POST carries a content-type, application/json. A GET sends none.
        EXPECT_EQ(calls[0].header("content-type"),
                  c.method == "POST" ? std::optional<std::string>("application/json") : std::nullopt);
    }
}

// The bridge's answer comes back unchanged, whatever its status; no authenticated JSON answer
// is null.
TEST_F(RelayTest, AnswersPassThroughOrBecomeNull) {
    // A 422 from the bridge is not an error for the relay. Status and body come back as given,
    // with the body rewritten as compact JSON.
    bridge.route("POST", "/plus/hooks", 422, R"({"error": "bad url", "field": "url"})");
    EXPECT_EQ(to_json_text(hooks_call(*state, "POST", "/plus/hooks", std::nullopt).value()),
              R"({"status":422,"body":{"error":"bad url","field":"url"}})");

    // A 200 whose body is not JSON yields a null answer rather than an error.
    bridge.route("GET", "/plus/hooks", 200, "<html>");
    EXPECT_EQ(hooks_call(*state, "GET", "/plus/hooks", std::nullopt).value(), Json(nullptr));

    bridge.route("GET", "/plus/hooks", 200, "[]");
    // The route body is valid JSON here, so the null can only come from the fault. The approval
    // relay treats the same fault the same way.
    bridge.set_fault(BridgeFault::wrong_answer_mac);
    EXPECT_EQ(hooks_call(*state, "GET", "/plus/hooks", std::nullopt).value(), Json(nullptr));
    EXPECT_EQ(approval_call(*state, "status", std::nullopt).value(), Json(nullptr));
}

// ---- approvals ----

TEST_F(RelayTest, ApprovalTable) {
    // Every malformed answer body shares this one refusal text.
    const std::string bad_answer = "an answer is {id, decision: deny | here}";
    const auto answer_body = [](const Json& id, const Json& decision) {
        return Json{{"id", id}, {"decision", decision}};
    };
    // A valid answer plus one extra member, showing that the body must hold exactly id and
    // decision.
    Json with_third = answer_body(kDelivery, "deny");
    with_third["note"] = "x";
    struct Case {
        const char* name;
        std::string op;
        std::optional<Json> body;
        std::string method, path;  // empty: refused with `refusal`
        std::string refusal = "";
    };
    // status and pending map to GETs with no body, and answer maps to a POST. An answer needs an
    // object with exactly id (a 22-character delivery id string) and decision (lowercase deny or
    // here), in either order. Any other op, compared case-sensitively and including the empty one,
    // is refused with its name echoed.
    const std::vector<Case> cases = {
        {"status", "status", std::nullopt, "GET", "/plus/status"},
        {"pending", "pending", std::nullopt, "GET", "/plus/approval/pending"},
        {"answer_deny", "answer", answer_body(kDelivery, "deny"), "POST", "/plus/approval/answer"},
        {"answer_here_members_reversed", "answer",
         Json::parse(R"({"decision": "here", "id": ")" + kDelivery + "\"}"), "POST", "/plus/approval/answer"},
        {"status_with_body", "status", Json::object(), "", "", "a GET has no body"},
        {"pending_with_body", "pending", Json::array(), "", "", "a GET has no body"},
        {"answer_without_body", "answer", std::nullopt, "", "", "an answer needs a body"},
        {"answer_third_member", "answer", with_third, "", "", bad_answer},
        {"answer_id_21", "answer", answer_body(kDelivery.substr(1), "deny"), "", "", bad_answer},
        {"answer_id_23", "answer", answer_body(kDelivery + "a", "deny"), "", "", bad_answer},
        {"answer_id_dot", "answer", answer_body(kDelivery.substr(1) + ".", "deny"), "", "", bad_answer},
        {"answer_id_number", "answer", answer_body(12, "deny"), "", "", bad_answer},
        {"answer_allow", "answer", answer_body(kDelivery, "allow"), "", "", bad_answer},
        {"answer_capital_deny", "answer", answer_body(kDelivery, "Deny"), "", "", bad_answer},
        {"answer_missing_decision", "answer", Json{{"id", kDelivery}, {"other", "deny"}}, "", "", bad_answer},
        {"answer_array", "answer", Json::array({kDelivery, "deny"}), "", "", bad_answer},
        {"other_op", "Status", std::nullopt, "", "", "not an approval call: Status"},
        {"empty_op", "", std::nullopt, "", "", "not an approval call: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.clear_requests();
        // approval_route is the bare mapping. approval_call must give the same refusal and send
        // nothing, so both are checked in each case.
        const auto route = approval_route(c.op, c.body);
        const auto answer = approval_call(*state, c.op, c.body);
        if (c.method.empty()) {
            ASSERT_FALSE(route);
            EXPECT_EQ(route.error(), c.refusal);
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), c.refusal);
            EXPECT_TRUE(bridge.requests().empty());
            continue;
        }
        ASSERT_TRUE(route);
        EXPECT_EQ(*route, (BridgeRoute{c.method, c.path}));
        ASSERT_TRUE(answer) << answer.error();
        const auto calls = bridge.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].authenticated);
        EXPECT_EQ(calls[0].method, c.method);
        EXPECT_EQ(calls[0].path, c.path);
        // An accepted body is relayed as compact text in its given member order, so the reversed
        // case arrives reversed.
        EXPECT_EQ(calls[0].body, c.body ? to_json_text(*c.body) : "") << "the body goes on unchanged";
    }
}

// Without a bridge the allowed calls answer null and the refusals still come through: the route
// is judged before the bridge is looked for. Body rules of webhooks are not judged then.
TEST_F(RelayTest, NoBridge) {
    // Runs twice: once with only the key file gone, then again with the launch configuration also
    // cleared.
    const auto check = [&](const char* why) {
        SCOPED_TRACE(why);
        EXPECT_EQ(hooks_call(*state, "GET", "/plus/hooks", std::nullopt).value(), Json(nullptr));
        EXPECT_EQ(hooks_call(*state, "POST", "/plus/hooks", Json::array()).value(), Json(nullptr));
        EXPECT_EQ(hooks_call(*state, "GET", "/plus/hooks/", std::nullopt).error(),
                  refused_route("GET", "/plus/hooks/"));
        EXPECT_EQ(approval_call(*state, "status", std::nullopt).value(), Json(nullptr));
        // The approval body check still refuses here, while the webhook array body above passes to
        // a null answer.
        EXPECT_EQ(approval_call(*state, "answer", std::nullopt).error(), "an answer needs a body");
        // plus_live also answers null when it finds no bridge.
        EXPECT_EQ(plus_live(*state), Json(nullptr));
    };
    std::filesystem::remove(dir.path / "bridge.key");
    check("no key file");
    forget_launch();
    check("no launch configuration");
    // Neither phase may reach the FakeBridge, even though TOVIK_PORT still points at it.
    EXPECT_TRUE(bridge.requests().empty());
}

// ---- live tasks ----

Json full_task() {
    // Every member is already in the form write_live_task emits, so parsing and writing give it
    // back unchanged. Each case below changes one member.
    return Json::parse(R"({"id": "t1234567", "tool": "claude-code", "folder": "/work/app", "state": "running",
        "started": 0, "ended": 1700000000000, "text": "Fix the build", "reason": "asked", "auto": true})");
}

// Joins copies of a piece. The tests use it to build multi-byte UTF-8 text, so that cutting by
// characters can be told apart from cutting by bytes.
std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Returns a copy of entry with key set to value, or removed when value is empty. entry is taken by
// value, so the caller's Json is left as it was.
Json changed(Json entry, const std::string& key, const std::optional<Json>& value) {
    if (value) {
        entry[key] = *value;
    } else {
        entry.erase(key);
    }
    return entry;
}

TEST(LiveTask, ParseTable) {
    const std::string hundred(100, 'a');
    struct Case {
        const char* name;
        Json entry;
        std::optional<Json> written;  // nothing: left out
    };
    const Json full = full_task();
    // id, tool and state reject the whole task when wrong or missing: a capital T, seven
    // characters or a dash in id; over 20 characters, an underscore or a number in tool; a state
    // such as queued or Done. An empty tool is kept. Other members are repaired: text and folder
    // default to empty, reason and the times to null, and auto to false.
    const std::vector<Case> cases = {
        {"full", full, full},
        {"id_capital_t", changed(full, "id", Json("T1234567")), std::nullopt},
        {"id_7_characters", changed(full, "id", Json("t123456")), std::nullopt},
        {"id_with_dash", changed(full, "id", Json("t123-567")), std::nullopt},
        {"id_missing", changed(full, "id", std::nullopt), std::nullopt},
        {"tool_21", changed(full, "tool", Json(std::string(21, 'a'))), std::nullopt},
        {"tool_20", changed(full, "tool", Json(std::string(20, 'a'))),
         changed(full, "tool", Json(std::string(20, 'a')))},
        {"tool_underscore", changed(full, "tool", Json("claude_code")), std::nullopt},
        {"tool_empty", changed(full, "tool", Json("")), changed(full, "tool", Json(""))},
        {"tool_number", changed(full, "tool", Json(3)), std::nullopt},
        {"state_queued", changed(full, "state", Json("queued")), std::nullopt},
        {"state_capital", changed(full, "state", Json("Done")), std::nullopt},
        {"state_missing", changed(full, "state", std::nullopt), std::nullopt},
        {"not_an_object", Json::array({full}), std::nullopt},
        {"text_line_break_cut_to_80", changed(full, "text", Json("ab\ncd" + hundred)),
         changed(full, "text", Json("abcd" + std::string(76, 'a')))},
        {"text_missing", changed(full, "text", std::nullopt), changed(full, "text", Json(""))},
        {"text_c1_and_delete_dropped",
         changed(full, "text",
                 Json("a\u0085b\x7f"
                      "c\u00e9")),
         changed(full, "text", Json("abc\u00e9"))},
        {"folder_missing", changed(full, "folder", std::nullopt), changed(full, "folder", Json(""))},
        {"folder_number", changed(full, "folder", Json(7)), changed(full, "folder", Json(""))},
        {"folder_cut_to_60_characters", changed(full, "folder", Json(repeat("\u00e9", 70))),
         changed(full, "folder", Json(repeat("\u00e9", 60)))},
        {"reason_only_controls", changed(full, "reason", Json("\x01\t\n")),
         changed(full, "reason", Json(nullptr))},
        {"reason_empty", changed(full, "reason", Json("")), changed(full, "reason", Json(nullptr))},
        {"reason_cut_to_40", changed(full, "reason", Json(hundred)),
         changed(full, "reason", Json(std::string(40, 'a')))},
        {"reason_spaces_kept", changed(full, "reason", Json("  x  ")),
         changed(full, "reason", Json("  x  "))},
        {"started_fraction", changed(full, "started", Json(1.5)), changed(full, "started", Json(nullptr))},
        {"started_negative", changed(full, "started", Json(-3)), changed(full, "started", Json(nullptr))},
        {"started_float_whole", changed(full, "started", Json(2.0)), changed(full, "started", Json(nullptr))},
        {"started_text", changed(full, "started", Json("5")), changed(full, "started", Json(nullptr))},
        {"ended_missing", changed(full, "ended", std::nullopt), changed(full, "ended", Json(nullptr))},
        {"auto_text", changed(full, "auto", Json("yes")), changed(full, "auto", Json(false))},
        {"auto_missing", changed(full, "auto", std::nullopt), changed(full, "auto", Json(false))},
    };
    // Worked cuts: "ab\ncd" plus 100 a's loses its line break, then is cut to 80 characters,
    // giving abcd plus 76 a's. Seventy é's are cut to 60 characters, that is 120 bytes. reason is
    // cut to 40 and becomes null when empty or all control characters. started keeps only
    // non-negative integers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto task = parse_live_task(c.entry);
        ASSERT_EQ(task.has_value(), c.written.has_value());
        if (task) {
            // The text form is compared so that write_live_task's member order is checked along
            // with the values.
            EXPECT_EQ(to_json_text(write_live_task(*task)), to_json_text(*c.written))
                << "members in fixed order";
        }
    }
}

// A full task with id "t" plus 1000000 + n, which stays eight characters for any n from 0 to
// 8999999.
Json task_with_id(int n) { return changed(full_task(), "id", Json("t" + std::to_string(1000000 + n))); }

std::string status_with_tasks(const Json& tasks) {
    return to_json_text(Json{{"online", true}, {"tasks", tasks}});
}

TEST_F(RelayTest, LiveTasksFromTheBridgeStatus) {
    // Twenty-five valid tasks, to show that only the first twenty are kept.
    Json twenty_five = Json::array();
    for (int i = 0; i < 25; ++i) twenty_five.push_back(task_with_id(i));
    Json late_valid = Json::array();
    // Twenty invalid tasks followed by five valid ones give an empty list, so the cap of twenty
    // counts entries in the bridge's list, not valid ones.
    for (int i = 0; i < 20; ++i) late_valid.push_back(changed(task_with_id(i), "state", Json("queued")));
    for (int i = 20; i < 25; ++i) late_valid.push_back(task_with_id(i));
    // Only t1000001 and t1000003 survive. The plain string and the tool with a space are dropped,
    // while the line break in text is removed instead of rejecting the task.
    Json mixed = Json::array({task_with_id(1), "not a task", changed(task_with_id(2), "tool", Json("a b")),
                              changed(task_with_id(3), "text", Json("one\ntwo"))});

    struct Case {
        const char* name;
        std::uint16_t status;
        std::string body;
        std::optional<std::vector<std::string>> ids;  // nothing: the answer is null
    };
    std::vector<std::string> first_twenty;
    for (int i = 0; i < 20; ++i) first_twenty.push_back("t" + std::to_string(1000000 + i));
    // A tasks member that is not an array, or a body that is not an object, gives an empty list. A
    // non-200 status or a non-JSON body gives null.
    const std::vector<Case> cases = {
        {"first_twenty_of_twenty_five", 200, status_with_tasks(twenty_five), first_twenty},
        {"valid_only_after_twenty", 200, status_with_tasks(late_valid), std::vector<std::string>{}},
        {"invalid_entries_dropped_in_order", 200, status_with_tasks(mixed),
         std::vector<std::string>{"t1000001", "t1000003"}},
        {"tasks_not_an_array", 200, status_with_tasks(Json::object()), std::vector<std::string>{}},
        {"body_an_array", 200, "[]", std::vector<std::string>{}},
        {"status_503", 503, status_with_tasks(twenty_five), std::nullopt},
        {"not_json", 200, "tasks", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.route("GET", "/plus/status", c.status, c.body);
        const Json answer = plus_live(*state);
        if (!c.ids) {
            EXPECT_EQ(answer, Json(nullptr));
            continue;
        }
        // The answer carries only the tasks member; online and anything else in the status is not
        // passed on.
        ASSERT_TRUE(answer.is_object());
        ASSERT_EQ(answer.size(), 1u);
        std::vector<std::string> ids;
        for (const Json& task : answer.at("tasks")) ids.push_back(task.at("id").get<std::string>());
        EXPECT_EQ(ids, *c.ids);
    }
    // The cleaned shape, not the raw entry, reaches the interface.
    bridge.route("GET", "/plus/status", 200, status_with_tasks(mixed));
    // Index 1 is t1000003, whose "one\ntwo" text arrives with the line break stripped.
    EXPECT_EQ(plus_live(*state).at("tasks").at(1).at("text"), "onetwo");
}

// ---- the commands as the interface calls them ----

TEST_F(RelayTest, CommandsAnswerThroughTheDispatcher) {
    const TempDir shell_dir;
    HeadlessShell shell(shell_dir.path);
    App app{shell, state, std::make_shared<PendingLink>()};
    // invoke addresses this window by its label, main, so the window must exist before any case
    // runs.
    ASSERT_TRUE(shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
    // Every IPC call from the window goes through dispatch_command, so argument decoding and
    // answer encoding are tested along with the relays.
    shell.set_ipc_handler([&](IpcCall call) { return dispatch_command(app, std::move(call)); });
    bridge.route("POST", "/plus/approval/answer", 200, R"({"ok":true})");
    // The only task entry is a plain string, so plus_live answers an empty list.
    bridge.route("GET", "/plus/status", 200, status_with_tasks(Json::array({"x"})));

    const std::string answer_args =
        R"({"op": "answer", "body": {"id": ")" + kDelivery + R"(", "decision": "here"}})";
    struct Case {
        std::string command, args;
        IpcAnswer expected;
    };
    // A missing body member acts like a JSON null body. Refusals come back as err with the relay's
    // text, and successes as ok with the compact JSON answer.
    const std::vector<Case> cases = {
        {"hooks_call", R"({"method": "DELETE", "path": "/plus/hooks", "body": null})",
         err("not a webhooks route: DELETE /plus/hooks")},
        {"hooks_call", R"({"method": "POST", "path": "/plus/hooks", "body": null})",
         ok(R"({"status":404,"body":{"error":"not found"}})")},
        {"approval_call", R"({"op": "answer", "body": null})", err("an answer needs a body")},
        {"approval_call", R"({"op": "answer"})", err("an answer needs a body")},
        {"hooks_call", R"({"method": "GET", "path": "/plus/hooks"})",
         ok(R"({"status":404,"body":{"error":"not found"}})")},
        {"approval_call", answer_args, ok(R"({"status":200,"body":{"ok":true}})")},
        {"plus_live", "{}", ok(R"({"tasks":[]})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args);
        EXPECT_EQ(shell.invoke("main", c.command, c.args), c.expected);
    }
    // Requests are not cleared and the DELETE was refused, so the first call the FakeBridge saw is
    // the POST from the second case. Its body shows that a null body became {}.
    EXPECT_EQ(bridge.calls().at(0).body, "{}") << "a POST without a body sends an empty object";
}

}  // namespace
}  // namespace tovik
