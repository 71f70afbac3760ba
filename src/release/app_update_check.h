// The check for a newer version of the program: the signed feed, its reading, the updater's own
// check against it, the stored state, the "app-update" event and one notification per version.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_update.h"
#include "install/release_info.h"
#include "release/app_updater.h"
#include "release/feed_download.h"

namespace tovik {

class AppState;
class Shell;

// What the update check and install take from outside, so tests can stand in for each.
struct UpdateSeams {
    std::string current_version;  // the running program's version
    HttpsTrust trust;
    // The running executable; the bundle it sits in is what an install replaces.
    std::function<std::expected<std::string, std::string>()> exe_path;
};

// The running program's version, the program's trust and its own executable.
UpdateSeams program_update_seams();

struct FeedPlatform {
    std::string url;
    std::string signature;
};

struct RawFeed {
    std::string version;
    std::optional<std::string> notes;
    std::map<std::string, FeedPlatform> platforms;  // by the bytes of the key; a repeated key keeps the last
};

// The updater as this program builds it: endpoint exactly feed_url, the updater_key or the
// configured key, 120 s, the platform key; it offers updates only with code 0.
std::expected<UpdaterSettings, std::string> app_updater(const AppState& state, const HttpsTrust& trust);

// The platform key of the updater: "darwin-x86_64" for code 0, "linux-x86_64" otherwise.
std::string update_platform_key(std::uint8_t platform_code);

// The feed's JSON: a known member twice is "duplicate field `NAME`", a missing one "missing field
// `NAME`"; only white space may follow the object.
std::expected<RawFeed, std::string> read_raw_feed(std::string_view text);

// Control characters other than the line feed dropped, then the first 2,000 characters kept.
std::string clean_feed_notes(std::string_view notes);

// Both must be X.Y.Z; a is newer when its triple is greater.
bool is_newer_version(std::string_view a, std::string_view b);

bool has_platform_entry(const std::map<std::string, FeedPlatform>& platforms, std::string_view key);

// The feed after its signature: every check of its entries, giving the version and the cleaned
// notes (none when empty), or the error text the state shows.
struct CheckedFeed {
    RawFeed feed;
    XyzVersion version;
    std::optional<std::string> notes;
};
std::expected<CheckedFeed, std::string> check_feed(std::string_view document, std::string_view download_base);

// Runs the whole check and gives the stored state; never fails. Blocking: call it from the
// blocking pool or a thread of its own.
AppUpdateState check_app_update(Shell& shell, AppState& state, const UpdateSeams& seams);

}  // namespace tovik
