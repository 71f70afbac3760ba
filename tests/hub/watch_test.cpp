#include "localnet/watch.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "hub/dispatcher.h"
#include "hub/quick_commands.h"
#include "platform/headless_shell.h"
#include "runner/plugin_command_line.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace tovik::testing;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// How long a test waits for what the program does before it gives up: only a fault comes near
// it, however busy the machine.
constexpr auto kPatience = 60s;

// ---- reading the watcher's lines ----

WatchEvent event(std::string kind, std::string id, std::string label, std::string name, std::string addr,
                 bool paired, std::optional<bool> online) {
    return {std::move(kind), std::move(id), std::move(label), std::move(name), std::move(addr),
            paired,          online};
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(WatchLine, IsReadCheckedAndCleaned) {
    struct Case {
        std::string line;
        std::optional<WatchEvent> expected;
    };
    const std::string l40 = repeat("abcdefghij", 4);
    const std::string e40 = repeat("\xC3\xA9", 40);
    const std::vector<Case> cases = {
        {R"({"event":"found","id":"tovik-a1b2","addr":"192.168.1.20"})",
         event("found", "tovik-a1b2", "Tovik-A1B2", "Tovik-A1B2", "192.168.1.20", false, true)},
        {R"({"event":"found","id":"TOVIK-ABCD"})",
         event("found", "TOVIK-ABCD", "Tovik-ABCD", "Tovik-ABCD", "", false, true)},
        // A paired gadget's state without "online" stays unknown; null reads as absent.
        {R"({"event":"found","id":"tovik-a1b2","addr":"192.168.1.20","paired":true})",
         event("found", "tovik-a1b2", "Tovik-A1B2", "Tovik-A1B2", "192.168.1.20", true, std::nullopt)},
        {R"({"event":"update","id":"g1","paired":true,"online":null})",
         event("update", "g1", "", "g1", "", true, std::nullopt)},
        {R"({"event":"update","id":"g1","online":null})", event("update", "g1", "", "g1", "", false, true)},
        {R"({"event":"update","id":"g1","online":false})", event("update", "g1", "", "g1", "", false, false)},
        {R"({"event":"lost","id":"g1","online":true})", event("lost", "g1", "", "g1", "", false, false)},
        // The row's members fill in; the line's own win.
        {R"({"event":"found","row":{"id":"tovik-0001","addr":"10.0.0.2","name":"Desk"}})",
         event("found", "tovik-0001", "Tovik-0001", "Desk", "10.0.0.2", false, true)},
        {R"({"event":"found","name":"Mine","row":{"id":"x1","name":"Row"}})",
         event("found", "x1", "", "Mine", "", false, true)},
        {R"({"event":"found","id":"g2","row":"not an object"})",
         event("found", "g2", "", "g2", "", false, true)},
        // Labels: control characters dropped, 32 characters kept, white space trimmed.
        {R"({"event":"found","id":"g1","label":")" + l40 + R"("})",
         event("found", "g1", l40.substr(0, 32), l40.substr(0, 32), "", false, true)},
        {R"({"event":"found","id":"g1","label":")" + e40 + R"("})",
         event("found", "g1", repeat("\xC3\xA9", 32), repeat("\xC3\xA9", 32), "", false, true)},
        {R"({"event":"found","id":"tovik-beef","label":"\u0001\u0002\u007f\u009f"})",
         event("found", "tovik-beef", "Tovik-BEEF", "Tovik-BEEF", "", false, true)},
        {R"({"event":"found","id":"g1","label":" \u0001Kit\tchen\u00a0","name":"\n"})",
         event("found", "g1", "Kitchen", "Kitchen", "", false, true)},
        // Format characters go too: bidirectional controls, zero-width ones, the byte order mark.
        {R"({"event":"found","id":"g1","label":"\u001b[31mDesk\u0007","name":"\u202eksed\u202c \u200bA\ufeff\u061c\u2066\u2069\u200e\u200f"})",
         event("found", "g1", "[31mDesk", "ksed A", "", false, true)},
        {R"({"event":"found","id":"tovik-beef","label":"\u2067\u200b\u00ad"})",
         event("found", "tovik-beef", "Tovik-BEEF", "Tovik-BEEF", "", false, true)},
        // 32 characters are kept after the dropped ones are gone.
        {R"({"event":"found","id":"g1","label":")" + repeat("\u200b", 40) + l40 + R"("})",
         event("found", "g1", l40.substr(0, 32), l40.substr(0, 32), "", false, true)},
        {R"(  {"event":"found","id":"g_1-Z"}  )", event("found", "g_1-Z", "", "g_1-Z", "", false, true)},
        // Array form: fields by position.
        {R"(["update","g1","L","N","10.0.0.3:8080",true,false])",
         event("update", "g1", "L", "N", "10.0.0.3:8080", true, false)},
        {R"(["found","g1"])", event("found", "g1", "", "g1", "", false, true)},
        {R"(["found"])", std::nullopt},
        {R"(["found","g1","","","",false,null,1])", std::nullopt},
        // Skipped lines.
        {R"({"event":"Found","id":"g1"})", std::nullopt},
        {R"({"event":"gone","id":"g1"})", std::nullopt},
        {R"({"id":"g1"})", std::nullopt},
        {R"({"event":"found"})", std::nullopt},
        {R"({"event":"found","id":")" + std::string(65, 'a') + R"("})", std::nullopt},
        {R"({"event":"found","id":"a.b"})", std::nullopt},
        {R"({"event":"found","id":"g1","addr":"999.1.1.1"})", std::nullopt},
        {R"({"event":"found","id":"g1","addr":"host.local"})", std::nullopt},
        {R"({"event":"found","id":"g1","paired":null})", std::nullopt},
        {R"({"event":"found","id":"g1","label":null})", std::nullopt},
        {R"({"event":"found","id":"g1","label":5})", std::nullopt},
        {R"({"event":"found","id":"g1","online":"yes"})", std::nullopt},
        {"", std::nullopt},
        {"not json", std::nullopt},
        {"42", std::nullopt},
        {R"({"event":"found","id":"g1"} trailing)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(read_watch_line(c.line), c.expected);
    }
    EXPECT_EQ(std::string(64, 'a'),
              read_watch_line(R"({"event":"found","id":")" + std::string(64, 'a') + R"("})")->id);
}

TEST(WatchLine, PayloadKeepsFieldOrderAndWritesUnknownAsNull) {
    EXPECT_EQ(discover_event_payload(event("found", "g", "", "g", "", true, std::nullopt)),
              R"({"event":"found","id":"g","label":"","name":"g","addr":"","paired":true,"online":null})");
    EXPECT_EQ(
        discover_event_payload(
            event("lost", "tovik-0a0b", "Tovik-0A0B", "Desk \"1\"", "10.0.0.9", false, false)),
        R"({"event":"lost","id":"tovik-0a0b","label":"Tovik-0A0B","name":"Desk \"1\"","addr":"10.0.0.9","paired":false,"online":false})");
}

TEST(WatchLabels, DefaultLabelNeedsTheWholePattern) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tovik-a1b2", "Tovik-A1B2"}, {"Tovik-00ff", "Tovik-00FF"}, {"tovik-a1b", ""},  {"tovik-a1b2c", ""},
        {"tovik_a1b2", ""},           {"xtovik-a1b2", ""},          {"tovik-g1b2", ""}, {"", ""},
    };
    for (const auto& [id, label] : cases) EXPECT_EQ(default_gadget_label(id), label) << id;
}

