// Once the program runs from an Applications folder, installer images left mounted are detached,
// unless they hold a newer copy of the program. macOS only; nothing reports the outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.h"

namespace tovik {

struct ShortVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    friend auto operator<=>(const ShortVersion&, const ShortVersion&) = default;
};

// "n", "n.m" or "n.m.p" of 1 to 9 ASCII digits each, white space around allowed; missing parts
// are 0.
std::optional<ShortVersion> parse_short_version(std::string_view text);

// The short version of folder/Tovik.app when it carries the program's own identifier.
std::optional<std::string> installed_copy_version(const std::filesystem::path& folder);

// True for /Applications/... and /Users/<user>/Applications/...: the places a copy is installed.
bool runs_from_applications(std::string_view exe);

// The whole check with the running executable at exe; the limit is per detach.
void tidy_installer_images(std::string_view version, const AppState& state, std::string_view exe,
                           std::chrono::nanoseconds detach_limit = std::chrono::seconds(20));

// The thread's body: the check for the running executable. Runs once and ends.
void placement_thread(std::string version, AppStateRef state);

// Starts placement_thread on a plain detached thread.
void start_placement_thread(std::string version, AppStateRef state);

}  // namespace tovik
