#include "terminal/channel_terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/fd.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "install/claude_calls.h"
#include "install/claude_find.h"
#include "runner/run_process.h"
#include "runner/spawn.h"
#include "tools/login_shell.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kScriptMode = 0700;

std::string join_path(std::string_view base, std::string_view part) {
    std::string joined(base);
    if (!joined.empty() && !joined.ends_with('/')) joined.push_back('/');
    joined.append(part);
    return joined;
}

std::string error_text(int err) { return std::error_code(err, std::system_category()).message(); }

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// The temporary file's content and mode; an error number on failure. The data home may be
// writable by others, so whatever sits at the fixed name is never followed through a link,
// never waited on (a FIFO) and never truncated when it is another file's second name.
int write_temp_file(const std::string& temp) {
    const int raw =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kScriptMode);
    if (raw < 0) return errno;
    Fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return EEXIST;
    if (::ftruncate(fd.get(), 0) != 0) return errno;
    if (const int err = write_fully(fd.get(), channel_script_text())) return err;
    // An older file keeps its mode through O_CREAT: set it on what was opened, not by name.
    if (::fchmod(fd.get(), kScriptMode) != 0) return errno;
    return 0;
}

// Reads the pipe to its end; the opener's standard error is short.
std::string read_to_end(int fd) {
    std::string text;
    (void)read_fully(fd, text);
    return text;
}

}  // namespace

std::string channel_script_text() {
    std::string text =
        "#!/bin/sh\n"
        "# Written by the Tovik app: starts Claude Code with Tovik's reply channel.\n"
        "cd \"$HOME\" || exit 1\n"
        "claude";
    for (std::string_view arg : kClaudeChannelArgs) {
        text.push_back(' ');
        text.append(arg);
    }
    text.push_back('\n');
    return text;
}

ChannelTerminalResult channel_failure(std::string_view reason, std::optional<std::string> found,
                                      std::optional<std::string> details) {
    return {false, std::nullopt, std::string(reason), std::move(found), std::move(details)};
}

Json write_channel_terminal_result(const ChannelTerminalResult& result) {
    Json out = Json::object();
    out["ok"] = result.ok;
    out["terminal"] = optional_text(result.terminal);
    out["reason"] = optional_text(result.reason);
    out["found"] = optional_text(result.found);
    out["details"] = optional_text(result.details);
    return out;
}

bool claude_on_login_path(const std::optional<std::string>& shell_value) {
    const std::string shell = shell_value.value_or(std::string(kDefaultLoginShell));
    // No PATH of ours: the question is what the user's own shell finds.
    auto run =
        run_process(std::nullopt, shell, {"-ilc", std::string(kClaudeOnPathCheck)}, kLoginShellCheckLimit);
    return run && run->succeeded() && !run->cancelled && !run->timed_out;
}

std::expected<std::string, std::string> write_channel_script(const std::string& data_home) {
    const std::string script = join_path(data_home, kChannelScriptName);
    const auto failure = [&](int err) { return std::unexpected(script + ": " + error_text(err)); };

    std::error_code made;
    fs::create_directories(data_home, made);
    if (made) return failure(made.value());
    const std::string temp = join_path(data_home, kChannelScriptTempName);
    // A failed write leaves the temporary file where it is; the next call starts it afresh.
    if (const int err = write_temp_file(temp)) return failure(err);
    if (::rename(temp.c_str(), script.c_str()) != 0) return failure(errno);
    return script;
}

std::expected<void, std::string> open_in_terminal(const std::optional<std::string>& opener,
                                                  const std::string& home_dir, const std::string& script) {
    if (!opener) return std::unexpected(error_text(ENOENT));
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(error_text(errno));
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);

    auto pid =
        spawn_in_own_group(*opener, {"-a", std::string(kTerminalAppName), script}, std::nullopt,
                           ChildStreams{.input = -1, .output = -1, .error = write_end.get()}, home_dir);
    write_end.reset();
    if (!pid) return std::unexpected(pid.error().message());

    const std::string errors = read_to_end(read_end.get());
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(error_text(errno));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    return std::unexpected(std::string(trim_white(decode_lossy(errors))));
}

ChannelTerminalResult channel_terminal(AppState& state) {
    const auto found = claude_path(state);
    if (!claude_on_login_path(state.tool_env.shell)) {
        return channel_failure(kReasonNotOnPath, found ? std::optional(found->string()) : std::nullopt,
                               std::nullopt);
    }
    auto script = write_channel_script(state.data_home);
    if (!script) return channel_failure(kReasonFailed, std::nullopt, std::move(script.error()));
    if (auto opened = open_in_terminal(state.tools.open, state.home_dir, *script); !opened) {
        return channel_failure(kReasonFailed, std::nullopt, std::string(kOpenerName) + ": " + opened.error());
    }
    return {true, std::string(kTerminalAppName), std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace tovik