// A watch reports at most 64 gadgets at a time; one reported lost gives its place to the next
// new one, so a long watch keeps showing newcomers.
TEST(WatchBound, ANewGadgetNeedsAPlace) {
    ReportedGadgets reported;
    const auto admit = [&](std::string kind, std::string id) {
        return admit_watch_event(reported, event(std::move(kind), std::move(id), "", "", "", false, true));
    };
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(admit(i % 2 ? "update" : "found", "g" + std::to_string(i)));
    const struct {
        std::string kind;
        std::string id;
        bool sent;
    } steps[] = {
        {"found", "n1", false},  // no place
        {"update", "n1", false},
        {"lost", "n1", false},
        {"update", "g5", true},  // a reported gadget always goes on
        {"lost", "g5", true},
        {"lost", "g5", true},
        {"update", "n2", true},  // takes g5's place
        {"found", "g5", false},  // g5 is new again, and there is no place
        {"lost", "g7", true},
        {"found", "g7", true},  // back before its place was taken: still reported
        {"found", "n3", false},
        {"lost", "g9", true},
        {"lost", "g8", true},
        {"found", "n3", true},   // takes the place of the first lost in the table's order, g8
        {"update", "g9", true},  // still reported, and no longer lost
        {"found", "g8", false},  // new again, and no place
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.kind + " " + step.id);
        EXPECT_EQ(admit(step.kind, step.id), step.sent);
    }
    EXPECT_EQ(reported.size(), 64u);
}

