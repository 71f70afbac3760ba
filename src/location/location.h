// The computer's position, asked once of the system's location manager for a gadget app's
// settings: one fix of about a hundred metres, the permission prompt when the user was never
// asked, and at most 45 s of waiting.
//
// Threads: the location manager and its delegate live on the main thread only, in a slot of
// that thread; the waiting worker (blocking pool) never touches them. A reply channel carries
// the one outcome from the main thread to the worker, and the request id ties each cleanup to
// its own request.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

#include "app_typing/permissions.h"
#include "common/clock.h"
#include "common/json.h"
#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"

namespace tovik {

inline constexpr std::chrono::seconds kLocationWait{45};
inline constexpr double kLocationAccuracyMetres = 100;

inline constexpr std::string_view kLocationDenied = "denied";
inline constexpr std::string_view kLocationUnavailable = "unavailable";
inline constexpr std::string_view kLocationTimeout = "timeout";

struct LocationFix {
    double lat = 0;
    double lon = 0;
    double accuracy_m = 1;  // whole metres, at least 1
    bool operator==(const LocationFix&) const = default;
};

// A fix, or "denied", "unavailable" or "timeout".
using LocationOutcome = std::expected<LocationFix, std::string_view>;

// {"lat", "lon", "accuracy_m"}
Json write_location_fix(const LocationFix& fix);

// The fix a reading gives: coordinates finite and in range, accuracy finite and not negative
// (rounded up to whole metres, at least 1); else "unavailable".
LocationOutcome fix_from_reading(const LocationReading& reading);

// ---- reply channel: one outcome, at most once, from any of its sending ends ----

namespace detail {
struct LocationChannelState {
    std::mutex mutex;
    std::optional<LocationOutcome> outcome;
    std::size_t senders = 0;
    std::stop_source settled;  // stopped once an outcome came or every sending end is gone
};
}  // namespace detail

class LocationSender {
public:
    explicit LocationSender(std::shared_ptr<detail::LocationChannelState> state);
    LocationSender(LocationSender&& other) noexcept = default;
    LocationSender& operator=(LocationSender&& other) noexcept;
    LocationSender(const LocationSender&) = delete;
    LocationSender& operator=(const LocationSender&) = delete;
    ~LocationSender();

    // Sends and drops this end; false when another end's outcome came first.
    bool send(LocationOutcome outcome) &&;

private:
    void release();
    std::shared_ptr<detail::LocationChannelState> state_;
};

class LocationReceiver {
public:
    explicit LocationReceiver(std::shared_ptr<detail::LocationChannelState> state);
    // The outcome sent, or "timeout" when none came by the deadline on clock, or every sending
    // end was dropped without one.
    LocationOutcome receive_until(Clock& clock, Clock::time_point deadline);

private:
    std::shared_ptr<detail::LocationChannelState> state_;
};

struct LocationChannel {
    LocationReceiver receiver;
    LocationSender first;
    LocationSender second;
};

LocationChannel make_location_channel();

// ---- the request ----

// The worker's part (blocking pool; waits up to kLocationWait on clock). Without a backend or
// with location services off: "unavailable", and nothing reaches the main thread.
LocationOutcome locate_computer(Shell& shell, const std::shared_ptr<PermissionBackend>& backend,
                                Clock& clock);

// Main thread: starts request id unless one is running. own answers its early failures;
// for_delegate goes to the delegate, which gives the outcome from then on.
void location_request_on_main(Shell& shell, const std::shared_ptr<PermissionBackend>& backend,
                              LocationSender own, LocationSender for_delegate, std::uint64_t id);

// Main thread: ends request id (delegate detached, manager and delegate released) when it is the
// one in the slot; anything else is left alone.
void location_cleanup_on_main(std::uint64_t id);

// Main thread: the id of the request in the slot, if any.
std::optional<std::uint64_t> active_location_request();

// Answers an `os_location` call: the fix, or a rejection with its word. Any build but macOS
// answers "unavailable" at once.
void answer_location(App& app, std::shared_ptr<PermissionBackend> backend, Clock& clock,
                     const Responder& responder);

// The `os_location` command body.
void os_location_body(App& app, const CommandArgs& args, const Responder& responder);

}  // namespace tovik
