/*
 * Runs status_loop on its own jthread under a ManualClock, so a pass happens only when the test
 * moves time by six seconds. The plugin is a shell script under fake_plugin_root that answers from
 * a "scenario" file in the plugin directory and logs each call to calls.log there. While the loop
 * works, the fixture keeps serving the headless shell's main thread. Threads the loop starts come
 * back through StatusLoopSeams and are joined after each pass. Tests then check the emitted
 * "status" events, notifications, tray redraws, bridge refreshes, phone announcements and
 * app-typing starts.
 */
#include "hub/status_loop.h"
#include "core/build_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "hub/tray_icon.h"
#include "hub/dispatcher.h"
#include "hub/quick_commands.h"
#include "hub/status_lines.h"
#include "hub/tray.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::event_payloads;
using testing::fake_plugin_root;
using ::testing::IsEmpty;
using testing::make_test_state;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// extra is spliced in right after the sessions array, so it must begin with a comma; e.g.
// status_with(session("idle"), R"(,"phone":{"on":true})") gives
// {"sessions":[{"name":"work","st":"idle"}],"phone":{"on":true}}.
std::string status_with(std::string_view sessions, std::string_view extra = "") {
    return R"({"sessions":[)" + std::string(sessions) + "]" + std::string(extra) + "}";
}
// st is pasted in unescaped, so it must not hold a quote or backslash.
std::string session(std::string_view st) { return R"({"name":"work","st":")" + std::string(st) + R"("})"; }

