/*
 * Finds the computer's position for the os_location command. locate_computer runs on a pool
 * worker: it builds a reply channel with one receiver and two sending ends, posts
 * location_request_on_main to the main thread with both ends, and waits up to kLocationWait for
 * one outcome. On the main thread, location_request_on_main builds a manager and a
 * LocationDelegate, keeps them in the thread-local slot under the request id, and lets the
 * delegate drive the authorization steps and send the first outcome. Whatever the wait gave, the
 * worker then posts location_cleanup_on_main with the same id, which frees the slot.
 * answer_location turns the outcome into JSON or a rejection word.
 */
#include "location/location.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "core/app_state.h"
#include "core/command_answer.h"

namespace tovik {

namespace {

// CoreLocation's authorization states and its refusal error.
constexpr std::int32_t kNotDetermined = 0;
constexpr std::int32_t kRestricted = 1;
constexpr std::int32_t kDenied = 2;
constexpr std::int32_t kAuthorizedAlways = 3;
constexpr std::int32_t kAuthorizedWhenInUse = 4;
constexpr std::int64_t kErrorDenied = 1;

// Each locate_computer call takes the next id, starting at 0. The slot takes one request at a
// time, so each call also posts a cleanup under its own id; a late cleanup for an older id then
// leaves a newer request in the slot untouched.
std::atomic<std::uint64_t> location_request_counter{0};

// The delegate of one request's manager. Main thread only. Each request to the system is made
// at most once, however often the authorization callback comes; the first outcome is the only
// one sent. Released, it drops its sending end, so a request that never answered reads as
// closed.
class LocationDelegate final : public LocationEvents {
public:
    explicit LocationDelegate(LocationSender sender) : sender_(std::move(sender)) {}

    // Runs once at the start and again on every authorization change. A prompt's answer comes back
    // through did_change_authorization, and that call lands here again with the new status. Once
    // the outcome has been sent, sender_ is empty and every later callback returns at once. A
    // status value not listed below answers "unavailable".
    void drive(LocationManager& manager) {
        if (!sender_) return;
        switch (manager.authorization_status()) {
            case kRestricted:
            case kDenied:
                reply(std::unexpected(kLocationDenied));
                return;
            case kAuthorizedAlways:
            case kAuthorizedWhenInUse:
                if (!requested_) {
                    requested_ = true;
                    manager.request_location();
                }
                return;
            case kNotDetermined:
                if (!asked_) {
                    asked_ = true;
                    manager.request_when_in_use_authorization();
                }
                return;
            default:
                reply(std::unexpected(kLocationUnavailable));
                return;
        }
    }

    // Only the last reading in the batch is used. An empty batch sends nothing, so the worker
    // keeps waiting.
    void did_update_locations(LocationManager&, std::span<const LocationReading> readings) override {
        if (readings.empty()) return;
        reply(fix_from_reading(readings.back()));
    }

    void did_fail(LocationManager&, std::int64_t code) override {
        // No retry, not even for "not known yet": the page has its own fallback.
        reply(std::unexpected(code == kErrorDenied ? kLocationDenied : kLocationUnavailable));
    }

    void did_change_authorization(LocationManager& manager) override { drive(manager); }

private:
    // The sender is moved out and the optional cleared before sending, so a second reply finds
    // nothing and returns. send's false result, meaning another end answered first, is ignored.
    void reply(LocationOutcome outcome) {
        if (!sender_) return;
        LocationSender sender = std::move(*sender_);
        sender_.reset();
        (void)std::move(sender).send(std::move(outcome));
    }

    std::optional<LocationSender> sender_;
    bool asked_ = false;
    bool requested_ = false;
};

// While the request sits in the slot, this keeps the manager and the delegate alive. The id lets
// location_cleanup_on_main match the slot to its own request.
struct ActiveLocationRequest {
    std::uint64_t id = 0;
    std::shared_ptr<LocationManager> manager;
    std::shared_ptr<LocationDelegate> delegate;
};

// Only the main thread touches it; what it holds at exit goes with the thread's storage.
thread_local std::optional<ActiveLocationRequest> location_slot;

}  // namespace

Json write_location_fix(const LocationFix& fix) {
    Json out = Json::object();
    out["lat"] = fix.lat;
    out["lon"] = fix.lon;
    out["accuracy_m"] = fix.accuracy_m;
    return out;
}

// Worked accuracies: 12.3 m rounds up to 13; 0.4 m rounds up to 1; 0 becomes 1 through the max. A
// negative or NaN accuracy, or a latitude of 91, gives "unavailable".
LocationOutcome fix_from_reading(const LocationReading& reading) {
    const double h = reading.horizontal_accuracy;
    const bool valid = std::isfinite(reading.latitude) && std::isfinite(reading.longitude) &&
                       std::fabs(reading.latitude) <= 90 && std::fabs(reading.longitude) <= 180 &&
                       std::isfinite(h) && h >= 0;
    if (!valid) return std::unexpected(kLocationUnavailable);
    return LocationFix{reading.latitude, reading.longitude, std::max(std::ceil(h), 1.0)};
}

// ---- reply channel ----

LocationSender::LocationSender(std::shared_ptr<detail::LocationChannelState> state)
    : state_(std::move(state)) {
    // Each live sending end is counted under the mutex. A null state counts nothing, and its
    // release does nothing either.
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
}

// This end's own count is released first. The other end's count moves over along with its state,
// so the total stays right. The self check keeps a self-move from releasing the state it would
// keep.
LocationSender& LocationSender::operator=(LocationSender&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

LocationSender::~LocationSender() { release(); }

// When the last end goes, settled is stopped even without an outcome. The receiver then wakes
// early and reads "timeout" instead of waiting out the deadline.
void LocationSender::release() {
    if (!state_) return;
    bool closed = false;
    {
        std::lock_guard lock(state_->mutex);
        closed = --state_->senders == 0;
    }
    // Outside the lock: stopping wakes the receiver, which then takes it.
    if (closed) state_->settled.request_stop();
    state_.reset();
}

// The first outcome stored under the mutex wins; any later one is dropped and returns false.
// Either way, this end's count is released afterwards.
bool LocationSender::send(LocationOutcome outcome) && {
    if (!state_) return false;
    bool sent = false;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->outcome) {
            state_->outcome = std::move(outcome);
            sent = true;
        }
    }
    if (sent) state_->settled.request_stop();
    release();
    return sent;
}

