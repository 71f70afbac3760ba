/*
 * Finds the plugin program on disk and builds the launch that runs it. The standalone copy under
 * the data home wins when its "current" file names a version whose hook.js exists. Otherwise
 * Claude Code's copy is used, found through the installPath in `claude plugin list` output, or
 * failing that through the newest version folder in the plugin cache that is not marked orphaned.
 * The data folder comes from the plugin's config.json, then an existing fallback folder, then
 * <folder>/data. Each call reads the disk afresh through read_text_file, which accepts only
 * regular files holding valid UTF-8.
 */
#include "install/plugin_launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/fd.h"
#include "common/json.h"
#include "common/small_file.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "core/app_state.h"
#include "install/claude_calls.h"
#include "install/claude_find.h"
#include "install/claude_state.h"
#include "runner/run_process.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultShell = "/bin/sh";
constexpr std::string_view kLauncher = "bin/tovik-run";

// stat follows links, so a link to a regular file counts; a broken link or any stat failure gives
// false.
bool is_regular_following(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder_following(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<std::string, std::error_code> read_text_file(fs::path path) {
    // O_NONBLOCK keeps open from stalling on a FIFO; the fstat check below then rejects the FIFO
    // as not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    const Fd file(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
    if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));

    std::string text;
    char buffer[16384];
    // Reads until read returns 0 and retries after EINTR; the size from fstat is not used, so the
    // whole current content is taken.
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (!is_valid_utf8(text)) return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    return text;
}

std::optional<std::string> installed_plugin_version(const fs::path& folder) {
    const auto text = read_text_file(folder / "current");
    if (!text) return std::nullopt;
    const std::string_view version = trim_white(*text);
    if (version.empty()) return std::nullopt;
    // Only digits and dots pass: "1.4.2\n" trims to "1.4.2" and is kept, while "1.4.2-beta" gives
    // none.
    if (!std::all_of(version.begin(), version.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); })) {
        return std::nullopt;
    }
    if (!is_regular_following(folder / "app" / version / "bin" / "hook.js")) return std::nullopt;
    return std::string(version);
}

fs::path claude_plugin_data_dir(const fs::path& folder) { return folder / kClaudePluginDataFolder; }

std::optional<fs::path> read_plugin_config(const fs::path& folder) {
    const auto text = read_text_file(folder / "config.json");
    if (!text) return std::nullopt;
    const auto config = parse_json(*text);
    if (!config || !config->is_object()) return std::nullopt;
    const auto data_dir = config->find("dataDir");
    if (data_dir == config->end() || !data_dir->is_string()) return std::nullopt;
    const auto& dir = data_dir->get_ref<const std::string&>();
    // A relative dataDir is refused, so the result is always an absolute path.
    if (!dir.starts_with('/')) return std::nullopt;
    return fs::path(dir);
}

// The last choice, <folder>/data, is returned even when nothing exists there.
fs::path plugin_data_dir(const fs::path& folder, const fs::path& fallback) {
    if (auto configured = read_plugin_config(folder)) return std::move(*configured);
    if (is_folder_following(fallback)) return fallback;
    return folder / "data";
}

std::optional<fs::path> plugin_launcher_path(const std::optional<std::string>& path_value, const fs::path& claude,
                                             const fs::path& config_folder) {
    const ClaudeCallSpec& call = claude_call(ClaudeCall::pluginList);
    // Unlike the plugin state, an unclean exit still lets a printed list count here.
    const auto run = run_process(path_value, claude.native(), claude_call_args(ClaudeCall::pluginList), call.limit());
    Json list = Json::array();
    if (run) {
        if (auto parsed = parse_json(run->stdout_text); parsed && parsed->is_array()) list = std::move(*parsed);
    }
    if (const Json* entry = find_plugin_entry(list)) {
        const auto install_path = entry->find("installPath");
        if (install_path != entry->end() && install_path->is_string()) {
            fs::path root(install_path->get_ref<const std::string&>());
            // The installPath is used only when bin/tovik-run under it is a regular file;
            // otherwise the cache is searched.
            if (is_regular_following(root / kLauncher)) return root;
        }
    }

    auto versions = list_version_folders(config_folder / kClaudePluginCacheFolder);
    // Sorted by the first member, largest first; stable_sort keeps the listed order among equal
    // versions.
    std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [version, folder] : versions) {
        // Claude Code marks a version it no longer has installed instead of deleting it at once.
        if (something_at(folder / kClaudeOrphanedMark)) continue;
        if (is_regular_following(folder / kLauncher)) return folder;
    }
    return std::nullopt;
}

// Since this returns no shell, build_plugin_launch always uses /bin/sh here.
ScriptTools find_script_tools(const AppState&) { return {}; }

PluginLaunch build_plugin_launch(const fs::path& root, const fs::path& data_dir, const std::optional<std::string>& shell) {
    return PluginLaunchScript{
        .shell_program = shell.value_or(std::string(kDefaultShell)),
        .run_script = decode_lossy((root / kLauncher).native()),
        .data_dir = decode_lossy(data_dir.native()),
    };
}

std::expected<PluginLaunch, PluginLaunchError> find_plugin_launch(AppState& state) {
    const ScriptTools tools = find_script_tools(state);
    const fs::path data_home(state.data_home);
    const fs::path config_folder(state.claude_config_dir);

    // The standalone copy reads its own config.json for the data folder, with Claude Code's plugin
    // data folder only as fallback.
    if (installed_plugin_version(data_home)) {
        // The launcher sits in the data home itself; the version folder only proves the install.
        return build_plugin_launch(data_home, plugin_data_dir(data_home, claude_plugin_data_dir(config_folder)),
                                   tools.shell);
    }

    const std::optional<std::string> claude = state.live.with([](const LiveState& live) { return live.cached_claude_path; });
    if (!claude) return std::unexpected(PluginLaunchError::no_plugin);
    const auto root = plugin_launcher_path(state.child_path(), fs::path(*claude), config_folder);
    if (!root) return std::unexpected(PluginLaunchError::no_plugin);
    // For Claude Code's copy the data folder is taken as Claude Code's plugin data folder
    // directly, without reading any config.json.
    return build_plugin_launch(*root, claude_plugin_data_dir(config_folder), tools.shell);
}

}  // namespace tovik
