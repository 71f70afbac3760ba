// Finding Claude Code's `claude` program, deciding whether a candidate works, caching the found
// path in the live state, and reading and judging its version. Everything here blocks on child
// runs: call it from the blocking pool, never from the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"

namespace tovik {

class AppState;

// The oldest Claude Code this program works with; sent to the web interface as it is.
inline constexpr std::string_view kMinClaudeVersion = "2.1.224";

// Numbers compared from the left; when one is a prefix of the other, the shorter is older. This
// is the order of std::vector's comparison operators.
using Version = std::vector<std::uint64_t>;

// The folder's subfolders (a link to a folder counts) as full paths, in byte order of their
// names; empty when the folder cannot be listed.
std::vector<std::filesystem::path> list_subfolders(const std::filesystem::path& folder);

// A version folder's name: at least two pieces between dots, each an optional "+" and decimal
// digits below 2^64. An empty piece fails the name ("2..1", "2.1.").
std::optional<Version> parse_version_folder_name(std::string_view name);

// The version folders among the subfolders, in the same order.
std::vector<std::pair<Version, std::filesystem::path>> list_version_folders(const std::filesystem::path& folder);

// A regular file (after links) with an execute bit that exits 0 on "--version" within 20 s.
// path_value is the child's PATH.
bool usable_claude(const std::filesystem::path& path, const std::optional<std::string>& path_value);

// A fresh search, no cache: the override, the search folders, the home folder's usual places,
// the system folders, then the Claude application's versioned copies, newest first. A candidate
// that is not an absolute path is never run: it would be looked up in whatever folder the
// program happened to start in.
std::optional<std::filesystem::path> find_claude(const AppState& state, const std::optional<std::string>& path_value);

// The cached path when there is one (unchecked), else a search made under the live lock; the
// result is stored under a second acquisition, and an empty one is no cache.
std::optional<std::filesystem::path> claude_path(AppState& state);

// The first line the program prints for "--version", trimmed; empty when it cannot be started.
// Exit code and stops are not looked at: what it printed before being stopped counts.
std::string claude_version_probe(const std::optional<std::string>& path_value, const std::filesystem::path& path);

// The leading run of digits and dots of the trimmed text, split at the dots with empty pieces
// dropped: three pieces at least, each fitting 64 bits. "2.1" gives none.
std::optional<Version> parse_leading_version(std::string_view text);

// True only when both the text and kMinClaudeVersion read as versions and the text's is older.
bool claude_version_too_old(std::string_view text);

struct ClaudeCheck {
    bool found = false;
    std::optional<std::string> path;     // display text
    std::optional<std::string> version;  // the probe's line; none when empty
    bool too_old = false;
    bool operator==(const ClaudeCheck&) const = default;
};

// {"found", "path", "version", "tooOld", "minVersion"}, in this order.
Json write_claude_check(const ClaudeCheck& check);

// The `check_claude` work: a fresh search without the lock, stored in the cache whatever it
// found, then a second "--version" run for the answer.
ClaudeCheck check_claude_blocking(AppState& state);

}  // namespace tovik
