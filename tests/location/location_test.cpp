#include "location/location.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hub/dispatcher.h"
#include "platform/headless_shell.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// fix and word build the two sides of a LocationOutcome: a fix, or an unexpected word such as
// "denied", "unavailable" or "timeout".
LocationOutcome fix(double lat, double lon, double accuracy) { return LocationFix{lat, lon, accuracy}; }
LocationOutcome word(std::string_view w) { return std::unexpected(w); }

// A location manager that records what it is asked; the test plays the system's callbacks.
// Main thread only, as the real one.
class StandInManager final : public LocationManager {
public:
    // Starts from the status the backend reported; authorization_status answers with it until a
    // callback passes a new one.
    explicit StandInManager(std::int32_t initial_status) : status(initial_status) {}

    // Records each accuracy asked for; the request flow asks for 100 m once.
    void set_desired_accuracy(double metres) override { accuracies.push_back(metres); }
    // Only a weak reference is kept, so an expired delegate shows that cleanup released it.
    // delegate_sets counts the first set and the detach.
    void set_delegate(const std::shared_ptr<LocationEvents>& events) override {
        delegate = events;
        ++delegate_sets;
    }
    std::int32_t authorization_status() override { return status; }
    void request_when_in_use_authorization() override { ++prompts; }
    void request_location() override { ++location_requests; }

    // The system's callbacks, sent to the delegate if it still has one.
    void authorization_changed(std::optional<std::int32_t> now = std::nullopt) {
        // The new status is stored before the callback, so a delegate that asks the manager sees
        // it.
        if (now) status = *now;
        // Once the delegate has been detached or released, lock() gives null and the callback goes
        // nowhere, just as a late system answer would.
        if (auto events = delegate.lock()) events->did_change_authorization(*this);
    }
    void update(std::vector<LocationReading> readings) {
        if (auto events = delegate.lock()) events->did_update_locations(*this, readings);
    }
    void fail(std::int64_t code) {
        if (auto events = delegate.lock()) events->did_fail(*this, code);
    }

    // Counters and records that the tests read on the main thread after driving the flow.
    std::int32_t status;
    std::vector<double> accuracies;
    std::weak_ptr<LocationEvents> delegate;
    int delegate_sets = 0;
    int prompts = 0;
    int location_requests = 0;
};

class StandInBackend final : public PermissionBackend {
public:
    // Counts each query, so tests can tell whether the services check was reached at all.
    bool location_services_enabled() override {
        ++services_asked;
        return services_on;
    }
    std::int32_t location_authorization_status() override { return initial_status; }
    std::int32_t automation_permission(std::string_view) override { return 0; }
    // Each new manager starts from initial_status and is kept, so tests can reach the nth one. The
    // list is touched on the main thread only.
    std::shared_ptr<LocationManager> new_location_manager() override {
        auto manager = std::make_shared<StandInManager>(initial_status);
        managers.push_back(manager);
        return manager;
    }

    // These are atomics because the worker threads read them while the test thread writes them.
    std::atomic<bool> services_on{true};
    std::atomic<int> services_asked{0};
    std::atomic<std::int32_t> initial_status{0};
    std::vector<std::shared_ptr<StandInManager>> managers;  // main thread
};

// The test's thread is the headless shell's main thread; each request's worker runs on a thread
// of its own and waits on the manual clock.
class LocationTest : public ::testing::Test {
protected:
    ~LocationTest() override {
        // No request may outlive its test: the slot belongs to this thread, which the next test
        // shares.
        shell.run_pending();
        // Pending cleanup runs first. Any id still in the slot after that is reported as a failure
        // and cleaned, so the next test on this thread starts with an empty slot.
        if (const auto id = active_location_request()) {
            ADD_FAILURE() << "a request was left in the slot";
            location_cleanup_on_main(*id);
        }
    }

    // A running locate_computer call. The clock pointer lets its destructor free a worker that is
    // still waiting.
    struct Worker {
        std::future<LocationOutcome> result;
        ManualClock* clock = nullptr;
        Worker() = default;
        Worker(Worker&&) = default;
        // Advancing one hour passes any deadline the worker sleeps on, the 45 s wait included.
        // Without it, the future's own wait on destruction would never end.
        ~Worker() {
            // A failed test must not hang: end the wait.
            if (result.valid() && result.wait_for(0s) != std::future_status::ready) clock->advance(1h);
        }
    };

