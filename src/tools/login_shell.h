// The user's login shell as a source of search folders: start-up merges the PATH it reports
// into the search path every child process gets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/search_path.h"

namespace tovik {

inline constexpr std::string_view kDefaultLoginShell = "/bin/zsh";

// The command the login shell runs. The leading line feed puts PATH on a line of its own even
// when start-up files print text without a final line feed.
inline constexpr std::string_view kPrintPathCommand = R"(printf '\n%s\n' "$PATH")";

// The folders of the PATH that the user's interactive login shell reports; empty whenever
// anything goes wrong (no shell, non-zero exit, more than 6 s, no line holding a "/").
// shell_value is the value of SHELL as start-up read it: nothing means unset, and then
// "/bin/zsh" runs. Blocks for up to 6 s; the run is tied to the calling thread's current job.
std::vector<std::string> login_shell_path(const std::optional<std::string>& shell_value);

// The same, with SHELL read from the process environment now.
std::vector<std::string> login_shell_path();

}  // namespace tovik