// ---- plugin launch and command line ----

TEST(PluginCommandLine, BuildsBothForms) {
    const PluginLaunch script = PluginLaunchScript{"/bin/sh", "/opt/tovik/bin/tovik-run", "/data/tovik"};
    const PluginLaunch node = PluginLaunchNode{"/usr/bin/node", "/opt/tovik/bin/tovik.js", "/data/tovik"};
    const PluginLaunch odd = PluginLaunchNode{"/usr/bin/n\xFFode", "/opt/t\xFFvik/tovik.js", "/data"};
    EXPECT_EQ(plugin_command_line(script, {"status", "--screen"}),
              (PluginCommandLine{
                  "/bin/sh",
                  {"/opt/tovik/bin/tovik-run", "tovik.js", "--data", "/data/tovik", "status", "--screen"}}));
    EXPECT_EQ(plugin_command_line(node, {}),
              (PluginCommandLine{"/usr/bin/node", {"/opt/tovik/bin/tovik.js", "--data", "/data/tovik"}}));
    // Only the script path becomes text; the runtime's path is passed as it is.
    EXPECT_EQ(plugin_command_line(odd, {"a b", ""}),
              (PluginCommandLine{"/usr/bin/n\xFFode",
                                 {"/opt/t\xEF\xBF\xBDvik/tovik.js", "--data", "/data", "a b", ""}}));
}

TEST(PluginLaunchConfig, IsACopyOfTheStoredOneOrNotReady) {
    auto state = make_test_state(0, "/usr/bin:/bin");
    EXPECT_EQ(plugin_launch(*state), std::unexpected(std::string("Pairing is not ready.")));
    state->live.with([](LiveState& live) {
        live.launch = PluginLaunchScript{"/bin/sh", "/a/tovik-run", "/d"};
    });
    auto copy = plugin_launch(*state);
    ASSERT_TRUE(copy);
    state->live.with([](LiveState& live) { live.launch = PluginLaunchNode{"/n", "/s", "/e"}; });
    EXPECT_EQ(*copy, PluginLaunch(PluginLaunchScript{"/bin/sh", "/a/tovik-run", "/d"}));
}

// ---- the watch through the dispatcher, with stand-in watchers ----

std::vector<std::string> read_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

struct ProcStat {
    char state = '?';
    pid_t group = 0;
};

// A process may end while it is read: its file then reads short or fails, and counts as gone.
std::optional<ProcStat> proc_stat(const std::string& pid) {
    std::string stat;
    const int fd = ::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[1024];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) stat.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    ProcStat out;
    pid_t parent = 0;
    rest >> out.state >> parent >> out.group;
    return out;
}

pid_t process_group(pid_t pid) { return proc_stat(std::to_string(pid)).value_or(ProcStat{}).group; }

// Members of the group that still run (zombies waiting for their reaper do not count).
std::size_t running_members(pid_t group) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto stat = proc_stat(name);
        if (stat && stat->group == group && stat->state != 'Z' && stat->state != 'X') ++count;
    }
    return count;
}

// Each stand-in gets: tovik.js --data <folder> discover --watch --json. It logs "<pid> <args>"
// to <folder>/starts and prints <folder>/lines when that file exists.
constexpr const char* kStart = R"(d=$3
echo "$$ $*" >> "$d/starts"
printf '%s\n' "$PATH" > "$d/path"
if [ -f "$d/lines" ]; then cat "$d/lines"; fi
)";
// Ends when its input closes, and says so. Shell built-ins only: a busy machine must not make
// the half-second grace run out while a helper program starts.
// It says when it waits on its input, so a test can stop it only then.
const std::string kPolite =
    std::string(kStart) + ": > \"$d/waiting\"\nwhile read -r _; do :; done\necho $$ >> \"$d/ended\"\n";
// Never looks at its input; keeps a helper in its group.
const std::string kStubborn = std::string(kStart) + "exec < /dev/null\nwhile :; do sleep 1; done\n";
// Prints and ends at once.
const std::string kBrief = kStart;