    // A moved-from Worker holds no valid future, so only the Worker returned here can advance the
    // clock.
    Worker start() {
        Worker worker;
        worker.clock = &clock;
        // locate_computer runs off the main thread, as the command does. It blocks on the clock
        // while the test's thread serves the shell.
        worker.result =
            std::async(std::launch::async, [this] { return locate_computer(shell, backend, clock); });
        return worker;
    }

    // Runs main-thread work until the nth manager exists.
    StandInManager& manager(std::size_t n = 1) {
        // Managers are made by work posted to the main thread, so they appear only while run_until
        // pumps the shell. n counts from 1.
        EXPECT_TRUE(shell.run_until([&] { return backend->managers.size() >= n; }));
        return *backend->managers.at(n - 1);
    }

    // Runs main-thread work until the worker answered, then its cleanup.
    LocationOutcome finish(Worker& worker) {
        // Reaching the answer may take main-thread steps, so the shell is pumped while waiting.
        // run_pending then runs the cleanup the request posted.
        EXPECT_TRUE(shell.run_until([&] { return worker.result.wait_for(0s) == std::future_status::ready; }));
        shell.run_pending();
        return worker.result.get();
    }

    HeadlessShell shell;
    ManualClock clock;
    std::shared_ptr<StandInBackend> backend = std::make_shared<StandInBackend>();
};

TEST(LocationFixTest, FromReading) {
    struct Case {
        const char* name;
        LocationReading reading;
        LocationOutcome outcome;
    };
    // Accuracy is rounded up to a whole metre, with a floor of 1: 64.2 becomes 65 and 0.3 becomes
    // 1. Negative, infinite or NaN accuracy gives unavailable, and so do coordinates past ±90 or
    // ±180 or that are not finite. The edges themselves pass.
    const std::vector<Case> cases = {
        {"accuracy_rounded_up", {-15.793889, -47.882778, 64.2}, fix(-15.793889, -47.882778, 65)},
        {"accuracy_zero_is_one", {1, 2, 0}, fix(1, 2, 1)},
        {"accuracy_below_one_is_one", {1, 2, 0.3}, fix(1, 2, 1)},
        {"accuracy_whole", {1, 2, 100}, fix(1, 2, 100)},
        {"edges", {-90, 180, 5}, fix(-90, 180, 5)},
        {"accuracy_minus_one", {1, 2, -1}, word("unavailable")},
        {"accuracy_infinite", {1, 2, kInf}, word("unavailable")},
        {"accuracy_nan", {1, 2, kNaN}, word("unavailable")},
        {"lat_past_90", {90.0001, 2, 5}, word("unavailable")},
        {"lon_past_180", {1, -180.0001, 5}, word("unavailable")},
        {"lat_nan", {kNaN, 2, 5}, word("unavailable")},
        {"lon_infinite", {1, kInf, 5}, word("unavailable")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fix_from_reading(c.reading), c.outcome);
    }
}

TEST(LocationFixTest, WrittenInItsOrder) {
    // Members are written in the order lat, lon, accuracy_m, and the whole-number accuracy 65 is
    // written as 65.0.
    EXPECT_EQ(to_json_text(write_location_fix({-15.793889, -47.882778, 65})),
              R"({"lat":-15.793889,"lon":-47.882778,"accuracy_m":65.0})");
}

// The first send gets true and its outcome is kept. The second send gets false, and its word is
// dropped.
TEST(LocationChannelTest, FirstOutcomeOnly) {
    ManualClock clock;
    LocationChannel channel = make_location_channel();
    EXPECT_TRUE(std::move(channel.first).send(fix(1, 2, 3)));
    EXPECT_FALSE(std::move(channel.second).send(word("denied")));
    // Settled: no wait on the clock, which never moves here.
    EXPECT_EQ(channel.receiver.receive_until(clock, clock.now() + kLocationWait), fix(1, 2, 3));
}