class StatusLoopTest : public ::testing::Test {
protected:
    // Routing every IPC call to dispatch_command lets shell.invoke("main", "shell", ...) in the
    // tests reach the same handlers the page would use.
    StatusLoopTest() {
        EXPECT_TRUE(
            shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        shell.set_ipc_handler([this](IpcCall call) { return dispatch_command(app, std::move(call)); });
        // Tests that need it write it; a current file keeps a version refresh out of the way.
        write_file(data.path / std::string(kLastRunVersionFile), std::string(program_version()));
    }

    // Stopping first means the loop can start no further threads, so the join below sees the final
    // list.
    ~StatusLoopTest() override {
        stop();
        std::lock_guard lock(threads_mu);
        for (std::thread& t : threads) t.join();
    }

    // Without this launch script the loop has nothing to run, as the first test checks; the script
    // is run by /bin/sh and is given the plugin directory.
    void pair() {
        app.state->live.with([&](LiveState& live) {
            live.launch = PluginLaunchScript{"/bin/sh", (fake_plugin_root() / "bin" / "tovik-run").string(),
                                             plugin.path.string()};
        });
    }

    // Sections for the stand-in: its `status` answer and, optionally, `phonePending`.
    void answers(const std::string& status, const std::string& phones = "[]") {
        // Each bracketed header names the command words a section answers, and its out line is the
        // reply; bridge refresh always answers {}, so tests only count its calls.
        write_file(plugin.path / "scenario", "[status --screen]\nout " + status +
                                                 "\n[phone pending --json]\nout " + phones +
                                                 "\n[bridge refresh --json]\nout {}\n");
    }

    void start() {
        // These seams replace real thread creation: refresh work is parked in threads, and typing
        // starts are only recorded unless run_typing_passes is set.
        StatusLoopSeams seams{.clock = &clock,
                              .start_thread =
                                  [this](std::function<void()> work) {
                                      std::lock_guard lock(threads_mu);
                                      threads.emplace_back(std::move(work));
                                  },
                              .start_app_typing =
                                  [this](AppTypingStart typing) {
                                      std::lock_guard lock(threads_mu);
                                      if (run_typing_passes) threads.emplace_back(typing_thread_main, typing);
                                      typing_starts.push_back(std::move(typing));
                                  }};
        loop = std::jthread([this, seams = std::move(seams)](std::stop_token stop) mutable {
            status_loop(app, std::move(seams), stop);
        });
        // Waiting for the loop to sleep on the clock makes a later advance land after its first
        // deadline has been set, not before.
        ASSERT_TRUE(clock.wait_for_sleepers(1));
    }

    void stop() {
        // Returning early when there is no loop lets the destructor run after a test has already
        // called stop.
        if (!loop.joinable()) return;
        loop.request_stop();
        // The loop may be waiting for the main thread: keep serving it until the loop ends.
        std::atomic<bool> done = false;
        std::thread joiner([&] {
            loop.join();
            done = true;
        });
        // The main thread keeps serving the shell here, because the loop may be blocked on a call
        // that only the main thread can answer.
        shell.run_until([&] { return done.load(); }, 20s);
        joiner.join();
    }

    // One pass: time moves six seconds, the loop runs and goes back to sleep; the main thread is
    // served meanwhile, and the refresh threads have ended afterwards.
    void pass(Clock::duration extra = {}) {
        ASSERT_TRUE(clock.wait_for_sleepers(1));
        // extra lets a test skip farther ahead; e.g. pass(287s) moves the clock 293 s.
        clock.advance(6s + extra);
        const auto next = clock.now() + 6s;
        // The pass counts as finished once the loop sleeps again with a deadline six seconds past
        // the new now.
        ASSERT_TRUE(shell.run_until([&] { return clock.next_deadline() == next; }, 20s));
        // Refresh threads are joined before run_pending, so whatever they posted to the main
        // thread is served in this pass.
        join_refreshes();
        shell.run_pending();
    }

    void join_refreshes() {
        std::vector<std::thread> done;
        {
            std::lock_guard lock(threads_mu);
            // Swapping under the lock and joining outside it lets a still-running thread call a
            // seam, which takes threads_mu, without blocking.
            done.swap(threads);
        }
        for (std::thread& t : done) t.join();
    }

    // The command words of every call of the stand-in, in order.
    std::vector<std::string> calls() const {
        std::ifstream in(plugin.path / "calls.log");
        std::vector<std::string> out;
        std::string line, words;
        bool after_data = false, data_next = false;
        while (std::getline(in, line)) {
            if (line == "end") {
                out.push_back(words);
                words.clear();
                after_data = data_next = false;
            } else if (line.starts_with("arg ")) {
                const std::string arg = line.substr(4);
                if (after_data) {
                    words += (words.empty() ? "" : " ") + arg;
                } else if (data_next) {
                    after_data = true;
                } else if (arg == "--data") {
                    data_next = true;
                }
            }
        }
        return out;
    }
    // Counts logged calls whose command words match exactly, so "status" alone would not match
    // "status --screen".
    long count(std::string_view words) const {
        const auto all = calls();
        return std::count(all.begin(), all.end(), words);
    }

    std::vector<Notification> notifications() const { return shell.notifications(); }

    TempDir data{"tovik-status-data"};
    TempDir plugin{"tovik-status-plugin"};
    HeadlessShell shell{data.path};
    App app{shell, make_test_state(0, "/usr/bin:/bin"), std::make_shared<PendingLink>()};
    ManualClock clock;
    // Guards threads and typing_starts, which the loop's seams fill from its own thread.
    std::mutex threads_mu;
    std::vector<std::thread> threads;
    std::vector<AppTypingStart> typing_starts;
    bool run_typing_passes = false;  // the real pass, on a thread joined like the refreshes
    std::jthread loop;
};

// Six passes with no launch script: no plugin call, no status event and no notification.
TEST_F(StatusLoopTest, WithoutALaunchConfigurationNothingRunsAndNothingIsSent) {
    answers(status_with(session("question")));
    start();
    for (int i = 0; i < 6; ++i) pass();
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_THAT(event_payloads(shell, "status"), IsEmpty());
    EXPECT_THAT(notifications(), IsEmpty());
}

TEST_F(StatusLoopTest, FirstRunComesOnePeriodAfterStartAndTheAnswerGoesOutAsReceived) {
    pair();
    const std::string answer = R"({"z":1,"sessions":[],"a":{"y":2,"b":3}})";
    answers(answer);
    start();
    // Trace: after 5 s the loop is asleep again with no call; at 6 s it runs, and its next
    // deadline is 12 s.
    clock.advance(5s);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_THAT(calls(), IsEmpty());
    const auto next = clock.now() + 1s + 6s;
    clock.advance(1s);
    ASSERT_TRUE(shell.run_until([&] { return clock.next_deadline() == next; }, 20s));
    shell.run_pending();
    EXPECT_THAT(calls(), ElementsAre("status --screen"));
    // The answer goes out byte for byte, with its key order and nesting unchanged.
    EXPECT_THAT(event_payloads(shell, "status"), ElementsAre(answer));
}

TEST_F(StatusLoopTest, NoPassRunsWhileThePluginRunsAreHeld) {
    pair();
    answers(status_with(session("question")));
    start();
    {
        // While this hold lives, passes are skipped entirely; the first pass after it ends runs
        // normally.
        const auto hold = app.state->plugin_runs.hold();
        pass();
        pass();
        EXPECT_THAT(calls(), IsEmpty());
        EXPECT_THAT(event_payloads(shell, "status"), IsEmpty());
    }
    pass();
    EXPECT_THAT(calls(), ElementsAre("status --screen"));
}

TEST_F(StatusLoopTest, ANewVersionRefreshesTheBridgeOnceAndNotOnTheNextStart) {
    // With no last-run version file, this start counts as a new version. It refreshes the bridge
    // once and writes the file, so the restart below refreshes nothing.
    fs::remove(data.path / std::string(kLastRunVersionFile));
    pair();
    answers(status_with(""));
    start();
    pass();
    pass();
    EXPECT_EQ(count("bridge refresh --json"), 1);
    EXPECT_EQ(testing::read_file(data.path / std::string(kLastRunVersionFile)), "1.21.2");

    stop();
    start();  // the next start, same version
    pass();
    EXPECT_EQ(count("bridge refresh --json"), 1);
}

TEST_F(StatusLoopTest, AnOutdatedBridgeIsRefreshedAtFirstSightThenEveryFiveMinutes) {
    pair();
    answers(status_with("", R"(,"bridgeOutdated":{"version":"1.2.0","current":"1.3.0"})"));
    start();
    pass();
    EXPECT_EQ(count("bridge refresh --json"), 1);
    // Timeline from the first refresh: this pass lands at 293 s, the next at 299 s, and only the
    // one at 305 s is five minutes past it.
    pass(287s);  // 293 s after the first sight
    pass();      // 299 s
    EXPECT_EQ(count("bridge refresh --json"), 1);
    pass();  // 305 s
    EXPECT_EQ(count("bridge refresh --json"), 2);

    // Another pair refreshes at once; texts of 33 bytes or none are not a pair at all.
    answers(status_with("", R"(,"bridgeOutdated":{"version":"1.2.0","current":"1.4.0"})"));
    // A different version/current pair is refreshed on sight, without waiting out the five
    // minutes.
    pass();
    EXPECT_EQ(count("bridge refresh --json"), 3);
    answers(
        status_with("", R"(,"bridgeOutdated":{"version":")" + std::string(33, '9') + R"(","current":"1"})"));
    // These passes each come 406 s later, well past the wait, so the unchanged count shows both
    // answers were rejected rather than held back.
    pass(400s);
    answers(status_with("", R"(,"bridgeOutdated":{"version":"","current":"1"})"));
    pass(400s);
    EXPECT_EQ(count("bridge refresh --json"), 3);
}

TEST_F(StatusLoopTest, WaitingPhonesAreAnnouncedOnceEveryFifthPass) {
    pair();
    const std::string relay_on = status_with("", R"(,"phone":{"on":true})");
    answers(relay_on,
            R"([{"id":"AAAAAAAAAAAAAAAAAAAAAA","name":"Ana"},{"id":"BBBBBBBBBBBBBBBBBBBBBB","name":"Bo"}])");
    start();
    // Passes one to four never ask for waiting phones; the fifth asks once and announces each
    // phone in the list.
    for (int i = 0; i < 4; ++i) pass();
    EXPECT_EQ(count("phone pending --json"), 0);
    pass();
    const std::string body = "Open Tovik Hub and type the code it shows on the new phone (or deny it).";
    EXPECT_THAT(notifications(), ElementsAre(Notification{"A new phone wants access: Ana", body},
                                             Notification{"A new phone wants access: Bo", body}));

    answers(relay_on,
            R"([{"id":"AAAAAAAAAAAAAAAAAAAAAA","name":"Ana"},{"id":"BBBBBBBBBBBBBBBBBBBBBB","name":"Bo"},)"
            R"({"id":"CCCCCCCCCCCCCCCCCCCCCC","name":"Cy"}])");
    // On the tenth pass only the newly listed phone is announced, in the language set here; the
    // earlier two are not repeated.
    app.state->live.with([](LiveState& live) { live.lang = "pt"; });
    for (int i = 0; i < 5; ++i) pass();
    ASSERT_EQ(notifications().size(), 3u);
    EXPECT_EQ(
        notifications()[2],
        (Notification{"Novo celular quer acessar: Cy",
                      "Abra o Tovik Hub: digite no celular o c\u00f3digo que ele mostra (ou recuse)."}));
    EXPECT_EQ(count("phone pending --json"), 2);
}

TEST_F(StatusLoopTest, ASessionNeedingTheUserIsAnnouncedOnChangeOnlyWithoutATray) {
    // Both runs share one fixture, so each gets a fresh plugin directory and counts only the
    // notifications made after before.
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "with a tray" : "without a tray");
        TempDir plugin_dir{"tovik-status-plugin"};
        app.state->live.with([&](LiveState& live) {
            live.launch = PluginLaunchScript{"/bin/sh", (fake_plugin_root() / "bin" / "tovik-run").string(),
                                             plugin_dir.path.string()};
        });
        app.state->tray_enabled.store(tray);
        if (tray) {
            ASSERT_TRUE(shell.create_tray(initial_tray_options()));
        }
        const std::size_t before = notifications().size();
        start();
        // Expected two announcements: running to question, and idle to question. The perm right
        // after question adds none, and with a tray nothing is notified.
        for (std::string_view st : {"running", "question", "perm", "idle", "question"}) {
            write_file(plugin_dir.path / "scenario",
                       "[status --screen]\nout " + status_with(session(st)) + "\n");
            pass();
        }
        stop();
        const std::vector<Notification> all = notifications();
        const std::vector<Notification> made(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        const std::vector<Notification> expected(2, Notification{"Tovik", "A session needs you."});
        EXPECT_EQ(made, tray ? std::vector<Notification>{} : expected);
    }
}

