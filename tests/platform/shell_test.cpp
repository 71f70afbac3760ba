/*
 * Exercises a headless shell through its public calls and checks what a page, a helper thread or
 * the system would see: IPC answers, the command gate, window sizing and closing, icons,
 * main-thread hand-off, events, tray menus, input checks, system inputs and the folder picker.
 * Table-driven tests build a fresh HeadlessShell for each case, so no handler, window or injected
 * failure carries over between cases. ShellTest starts with a "main" window, which window commands
 * and events need. Work queued from other threads runs only when the test thread drives the shell
 * with run_pending, run_until or run, so such tests call one of these before checking results.
 * Platform operations are made to fail with fail and restored with clear_failure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "common/json.h"
#include "platform/headless_shell.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Only label, title and url are set; every other field keeps its WindowOptions default. The
// command-gate test relies on this and expects a main window made this way to be 800 wide and not
// centred.
WindowOptions window_options(std::string label) {
    return WindowOptions{.label = std::move(label), .title = "Tovik Hub", .url = "tovik://localhost/"};
}

// Fixture whose shell already holds a "main" window. The ASSERT in SetUp stops the test if that
// window cannot be created.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(shell.create_window(window_options("main"))); }
    HeadlessShell shell;
};

// ---- IPC ----

struct IpcCase {
    const char* name;
    const char* window;
    const char* command;
    const char* args;
    IpcHandler handler;  // empty: none installed
    // The answer invoke must return for this case: the ok flag, plus either the JSON text or the
    // error text.
    IpcAnswer expected;
};

// Checks both the immediate answer of invoke and that the shell records exactly one answer per
// call. This holds whether the handler resolves, rejects, answers later, drops the responder,
// throws or returns false, and also when no handler is installed.
TEST(Ipc, EveryCallGetsExactlyOneAnswer) {
    const std::vector<IpcCase> cases = {
        {"resolves",
         "main",
         "shell",
         R"({"lang":"pt"})",
         [](IpcCall c) { return c.responder.resolve(R"({"b":1,"a":2})"); },
         {true, R"({"b":1,"a":2})"}},
        {"rejects",
         "main",
         "shell",
         "{}",
         [](IpcCall c) { return c.responder.reject("Pairing is not ready."); },
         {false, "Pairing is not ready."}},
        {"answers later from another thread",
         "main",
         "plugin",
         "{}",
         [](IpcCall c) {
             // The responder is copied into a detached thread and resolved 10ms later. invoke must
             // still return this late answer, so it waits for the answer rather than returning as
             // soon as the handler returns true.
             std::thread([r = c.responder] {
                 std::this_thread::sleep_for(10ms);
                 r.resolve("null");
             }).detach();
             // Returning true claims the call even though nothing has been answered yet.
             return true;
         },
         {true, "null"}},
        {"dropped unanswered",
         "main",
         "plugin",
         "{}",
         [](IpcCall) { return true; },
         {false, std::string(kDroppedCallError)}},
        {"dropped on another thread",
         "main",
         "plugin",
         "{}",
         [](IpcCall c) {
             // Moving the responder into a thread that does nothing destroys the last copy away
             // from the calling thread. The shell must still turn that into a kDroppedCallError
             // rejection.
             std::thread([r = std::move(c.responder)] {}).detach();
             return true;
         },
         {false, std::string(kDroppedCallError)}},
        {"not handled",
         "main",
         "Shell",
         "{}",
         [](IpcCall) { return false; },
         {false, "Command Shell not found"}},
        {"no handler installed", "main", "shell", "{}", nullptr, {false, "Command shell not found"}},
        {"answer that is not JSON",
         "main",
         "shell",
         "{}",
         [](IpcCall c) { return c.responder.resolve("{oops"); },
         {false, "the command answered with invalid JSON"}},
        {"handler throws",
         "main",
         "shell",
         "{}",
         [](IpcCall) -> bool { throw std::runtime_error("kaput"); },
         {false, "command `shell` failed: kaput"}},
        {"window without IPC",
         "page-1",
         "shell",
         "{}",
         [](IpcCall c) { return c.responder.resolve("true"); },
         {false, R"(command "shell" is not allowed here)"}},
        {"args not an object",
         "main",
         "shell",
         "[1]",
         [](IpcCall c) { return c.responder.resolve("true"); },
         {false, "invalid args for command `shell`: expected a JSON object"}},
    };
    for (const IpcCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No window is created here, yet calls from "main" are accepted and calls from "page-1"
        // are refused, so the default gate decides by label alone.
        HeadlessShell shell;
        // A null handler leaves none installed. That must give the same "Command shell not found"
        // answer as a handler returning false. The not-found text echoes the command exactly as
        // sent, case included ("Shell").
        if (c.handler) shell.set_ipc_handler(c.handler);
        // invoke answers synchronously with an optional; has_value is asserted before the answer
        // is dereferenced.
        auto answer = shell.invoke(c.window, c.command, c.args);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.expected);
        // Flushes any main-thread work the answer queued. After that, answers() must hold exactly
        // one entry for the call, including for late, dropped and thrown cases.
        shell.run_pending();
        EXPECT_EQ(shell.answers().size(), 1u);
    }
}

// An argument nested depth levels inside the arguments object: {"a":[[...]]}.
std::string nested_args(std::size_t depth) {
    // For depth 2 this yields {"a":[[]]}. The enclosing object adds one level, so depth 127
    // reaches exactly 128 levels (accepted) and depth 128 reaches 129 (refused).
    return R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// A refused case must be rejected with the "invalid args" prefix and text naming the reason, and
// its handler must never run. The accepted case must reach the handler with its args text
// unchanged.
TEST(Ipc, ArgumentsTheShellCannotHandOnAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        std::string args;
        const char* reason;  // in the refusal; empty: the call reaches the handler
    };
    const std::vector<Case> cases = {
        {"lone high surrogate", R"({"lang":"\ud800"})", "surrogate"},
        {"lone low surrogate", R"({"lang":"x\udc00"})", "surrogate"},
        {"argument nested 127 levels", nested_args(127), ""},
        {"argument nested 128 levels", nested_args(128), "nesting deeper than 128 levels"},
        {"argument nested 200 levels", nested_args(200), "nesting deeper than 128 levels"},
        {"not JSON", R"({"lang":)", "parse error"},
        {"no object", "null", "expected a JSON object"},
        {"invalid UTF-8", "{\"lang\":\"\xC3\"}", "invalid string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessShell shell;
        std::vector<std::string> seen;
        // Records args exactly as the handler receives them, so the accepted case can check they
        // arrive byte for byte.
        shell.set_ipc_handler([&](IpcCall call) {
            seen.push_back(call.args);
            return call.responder.resolve("true");
        });
        const auto answer = shell.invoke("main", "shell", c.args);
        ASSERT_TRUE(answer.has_value());
        shell.run_pending();
        EXPECT_EQ(shell.answers().size(), 1u);
        // An empty reason marks the one accepted case: 127 levels of nesting, the deepest the
        // shell passes on.
        if (*c.reason == '\0') {
            EXPECT_EQ(*answer, (IpcAnswer{true, "true"}));
            EXPECT_THAT(seen, ElementsAre(c.args));
            continue;
        }
        EXPECT_FALSE(answer->ok);
        // The parser's reason follows this fixed prefix, which names the command.
        EXPECT_THAT(answer->text, ::testing::StartsWith("invalid args for command `shell`: "));
        EXPECT_THAT(answer->text, ::testing::HasSubstr(c.reason));
        EXPECT_THAT(seen, IsEmpty());
    }
}

// Over a megabyte of 'x' comes before a lone surrogate, so parsing fails only at the very end. The
// refusal must still name the surrogate and stay under 1000 characters, so it cannot echo the
// input.
TEST(Ipc, ARefusalDoesNotQuoteMegabytesOfTheArguments) {
    HeadlessShell shell;
    // 1 << 20 is 1048576 characters of padding inside the string value.
    const std::string args = R"({"lang":")" + std::string(1 << 20, 'x') + R"(\ud800"})";
    const auto answer = shell.invoke("main", "shell", args);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    EXPECT_THAT(answer->text, ::testing::HasSubstr("surrogate"));
    EXPECT_LT(answer->text.size(), 1000u);
}

// Over 100 rounds, two threads holding copies of one responder race to resolve and to reject it.
// Exactly one of them must report success, and invoke must return whatever that one sent.
TEST(Ipc, TwoThreadsRacingToAnswerProduceOneAnswer) {
    HeadlessShell shell;
    std::vector<std::thread> racers;
    // One pair of flags per round, written by the racer threads with the bool results of resolve
    // and reject.
    std::vector<std::pair<std::atomic<bool>, std::atomic<bool>>> won(100);
    // Selects which pair of flags the handler's racers write to. The loop advances it before each
    // invoke.
    std::size_t round = 0;
    shell.set_ipc_handler([&](IpcCall call) {
        auto& [resolved, rejected] = won[round];
        // A latch of two holds both racers until each has arrived, so neither gets a head start
        // from the order in which the threads were created.
        auto go = std::make_shared<std::latch>(2);
        racers.emplace_back([go, r = call.responder, &resolved] {
            go->arrive_and_wait();
            resolved = r.resolve("1");
        });
        racers.emplace_back([go, r = call.responder, &rejected] {
            go->arrive_and_wait();
            rejected = r.reject("late");
        });
        return true;
    });
    for (round = 0; round < won.size(); ++round) {
        auto answer = shell.invoke("main", "race", "{}");
        ASSERT_TRUE(answer.has_value());
        auto& [resolved, rejected] = won[round];
        // Joining before reading the flags ensures both racers have finished. Clearing the vector
        // lets the next round's handler append to an empty one.
        for (auto& t : racers) t.join();
        racers.clear();
        // Both true would mean two answers; both false would mean none.
        ASSERT_NE(resolved.load(), rejected.load()) << "round " << round;
        const IpcAnswer winner = resolved ? IpcAnswer{true, "1"} : IpcAnswer{false, "late"};
        EXPECT_EQ(*answer, winner);
    }
    shell.run_pending();
    // Each of the 100 rounds must add exactly one recorded answer.
    EXPECT_EQ(shell.answers().size(), won.size());
}

// ---- the command gate ----

struct GateCase {
    const char* name;
    const char* window;
    // Whether the call comes from the program's own page; this flag is passed to the gate
    // unchanged.
    bool local_page;
    const char* command;
    const char* args;
    IpcAnswer expected;
    // Only the first case expects the IPC handler to run. Listen, unlisten and the window commands
    // are answered by the shell itself.
    bool reaches_handler;
};

// The gate is consulted exactly once with the command, window, webview and local flag, before the
// args are parsed. A refusal yields "not allowed here" even for unparsable args such as "[".
TEST(CommandGate, DecidesBeforeAnythingElseSeesTheCall) {
    // Among granted calls, listen answers with the handler number it was given and unlisten
    // answers null. A bad event name and a zero or missing size are refused as invalid args,
    // set_title is refused as not supported, and none of them reach the IPC handler.
    const std::vector<GateCase> cases = {
        {"granted own command", "main", true, "shell", "{}", {true, R"({"os":"linux"})"}, true},
        {"page that is not the program's",
         "main",
         false,
         "shell",
         "{}",
         {false, R"(command "shell" is not allowed here)"},
         false},
        {"other window",
         "gadget-192-168-1-20",
         true,
         "shell",
         "{}",
         {false, R"(command "shell" is not allowed here)"},
         false},
        {"name in no table",
         "main",
         true,
         "shell_x",
         "{}",
         {false, R"(command "shell_x" is not allowed here)"},
         false},
        {"refused before its args are read",
         "main",
         false,
         "shell",
         "[",
         {false, R"(command "shell" is not allowed here)"},
         false},
        {"shell command for another window",
         "gadget-1",
         true,
         "plugin:event|listen",
         R"({"event":"status","handler":3})",
         {false, R"(command "plugin:event|listen" is not allowed here)"},
         false},
        {"listen answers the listener's id",
         "main",
         true,
         "plugin:event|listen",
         R"({"event":"status","handler":3})",
         {true, "3"},
         false},
        {"unlisten",
         "main",
         true,
         "plugin:event|unlisten",
         R"({"event":"status","eventId":3})",
         {true, "null"},
         false},
        {"listen with a bad event name",
         "main",
         true,
         "plugin:event|listen",
         R"({"event":"a b","handler":3})",
         {false, "invalid args for command `plugin:event|listen`"},
         false},
        {"granted shell command that is not built",
         "main",
         true,
         "plugin:window|set_title",
         R"({"value":"x"})",
         {false, R"(command "plugin:window|set_title" is not supported)"},
         false},
        {"size of nothing",
         "main",
         true,
         "plugin:window|set_size",
         R"({"width":0,"height":640})",
         {false, "invalid args for command `plugin:window|set_size`"},
         false},
        {"size without a height",
         "main",
         true,
         "plugin:window|set_size",
         R"({"width":900})",
         {false, "invalid args for command `plugin:window|set_size`"},
         false},
        {"negative minimum",
         "main",
         true,
         "plugin:window|set_min_size",
         R"({"width":-1,"height":460})",
         {false, "invalid args for command `plugin:window|set_min_size`"},
         false},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessShell shell;
        ASSERT_TRUE(shell.create_window(window_options("main")));
        // Gives the gate a second real window to refuse, besides the label that names no window.
        ASSERT_TRUE(shell.create_window(window_options("gadget-1")));
        std::vector<std::string> seen;
        shell.set_command_gate([&](std::string_view command, std::string_view window,
                                   std::string_view webview, bool local_page) {
            seen.push_back(std::string(command) + " " + std::string(window) + " " + std::string(webview) +
                           (local_page ? " local" : " remote"));
            // This gate grants "shell" and any "plugin:" command, but only from main and only from
            // a local page.
            const bool known = command == "shell" || command.starts_with("plugin:");
            return known && window == "main" && local_page;
        });
        bool reached = false;
        shell.set_ipc_handler([&](IpcCall call) {
            reached = true;
            return call.responder.resolve(R"({"os":"linux"})");
        });
        EXPECT_EQ(shell.invoke_from(c.window, c.local_page, c.command, c.args), c.expected);
        EXPECT_EQ(reached, c.reaches_handler);
        // The recorded webview label equals the window label in every case.
        EXPECT_THAT(seen, ElementsAre(std::string(c.command) + " " + c.window + " " + c.window +
                                      (c.local_page ? " local" : " remote")));
        // A refusal changes nothing.
        EXPECT_EQ(shell.window("main")->width, 800);
        // 800 is main's width as window_options creates it. Refused and invalid set_size calls
        // must leave both the width and the centring untouched.
        EXPECT_FALSE(shell.window("main")->centred);
    }
}

// With no gate installed, "settings" is refused even though it is local, and no window by that
// name is ever created.
TEST(CommandGate, WithoutAGateOnlyTheProgramsOwnPageInMainMayCall) {
    HeadlessShell shell;
    shell.set_ipc_handler([](IpcCall call) { return call.responder.resolve("true"); });
    // Even with args left out, the call passes and reaches the handler.
    EXPECT_EQ(shell.invoke_from("main", true, "shell"), (IpcAnswer{true, "true"}));
    EXPECT_EQ(shell.invoke_from("main", false, "shell"),
              (IpcAnswer{false, R"(command "shell" is not allowed here)"}));
    EXPECT_EQ(shell.invoke_from("settings", true, "shell"),
              (IpcAnswer{false, R"(command "shell" is not allowed here)"}));
}

// Window commands from main are carried out by the shell, and the IPC handler fails the test if it
// is ever called. set_size accepts 900.0 as well as whole numbers.
TEST_F(ShellTest, ThePageSizesAndCentresItsOwnWindow) {
    shell.set_ipc_handler([](IpcCall) -> bool {
        ADD_FAILURE() << "the dispatcher saw a window command";
        return false;
    });
    EXPECT_EQ(shell.invoke("main", "plugin:window|set_min_size", R"({"width":600,"height":460})"),
              (IpcAnswer{true, "null"}));
    EXPECT_EQ(shell.invoke("main", "plugin:window|set_size", R"({"width":900.0,"height":640})"),
              (IpcAnswer{true, "null"}));
    EXPECT_EQ(shell.invoke("main", "plugin:window|center", "{}"), (IpcAnswer{true, "null"}));
    const auto w = shell.window("main");
    EXPECT_EQ(std::tuple(w->min_width, w->min_height, w->width, w->height, w->centred),
              std::tuple(600.0, 460.0, 900.0, 640.0, true));

    // A failure injected for resize_window also makes center fail, and the injected text becomes
    // the rejection text.
    shell.fail(HeadlessOp::resize_window, "the window is gone");
    EXPECT_EQ(shell.invoke("main", "plugin:window|center", "{}"), (IpcAnswer{false, "the window is gone"}));
}

// A close sent from the page goes to the close-request handler. A false result keeps the window,
// which this handler hides; a true result removes it. Either way the page gets null.
TEST_F(ShellTest, ThePageClosesItsWindowAsTheCloseButtonWould) {
    shell.set_ipc_handler([](IpcCall) -> bool {
        ADD_FAILURE() << "the dispatcher saw a window command";
        return false;
    });
    std::vector<std::string> asked;
    bool allow = false;
    shell.set_close_request_handler([&](const std::string& label) {
        asked.push_back(label);
        if (!allow) (void)shell.hide_window(label);  // as a tray keeps the program
        return allow;
    });
    // Showing the window first means the later visible check proves the handler's hide actually
    // ran.
    ASSERT_TRUE(shell.show_window("main"));
    EXPECT_EQ(shell.invoke("main", "plugin:window|close", "{}"), (IpcAnswer{true, "null"}));
    EXPECT_THAT(asked, ElementsAre("main"));
    // Asserted because the window must still exist after the refused close before its fields are
    // read.
    ASSERT_TRUE(shell.window("main"));
    EXPECT_FALSE(shell.window("main")->visible);

    allow = true;
    EXPECT_EQ(shell.invoke("main", "plugin:window|close", "{}"), (IpcAnswer{true, "null"}));
    EXPECT_THAT(asked, ElementsAre("main", "main"));
    // Once closed, window() tests false.
    EXPECT_FALSE(shell.window("main"));
}

// The handler closes the window itself and then returns true. The shell must not fail the call
// over the window already being gone; the page still gets null.
TEST_F(ShellTest, AHandlerThatClosesTheWindowItselfStillAnswersTheCall) {
    shell.set_close_request_handler([&](const std::string& label) {
        (void)shell.close_window(label);
        return true;
    });
    EXPECT_EQ(shell.invoke("main", "plugin:window|close", "{}"), (IpcAnswer{true, "null"}));
    EXPECT_FALSE(shell.window("main"));
}

// The default icon applies to windows that already exist and to windows created afterwards. A
// buffer one byte short is refused and leaves every icon unchanged.
TEST_F(ShellTest, EveryWindowShowsTheDefaultIconOnceItIsSet) {
    EXPECT_EQ(shell.window("main")->icon, std::nullopt);
    // 32*32*4 is 4096 bytes: four RGBA bytes per pixel.
    TrayImage icon{std::vector<std::uint8_t>(32 * 32 * 4), 32, 32};
    // i*7 wraps into a byte, giving varied content so the equality checks compare pixels and not
    // just sizes.
    for (std::size_t i = 0; i < icon.rgba.size(); ++i) icon.rgba[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(shell.set_default_window_icon(icon));
    ASSERT_TRUE(shell.create_window(window_options("page-1")));
    EXPECT_EQ(shell.window("main")->icon, icon);
    EXPECT_EQ(shell.window("page-1")->icon, icon);
    EXPECT_EQ(shell.default_window_icon(), icon);

    // 4095 bytes for a 32x32 image, one fewer than the 4096 it needs.
    const TrayImage torn{std::vector<std::uint8_t>(32 * 32 * 4 - 1), 32, 32};
    EXPECT_EQ(shell.set_default_window_icon(torn), std::unexpected(std::string("invalid window icon")));
    EXPECT_EQ(shell.window("main")->icon, icon);
}

// ---- main thread ----

TEST_F(ShellTest, WorkFromOtherThreadsRunsOnTheMainThread) {
    // A helper thread calls run_on_main and create_window while the test thread drives the loop.
    // All of that work must run on the test thread.
    const auto main_id = std::this_thread::get_id();
    std::atomic<bool> done = false;
    ShellResult<std::thread::id> ran_on;
    ShellResult<int> flattened;
    ShellResult<> created;
    bool off_main = true;
    std::thread helper([&] {
        off_main = !shell.is_main_thread();
        ran_on = shell.run_on_main([&] { return std::this_thread::get_id(); });
        // The function already returns a ShellResult<int>. Its error arriving directly in a
        // ShellResult<int> shows that run_on_main flattens the result instead of nesting it.
        flattened = shell.run_on_main([]() -> ShellResult<int> { return std::unexpected("no tray"); });
        created = shell.create_window(window_options("page-1"));
        done = true;
    });
    // Processes queued work until done turns true. A true result means the predicate was met.
    EXPECT_TRUE(shell.run_until([&] { return done.load(); }));
    helper.join();
    EXPECT_TRUE(off_main);
    EXPECT_EQ(ran_on, main_id);
    EXPECT_EQ(flattened, std::unexpected(std::string("no tray")));
    EXPECT_TRUE(created.has_value());
    EXPECT_THAT(shell.window_labels(), ElementsAre("main", "page-1"));
}

TEST_F(ShellTest, WorkOnTheMainThreadRunsInlineEvenFromAPostedTask) {
    // On the main thread, run_on_main runs at once, even inside a task that run_pending is
    // executing. Had the nested call been queued instead, the second run_pending would have
    // counted it.
    EXPECT_TRUE(shell.is_main_thread());
    EXPECT_EQ(shell.run_on_main([] { return 5; }), 5);
    ShellResult<int> nested;
    ASSERT_TRUE(shell.post([&] { nested = shell.run_on_main([] { return 6; }); }));
    EXPECT_EQ(shell.run_pending(), 1u);
    EXPECT_EQ(nested, 6);
    EXPECT_EQ(shell.run_pending(), 0u);
}

// run executes queued tasks on the calling thread, in the order they were posted, until a task
// calls exit. run then returns that code, and afterwards run_on_main and post fail at once.
TEST(ShellLoop, RunProcessesPostedWorkUntilExit) {
    HeadlessShell shell;
    std::vector<int> order;
    std::atomic<bool> all_on_runner = true;
    // Assigned before run starts. The helper's tasks read it only when run executes them, which is
    // after this assignment.
    std::thread::id runner;
    std::thread helper([&] {
        for (int i = 0; i < 3; ++i) {
            shell.post([&, i] {
                order.push_back(i);
                if (std::this_thread::get_id() != runner) all_on_runner = false;
            });
        }
        // Posted after the three numbered tasks, so all three run before the loop ends.
        shell.post([&] { shell.exit(3); });
    });
    runner = std::this_thread::get_id();
    EXPECT_EQ(shell.run(), 3);
    helper.join();
    EXPECT_THAT(order, ElementsAre(0, 1, 2));
    EXPECT_TRUE(all_on_runner);
    EXPECT_EQ(shell.exit_code(), 3);

    // After the loop, work for the main thread fails instead of waiting for ever.
    ShellResult<int> late;
    // Called from another thread, which would otherwise wait on a loop that no longer runs; it
    // must get kMainThreadGone instead.
    std::thread([&] { late = shell.run_on_main([] { return 1; }); }).join();
    EXPECT_EQ(late, std::unexpected(std::string(kMainThreadGone)));
    EXPECT_FALSE(shell.post([] {}));
}

// ---- events ----

TEST_F(ShellTest, EventsGoOnlyToTheMainWindow) {
    // Events go only to main, even when another window exists. Payload text is kept verbatim, so
    // {"b":2,"a":1} keeps its key order. An emit from another thread appears after run_pending,
    // after the one sent earlier from this thread.
    ASSERT_TRUE(shell.create_window(window_options("page-192-168-1-20")));
    ASSERT_TRUE(shell.emit("status", R"({"b":2,"a":1})"));
    std::thread([&] { EXPECT_TRUE(shell.emit("deep-link", R"({"kind":"install","id":"x"})")); }).join();
    shell.run_pending();
    EXPECT_THAT(shell.window("main")->events,
                ElementsAre(EmittedEvent{"status", R"({"b":2,"a":1})"},
                            EmittedEvent{"deep-link", R"({"kind":"install","id":"x"})"}));
    EXPECT_THAT(shell.window("page-192-168-1-20")->events, IsEmpty());

    // Refused emits include one whose payload does not parse, one with a blank in its name, and
    // any emit once main is closed.
    EXPECT_EQ(shell.emit("status", "{"), std::unexpected(std::string("event payload is not JSON")));
    EXPECT_FALSE(shell.emit("no spaces", "1"));
    ASSERT_TRUE(shell.close_window("main"));
    EXPECT_EQ(shell.emit("status", "1"), std::unexpected(std::string("no window labelled `main`")));
}

TEST_F(ShellTest, ABurstOfEventsFromAnotherThreadArrivesInOrderWithOneWakeUp) {
    // A thousand emits from another thread are queued as a single main-thread task, so run_pending
    // counts 1 and the events arrive in the order they were sent.
    std::thread([&] {
        for (int i = 0; i < 1000; ++i) EXPECT_TRUE(shell.emit("job-progress", std::to_string(i)));
    }).join();
    EXPECT_EQ(shell.run_pending(), 1u);  // one task hands over the whole burst
    const auto events = shell.window("main")->events;
    ASSERT_EQ(events.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(events[i].payload, std::to_string(i));
}

TEST_F(ShellTest, WrittenPayloadsKeepTheirOrderAmongCheckedOnes) {
    // Builds a {"line":...} object with json_string_object and dereferences the result, which is
    // taken to succeed for these lines.
    auto payload = [](std::string_view line) { return *json_string_object({{"line", line}}); };
    // Two bursts, the second shorter and with shorter texts, so that it reuses what the first
    // left behind: nothing of the first may show through.
    const std::vector<std::string> lines[] = {{std::string(300, 'x'), "a", "b", "c"}, {"y", "z"}};
    std::vector<EmittedEvent> expected;
    for (const auto& burst : lines) {
        std::thread([&] {
            std::vector<JsonText> texts;
            for (const std::string& line : burst) texts.push_back(payload(line));
            // first(1) sends the first ready-made payload alone, then a checked status event
            // follows, then subspan(1) sends the rest. The two kinds of payload are therefore
            // interleaved.
            EXPECT_TRUE(shell.emit("job-progress", std::span<const JsonText>(texts).first(1)));
            EXPECT_TRUE(shell.emit("status", "1"));
            EXPECT_TRUE(shell.emit("job-progress", std::span<const JsonText>(texts).subspan(1)));
        }).join();
        // Delivers each burst before the next one starts.
        shell.run_pending();
        expected.push_back({"job-progress", payload(burst[0]).text()});
        expected.push_back({"status", "1"});
        for (std::size_t i = 1; i < burst.size(); ++i)
            expected.push_back({"job-progress", payload(burst[i]).text()});
    }
    EXPECT_EQ(shell.window("main")->events, expected);
    // On the main thread itself it goes at once.
    ASSERT_TRUE(shell.emit("job-progress", payload("now")));
    // Checked with no run_pending in between.
    EXPECT_EQ(shell.window("main")->events.back(), (EmittedEvent{"job-progress", R"({"line":"now"})"}));
}

// ---- tray ----

TEST_F(ShellTest, TrayClicksReachTheHandlerOnTheMainThread) {
    // line-0 is built with false as its third argument, and clicks on it are not delivered. The
    // menu also holds a separator and a nested submenu, whose "about" item can be clicked.
    TrayOptions tray{.tooltip = "Tovik Hub",
                     .menu = {MenuItem::action("line-0", "2 sessions", false), MenuItem::separator(),
                              MenuItem::action("open", "Open Tovik Hub"),
                              MenuItem::submenu("More", {MenuItem::action("about", "About")}),
                              MenuItem::action("quit", "Quit Tovik Hub")}};
    ASSERT_TRUE(shell.create_tray(tray));
    // tray() returns the options as given, compared as a whole.
    EXPECT_EQ(shell.tray(), tray);
    std::vector<std::string> clicked;
    bool on_main = true;
    shell.set_tray_menu_handler([&](const std::string& id) {
        clicked.push_back(id);
        on_main = on_main && shell.is_main_thread();
    });

    const std::vector<std::pair<const char*, bool>> clicks = {
        {"open", true}, {"line-0", false}, {"about", true}, {"Open", false}, {"", false}};
    for (const auto& [id, delivered] : clicks) EXPECT_EQ(shell.click_tray_menu(id), delivered) << id;
    std::atomic<bool> from_helper = false;
    // The helper's click is delivered through the main loop, which run_until drives until the
    // click has returned true.
    std::thread helper([&] { from_helper = shell.click_tray_menu("quit"); });
    EXPECT_TRUE(shell.run_until([&] { return from_helper.load(); }));
    helper.join();
    EXPECT_THAT(clicked, ElementsAre("open", "about", "quit"));
    EXPECT_TRUE(on_main);

    // A replaced menu answers only for its own entries.
    ASSERT_TRUE(shell.set_tray_menu({MenuItem::action("quit", "Sair do Tovik Hub")}));
    // "open" belonged only to the replaced menu.
    EXPECT_FALSE(shell.click_tray_menu("open"));
    ASSERT_TRUE(shell.remove_tray());
    EXPECT_FALSE(shell.has_tray());
    // With no tray, no id is delivered.
    EXPECT_FALSE(shell.click_tray_menu("quit"));
}

// ---- input checks and platform errors ----

TEST_F(ShellTest, RefusesBadInputAndPassesPlatformErrorsThrough) {
    // Starts from valid page-1 options and applies one change, so each case fails on that single
    // field.
    auto window_with = [](std::function<void(WindowOptions&)> change) {
        WindowOptions o = window_options("page-1");
        change(o);
        return o;
    };
    // A 2x2 image needs 16 bytes; 15 is one short.
    const TrayImage torn{std::vector<std::uint8_t>(15), 2, 2};
    struct Case {
        const char* name;
        std::function<ShellResult<>()> call;
        std::string error;  // empty: succeeds
    };
    // Every case runs on the fixture shell, which has only "main" and no tray. The failed
    // create_tray must leave the tray absent for the later tooltip case, and the mailto address
    // with a query must be accepted.
    const std::vector<Case> cases = {
        {"empty label", [&] { return shell.create_window(window_with([](auto& o) { o.label = ""; })); },
         "invalid window label ``"},
        {"blank in label",
         [&] { return shell.create_window(window_with([](auto& o) { o.label = "page 1"; })); },
         "invalid window label `page 1`"},
        {"address without scheme",
         [&] { return shell.create_window(window_with([](auto& o) { o.url = "192.168.1.2/"; })); },
         "invalid address `192.168.1.2/`"},
        {"zero width", [&] { return shell.create_window(window_with([](auto& o) { o.width = 0; })); },
         "invalid window size"},
        {"label taken", [&] { return shell.create_window(window_options("main")); },
         "a window labelled `main` already exists"},
        {"unknown window", [&] { return shell.focus_window("gadget-1"); }, "no window labelled `gadget-1`"},
        {"torn tray image", [&] { return shell.create_tray({.icon = torn}); }, "invalid tray image"},
        {"menu id twice",
         [&] {
             // The repeated id sits inside a submenu, so uniqueness covers nested items. This
             // error is returned even though no tray exists yet.
             return shell.set_tray_menu(
                 {MenuItem::action("a", "A"), MenuItem::submenu("S", {MenuItem::action("a", "B")})});
         },
         "menu item id `a` is used twice"},
        {"no tray yet", [&] { return shell.set_tray_tooltip("x"); }, "there is no tray icon"},
        {"line break in launch argument", [&] { return shell.enable_autostart({"--hidden\nX=1"}); },
         "launch argument holds a control character"},
        {"blank in address", [&] { return shell.open_url("https://a b/"); },
         "invalid address `https://a b/`"},
        {"mail address", [&] { return shell.open_url("mailto:?subject=Tovik%20no%20celular"); }, ""},
        {"untitled notification", [&] { return shell.notify("", "A session needs you."); },
         "notification without a title"},
        {"picker without callback", [&] { return shell.pick_folder("Folder", nullptr); },
         "folder picker without a callback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellResult<> r = c.call();
        if (c.error.empty()) {
            EXPECT_TRUE(r.has_value()) << r.error();
        } else {
            EXPECT_EQ(r, std::unexpected(c.error));
        }
    }

    // The injected text is passed through verbatim as the error of open_url.
    shell.fail(HeadlessOp::open_url, "No application knows how to open x-apple.systempreferences");
    EXPECT_EQ(shell.open_url("x-apple.systempreferences:com.apple.Notifications-Settings.extension"),
              std::unexpected(std::string("No application knows how to open x-apple.systempreferences")));
    shell.fail(HeadlessOp::enable_autostart, "permission denied");
    EXPECT_EQ(shell.enable_autostart({"--hidden"}), std::unexpected(std::string("permission denied")));
    // A failed enable leaves autostart off.
    EXPECT_EQ(shell.autostart_enabled(), false);
    // Restores normal behaviour for enable_autostart only.
    shell.clear_failure(HeadlessOp::enable_autostart);
    ASSERT_TRUE(shell.enable_autostart({"--hidden"}));
    EXPECT_EQ(shell.autostart_enabled(), true);
    EXPECT_THAT(shell.autostart_args(), ElementsAre("--hidden"));
    // The headless shell has no application data folder to give and answers with this error.
    EXPECT_EQ(shell.app_data_dir(), std::unexpected(std::string("no application data folder")));
}

// ---- system inputs ----

TEST_F(ShellTest, SystemInputsReachTheirHandlers) {
    // Second-instance argv and working directory, opened URLs and close requests each reach the
    // handler installed for them.
    std::vector<std::string> argv_seen;
    std::string cwd_seen;
    std::vector<std::string> urls_seen;
    shell.set_second_instance_handler([&](const auto& argv, const auto& cwd) {
        argv_seen = argv;
        cwd_seen = cwd;
    });
    shell.set_open_url_handler([&](const auto& urls) { urls_seen = urls; });
    // Refuses to close only "main"; any other window may close.
    shell.set_close_request_handler([](const std::string& label) { return label != "main"; });

    shell.second_instance({"/usr/bin/tovik-hub", "tovik://apps/enable/clock"}, "/home/u");
    EXPECT_THAT(argv_seen, ElementsAre("/usr/bin/tovik-hub", "tovik://apps/enable/clock"));
    EXPECT_EQ(cwd_seen, "/home/u");
    shell.open_urls({"tovik://apps/install/a", "tovik://apps/install/b"});
    EXPECT_THAT(urls_seen, ElementsAre("tovik://apps/install/a", "tovik://apps/install/b"));

    ASSERT_TRUE(shell.create_window(window_options("page-1")));
    EXPECT_FALSE(shell.request_close("main"));
    EXPECT_TRUE(shell.request_close("page-1"));
    EXPECT_THAT(shell.window_labels(), ElementsAre("main"));

    // launch_urls returns exactly what set_launch_urls stored.
    shell.set_launch_urls({"tovik://apps/enable/x"});
    EXPECT_EQ(shell.launch_urls(), std::vector<std::string>{"tovik://apps/enable/x"});
}

TEST_F(ShellTest, FolderPickerAnswersABlockedThreadThroughTheCallback) {
    // The waiter blocks on this promise, which the picker's callback fulfils once the test thread
    // answers the dialog.
    std::promise<std::optional<std::filesystem::path>> chosen;
    std::atomic<bool> answered = false;
    std::optional<std::filesystem::path> seen;
    std::thread waiter([&] {
        auto result = chosen.get_future();
        // pick_folder returns success before any folder is chosen; the waiter then blocks on the
        // future.
        EXPECT_TRUE(shell.pick_folder("Choose a folder", [&](auto path) { chosen.set_value(path); }));
        seen = result.get();
        answered = true;
    });
    // Drives the main loop until exactly one dialog is open.
    ASSERT_TRUE(shell.run_until([&] { return shell.open_dialogs() == 1; }));
    EXPECT_THAT(shell.dialog_titles(), ElementsAre("Choose a folder"));
    ASSERT_TRUE(shell.answer_dialog(std::filesystem::path("/home/u/projects")));
    waiter.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(seen, std::filesystem::path("/home/u/projects"));
    // With no dialog left open, a further answer is refused.
    EXPECT_FALSE(shell.answer_dialog(std::nullopt));
}

TEST_F(ShellTest, WindowStateFollowsShowHideMinimiseFocus) {
    // A window focused last takes focus from the others, so page-1 loses it when main is focused.
    ASSERT_TRUE(shell.create_window(window_options("page-1")));
    ASSERT_TRUE(shell.hide_window("main"));
    ASSERT_TRUE(shell.minimize("main"));
    ASSERT_TRUE(shell.focus_window("page-1"));
    // Pointers to Shell's member functions, called on the HeadlessShell. Each step takes the label
    // and must succeed.
    for (auto step : {&Shell::show_window, &Shell::unminimize_window, &Shell::focus_window}) {
        ASSERT_TRUE((shell.*step)("main"));
    }
    // Takes a copy of main's state after all the steps.
    auto main = *shell.window("main");
    EXPECT_TRUE(main.visible);
    EXPECT_FALSE(main.minimized);
    EXPECT_TRUE(main.focused);
    EXPECT_FALSE(shell.window("page-1")->focused);
}

}  // namespace
}  // namespace tovik