// When both senders are dropped, one of them on another thread, the receiver gets timeout without
// sleeping on the clock, which never moves here.
TEST(LocationChannelTest, EveryEndDroppedReadsAsTimeoutAtOnce) {
    ManualClock clock;
    LocationChannel channel = make_location_channel();
    { LocationSender gone = std::move(channel.first); }
    std::thread drop(
        [second = std::move(channel.second)]() mutable { LocationSender gone = std::move(second); });
    EXPECT_EQ(channel.receiver.receive_until(clock, clock.now() + kLocationWait), word("timeout"));
    drop.join();
}

TEST(LocationChannelTest, NothingByTheDeadlineIsTimeout) {
    ManualClock clock;
    LocationChannel channel = make_location_channel();
    const auto deadline = clock.now() + kLocationWait;
    auto waiting =
        std::async(std::launch::async, [&] { return channel.receiver.receive_until(clock, deadline); });
    // The receiver must be asleep on the clock before the advance; otherwise the advance could
    // come before the wait starts.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // Advancing by exactly kLocationWait reaches the deadline.
    clock.advance(kLocationWait);
    EXPECT_EQ(waiting.get(), word("timeout"));
    // A late outcome finds nobody waiting and changes nothing.
    EXPECT_TRUE(std::move(channel.first).send(fix(1, 2, 3)));
}

TEST_F(LocationTest, ServicesOffIsUnavailableWithNothingPosted) {
    backend->services_on = false;
    // With services off, the answer comes on the calling thread: nothing is posted and no manager
    // is made.
    EXPECT_EQ(locate_computer(shell, backend, clock), word("unavailable"));
    EXPECT_EQ(shell.run_pending(), 0u);
    EXPECT_TRUE(backend->managers.empty());
}

TEST_F(LocationTest, LinuxBackendIsUnavailableWithNothingPosted) {
    // There is no backend here, and locate_computer treats the null backend as unavailable.
    EXPECT_EQ(system_permission_backend(), nullptr);
    EXPECT_EQ(locate_computer(shell, system_permission_backend(), clock), word("unavailable"));
    EXPECT_EQ(shell.run_pending(), 0u);
}

TEST_F(LocationTest, DeniedOrRestrictedAnswerAtOnce) {
    struct Case {
        std::int32_t status;
        LocationOutcome outcome;
    };
    const std::vector<Case> cases = {
        {1, word("denied")}, {2, word("denied")}, {5, word("unavailable")}, {-1, word("unavailable")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        backend->initial_status = c.status;
        Worker worker = start();
        EXPECT_EQ(finish(worker), c.outcome);
        const StandInManager& m = *backend->managers.back();
        EXPECT_EQ(m.prompts, 0);
        EXPECT_EQ(m.location_requests, 0);
        EXPECT_EQ(active_location_request(), std::nullopt);
        EXPECT_TRUE(m.delegate.expired()) << "the cleanup detached and released the delegate";
    }
}

TEST_F(LocationTest, AllowedAfterThePromptGivesOneFix) {
    Worker worker = start();
    StandInManager& m = manager();
    // Starting from status 0, the manager gets a 100 m accuracy and a delegate, and the prompt is
    // asked once.
    EXPECT_EQ(m.accuracies, std::vector<double>{100});
    EXPECT_FALSE(m.delegate.expired());
    EXPECT_EQ(m.prompts, 1);
    // The system reports the starting state, and again while the prompt is up.
    m.authorization_changed();
    m.authorization_changed(0);
    EXPECT_EQ(m.prompts, 1);
    EXPECT_EQ(m.location_requests, 0);
    // Statuses 4 and 3 both count as allowed. Only the first of them asks for a location, so
    // repeated callbacks do not ask again.
    m.authorization_changed(4);
    m.authorization_changed(4);
    m.authorization_changed(3);
    EXPECT_EQ(m.prompts, 1);
    EXPECT_EQ(m.location_requests, 1);
    // Of the two readings, the answer comes from the one at 64.2 m, rounded up to 65.
    m.update({{38.7, -9.1, 20000}, {-15.793889, -47.882778, 64.2}});
    EXPECT_EQ(finish(worker), fix(-15.793889, -47.882778, 65));
    EXPECT_EQ(active_location_request(), std::nullopt);
    EXPECT_TRUE(m.delegate.expired());
    EXPECT_EQ(m.delegate_sets, 2) << "set once, then detached";
}

TEST_F(LocationTest, AlreadyAllowedAsksNoPermission) {
    // Starting from status 4, a location is asked for at once with no prompt, and a later
    // authorization callback does not ask again.
    backend->initial_status = 4;
    Worker worker = start();
    StandInManager& m = manager();
    EXPECT_EQ(m.prompts, 0);
    EXPECT_EQ(m.location_requests, 1);
    m.authorization_changed();
    EXPECT_EQ(m.location_requests, 1);
    // An empty update is no answer; the next one is.
    m.update({});
    m.update({{0, 0, 0}});
    // Whatever comes after the answer goes nowhere.
    m.fail(1);
    m.update({{5, 5, 5}});
    // The zero accuracy reads as 1 m, by the same floor as fix_from_reading.
    EXPECT_EQ(finish(worker), fix(0, 0, 1));
}

TEST_F(LocationTest, FailuresAnswerByErrorCode) {
    backend->initial_status = 3;
    struct Case {
        std::int64_t code;
        LocationOutcome outcome;
    };
    // Each case starts a fresh request and so gets the nth manager. Code 1 answers denied; codes 0
    // and 2 answer unavailable.
    const std::vector<Case> cases = {{0, word("unavailable")}, {1, word("denied")}, {2, word("unavailable")}};
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Worker worker = start();
        manager(++n).fail(c.code);
        EXPECT_EQ(finish(worker), c.outcome);
    }
}