TEST_F(StatusLoopTest, TheTrayIsRedrawnOnChangeAndAfterTheShellCommand) {
    pair();
    app.state->tray_enabled.store(true);
    ASSERT_TRUE(shell.create_tray(initial_tray_options()));
    answers(status_with(session("running")));
    start();
    pass();
    const auto english = shell.tray();
    ASSERT_TRUE(english);
    // The tray menu must equal the one built from the same answer with the language flag off. A
    // running session also gives the icon a badge.
    EXPECT_EQ(english->menu,
              build_tray_menu(
                  status_lines(summarize_status(parse_json(status_with(session("running"))).value()), false),
                  false));
    EXPECT_NE(english->icon, tray_icon_image(TrayBadge::NoBadge));

    // The page says its language between two passes with the same answer: the next pass redraws.
    EXPECT_EQ(shell.invoke("main", "shell", R"({"lang":"pt"})")->ok, true);
    pass();
    const auto portuguese = shell.tray();
    ASSERT_TRUE(portuguese);
    EXPECT_NE(portuguese->menu, english->menu);
    EXPECT_EQ(
        portuguese->menu,
        build_tray_menu(
            status_lines(summarize_status(parse_json(status_with(session("running"))).value()), true), true));
}

TEST_F(StatusLoopTest, TheShellCommandDuringAPassDoesNotDeadlock) {
    pair();
    app.state->tray_enabled.store(true);
    ASSERT_TRUE(shell.create_tray(initial_tray_options()));
    write_file(plugin.path / "scenario",
               "[status --screen]\nsleep 0.3\nout " + status_with(session("perm")) + "\n");
    start();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(clock.wait_for_sleepers(1));
        clock.advance(6s);
        const auto next = clock.now() + 6s;
        // While the pass runs, the page calls `shell` on the main thread again and again.
        ASSERT_TRUE(shell.run_until(
            [&] {
                (void)shell.invoke("main", "shell", R"({"lang":"en"})", 1s);
                return clock.next_deadline() == next;
            },
            20s));
    }
    shell.run_pending();
    EXPECT_THAT(event_payloads(shell, "status"), ::testing::SizeIs(3));
}

