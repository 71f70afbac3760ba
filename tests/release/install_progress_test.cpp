/*
 * Checks the JSON text written for progress reports and step errors, and that the progress helpers
 * drop a report when the callback is empty.
 */
#include "install/install_progress.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(InstallProgress, WritesEachReportWithItsKind) {
    // Each report is written with its kind first. A note carries warn as a boolean, and a log
    // line's newline and quotes come out as backslash escapes.
    const std::pair<InstallProgress, std::string> cases[] = {
        {ProgressStep{"marketplace"}, R"({"kind":"step","key":"marketplace"})"},
        {ProgressNote{"moveLater", true}, R"({"kind":"note","key":"moveLater","warn":true})"},
        {ProgressNote{"moving", false}, R"({"kind":"note","key":"moving","warn":false})"},
        {ProgressLog{"$ curl https://h/x\nline \"two\""}, R"({"kind":"log","line":"$ curl https://h/x\nline \"two\""})"},
    };
    for (const auto& [report, text] : cases) EXPECT_EQ(to_json_text(install_progress_json(report)), text);
}

TEST(StepError, WritesKeyThenDetails) {
    // Each StepKey is written by its own name, and empty details still appear as an empty string.
    const std::pair<StepError, std::string> cases[] = {
        {{StepKey::runtimeDownload, "curl: (22) 404"}, R"({"key":"runtimeDownload","details":"curl: (22) 404"})"},
        {{StepKey::runtimeCheck, ""}, R"({"key":"runtimeCheck","details":""})"},
        {{StepKey::runtimeNode, "x"}, R"({"key":"runtimeNode","details":"x"})"},
        {{StepKey::runtimeInstall, "x"}, R"({"key":"runtimeInstall","details":"x"})"},
        {{StepKey::runtimeUpdate, "x"}, R"({"key":"runtimeUpdate","details":"x"})"},
        {{StepKey::marketplaceAdd, "x"}, R"({"key":"marketplaceAdd","details":"x"})"},
        {{StepKey::marketplaceMove, "x"}, R"({"key":"marketplaceMove","details":"x"})"},
        {{StepKey::pluginInstall, "x"}, R"({"key":"pluginInstall","details":"x"})"},
        {{StepKey::pluginUpdate, "x"}, R"({"key":"pluginUpdate","details":"x"})"},
        {{StepKey::noClaude, "x"}, R"({"key":"noClaude","details":"x"})"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(to_json_text(write_step_error(error)), text);
}

TEST(ProgressCallback, AnEmptyCallbackTakesNothing) {
    std::vector<InstallProgress> seen;
    // An empty callback is accepted and its report dropped, while the two filled callbacks keep
    // both reports in call order.
    report_log({}, "dropped");
    report_progress([&](const InstallProgress& p) { seen.push_back(p); }, ProgressStep{"plugin"});
    report_log([&](const InstallProgress& p) { seen.push_back(p); }, "kept");
    EXPECT_EQ(seen, (std::vector<InstallProgress>{ProgressStep{"plugin"}, ProgressLog{"kept"}}));
}

}  // namespace
}  // namespace tovik
