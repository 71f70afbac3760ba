#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/build_settings.h"
#include "arm_case.h"
#include "jobs/job.h"
#include "jobs/progress.h"
#include "core/plugin_cmd.h"
#include "plugin/plugin_run.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace tovik::testing;

using namespace std::chrono_literals;

// The example names our own relay under the build's service host ("tovik.invalid" by default).
const std::string kServerUrlMessage = "Use the server's address, like https://relay." + service_host() + ".";

struct ServerCase {
    std::string json;
    std::vector<std::string> args;  // the words, when the command passes
    std::string message;            // the refusal (of the reader or of the arm), else empty
    std::uint32_t limit = 0;        // checked for passing rows
    std::optional<std::uint32_t> grace = std::nullopt;
};

// An address of exactly n bytes.
std::string url_of(std::string_view scheme, std::size_t n) {
    return std::string(scheme) + std::string(n - scheme.size(), 'a');
}

const std::string kUrl200 = url_of("http://", 200);
const std::string kUrl201 = url_of("https://", 201);
const std::string kId64 = std::string(63, 'a') + "Z";
const std::string kId65 = std::string(65, 'a');
const std::string kTool24 = "a" + std::string(22, '-') + "9";

const ServerCase kServerCases[] = {
    // Fixed lists read no field.
    {R"({"cmd": "serverStatus", "url": 1})", {"server", "status", "--json"}, "", 30},
    {R"({"cmd": "serverReset"})", {"server", "reset", "--json"}, "", 60},
    {R"({"cmd": "termStatus"})", {"term", "status", "--json"}, "", 30},
    {R"({"cmd": "termHelperInstall"})", {"term", "helper", "install", "--json"}, "", 300},
    {R"({"cmd": "sessionsAway"})", {"sessions", "away", "--json"}, "", 30},

    // serverSet: http or https, at most 200 bytes, no white space or control character.
    {R"({"cmd": "serverSet", "url": "https://relay.example.org/x?y=1"})",
     {"server", "set", "https://relay.example.org/x?y=1", "--json"},
     "",
     60},
    {R"({"cmd": "serverSet", "url": "http://"})", {"server", "set", "http://", "--json"}, "", 60},
    {R"({"cmd": "serverSet", "url": ")" + kUrl200 + R"("})", {"server", "set", kUrl200, "--json"}, "", 60},
    {R"({"cmd": "serverSet", "url": ")" + kUrl201 + R"("})", {}, kServerUrlMessage},
    {R"({"cmd": "serverSet", "url": "ftp://relay.example.org"})", {}, kServerUrlMessage},
    {R"({"cmd": "serverSet", "url": "HTTPS://relay.example.org"})", {}, kServerUrlMessage},
    {R"({"cmd": "serverSet", "url": "--url=https://x"})", {}, kServerUrlMessage},
    {R"({"cmd": "serverSet", "url": "https://relay.example.org/a b"})", {}, kServerUrlMessage},
    {R"({"cmd": "serverSet", "url": "https://relay.example.org/\u2003"})", {}, kServerUrlMessage},
    {R"({"cmd": "serverSet", "url": "https://relay.example.org/\u0085"})", {}, kServerUrlMessage},
    {R"({"cmd": "serverSet", "url": ""})", {}, kServerUrlMessage},
    {R"({"cmd": "serverSet"})", {}, "missing field `url`"},

    // serverConfirm: exactly four ASCII digits.
    {R"({"cmd": "serverConfirm", "code": "4827"})", {"server", "confirm", "4827", "--json"}, "", 60},
    {R"({"cmd": "serverConfirm", "code": "48270"})", {}, "The code is 4 digits, like 4827."},
    {R"({"cmd": "serverConfirm", "code": "482"})", {}, "The code is 4 digits, like 4827."},
    {R"({"cmd": "serverConfirm", "code": "48a7"})", {}, "The code is 4 digits, like 4827."},
    {R"({"cmd": "serverConfirm", "code": "\uff14827"})", {}, "The code is 4 digits, like 4827."},

    // voice: five exact words; setup alone confirms up front and runs long with a grace period.
    {R"({"cmd": "voice", "action": "on"})", {"voice", "on", "--json"}, "", 120},
    {R"({"cmd": "voice", "action": "off"})", {"voice", "off", "--json"}, "", 120},
    {R"({"cmd": "voice", "action": "status"})", {"voice", "status", "--json"}, "", 120},
    {R"({"cmd": "voice", "action": "remove"})", {"voice", "remove", "--json"}, "", 120},
    {R"({"cmd": "voice", "action": "setup"})", {"voice", "setup", "--yes", "--json"}, "", 3600, 5},
    {R"({"cmd": "voice", "action": "Setup"})", {}, "Unknown voice action."},
    {R"({"cmd": "voice", "action": "stop"})", {}, "Unknown voice action."},
    {R"({"cmd": "voice", "action": "setupp"})", {}, "Unknown voice action."},
    {R"({"cmd": "voice", "action": "statuses"})", {}, "Unknown voice action."},
    {R"({"cmd": "voice", "action": "o"})", {}, "Unknown voice action."},
    {R"({"cmd": "voice", "action": ""})", {}, "Unknown voice action."},
    {R"({"cmd": "voice", "action": " on"})", {}, "Unknown voice action."},

    // bridgeRefresh: the two flags follow "--json" in a fixed order; waiting runs long.
    {R"({"cmd": "bridgeRefresh"})", {"bridge", "refresh", "--json"}, "", 60},
    {R"({"cmd": "bridgeRefresh", "force": false, "wait": false})", {"bridge", "refresh", "--json"}, "", 60},
    {R"({"cmd": "bridgeRefresh", "force": true})", {"bridge", "refresh", "--json", "--force"}, "", 60},
    {R"({"cmd": "bridgeRefresh", "wait": true})", {"bridge", "refresh", "--json", "--wait"}, "", 1860, 20},
    {R"({"cmd": "bridgeRefresh", "wait": true, "force": true})",
     {"bridge", "refresh", "--json", "--force", "--wait"},
     "",
     1860,
     20},

    // termUse: a tool id of 2 to 24 of a-z, 0-9 and "-", first a letter, never "status".
    {R"({"cmd": "termUse", "ai": "all", "on": true})", {"term", "use", "all", "on", "--json"}, "", 180},
    {R"({"cmd": "termUse", "ai": "all", "on": false})", {"term", "use", "all", "off", "--json"}, "", 180},
    {R"({"cmd": "termUse", "ai": "claude-2", "on": true})",
     {"term", "use", "claude-2", "on", "--json"},
     "",
     180},
    {R"({"cmd": "termUse", "ai": ")" + kTool24 + R"(", "on": true})",
     {"term", "use", kTool24, "on", "--json"},
     "",
     180},
    {R"({"cmd": "termUse", "ai": ")" + kTool24 + R"(x", "on": true})", {}, "Unknown AI tool."},
    {R"({"cmd": "termUse", "ai": "status", "on": true})", {}, "Unknown AI tool."},
    {R"({"cmd": "termUse", "ai": "Claude", "on": true})", {}, "Unknown AI tool."},
    {R"({"cmd": "termUse", "ai": "c", "on": true})", {}, "Unknown AI tool."},
    {R"({"cmd": "termUse", "ai": "9x", "on": true})", {}, "Unknown AI tool."},
    {R"({"cmd": "termUse", "ai": "-x", "on": true})", {}, "Unknown AI tool."},
    {R"({"cmd": "termUse", "ai": "co_pilot", "on": true})", {}, "Unknown AI tool."},
    {R"({"cmd": "termUse", "ai": "all"})", {}, "missing field `on`"},

    // sessionsAwayDismiss: no id dismisses all; a present id, even empty, must be a session id.
    {R"({"cmd": "sessionsAwayDismiss"})", {"sessions", "away", "dismiss", "--all", "--json"}, "", 30},
    {R"({"cmd": "sessionsAwayDismiss", "id": null})",
     {"sessions", "away", "dismiss", "--all", "--json"},
     "",
     30},
    {R"({"cmd": "sessionsAwayDismiss", "id": "a_B-9"})",
     {"sessions", "away", "dismiss", "a_B-9", "--json"},
     "",
     30},
    {R"({"cmd": "sessionsAwayDismiss", "id": "_x"})",
     {"sessions", "away", "dismiss", "_x", "--json"},
     "",
     30},
    {R"({"cmd": "sessionsAwayDismiss", "id": ")" + kId64 + R"("})",
     {"sessions", "away", "dismiss", kId64, "--json"},
     "",
     30},
    {R"({"cmd": "sessionsAwayDismiss", "id": ""})", {}, "Unknown session."},
    {R"({"cmd": "sessionsAwayDismiss", "id": ")" + kId65 + R"("})", {}, "Unknown session."},
    {R"({"cmd": "sessionsAwayDismiss", "id": "--all"})", {}, "Unknown session."},
    {R"({"cmd": "sessionsAwayDismiss", "id": "a.b"})", {}, "Unknown session."},

    {R"({"cmd": "sessionsAwayOpen", "id": "s-1"})", {"sessions", "away", "open", "s-1", "--json"}, "", 60},
    {R"({"cmd": "sessionsAwayOpen", "id": "-s"})", {}, "Unknown session."},
    {R"({"cmd": "sessionsAwayOpen", "id": ""})", {}, "Unknown session."},
    {R"({"cmd": "sessionsAwayOpen", "id": "s 1"})", {}, "Unknown session."},

    // plusSessionsWhere: one of two exact words, joined into one argument.
    {R"({"cmd": "plusSessionsWhere", "value": "hidden"})",
     {"plus", "set", "sessionswhere=hidden", "--json"},
     "",
     60},
    {R"({"cmd": "plusSessionsWhere", "value": "terminal"})",
     {"plus", "set", "sessionswhere=terminal", "--json"},
     "",
     60},
    {R"({"cmd": "plusSessionsWhere", "value": "Hidden"})", {}, "Unknown choice."},
    {R"({"cmd": "plusSessionsWhere", "value": "hidden "})", {}, "Unknown choice."},
    {R"({"cmd": "plusSessionsWhere", "value": ""})", {}, "Unknown choice."},
};

TEST(ServerArms, ArgumentsOrMessage) {
    for (const ServerCase& c : kServerCases) {
        expect_words_or_message(c.json, "", c.args, c.message);
        const auto cmd = read_plugin_cmd_text(c.json);
        if (c.message.empty() && cmd) {
            EXPECT_EQ(plugin_cmd_limit_secs(*cmd), c.limit) << c.json;
            EXPECT_EQ(plugin_cmd_grace_secs(*cmd), c.grace) << c.json;
        }
    }
}

// Stopping a run through the stand-in plugin program, whose scenario decides how it meets SIGTERM.
class StoppedRun : public ::testing::Test {
protected:
    struct Stopped {
        PluginAnswer answer;
        std::chrono::steady_clock::duration after_cancel{};
        pid_t pgid = 0;
    };

    // Runs the command with job as the current job and cancels the job once the program has
    // started and had time to set its traps.
    Stopped run_and_cancel(const std::string& json, const JobRef& job) {
        const auto cmd = read_plugin_cmd_text(json);
        EXPECT_TRUE(cmd.has_value()) << json;
        const PluginLaunch launch = PluginLaunchScript{
            "/bin/sh", (testing::fake_plugin_root() / "bin" / "tovik-run").string(), dir.path.string()};

        std::chrono::steady_clock::time_point cancelled_at{};
        std::thread canceller([&] {
            for (int i = 0; i < 250 && !std::filesystem::exists(log_path()); ++i)
                std::this_thread::sleep_for(20ms);
            std::this_thread::sleep_for(300ms);
            cancelled_at = std::chrono::steady_clock::now();
            job->cancel();
        });
        Stopped stopped;
        stopped.answer =
            with_current_job(job, [&] { return run_plugin_cmd(launch, std::nullopt, *cmd, ""); });
        const auto ended_at = std::chrono::steady_clock::now();
        canceller.join();
        stopped.after_cancel = ended_at - cancelled_at;
        stopped.pgid = logged_pgid();
        std::filesystem::remove(log_path());
        return stopped;
    }

    std::filesystem::path log_path() const { return dir.path / "calls.log"; }

    pid_t logged_pgid() const {
        std::ifstream log(log_path());
        std::string line;
        pid_t pgid = 0;
        while (std::getline(log, line)) {
            if (line.starts_with("pgid ")) pgid = std::stoi(line.substr(5));
        }
        return pgid;
    }

    void scenario(const std::string& text) { testing::write_file(dir.path / "scenario", text); }

    testing::TempDir dir;
};

// A cancelled voice setup gets SIGTERM first: a program that honours it ends at once, one that
// ignores it is killed, group and all, only once the 5-second grace has run out. Any other voice
// action, and a job on a thread that ran the setup outside any job, get the hard kill at once.
TEST_F(StoppedRun, CancelledVoiceSetupGetsTermThenKill) {
    const std::string kSetup = R"({"cmd": "voice", "action": "setup"})";
    const std::string kOn = R"({"cmd": "voice", "action": "on"})";
    constexpr auto kGrace = 5s;

    scenario("[voice setup --yes --json]\nout started\ntrap-term 7\nhang\n");
    auto job = std::make_shared<JobHandle>(nullptr);
    const Stopped honoured = run_and_cancel(kSetup, job);
    EXPECT_EQ(job->grace(), std::optional<std::chrono::nanoseconds>(kGrace));
    EXPECT_FALSE(honoured.answer.ok);
    // The shell may report its TERM-ed child on standard error between the two.
    EXPECT_TRUE(honoured.answer.message.starts_with("started\n")) << honoured.answer.message;
    EXPECT_TRUE(honoured.answer.message.ends_with("(stopped: cancelled)")) << honoured.answer.message;
    EXPECT_LT(honoured.after_cancel, kGrace / 2) << "the TERM trap should have ended it";
    EXPECT_TRUE(testing::group_gone(honoured.pgid));

    scenario("[voice setup --yes --json]\nignore-term\nhang\n");
    job = std::make_shared<JobHandle>(nullptr);
    const Stopped ignored = run_and_cancel(kSetup, job);
    EXPECT_FALSE(ignored.answer.ok);
    EXPECT_EQ(ignored.answer.message, "(stopped: cancelled)");
    EXPECT_GE(ignored.after_cancel, kGrace - 500ms) << "killed before the grace ran out";
    EXPECT_TRUE(testing::group_gone(ignored.pgid));

    // Outside any job the setup runs to its end and leaves no grace on the thread.
    scenario("[voice setup --yes --json]\nout done\n");
    const auto setup = read_plugin_cmd_text(kSetup);
    ASSERT_TRUE(setup.has_value());
    const PluginLaunch launch = PluginLaunchScript{
        "/bin/sh", (testing::fake_plugin_root() / "bin" / "tovik-run").string(), dir.path.string()};
    EXPECT_EQ(run_plugin_cmd(launch, std::nullopt, *setup, "").message, "done");
    std::filesystem::remove(log_path());

    scenario("[voice on --json]\nignore-term\nhang\n");
    job = std::make_shared<JobHandle>(nullptr);
    const Stopped killed = run_and_cancel(kOn, job);
    EXPECT_EQ(job->grace(), std::nullopt);
    EXPECT_EQ(killed.answer.message, "(stopped: cancelled)");
    EXPECT_LT(killed.after_cancel, kGrace / 2) << "waited for a grace it should not have";
    EXPECT_TRUE(testing::group_gone(killed.pgid));
}

}  // namespace
}  // namespace tovik