LocationReceiver::LocationReceiver(std::shared_ptr<detail::LocationChannelState> state)
    : state_(std::move(state)) {}

// state_ is read without a check, so it must be non-null; make_location_channel always gives one.
// The sleep's own result is ignored, and the outcome read under the lock decides the answer.
LocationOutcome LocationReceiver::receive_until(Clock& clock, Clock::time_point deadline) {
    (void)clock.sleep_until(deadline, state_->settled.get_token());
    std::lock_guard lock(state_->mutex);
    if (state_->outcome) return *state_->outcome;
    return std::unexpected(kLocationTimeout);
}

LocationChannel make_location_channel() {
    auto state = std::make_shared<detail::LocationChannelState>();
    // Both senders are built by the counting constructor, so senders starts at 2.
    return LocationChannel{LocationReceiver(state), LocationSender(state), LocationSender(state)};
}

// ---- the request ----

LocationOutcome locate_computer(Shell& shell, const std::shared_ptr<PermissionBackend>& backend,
                                Clock& clock) {
    // In these cases nothing is posted and no channel is made.
    if (!backend || !backend->location_services_enabled()) return std::unexpected(kLocationUnavailable);

    LocationChannel channel = make_location_channel();
    const std::uint64_t id = location_request_counter.fetch_add(1);
    const bool posted = shell.post([shell = &shell, backend, own = std::move(channel.first),
                                    for_delegate = std::move(channel.second), id]() mutable {
        location_request_on_main(*shell, backend, std::move(own), std::move(for_delegate), id);
    });
    if (!posted) return std::unexpected(kLocationUnavailable);

    // The deadline is counted from now on the same clock that sleeps.
    LocationOutcome outcome = channel.receiver.receive_until(clock, clock.now() + kLocationWait);
    // Whatever came, the manager goes; a main thread that has ended has nothing left to free.
    (void)shell.post([id] { location_cleanup_on_main(id); });
    return outcome;
}

// This refuses in three cases: off the main thread, while another request holds the slot, or
// without a backend. The refusal goes through own; for_delegate is then dropped unused, which also
// settles the channel.
void location_request_on_main(Shell& shell, const std::shared_ptr<PermissionBackend>& backend,
                              LocationSender own, LocationSender for_delegate, std::uint64_t id) {
    if (!shell.is_main_thread() || location_slot || !backend) {
        (void)std::move(own).send(std::unexpected(kLocationUnavailable));
        return;
    }
    auto manager = backend->new_location_manager();
    if (!manager) {
        (void)std::move(own).send(std::unexpected(kLocationUnavailable));
        return;
    }
    auto delegate = std::make_shared<LocationDelegate>(std::move(for_delegate));
    manager->set_desired_accuracy(kLocationAccuracyMetres);
    manager->set_delegate(delegate);
    // The slot is filled before drive, so the manager and the delegate already have an owner when
    // the first callbacks run, and a cleanup for this id can find them.
    location_slot = ActiveLocationRequest{id, manager, delegate};
    delegate->drive(*manager);
    // own is dropped here: from now on only the delegate answers.
}

// A cleanup for an older id, or for a request that failed before filling the slot, returns here.
// Clearing the delegate first means the released manager no longer calls into it.
void location_cleanup_on_main(std::uint64_t id) {
    if (!location_slot || location_slot->id != id) return;
    ActiveLocationRequest ended = std::move(*location_slot);
    location_slot.reset();
    ended.manager->set_delegate(nullptr);
    // Leaving scope releases the manager and the delegate, and with it any unused sending end.
}

std::optional<std::uint64_t> active_location_request() {
    if (!location_slot) return std::nullopt;
    return location_slot->id;
}

void answer_location(App& app, std::shared_ptr<PermissionBackend> backend, Clock& clock,
                     const Responder& responder) {
    // A nonzero platform code answers at once, without using the pool.
    if (app.state->platform_code != 0 || !backend) {
        responder.reject(std::string(kLocationUnavailable));
        return;
    }
    // The shell and the clock are captured by address, so both must outlive the pooled work.
    answer_from_pool(responder,
                     [shell = &app.shell, backend = std::move(backend), clock = &clock]() -> Outcome<Json> {
                         const LocationOutcome outcome = locate_computer(*shell, backend, *clock);
                         if (!outcome) return std::unexpected(std::string(outcome.error()));
                         return write_location_fix(*outcome);
                     });
}

void os_location_body(App& app, const CommandArgs&, const Responder& responder) {
    answer_location(app, system_permission_backend(), system_clock(), responder);
}

}  // namespace tovik