TEST_F(LocationTest, InvalidFixIsUnavailable) {
    backend->initial_status = 4;
    Worker worker = start();
    // An accuracy of -1 in a delivered update gives unavailable, as fix_from_reading does.
    manager().update({{1, 2, -1}});
    EXPECT_EQ(finish(worker), word("unavailable"));
}

TEST_F(LocationTest, UnansweredPromptTimesOutAfter45Seconds) {
    const auto started = clock.now();
    Worker worker = start();
    StandInManager& m = manager();
    EXPECT_EQ(m.prompts, 1);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // The worker's deadline is 45 s after the call started.
    EXPECT_EQ(clock.next_deadline(), started + 45s);
    clock.advance(44s);
    shell.run_pending();
    // At 44 s the worker still sleeps and the slot still holds the request.
    EXPECT_EQ(clock.sleepers(), 1u) << "still waiting at 44 s";
    EXPECT_NE(active_location_request(), std::nullopt);
    clock.advance(1s);
    // The last second reaches the deadline. The answer is timeout, and cleanup empties the slot
    // and releases the delegate.
    EXPECT_EQ(finish(worker), word("timeout"));
    EXPECT_EQ(active_location_request(), std::nullopt);
    EXPECT_TRUE(m.delegate.expired());
    // The user's late answer reaches no request.
    m.authorization_changed(4);
    EXPECT_EQ(m.location_requests, 0);

    // A new call starts afresh.
    backend->initial_status = 2;
    // After the timeout, a new call makes a second manager and reads the new status afresh.
    Worker again = start();
    EXPECT_EQ(finish(again), word("denied"));
    EXPECT_EQ(backend->managers.size(), 2u);
}

TEST_F(LocationTest, SecondCallWhileOneRunsIsUnavailable) {
    Worker first = start();
    StandInManager& m = manager();
    const auto running = active_location_request();
    ASSERT_NE(running, std::nullopt);

    Worker second = start();
    // While the slot is held, a second call answers unavailable without making a manager.
    EXPECT_EQ(finish(second), word("unavailable"));
    EXPECT_EQ(backend->managers.size(), 1u);
    // The second call's cleanup carries its own id and leaves the first alone.
    EXPECT_EQ(active_location_request(), running);
    EXPECT_FALSE(m.delegate.expired());

    m.authorization_changed(4);
    m.update({{10, 20, 30}});
    EXPECT_EQ(finish(first), fix(10, 20, 30));
}

TEST_F(LocationTest, StaleCleanupLeavesTheSlotAlone) {
    Worker worker = start();
    StandInManager& m = manager();
    const auto running = active_location_request();
    ASSERT_NE(running, std::nullopt);
    // Cleanups carrying ids on either side of the running one change nothing; only the matching id
    // clears the slot.
    location_cleanup_on_main(*running + 1);
    location_cleanup_on_main(*running - 1);
    EXPECT_EQ(active_location_request(), running);
    m.fail(1);
    EXPECT_EQ(finish(worker), word("denied"));
}