TEST_F(StatusLoopTest, AppTypingStartsForAFinishedSessionOneThreadAtATime) {
    const auto typing_session = [](std::string_view st) {
        return R"({"id":"s1","pid":4242,"st":")" + std::string(st) + R"("})";
    };
    pair();
    // The key file and the app-typing file together enable typing; with the setting file absent,
    // the first pass starts nothing.
    write_file(plugin.path / "bridge.key", std::string(64, 'a'));
    answers(status_with(typing_session("done")));
    start();
    pass();
    EXPECT_THAT(typing_starts, IsEmpty()) << "the setting is unset";

    write_file(data.path / "app-typing", "1\n");
    pass();
    pass();
    ASSERT_EQ(typing_starts.size(), 1u) << "not again while it runs";
    EXPECT_EQ(typing_starts[0].endpoint.key, std::string(64, 'a'));
    EXPECT_EQ(typing_starts[0].status, parse_json(status_with(typing_session("done"))).value());
    EXPECT_EQ(typing_starts[0].state, app.state);

    // Clearing the flag makes the typing look finished, so the next pass with a done session
    // starts another.
    typing_starts[0].running->store(false);  // the thread ended
    pass();
    EXPECT_EQ(typing_starts.size(), 2u);

    typing_starts[1].running->store(false);
    answers(status_with(typing_session("running")));
    pass();
    EXPECT_EQ(typing_starts.size(), 2u) << "no session waits for a reply";
}

