/*
 * Finds a working `claude` program and reads its version. find_claude gathers candidates in a
 * fixed order: the override, the search folders, the home places and the system folders, then the
 * application's versioned copies sorted newest first. It returns the first absolute candidate that
 * usable_claude accepts after running it with the version call. claude_path puts the live-state
 * cache in front of that search. check_claude_blocking always searches afresh, overwrites the
 * cache, and runs the version call a second time to fill a ClaudeCheck whose version text is
 * compared with kMinClaudeVersion.
 */
#include "install/claude_find.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>

#include "common/unicode.h"
#include "common/utf8.h"
#include "core/app_state.h"
#include "install/claude_calls.h"
#include "runner/run_process.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

// Places under the home folder where Claude Code's installers put `claude`, in search order.
constexpr std::string_view kHomeCandidates[] = {".local/bin/claude", ".claude/local/claude",
                                                ".npm-global/bin/claude"};
// Inside each copy folder of a version folder of the Claude application.
constexpr std::string_view kAppCopyProgram = "claude.app/Contents/MacOS/claude";

// ::stat follows links, so a broken link or a missing file gives nullopt, just as a failed call
// does.
std::optional<struct stat> stat_following(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

bool is_regular_following(const fs::path& path) {
    const auto st = stat_following(path);
    return st && S_ISREG(st->st_mode);
}

// Decimal digits only, below 2^64.
std::optional<std::uint64_t> read_number(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    // from_chars refuses values of 2^64 and above as out of range, and the end check refuses any
    // trailing non-digit.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool all_digits(std::string_view text) {
    // Empty text passes here; read_number is what refuses an empty piece.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string path_text(const fs::path& path) { return decode_lossy(path.native()); }

}  // namespace

std::vector<fs::path> list_subfolders(const fs::path& folder) {
    std::vector<std::pair<std::string, fs::path>> found;
    // The deleter closes the directory stream on every return path.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return {};
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        fs::path path = folder / name;
        const auto st = stat_following(path);
        // Entries that cannot be stat'ed, such as broken links or entries removed mid-listing, are
        // skipped without error.
        if (!st || !S_ISDIR(st->st_mode)) continue;
        found.emplace_back(std::string(name), std::move(path));
    }
    // One parent, so the names decide: byte order, as std::string compares.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> paths;
    paths.reserve(found.size());
    for (auto& [name, path] : found) paths.push_back(std::move(path));
    return paths;
}

std::optional<Version> parse_version_folder_name(std::string_view name) {
    Version version;
    for (;;) {
        const std::size_t dot = name.find('.');
        std::string_view piece = name.substr(0, dot);
        // Only one leading "+" is dropped, so "1.+2" reads as {1, 2}, while "++2" and a lone "+"
        // fail.
        if (piece.starts_with('+')) piece.remove_prefix(1);
        if (!all_digits(piece)) return std::nullopt;
        const auto number = read_number(piece);
        if (!number) return std::nullopt;
        version.push_back(*number);
        // On the last piece, dot is npos and substr took the whole rest. For example, "2.1.224"
        // gives {2, 1, 224}, and "7" gives one piece, which the size check refuses.
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
    }
    if (version.size() < 2) return std::nullopt;
    return version;
}

std::vector<std::pair<Version, fs::path>> list_version_folders(const fs::path& folder) {
    std::vector<std::pair<Version, fs::path>> folders;
    for (fs::path& path : list_subfolders(folder)) {
        const std::string name = path.filename().native();
        // Names that are not valid UTF-8 are dropped before parsing.
        if (!is_valid_utf8(name)) continue;
        if (auto version = parse_version_folder_name(name)) folders.emplace_back(std::move(*version), std::move(path));
    }
    return folders;
}

bool usable_claude(const fs::path& path, const std::optional<std::string>& path_value) {
    const auto st = stat_following(path);
    // Any one of the owner, group or other execute bits is enough here.
    if (!st || !S_ISREG(st->st_mode) || (st->st_mode & 0111) == 0) return false;
    const ClaudeCallSpec& call = claude_call(ClaudeCall::version);
    // The run uses the child's PATH and the version call's own time limit.
    const auto run = run_process(path_value, path.native(), claude_call_args(ClaudeCall::version), call.limit());
    // A program stopped for hanging is no use, even if it exits 0 on the way out.
    return run && run->code == 0 && !run->timed_out && !run->cancelled;
}

