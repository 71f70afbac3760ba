// The report of the system permissions that typing replies and the location lookup depend on:
// location access, and Apple Events automation of Terminal and iTerm2. The system is asked
// without ever prompting the user, and every doubt reads "unknown". The same backend hands out
// the location manager that the computer's location request (src/location) drives, prompt
// included.
//
// Threads: os_permissions blocks for up to about 4 s; call it on the blocking pool. Each
// automation check runs on a short-lived thread named "os-perms" that lives until its system
// call returns, even after the caller stopped waiting for it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "common/json.h"
#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"

namespace tovik {

class AppState;

// One position as the location manager reports it: degrees, and the horizontal accuracy in
// metres (negative when the position is not valid).
struct LocationReading {
    double latitude = 0;
    double longitude = 0;
    double horizontal_accuracy = 0;
};

class LocationManager;

// What a location manager reports to its delegate, always on the main thread.
class LocationEvents {
public:
    virtual ~LocationEvents() = default;
    // The positions of one update, oldest first; may be empty.
    virtual void did_update_locations(LocationManager& manager,
                                      std::span<const LocationReading> readings) = 0;
    // The system's error code: 1 is a refusal, 0 that the position is not known yet.
    virtual void did_fail(LocationManager& manager, std::int64_t code) = 0;
    // The app's authorization may have changed; also reported once as the manager starts.
    virtual void did_change_authorization(LocationManager& manager) = 0;
};

// One location manager. Main thread only.
class LocationManager {
public:
    virtual ~LocationManager() = default;
    virtual void set_desired_accuracy(double metres) = 0;
    // Held weakly, as the system holds its delegate; null detaches it.
    virtual void set_delegate(const std::shared_ptr<LocationEvents>& events) = 0;
    // As location_authorization_status, for this manager.
    virtual std::int32_t authorization_status() = 0;
    // Shows the system's permission prompt; the answer comes as an authorization change.
    virtual void request_when_in_use_authorization() = 0;
    // Asks for one position; it comes as one update or one failure.
    virtual void request_location() = 0;
};

// What the system answers; macOS's location manager and Apple Event Manager behind it.
class PermissionBackend {
public:
    virtual ~PermissionBackend() = default;
    // A new location manager (main thread); none where the system has none.
    virtual std::shared_ptr<LocationManager> new_location_manager() { return nullptr; }
    virtual bool location_services_enabled() = 0;
    // The location authorization status: 0 not determined, 1 restricted, 2 denied, 3 and 4
    // authorized.
    virtual std::int32_t location_authorization_status() = 0;
    // The status of the automation permission query for an application bundle id, asked
    // without prompting: 0, -1744, -1743, -600 or any other.
    virtual std::int32_t automation_permission(std::string_view bundle_id) = 0;
};

// The backend of this build; none where the system has no such services.
std::shared_ptr<PermissionBackend> system_permission_backend();

// True while a check thread for that application exists, so at most one per application runs.
struct PermissionCheckFlags {
    std::atomic<bool> terminal{false};
    std::atomic<bool> iterm{false};
};

// The flags every call of the program shares.
std::shared_ptr<PermissionCheckFlags> process_permission_flags();

inline constexpr std::chrono::seconds kAutomationWait{2};

std::string_view location_word(bool services_enabled, std::int32_t status);
std::string_view automation_word(std::optional<std::int32_t> status);

// {"platform", "location", "automation": [{"app": "terminal", ...}, {"app": "iterm", ...}]}.
// With platform code other than 0 every entry is "unknown" and nothing is asked; so it is
// without a backend. Terminal's check is waited for before iTerm2's starts.
Json os_permissions(const AppState& state, const std::shared_ptr<PermissionBackend>& backend,
                    const std::shared_ptr<PermissionCheckFlags>& flags);

// The `os_permissions` command body.
void os_permissions_body(App& app, const CommandArgs& args, const Responder& responder);

}  // namespace tovik
