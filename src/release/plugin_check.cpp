/*
 * Decides from a launcher's check run whether a plugin program can run. plugin_check_run handles
 * script launches only: it runs the shell with the run script followed by the check call's
 * arguments, under the call's time limit. It then passes the output to plugin_check_answer. A run
 * that fails to start is read as an empty RunOutput.
 */
#include "release/plugin_check.h"

#include <string_view>
#include <variant>
#include <vector>

#include "common/unicode.h"
#include "install/plugin_calls.h"

namespace tovik {

namespace {

constexpr std::string_view kMissingPrefix = "missing reason=";

std::string_view first_line(std::string_view text) {
    // Only the text before the first newline counts, with a trailing CR dropped, so "ok\r\nmore"
    // reads as "ok".
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

std::string trimmed_output(const RunOutput& run) { return std::string(trim_white(plugin_output_text(run))); }

}  // namespace

std::optional<std::string> plugin_check_answer(const RunOutput& run) {
    const std::string_view line = trim_white(first_line(run.stdout_text));
    if (line.empty()) return trimmed_output(run);
    // This is a prefix test, so "okay" or "ok, done" also count as ready.
    if (line.starts_with("ok")) return std::nullopt;
    if (line.starts_with(kMissingPrefix)) {
        // A bare "missing reason=" gives no reason, so the whole output is shown instead, trimmed.
        if (line.size() == kMissingPrefix.size()) return trimmed_output(run);
        return std::string(line.substr(kMissingPrefix.size()));
    }
    // Any other first line is shown as the reason as it stands.
    return std::string(line);
}

std::optional<std::string> plugin_check_run(const PluginLaunch& launch, const std::optional<std::string>& search_path) {
    const auto* script = std::get_if<PluginLaunchScript>(&launch);
    // Other launch kinds need no run and count as ready.
    if (!script) return std::nullopt;
    const PluginCallSpec& call = plugin_call(PluginCall::check);
    std::vector<std::string> args{script->run_script};
    for (std::string& word : plugin_call_args(PluginCall::check, script->data_dir)) args.push_back(std::move(word));
    auto run = run_process(search_path, script->shell_program, args, call.limit());
    return plugin_check_answer(run ? *run : RunOutput{});
}

}  // namespace tovik