class Watch : public ::testing::Test {
protected:
    Watch() {
        EXPECT_TRUE(
            shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        shell.set_ipc_handler([this](IpcCall call) { return dispatch_command(app, std::move(call)); });
    }

    ~Watch() override {
        EXPECT_EQ(call("watch_stop"), (IpcAnswer{true, "null"}));
        // A thread holds its handle's parts until it ends; each must end before the shell goes.
        for (const WatchHandle& handle : started) {
            EXPECT_TRUE(shell.run_until([&] { return handle.stop_flag.use_count() == 1; }, kPatience));
        }
        std::error_code ignored;
        fs::remove_all(temp, ignored);
    }

    IpcAnswer call(std::string_view command) {
        IpcAnswer answer = shell.invoke("main", command).value_or(IpcAnswer{false, "none"});
        if (command == "watch_start") {
            if (auto handle = app.state->live.get().watch) started.push_back(*handle);
        }
        return answer;
    }

    // A stand-in watcher with its own data folder, made the stored launch configuration.
    fs::path use_watcher(const std::string& name, const std::string& body,
                         const std::vector<std::string>& lines = {}) {
        const fs::path folder = temp / name;
        fs::create_directories(folder);
        std::ofstream(temp / (name + ".sh")) << body;
        if (!lines.empty()) {
            std::ofstream out(folder / "lines");
            for (const std::string& line : lines) out << line << "\n";
        }
        app.state->live.with([&](LiveState& live) {
            live.launch = PluginLaunchScript{"/bin/sh", (temp / (name + ".sh")).string(), folder.string()};
        });
        return folder;
    }

    // Watch runs seen in a folder's start log ("discover --watch" runs only).
    std::vector<std::string> watch_runs(const fs::path& folder) {
        std::vector<std::string> runs;
        for (const std::string& line : read_lines(folder / "starts")) {
            if (line.find("discover --watch --json") != std::string::npos) runs.push_back(line);
        }
        return runs;
    }

    pid_t wait_for_run(const fs::path& folder, std::size_t count = 1) {
        EXPECT_TRUE(shell.run_until([&] { return watch_runs(folder).size() >= count; }, kPatience));
        auto runs = watch_runs(folder);
        return runs.size() < count ? -1 : std::stoi(runs[count - 1]);
    }

    // The watcher logs its start before the watch thread has taken it in, and a stop before that
    // is the thread's to carry out, later: a test of watch_stop's own work waits for the take.
    bool taken_in(pid_t pid) {
        return shell.run_until(
            [&] {
                auto handle = app.state->live.get().watch;
                auto child = handle ? handle->child_slot->get() : std::nullopt;
                return child && child->pid == pid;
            },
            kPatience);
    }

    std::vector<EmittedEvent> events() { return shell.window("main")->events; }

    const fs::path temp = make_temp_dir("tovik-watch");
    const std::string search_path = "/usr/bin:/bin:" + (temp / "bin").string();
    HeadlessShell shell{temp / "appdata"};
    App app{shell, make_test_state(0, search_path), std::make_shared<PendingLink>()};
    std::vector<WatchHandle> started;
};

TEST_F(Watch, StartBeforePairingStartsNothing) {
    EXPECT_EQ(call("watch_start"), (IpcAnswer{false, "Pairing is not ready."}));
    EXPECT_FALSE(app.state->live.get().watch);
}

TEST_F(Watch, SecondStartStopsTheFirstWatcherAndStopEndsTheSecond) {
    const fs::path first = use_watcher("stubborn", kStubborn);
    EXPECT_EQ(call("watch_start"), (IpcAnswer{true, "null"}));
    const pid_t stubborn = wait_for_run(first);
    ASSERT_GT(stubborn, 0);
    EXPECT_TRUE(taken_in(stubborn));
    EXPECT_EQ(process_group(stubborn), stubborn);

    const fs::path second = use_watcher("polite", kPolite);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(call("watch_start"), (IpcAnswer{true, "null"}));
    // It was given its grace, then killed with its whole group and reaped.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 400ms);
    EXPECT_TRUE(gone(stubborn));
    // SIGKILL reaches the rest of the group at once, but a busy machine may take a moment to
    // end it.
    EXPECT_TRUE(shell.run_until([&] { return running_members(stubborn) == 0; }, kPatience));

    const pid_t polite = wait_for_run(second);
    ASSERT_GT(polite, 0);
    EXPECT_THAT(watch_runs(second), ElementsAre(std::to_string(polite) + " tovik.js --data " +
                                                second.string() + " discover --watch --json"));
    EXPECT_THAT(watch_runs(first), ::testing::SizeIs(1));

    EXPECT_TRUE(taken_in(polite));
    // It writes its PATH before it waits on its input.
    EXPECT_TRUE(shell.run_until([&] { return fs::exists(second / "waiting"); }, kPatience));
    EXPECT_THAT(read_lines(second / "path"), ElementsAre(search_path));
    // A reader of the watcher's input of the test's own, outside its group: it sees the end of
    // the input once the program has closed its end, whether the watcher got to see it before
    // the grace ran out or not.
    const int input =
        ::open(("/proc/" + std::to_string(polite) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(input, 0) << std::strerror(errno);
    char byte = 0;
    EXPECT_LT(::read(input, &byte, 1), 0);  // open, and nothing written to it

    EXPECT_EQ(call("watch_stop"), (IpcAnswer{true, "null"}));
    EXPECT_EQ(::read(input, &byte, 1), 0);
    ::close(input);
    // Ended, by itself or by the kill after the grace, and reaped.
    EXPECT_TRUE(gone(polite));
    EXPECT_EQ(running_members(polite), 0u);
    EXPECT_FALSE(app.state->live.get().watch);
    EXPECT_EQ(call("watch_stop"), (IpcAnswer{true, "null"}));
}

TEST_F(Watch, AcceptedLinesBecomeDiscoverEvents) {
    use_watcher("polite", kPolite,
                {R"({"event":"found","id":"tovik-a1b2","addr":"192.168.1.20"})", "not json",
                 R"({"event":"Found","id":"g1"})", "\r",
                 R"({"event":"lost","id":"g1","online":true})"
                 "\r"});
    EXPECT_EQ(call("watch_start"), (IpcAnswer{true, "null"}));
    EXPECT_TRUE(shell.run_until([&] { return events().size() >= 2; }, kPatience));
    EXPECT_THAT(
        events(),
        ElementsAre(
            EmittedEvent{
                "discover-event",
                R"({"event":"found","id":"tovik-a1b2","label":"Tovik-A1B2","name":"Tovik-A1B2","addr":"192.168.1.20","paired":false,"online":true})"},
            EmittedEvent{
                "discover-event",
                R"({"event":"lost","id":"g1","label":"","name":"g1","addr":"","paired":false,"online":false})"}));
}

TEST_F(Watch, AtMostSixtyFourGadgetsGoToThePage) {
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
        lines.push_back(R"({"event":"found","id":"g)" + std::to_string(i) + R"("})");
    }
    // The last line is of a gadget already sent: once it is there, every line has been read.
    lines.push_back(R"({"event":"lost","id":"g0"})");
    use_watcher("polite", kPolite, lines);
    EXPECT_EQ(call("watch_start"), (IpcAnswer{true, "null"}));
    const std::string lost =
        R"({"event":"lost","id":"g0","label":"","name":"g0","addr":"","paired":false,"online":false})";
    EXPECT_TRUE(
        shell.run_until([&] { return !events().empty() && events().back().payload == lost; }, kPatience));
    const std::vector<EmittedEvent> sent = events();
    ASSERT_EQ(sent.size(), 65u);
    for (int i = 0; i < 64; ++i) {
        const std::string id = "g" + std::to_string(i);
        EXPECT_EQ(sent[i].payload, R"({"event":"found","id":")" + id + R"(","label":"","name":")" + id +
                                       R"(","addr":"","paired":false,"online":true})");
    }
}

