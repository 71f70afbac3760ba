// Every run of `claude` goes out with the limit Claude Code's side allows it, seen where the
// runner receives it: no test waits for a limit to pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "install/claude_calls.h"
#include "install/claude_find.h"
#include "install/claude_flow.h"
#include "install/claude_state.h"
#include "install/plugin_launch.h"
#include "runner/run_process.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;

// Ends at once with nothing printed: only what the runner was given matters here.
const std::filesystem::path kClaude = "/bin/true";
// The search path given to every run; only the program, the words and the limit are compared.
const std::optional<std::string> kPath = "/usr/bin:/bin";
constexpr std::string_view kMarketplaceUrl = "https://tovik.invalid/dl/marketplace.json";

// What one recorded run must carry: the words after the program, and its time limit.
struct Expected {
    std::vector<std::string> args;
    std::chrono::seconds limit;
};

void expect_one_run(const RunRecorder& recorder, const Expected& expected) {
    // ASSERT returns at once when the count is not one, so front() is never read on an empty list.
    ASSERT_EQ(recorder.runs().size(), 1u);
    const RunRequest& run = recorder.runs().front();
    EXPECT_EQ(run.program, kClaude.native());
    EXPECT_THAT(run.args, ElementsAreArray(expected.args));
    EXPECT_EQ(run.limit, expected.limit);
}

// Two rows share the same words and differ only in limit: uninstallKeepData is allowed 240s and
// removeKeepData 120s.
TEST(ClaudeCallLimits, EachCallRunsUnderItsOwnLimit) {
    const struct {
        ClaudeCall call;
        Expected expected;
    } rows[] = {
        {ClaudeCall::version, {{"--version"}, 20s}},
        {ClaudeCall::pluginList, {{"plugin", "list", "--json"}, 60s}},
        {ClaudeCall::marketplaceList, {{"plugin", "marketplace", "list", "--json"}, 60s}},
        {ClaudeCall::marketplaceAdd, {{"plugin", "marketplace", "add", std::string(kMarketplaceUrl)}, 240s}},
        {ClaudeCall::marketplaceUpdate, {{"plugin", "marketplace", "update", "tovik"}, 240s}},
        {ClaudeCall::marketplaceRemove, {{"plugin", "marketplace", "remove", "tovik"}, 240s}},
        {ClaudeCall::pluginInstall, {{"plugin", "install", "--scope", "user", "tovik@tovik"}, 240s}},
        {ClaudeCall::pluginUpdate, {{"plugin", "update", "--scope", "user", "tovik@tovik"}, 240s}},
        {ClaudeCall::pluginEnable, {{"plugin", "enable", "tovik@tovik"}, 60s}},
        {ClaudeCall::uninstallKeepData,
         {{"plugin", "uninstall", "--scope", "user", "--keep-data", "tovik@tovik"}, 240s}},
        {ClaudeCall::removeKeepData,
         {{"plugin", "uninstall", "--scope", "user", "--keep-data", "tovik@tovik"}, 120s}},
        {ClaudeCall::removeWithData, {{"plugin", "uninstall", "--scope", "user", "tovik@tovik"}, 120s}},
    };
    // A call added to the enum without a row here makes this count fail.
    ASSERT_EQ(std::size(rows), kClaudeCallCount);
    const ProgressCallback progress;
    const ClaudeRunContext context{kClaude, kPath, progress};
    for (const auto& row : rows) {
        // The enum's number names the failing row in the output.
        SCOPED_TRACE(static_cast<int>(row.call));
        // A fresh recorder for each row, so one row's runs never count toward another's.
        const RunRecorder recorder;
        (void)run_claude(context, row.call, kMarketplaceUrl);
        // kClaude is /bin/true, so the result is not checked; only the request counts.
        expect_one_run(recorder, row.expected);
    }
}

// The readers that run `claude` themselves, outside the install flow's one runner.
TEST(ClaudeCallLimits, TheReadersRunUnderTheLimitOfTheirCall) {
    // The readers expect the same limits as the matching calls: 20s for the version and 60s for
    // either list.
    const Expected version{{"--version"}, 20s};
    const Expected plugin_list{{"plugin", "list", "--json"}, 60s};
    const Expected marketplace_list{{"plugin", "marketplace", "list", "--json"}, 60s};
    // The config folder handed to plugin_launcher_path.
    const testing::TempDir config("tovik-claude-config");
    const ProgressCallback progress;
    const ClaudeRunContext context{kClaude, kPath, progress};
    const struct {
        const char* name;
        std::function<void()> run;
        // A reference to the Expected locals above, which outlive the array.
        const Expected& expected;
    } readers[] = {
        {"usable_claude", [] { (void)usable_claude(kClaude, kPath); }, version},
        {"claude_version_probe", [] { (void)claude_version_probe(kPath, kClaude); }, version},
        {"claude_plugin_entry", [] { (void)claude_plugin_entry(kClaude, kPath); }, plugin_list},
        {"plugin_launcher_path", [&] { (void)plugin_launcher_path(kPath, kClaude, config.path); },
         plugin_list},
        {"claude_json_list", [&] { (void)claude_json_list(context, ClaudeCall::marketplaceList); },
         marketplace_list},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        const RunRecorder recorder;
        // Each reader runs once with its own recorder, which must then hold exactly one run.
        reader.run();
        expect_one_run(recorder, reader.expected);
    }
}

}  // namespace
}  // namespace tovik
