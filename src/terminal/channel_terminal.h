// The channel terminal: a small script in the data home that starts `claude` with the plugin's
// reply channel, opened in the Terminal application. It is written only after the user's login
// shell has shown that it finds `claude` by name, as the script calls it by name.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/app_state.h"

namespace tovik {

inline constexpr std::string_view kChannelScriptName = "tovik-channel.command";
inline constexpr std::string_view kChannelScriptTempName = "tovik-channel.command.tmp";
inline constexpr std::string_view kTerminalAppName = "Terminal";
// The opener as failures name it, whatever program the system tools hold.
inline constexpr std::string_view kOpenerName = "/usr/bin/open";
inline constexpr std::string_view kClaudeOnPathCheck = "command -v claude >/dev/null 2>&1";
inline constexpr std::chrono::seconds kLoginShellCheckLimit{6};

inline constexpr std::string_view kReasonNotOnPath = "notOnPath";
inline constexpr std::string_view kReasonFailed = "failed";

// The script, four lines each ending with a line feed.
std::string channel_script_text();

struct ChannelTerminalResult {
    bool ok = false;
    std::optional<std::string> terminal;
    std::optional<std::string> reason;
    std::optional<std::string> found;
    std::optional<std::string> details;
    bool operator==(const ChannelTerminalResult&) const = default;
};

ChannelTerminalResult channel_failure(std::string_view reason, std::optional<std::string> found,
                                      std::optional<std::string> details);

// {"ok", "terminal", "reason", "found", "details"}, nulls for missing values.
Json write_channel_terminal_result(const ChannelTerminalResult& result);

// Whether the login shell (shell_value; none runs "/bin/zsh") finds `claude` by name. Runs under
// the calling thread's job, without a PATH of ours: a cancel ends it as not found. Blocking.
bool claude_on_login_path(const std::optional<std::string>& shell_value);

// Writes the script into data_home (made when missing) through its temporary file, which is
// never followed through a link, and renames it into place with mode 0700. Gives the script's
// path, or the failure's details: the path, ": " and the system's error text.
std::expected<std::string, std::string> write_channel_script(const std::string& data_home);

// Asks the opener (none: it cannot be started) to open the script in Terminal from home_dir and
// waits for it, without limit. The error is the text for after "/usr/bin/open: ": the start
// error, or the opener's standard error trimmed when it fails. Blocking.
std::expected<void, std::string> open_in_terminal(const std::optional<std::string>& opener,
                                                  const std::string& home_dir, const std::string& script);

// The work of `open_channel_terminal`: the check, the script, the terminal. Blocking.
ChannelTerminalResult channel_terminal(AppState& state);

}  // namespace tovik