TEST_F(StatusLoopTest, ElsewhereThanMacNoTypingPassStarts) {
    // The state built with 1 instead of 0 starts no typing even with key and setting present,
    // while status still runs every pass.
    app.state = make_test_state(1, "/usr/bin:/bin");
    pair();
    write_file(plugin.path / "bridge.key", std::string(64, 'a'));
    write_file(data.path / "app-typing", "1");
    answers(status_with(R"({"id":"s1","pid":4242,"st":"idle"})"));
    start();
    pass();
    pass();
    EXPECT_THAT(typing_starts, IsEmpty());
    EXPECT_EQ(count("status --screen"), 2);
}

TEST_F(StatusLoopTest, APassWithoutABridgeAnswerHandsTheFlagBackForTheNextCycle) {
    // A port nothing listens on: the pass gets no answer to its first call.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the system pick a free port, and getsockname reads it back. Closing
    // the socket leaves that port with no listener.
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    ::setenv("TOVIK_PORT", std::to_string(ntohs(address.sin_port)).c_str(), 1);

    // The real typing pass now runs. It fails to reach the bridge and clears its running flag, so
    // each cycle starts a new one.
    run_typing_passes = true;
    pair();
    write_file(plugin.path / "bridge.key", std::string(64, 'a'));
    write_file(data.path / "app-typing", "1");
    answers(status_with(R"({"id":"s1","pid":4242,"st":"idle"})"));
    start();
    pass();
    pass();
    ::unsetenv("TOVIK_PORT");
    ASSERT_EQ(typing_starts.size(), 2u) << "each cycle found the last pass ended";
    EXPECT_FALSE(typing_starts[1].running->load());
    // A pass with no bridge answer neither reports a typed reply nor notifies the user.
    EXPECT_THAT(event_payloads(shell, "reply-typed"), IsEmpty());
    EXPECT_THAT(notifications(), IsEmpty());
}

TEST(TitledNotification, SetsTheProductNameAndKeepsTheBody) {
    NotificationText note{.title = "earlier", .body = "text"};
    // The same object comes back with its title replaced by the product name.
    EXPECT_EQ(&titled_notification(note), &note);
    EXPECT_EQ(note.title, "Tovik");
    EXPECT_EQ(note.body, "text");
}

}  // namespace
}  // namespace tovik
