// The program's own update: where it comes from, and the state the web interface is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

struct ReleaseSource {
    std::string feed_url;       // the signed feed; its signature is at feed_url + ".sig"
    std::string feed_key;       // base64 of the feed's Ed25519 public key (44 characters)
    std::string download_base;  // every download address of the feed begins with it
    std::optional<std::string> updater_key;
    bool allow_local_feed = false;
    bool auto_install_updates = false;
};

// Written to the web interface as {"current","latest","notes","installable","error","checked"}.
struct AppUpdateState {
    std::string current;  // empty until the first check has finished
    std::optional<std::string> latest;
    std::optional<std::string> notes;
    bool installable = false;
    std::optional<std::string> error;
    bool checked = false;  // false only in the value built at start-up
    bool operator==(const AppUpdateState&) const = default;
};

// An update the last check accepted, as the window shell's updater describes it.
struct PendingUpdate {
    std::string version;
    std::string url;
    std::string signature;
};

struct AppUpdateSlot {
    std::optional<PendingUpdate> pending_update;
    AppUpdateState update_state;
    bool installing = false;
};

AppUpdateState clone_app_update_state(const AppUpdateState& state);

// Compact JSON text with the keys in their fixed order.
std::string to_json_string(const AppUpdateState& state);

// True when the program runs from a place it must not stay in: on macOS (platform code 0) a
// mounted disk image or a translocated copy.
bool runs_from_temporary_place(std::uint8_t platform_code, std::string_view exe_path);

}  // namespace tovik
