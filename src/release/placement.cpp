/*
 * Reads the short version of a Tovik.app copy on each mounted installer image and detaches the
 * images whose copy is not newer than the running program, but only once the running executable
 * sits in an Applications folder. start_placement_thread runs placement_thread on a detached
 * thread. That thread resolves the executable path and calls tidy_installer_images, which returns
 * early unless state.platform_code is 0, the executable is not in a temporary place, the running
 * version parses and hdiutil is known. Each detach has its own time limit, and its result is
 * ignored.
 */
#include "release/placement.h"

#include <thread>
#include <utility>
#include <vector>

#include "common/unicode.h"
#include "config/app_config.h"
#include "core/app_update.h"
#include "localnet/disks.h"
#include "localnet/system.h"
#include "runner/run_process.h"

namespace tovik {

namespace {

// Takes 1 to 9 ASCII digits, so the value stays below 10^9 and cannot overflow: "12" gives 12,
// while "" or "1a" give none.
std::optional<std::uint64_t> short_version_part(std::string_view part) {
    if (part.empty() || part.size() > 9) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

std::optional<ShortVersion> parse_short_version(std::string_view text) {
    text = trim_white(text);
    std::uint64_t parts[3] = {0, 0, 0};
    std::size_t count = 0;
    std::size_t at = 0;
    for (;;) {
        if (count == 3) return std::nullopt;
        const std::size_t dot = text.find('.', at);
        const std::size_t end = dot == std::string_view::npos ? text.size() : dot;
        // A trailing or doubled dot makes an empty part, which fails, so "1." and "1..2" give
        // none.
        const auto value = short_version_part(text.substr(at, end - at));
        if (!value) return std::nullopt;
        parts[count++] = *value;
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    return ShortVersion{parts[0], parts[1], parts[2]};
}

std::optional<std::string> installed_copy_version(const std::filesystem::path& folder) {
    auto info = read_bundle_info(folder / "Tovik.app");
    if (!info || info->identifier != kBundleIdentifier) return std::nullopt;
    return std::move(info->short_version);
}

bool runs_from_applications(std::string_view exe) {
    const std::vector<std::string> parts = path_components(exe);
    // Component 1 is tested, so component 0 is skipped. The Users case also needs some name at
    // component 2 and at least one component after Applications.
    if (parts.size() >= 3 && parts[1] == "Applications") return true;
    return parts.size() >= 5 && parts[1] == "Users" && parts[3] == "Applications";
}

void tidy_installer_images(std::string_view version, const AppState& state, std::string_view exe,
                           std::chrono::nanoseconds detach_limit) {
    if (state.platform_code != 0) return;
    // From a mounted image or a translocated copy the web interface asks the user to move us.
    if (runs_from_temporary_place(0, exe)) return;
    if (!runs_from_applications(exe)) return;
    const auto running = parse_short_version(version);
    if (!running || !state.tools.hdiutil) return;
    const std::optional<std::string> path = state.child_path();
    for (const DiskImage& disk : list_tovik_disks(state.tools.hdiutil, path, std::string(exe))) {
        const auto copy = installed_copy_version(disk.mount);
        if (!copy) continue;
        const auto copy_version = parse_short_version(*copy);
        // A newer copy is an installer still to be used: it stays.
        if (!copy_version || *copy_version > *running) continue;
        // The outcome is nobody's business: a busy or stuck image simply stays mounted.
        (void)run_process(path, *state.tools.hdiutil, {"detach", disk.mount}, detach_limit);
    }
}

void placement_thread(std::string version, AppStateRef state) {
    const auto exe = current_exe_path();
    // Without an executable path there is nothing to compare against, so the thread just ends.
    if (!exe) return;
    tidy_installer_images(version, *state, *exe);
}

void start_placement_thread(std::string version, AppStateRef state) {
    // Nothing joins the thread. version and state are moved into it, so the thread holds its own
    // copies for as long as it runs.
    std::thread(placement_thread, std::move(version), std::move(state)).detach();
}

}  // namespace tovik