std::optional<fs::path> find_claude(const AppState& state, const std::optional<std::string>& path_value) {
    const auto usable = [&](const fs::path& candidate) {
        return candidate.is_absolute() && usable_claude(candidate, path_value);
    };

    std::vector<fs::path> fixed;
    if (state.claude_override) fixed.emplace_back(*state.claude_override);
    for (const std::string& dir : state.search_dirs()) fixed.push_back(fs::path(dir) / "claude");
    for (std::string_view place : kHomeCandidates) fixed.push_back(fs::path(state.home_dir) / place);
    for (const std::string& dir : state.system_bin_dirs) fixed.push_back(fs::path(dir) / "claude");
    for (const fs::path& candidate : fixed) {
        if (usable(candidate)) return candidate;
    }

    // Without a home the folder would be relative, and its copies with it.
    const fs::path app_versions = fs::path(state.home_dir) / kClaudeAppVersionsFolder;
    if (!app_versions.is_absolute()) return std::nullopt;
    std::vector<std::pair<Version, fs::path>> copies;
    for (const auto& [version, folder] : list_version_folders(app_versions)) {
        for (const fs::path& copy : list_subfolders(folder)) {
            fs::path program = copy / kAppCopyProgram;
            // At this point only the file type is checked; the execute bit and the trial run come
            // later through usable, in sorted order.
            if (is_regular_following(program)) copies.emplace_back(version, std::move(program));
        }
    }
    // The sort is descending, so {2, 1, 0} comes before {2, 1}. Copies with equal versions keep
    // the byte order of their folders.
    std::stable_sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [version, program] : copies) {
        if (usable(program)) return program;
    }
    return std::nullopt;
}

std::optional<fs::path> claude_path(AppState& state) {
    // Settled before the lock is taken: waiting for start-up must not hold up the live state.
    const std::optional<std::string> path_value = state.child_path();
    // A cached path is returned without running it again. A search runs while the live lock is
    // held.
    const std::optional<std::string> found = state.live.with([&](LiveState& live) -> std::optional<std::string> {
        if (live.cached_claude_path) return live.cached_claude_path;
        const auto program = find_claude(state, path_value);
        return program ? std::optional<std::string>(program->native()) : std::nullopt;
    });
    // A nullopt result clears the cache, so the next call searches again. A cached value is
    // written back unchanged.
    state.live.with([&](LiveState& live) { live.cached_claude_path = found; });
    if (!found) return std::nullopt;
    return fs::path(*found);
}

std::string claude_version_probe(const std::optional<std::string>& path_value, const fs::path& path) {
    const ClaudeCallSpec& call = claude_call(ClaudeCall::version);
    const auto run = run_process(path_value, path.native(), claude_call_args(ClaudeCall::version), call.limit());
    if (!run) return {};
    const std::string_view out = run->stdout_text;
    // npos keeps all the output. For example, "2.1.224 (Claude Code)\n" becomes "2.1.224 (Claude
    // Code)".
    return std::string(trim_white(out.substr(0, out.find('\n'))));
}

std::optional<Version> parse_leading_version(std::string_view text) {
    text = trim_white(text);
    // "2.1.224 (Claude Code)" stops at the space, leaving "2.1.224". Text starting with a letter
    // such as "v" leaves nothing, and so gives nullopt.
    const std::size_t end = text.find_first_not_of(".0123456789");
    std::string_view rest = text.substr(0, end);
    Version version;
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view piece = rest.substr(0, dot);
        rest.remove_prefix(dot == std::string_view::npos ? rest.size() : dot + 1);
        // Empty pieces from doubled, leading or trailing dots are skipped, so "2..1.3." gives {2,
        // 1, 3}.
        if (piece.empty()) continue;
        const auto number = read_number(piece);
        if (!number) return std::nullopt;
        version.push_back(*number);
    }
    if (version.size() < 3) return std::nullopt;
    return version;
}

bool claude_version_too_old(std::string_view text) {
    const auto version = parse_leading_version(text);
    const auto minimum = parse_leading_version(kMinClaudeVersion);
    // Text that cannot be read counts as not too old. For example, "2.1.99" gives {2, 1, 99},
    // which is below {2, 1, 224}, so the result is true.
    return version && minimum && *version < *minimum;
}

Json write_claude_check(const ClaudeCheck& check) {
    Json out = Json::object();
    out["found"] = check.found;
    out["path"] = check.path ? Json(*check.path) : Json(nullptr);
    out["version"] = check.version ? Json(*check.version) : Json(nullptr);
    out["tooOld"] = check.too_old;
    out["minVersion"] = kMinClaudeVersion;
    return out;
}

ClaudeCheck check_claude_blocking(AppState& state) {
    const std::optional<std::string> path_value = state.child_path();
    // This is a fresh search rather than claude_path, so a stale cached path cannot mask a program
    // that has since gone.
    const std::optional<fs::path> found = find_claude(state, path_value);
    state.live.with([&](LiveState& live) {
        live.cached_claude_path = found ? std::optional<std::string>(found->native()) : std::nullopt;
    });
    // A default ClaudeCheck is found false, with null path and version and too_old false.
    if (!found) return {};

    // The probe ignores the exit code. A program that passed the search may still print nothing
    // here, which leaves version absent and too_old false.
    const std::string line = claude_version_probe(path_value, *found);
    const std::vector<std::string> words = split_white_space(line);
    ClaudeCheck check;
    check.found = true;
    check.path = path_text(*found);
    // Only the first word is judged, so "2.1.224 (Claude Code)" is read as "2.1.224". An empty
    // line gives an empty view, which is not too old.
    check.too_old = claude_version_too_old(words.empty() ? std::string_view{} : std::string_view(words.front()));
    if (!line.empty()) check.version = line;
    return check;
}

}  // namespace tovik
