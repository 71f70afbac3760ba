// The plugin launcher's check mode: only the first output line decides.
#include "release/plugin_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::fake_plugin_root;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct AnswerCase {
    const char* name;
    // The launcher's captured standard output and error, its exit code, and whether it was stopped
    // for taking too long.
    RunOutput run;
    std::optional<std::string> reason;  // none: ready
};

class CheckAnswer : public ::testing::TestWithParam<AnswerCase> {};

// nullopt means ready. Any string, even an empty one, is the reason the plugin is not ready.
TEST_P(CheckAnswer, TheFirstLineDecides) { EXPECT_EQ(plugin_check_answer(GetParam().run), GetParam().reason); }

// A first line that begins with ok after leading blanks means ready, whatever the exit code.
// "missing reason=" gives the text after the equals sign unchanged. With nothing after it, the
// reason is the first line plus the trimmed standard error. Empty standard output gives the
// trimmed standard error, and a timeout gives its own fixed text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckAnswer,
    ::testing::Values(
        AnswerCase{"Ok", {.stdout_text = "ok\n", .code = 0}, std::nullopt},
        AnswerCase{"Okay", {.stdout_text = "okay\n", .code = 0}, std::nullopt},
        AnswerCase{"OkWithWords", {.stdout_text = "ok (Node.js 22)\nmore\n", .code = 0}, std::nullopt},
        AnswerCase{"LeadingSpaces", {.stdout_text = "  ok\n", .code = 0}, std::nullopt},
        AnswerCase{"OkDespiteTheExitCode", {.stdout_text = "ok\n", .code = 1}, std::nullopt},
        AnswerCase{"Capitals", {.stdout_text = "OK\n", .code = 0}, "OK"},
        AnswerCase{"OtherLineDespiteExitZero", {.stdout_text = "ready\r\nok\n", .code = 0}, "ready"},
        AnswerCase{"MissingReason", {.stdout_text = "missing reason=node\n", .code = 1}, "node"},
        AnswerCase{"MissingReasonKeepsItsSpace", {.stdout_text = "missing reason= node\n", .code = 1}, " node"},
        AnswerCase{"MissingWithoutReason",
                   {.stdout_text = "missing reason=\n", .stderr_text = "no node here\n", .code = 1},
                   "missing reason=\nno node here"},
        AnswerCase{"SilenceGivesStandardError", {.stderr_text = "  cannot run \n", .code = 2}, "cannot run"},
        AnswerCase{"NothingAtAll", {}, ""},
        AnswerCase{"StoppedWithoutOutput", {.timed_out = true}, "(stopped: it took too long)"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

class CheckRun : public ::testing::Test {
protected:
    // Runs the launcher script under fake_plugin_root through the given shell, with data_ as its
    // data folder, where it logs its calls and reads a scenario.
    PluginLaunch launch(std::string shell = "/bin/sh") const {
        return PluginLaunchScript{std::move(shell), (fake_plugin_root() / "bin" / "tovik-run").string(), data_.string()};
    }
    // The launcher's call log, or empty before any run.
    std::string calls() const { return read_file(data_ / "calls.log").value_or(""); }

    TempDir dir_{"tovik-check"};
    const fs::path data_ = dir_.path / "data";
    const std::optional<std::string> path_ = std::string("/usr/bin:/bin");
};

TEST_F(CheckRun, GivesTheLauncherItsCheckModeWithoutThePluginWords) {
    EXPECT_EQ(plugin_check_run(launch(), path_), std::nullopt);
    // The launcher path comes first, then --check, then --data with the folder, then a path line;
    // the plugin script name does not appear.
    const std::string expected = "arg " + (fake_plugin_root() / "bin" / "tovik-run").string() + "\narg --check\narg --data\narg " +
                                 data_.string() + "\npath";
    EXPECT_NE(calls().find(expected), std::string::npos) << calls();
    EXPECT_EQ(calls().find("tovik.js"), std::string::npos);
}

TEST_F(CheckRun, ReadsTheLaunchersAnswer) {
    fs::create_directories(data_);
    // The scenario file scripts the launcher's answer to --check: first a missing reason on
    // standard output, then only standard error with a nonzero exit.
    write_file(data_ / "scenario", "[--check]\nout missing reason=node\nexit 0\n");
    EXPECT_EQ(plugin_check_run(launch(), path_), "node");
    write_file(data_ / "scenario", "[--check]\nerr Node.js 18 is too old\nexit 3\n");
    EXPECT_EQ(plugin_check_run(launch(), path_), "Node.js 18 is too old");
}

TEST_F(CheckRun, AShellThatCannotStartGivesTheEmptyReason) {
    // A shell that cannot start gives the empty reason, which still counts as not ready.
    EXPECT_EQ(plugin_check_run(launch("/nonexistent/sh"), path_), "");
}

TEST_F(CheckRun, ANodeLaunchIsReadyWithoutARun) {
    const PluginLaunch node = PluginLaunchNode{"/bin/sh", (fake_plugin_root() / "bin" / "tovik.js").string(), data_.string()};
    // A node launch is reported ready without running anything, so the data folder is never
    // created.
    EXPECT_EQ(plugin_check_run(node, path_), std::nullopt);
    EXPECT_FALSE(fs::exists(data_));
}

}  // namespace
}  // namespace tovik