TEST_F(LocationTest, RequestOffTheMainThreadIsUnavailable) {
    LocationChannel channel = make_location_channel();
    // Called from a thread other than the main one, the request step sends unavailable and makes
    // no manager.
    std::thread([&] {
        location_request_on_main(shell, backend, std::move(channel.first), std::move(channel.second), 7);
    }).join();
    EXPECT_EQ(channel.receiver.receive_until(clock, clock.now() + kLocationWait), word("unavailable"));
    EXPECT_TRUE(backend->managers.empty());
}

TEST_F(LocationTest, FailedPostIsUnavailable) {
    // The event loop has ended: the queue refuses work.
    shell.exit(0);
    EXPECT_EQ(shell.run(), 0);
    // Once the loop has ended, the post fails. Services were asked once, then the answer is
    // unavailable with no manager made.
    EXPECT_EQ(locate_computer(shell, backend, clock), word("unavailable"));
    EXPECT_EQ(backend->services_asked.load(), 1);
    EXPECT_TRUE(backend->managers.empty());
}

// ---- as the interface calls it ----

struct RecordedAnswers {
    // The mutex guards answers, which the responder fills and which size and the test read.
    std::mutex mutex;
    std::vector<IpcAnswer> answers;
    Responder responder() {
        return Responder([this](IpcAnswer answer) {
            std::lock_guard lock(mutex);
            answers.push_back(std::move(answer));
        });
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return answers.size();
    }
};

TEST_F(LocationTest, AnswersTheFixOrRejectsWithItsWord) {
    // Platform 0 takes the location path. A fix is answered as its JSON text, and a failure is
    // rejected with its word.
    App app{shell, testing::make_test_state(0), std::make_shared<PendingLink>()};
    RecordedAnswers recorded;
    answer_location(app, backend, clock, recorded.responder());
    StandInManager& m = manager();
    m.authorization_changed(4);
    m.update({{-15.793889, -47.882778, 64.2}});
    ASSERT_TRUE(shell.run_until([&] { return recorded.size() == 1; }));

    backend->initial_status = 1;
    answer_location(app, backend, clock, recorded.responder());
    ASSERT_TRUE(shell.run_until([&] { return recorded.size() == 2; }));

    backend->initial_status = 0;
    answer_location(app, backend, clock, recorded.responder());
    // Status 0 waits on the prompt; advancing the full wait gives timeout.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(kLocationWait);
    ASSERT_TRUE(shell.run_until([&] { return recorded.size() == 3; }));
    // Runs the third request's cleanup, so the destructor finds the slot empty.
    shell.run_pending();

    EXPECT_EQ(recorded.answers, (std::vector<IpcAnswer>{
                                    {true, R"({"lat":-15.793889,"lon":-47.882778,"accuracy_m":65.0})"},
                                    {false, "denied"},
                                    {false, "timeout"},
                                }));
}

TEST_F(LocationTest, OtherPlatformsRejectAtOnce) {
    // Platform 1 rejects before returning, without asking the backend or posting any work.
    App linux_app{shell, testing::make_test_state(1), std::make_shared<PendingLink>()};
    RecordedAnswers recorded;
    answer_location(linux_app, backend, clock, recorded.responder());
    ASSERT_EQ(recorded.size(), 1u) << "answered before returning";
    EXPECT_EQ(recorded.answers[0], (IpcAnswer{false, "unavailable"}));
    EXPECT_EQ(backend->services_asked.load(), 0);
    EXPECT_EQ(shell.run_pending(), 0u);
}

TEST_F(LocationTest, CommandAnswersUnavailableOnThisSystem) {
    for (const std::uint8_t platform : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(platform));
        HeadlessShell window_shell;
        App app{window_shell, testing::make_test_state(platform), std::make_shared<PendingLink>()};
        // The command is invoked from the main window, so that window is created first.
        ASSERT_TRUE(
            window_shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        window_shell.set_ipc_handler([&](IpcCall call) { return dispatch_command(app, std::move(call)); });
        EXPECT_EQ(window_shell.invoke("main", "os_location"), (IpcAnswer{false, "unavailable"}));
        EXPECT_EQ(active_location_request(), std::nullopt);
    }
}

}  // namespace
}  // namespace tovik
