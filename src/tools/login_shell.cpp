#include "tools/login_shell.h"

#include <chrono>
#include <cstdlib>

#include "common/unicode.h"
#include "runner/run_process.h"

namespace tovik {

namespace {

constexpr std::chrono::seconds kLoginShellLimit{6};

}  // namespace

std::vector<std::string> login_shell_path(const std::optional<std::string>& shell_value) {
    const std::string shell = shell_value.value_or(std::string(kDefaultLoginShell));
    // No PATH override: the shell inherits this program's environment as it is.
    auto run = run_process(std::nullopt, shell, {"-ilc", std::string(kPrintPathCommand)}, kLoginShellLimit);
    if (!run || !run->succeeded()) return {};

    std::string_view rest = run->stdout_text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // Greetings of start-up files have no "/"; the first line with one is taken, whatever it is.
        if (line.find('/') != std::string_view::npos) return split_path_list(trim_white(line));
    }
    return {};
}

std::vector<std::string> login_shell_path() {
    const char* shell = std::getenv("SHELL");
    return login_shell_path(shell ? std::optional<std::string>(shell) : std::nullopt);
}

}  // namespace tovik
