// Asking a plugin program's own launcher, before it is trusted, whether it can run on this
// computer (for example whether a suitable Node.js is there).
#pragma once

#include <optional>
#include <string>

#include "core/plugin_launch.h"
#include "runner/run_process.h"

namespace tovik {

// What the launcher's check run said: none when ready, else the reason to show (maybe empty).
// Only the first line of standard output decides, never the exit code.
std::optional<std::string> plugin_check_answer(const RunOutput& run);

// Runs "<launcher> --check --data <data folder>" through the launch's shell (300 s, under the
// calling thread's job) and reads its answer. A Node launch is ready without any run; a shell
// that cannot start counts as a run without output. Blocking.
std::optional<std::string> plugin_check_run(const PluginLaunch& launch, const std::optional<std::string>& search_path);

}  // namespace tovik
