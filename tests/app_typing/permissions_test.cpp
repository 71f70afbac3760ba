/*
 * Tests how os_permissions turns backend answers into the JSON report. The tests cover location
 * words, automation words for the two terminal applications, and the order and threads of the
 * automation checks. They also cover the two-second cutoff for a stuck check with its flags, and
 * the non-mac platform. A fake backend answers from tables, records each automation query with its
 * thread name and timing, and can block the queries for one bundle id until released. report
 * builds the exact expected JSON text.
 */
#include "app_typing/permissions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using testing::make_test_state;
using SteadyClock = std::chrono::steady_clock;

const std::string kTerminal = "com.apple.Terminal";
const std::string kITerm = "com.googlecode.iterm2";

// Answers from a table, records each automation query (with the thread's name and when it ran)
// and can hold the queries for one bundle id until released.
class FakePermissions : public PermissionBackend {
public:
    // One finished automation query: started is taken before the delay and the hold, and ended
    // after them.
    struct Query {
        std::string bundle;
        std::string thread_name;
        SteadyClock::time_point started;
        SteadyClock::time_point ended;
    };

    bool enabled = true;
    std::int32_t location_status = 3;
    std::map<std::string, std::int32_t, std::less<>> automation;
    std::chrono::milliseconds delay{0};

    bool location_services_enabled() override { return enabled; }
    std::int32_t location_authorization_status() override { return location_status; }

    std::int32_t automation_permission(std::string_view bundle_id) override {
        Query query{std::string(bundle_id), "", SteadyClock::now(), {}};
        // Reads the calling thread's name so tests can check which thread ran the query; a failed
        // read leaves the name empty.
        char name[16] = {};
        (void)::pthread_getname_np(::pthread_self(), name, sizeof name);
        query.thread_name = name;
        std::this_thread::sleep_for(delay);
        {
            std::unique_lock lock(mu_);
            // Blocks while this bundle is the held one and release has not been called; other
            // bundles pass straight through.
            released_.wait(lock, [&] { return held_ != bundle_id || release_; });
        }
        query.ended = SteadyClock::now();
        // A query is recorded only after its hold ends, so a held query is missing from queries()
        // until released.
        std::lock_guard lock(mu_);
        queries_.push_back(query);
        const auto found = automation.find(bundle_id);
        // A bundle missing from the table answers 0, which the cases show as "allowed".
        return found == automation.end() ? 0 : found->second;
    }

    void hold(std::string bundle) {
        std::lock_guard lock(mu_);
        held_ = std::move(bundle);
    }
    void release() {
        {
            std::lock_guard lock(mu_);
            release_ = true;
        }
        released_.notify_all();
    }
    std::vector<Query> queries() const {
        std::lock_guard lock(mu_);
        return queries_;
    }

private:
    mutable std::mutex mu_;
    std::condition_variable released_;
    std::string held_;
    bool release_ = false;
    std::vector<Query> queries_;
};

std::string report(std::string_view location, std::string_view terminal, std::string_view iterm,
                   std::string_view platform = "mac") {
    // Example: report("ask", "denied", "allowed") gives
    // {"platform":"mac","location":"ask","automation":[{"app":"terminal","state":"denied"},{"app":"iterm","state":"allowed"}]}.
    return R"({"platform":")" + std::string(platform) + R"(","location":")" + std::string(location) +
           R"(","automation":[{"app":"terminal","state":")" + std::string(terminal) +
           R"("},{"app":"iterm","state":")" + std::string(iterm) + R"("}]})";
}

class PermissionsTest : public ::testing::Test {
protected:
    // Every call passes the same flags object, so state left by one check carries into the next.
    std::string check() { return to_json_text(os_permissions(*state, backend, flags)); }

    std::shared_ptr<AppState> state = make_test_state(0);
    std::shared_ptr<FakePermissions> backend = std::make_shared<FakePermissions>();
    std::shared_ptr<PermissionCheckFlags> flags = std::make_shared<PermissionCheckFlags>();
};