TEST_F(Watch, AWatcherThatDeliveredIsStartedAgainAfterItEnds) {
    const fs::path folder = use_watcher("brief", kBrief, {R"({"event":"found","id":"g1"})"});
    EXPECT_EQ(call("watch_start"), (IpcAnswer{true, "null"}));
    EXPECT_GT(wait_for_run(folder, 2), 0);
    EXPECT_GE(events().size(), 1u);
}

TEST_F(Watch, AWatcherThatEndsWithoutEventsIsNotStreamedAgain) {
    const fs::path folder = use_watcher("brief", kBrief);
    EXPECT_EQ(call("watch_start"), (IpcAnswer{true, "null"}));
    wait_for_run(folder);
    // It polls the one-shot discover and status instead, and never starts the watcher again: not
    // after the 2 s a streaming watch pauses, nor by the second poll, 3 s after the first.
    EXPECT_TRUE(shell.run_until([&] { return read_lines(folder / "starts").size() >= 5; }, kPatience));
    EXPECT_THAT(watch_runs(folder), ::testing::SizeIs(1));
    const std::vector<std::string> starts = read_lines(folder / "starts");
    ASSERT_GE(starts.size(), 5u);
    for (std::size_t poll : {1u, 3u}) {
        EXPECT_THAT(starts[poll], ::testing::EndsWith(" tovik.js --data " + folder.string() + " discover"));
        EXPECT_THAT(starts[poll + 1], ::testing::EndsWith(" tovik.js --data " + folder.string() + " status"));
    }
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(Watch, AnInvalidLineEndsTheRunAndKillsTheWatcher) {
    const fs::path folder = use_watcher("stubborn", kStubborn, {R"({"event":"found","id":"g1"})", "\xFF"});
    EXPECT_EQ(call("watch_start"), (IpcAnswer{true, "null"}));
    const pid_t first = wait_for_run(folder);
    // The run ends although the watcher lives on, and only the kill ends it (with the helper in
    // its group); having delivered, it is started again after the pause.
    EXPECT_GT(wait_for_run(folder, 2), 0);
    EXPECT_TRUE(gone(first));
    EXPECT_TRUE(shell.run_until([&] { return running_members(first) == 0; }, kPatience));
}

TEST_F(Watch, NoWatcherStartsWhileThePluginRunsAreHeld) {
    const fs::path folder = use_watcher("polite", kPolite);
    PluginRunGate& gate = app.state->plugin_runs;
    std::optional<PluginRunGate::Hold> hold(std::in_place, gate);
    const std::uint64_t refused = gate.refusals();
    EXPECT_EQ(call("watch_start"), (IpcAnswer{true, "null"}));
    // The thread asked twice and was held back both times.
    EXPECT_TRUE(shell.run_until([&] { return gate.refusals() >= refused + 2; }, kPatience));
    EXPECT_THAT(read_lines(folder / "starts"), IsEmpty());
    hold.reset();
    EXPECT_GT(wait_for_run(folder), 0);
}

// After an app update stopped the watch for a restart that failed, the watch runs again; one
// that runs already is left alone, and without a stored launch nothing starts.
TEST_F(Watch, TheRestarterOfAFailedUpdateStartsAWatchOnlyWhenNoneRuns) {
    const std::function<void()> restart = watch_restarter(shell, app.state);
    restart();
    EXPECT_FALSE(app.state->live.get().watch);

    const fs::path folder = use_watcher("polite", kPolite);
    EXPECT_EQ(call("watch_start"), (IpcAnswer{true, "null"}));
    const pid_t first = wait_for_run(folder);
    ASSERT_GT(first, 0);
    EXPECT_TRUE(taken_in(first));
    const auto running = app.state->live.get().watch;
    restart();
    const auto kept = app.state->live.get().watch;
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->stop_flag, running->stop_flag);
    EXPECT_FALSE(kept->stop_flag->load());

    // As the install stops it.
    app.state->live.with([](LiveState& live) {
        if (auto watch = std::exchange(live.watch, std::nullopt)) stop_watch(*watch);
    });
    EXPECT_TRUE(gone(first));
    restart();
    const auto again = app.state->live.get().watch;
    ASSERT_TRUE(again);
    started.push_back(*again);
    EXPECT_NE(again->stop_flag, running->stop_flag);
    EXPECT_GT(wait_for_run(folder, 2), 0);
}

TEST(StopWatch, AnEmptyHandleIsOnlyFlagged) {
    WatchHandle handle;
    stop_watch(handle);
    EXPECT_TRUE(handle.stop_flag->load());
    EXPECT_FALSE(handle.child_slot->get());
    EXPECT_FALSE(handle.stdin_slot->get());
    stop_watch(handle);
    EXPECT_TRUE(handle.stop_flag->load());
}

TEST(StopWatch, SleepEndsSoonAfterTheFlag) {
    std::atomic<bool> stop{true};
    const auto start = std::chrono::steady_clock::now();
    sleep_unless_stopped(stop, 60);
    // Not the minute asked for; how much sooner is the machine's.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

}  // namespace
}  // namespace tovik