TEST_F(PermissionsTest, LocationWords) {
    const struct {
        bool enabled;
        std::int32_t status;
        const char* word;
    } cases[] = {
        {true, 0, "ask"},      {true, 1, "denied"},  {true, 2, "denied"},
        {true, 3, "allowed"},  {true, 4, "allowed"}, {true, 5, "unknown"},
        {true, -1, "unknown"}, {false, 3, "denied"}, {false, 0, "denied"},
    };
    // With location services disabled, the word is "denied" whatever the status; unlisted statuses
    // give "unknown".
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.enabled ? " on" : " off"));
        backend->enabled = c.enabled;
        backend->location_status = c.status;
        EXPECT_EQ(check(), report(c.word, "allowed", "allowed"));
    }
}

TEST_F(PermissionsTest, AutomationWordsForEachApplication) {
    const struct {
        std::int32_t terminal;
        std::int32_t iterm;
        const char* terminal_word;
        const char* iterm_word;
    } cases[] = {
        {0, -600, "allowed", "notRunning"}, {-1744, -1743, "ask", "denied"}, {-1743, 0, "denied", "allowed"},
        {-600, -1744, "notRunning", "ask"}, {-1, 1, "unknown", "unknown"},   {0, -1745, "allowed", "unknown"},
    };
    // Codes outside the mapped ones, such as -1, 1 and -1745, read as "unknown".
    for (const auto& c : cases) {
        backend->automation = {{kTerminal, c.terminal}, {kITerm, c.iterm}};
        EXPECT_EQ(check(), report("allowed", c.terminal_word, c.iterm_word));
    }
}

TEST_F(PermissionsTest, ChecksRunOnOwnThreadsTerminalFirstOneAfterTheOther) {
    // The delay makes the order measurable: the second query must start after the first one ends.
    backend->delay = 50ms;
    EXPECT_EQ(check(), report("allowed", "allowed", "allowed"));
    const auto queries = backend->queries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].bundle, kTerminal);
    EXPECT_EQ(queries[1].bundle, kITerm);
    EXPECT_GE(queries[1].started, queries[0].ended) << "iTerm2's check waits for Terminal's";
    for (const auto& query : queries) EXPECT_EQ(query.thread_name, "os-perms");
    EXPECT_FALSE(flags->terminal.load());
    EXPECT_FALSE(flags->iterm.load());
}

TEST_F(PermissionsTest, ACheckHeldPastTwoSecondsIsUnknownAndNotAskedTwice) {
    backend->automation = {{kITerm, -600}};
    // Terminal's query blocks until release, so its thread outlives the first check.
    backend->hold(kTerminal);

    auto start = SteadyClock::now();
    EXPECT_EQ(check(), report("allowed", "unknown", "notRunning"));
    const auto waited = SteadyClock::now() - start;
    EXPECT_GE(waited, 2s);
    EXPECT_LT(waited, 5s);
    EXPECT_TRUE(flags->terminal.load()) << "the held thread still runs";

    // The second check returns quickly while the held thread still runs, because no new Terminal
    // query is started.
    start = SteadyClock::now();
    EXPECT_EQ(check(), report("allowed", "unknown", "notRunning"));
    EXPECT_LT(SteadyClock::now() - start, 1s) << "no second wait for Terminal";

    backend->release();
    // Polls for up to about five seconds (250 × 20 ms) for the held thread to finish and clear its
    // flag.
    for (int i = 0; i < 250 && flags->terminal.load(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(flags->terminal.load());
    const auto queries = backend->queries();
    EXPECT_EQ(
        std::count_if(queries.begin(), queries.end(), [](const auto& q) { return q.bundle == kTerminal; }), 1)
        << "one thread for Terminal while it was held";
    // Once the held query has finished, Terminal is asked afresh; with no table entry it answers
    // 0, which reads as allowed.
    EXPECT_EQ(check(), report("allowed", "allowed", "notRunning"));
}

TEST_F(PermissionsTest, ElsewhereThanMacEverythingIsUnknownAndNothingIsAsked) {
    // With make_test_state(1), the report names linux and the backend is never queried.
    state = make_test_state(1);
    EXPECT_EQ(check(), report("unknown", "unknown", "unknown", "linux"));
    EXPECT_TRUE(backend->queries().empty());
    state = make_test_state(0);
    // A null backend on mac still gives a full report, with every state unknown.
    EXPECT_EQ(to_json_text(os_permissions(*state, nullptr, flags)), report("unknown", "unknown", "unknown"));
}

}  // namespace
}  // namespace tovik
