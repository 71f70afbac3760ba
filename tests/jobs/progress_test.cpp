/*
 * Tests of the progress helpers between a running job's output and the page. clean_job_line turns
 * a raw line into shown text or nothing, and is_transient_failure and is_usable_job_id classify
 * text. sleep_unless_cancelled and job_cancelled read the thread's current job.
 * job_progress_callback and ProgressBatch turn lines into "job-progress" events, checked by
 * running the HeadlessShell's pending work and reading the main window's payloads.
 */
#include "jobs/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "platform/headless_shell.h"
#include "runtime/runtime.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;

TEST(CleanJobLine, ShowsWhatAPersonShouldSee) {
    const std::string letters200(200, 'a');
    const std::string letters160(160, 'b');
    const struct {
        std::string raw;
        std::optional<std::string> shown;
    } cases[] = {
        {"plain line\n", "plain line"},
        {"10%\r20%\r30%\n", "30%"},
        {"done\r\n", "done"},
        {"\x1b[31mred\x1b[0m text", "red text"},
        {"\x1b[?25lcursor\x1b[1;2H", "cursor"},
        {"\x1b]0;title\x07"
         "after",
         "]0;titleafter"},  // not a colour sequence: only ESC and BEL go
        {"\x1b[31", "[31"},
        {"token=abc123 rest", "token=[hidden] rest"},
        {"  \t\x01\x7f\xC2\x85 \n", std::nullopt},
        {"", std::nullopt},
        {std::string("a\0b", 3), "ab"},
        {letters200, std::string(159, 'a') + "\u2026"},
        {letters160, letters160},
        {std::string(170, 'x') + "\r  short  ", "short"},
        {"\u00e9" + std::string(160, 'e'), "\u00e9" + std::string(158, 'e') + "\u2026"},
    };
    // A line redrawn with carriage returns shows its last version. Escape sequences and control
    // bytes drop out, and a "token=" value is hidden. Nothing printable gives nullopt, and past
    // 160 characters the line becomes 159 plus an ellipsis. The é case shows the limit counts
    // characters, not bytes.
    for (const auto& c : cases) EXPECT_EQ(clean_job_line(c.raw), c.shown) << c.raw;
}

TEST(IsTransientFailure, KnowsTheTemporaryFailures) {
    const std::pair<std::string, bool> cases[] = {
        {"curl: (6) COULD NOT RESOLVE HOST: example", true},
        {"HTTP 503 Service Unavailable", true},
        {"request failed: 404", true},
        {"Error: connect ECONNREFUSED 127.0.0.1:80", true},
        {"(stopped: it took too long)\n", true},
        {"The requested URL returned error: 502", true},
        {"SOCKET HANG UP", true},
        // Only ASCII letters are folded: look-alikes that Unicode would fold to a phrase's letter
        // are not the phrase.
        {"SOC\u212AET HANG UP", false},                     // Kelvin sign, folds to k
        {"Temporary fa\u0130lure in name resolution", false},  // dotted capital I
        {"Could Not Resolve Host", true},
        {"", false},
        {"permission denied", false},
        {"HTTP 501", false},
        {"curl: (60) SSL certificate problem", false},
    };
    // Phrases match regardless of ASCII letter case, as the upper-case lines show.
    for (const auto& [text, transient] : cases) EXPECT_EQ(is_transient_failure(text), transient) << text;
}

TEST(JobId, UsableIdsAreShortAndPlain) {
    const std::pair<std::string, bool> cases[] = {
        {"a", true},    {"job-1_X", true},    {std::string(64, 'z'), true}, {std::string(65, 'z'), false},
        {"", false},    {"has space", false}, {"caf\u00e9", false},         {"a/b", false},
        {"a.b", false},
    };
    // Letters, digits, '-' and '_' up to 64 characters pass; empty, 65 characters, a space, a
    // non-ASCII letter, '/' or '.' fail.
    for (const auto& [id, usable] : cases) EXPECT_EQ(is_usable_job_id(id), usable) << id;
}

TEST(SleepUnlessCancelled, WakesSoonAfterACancel) {
    auto job = std::make_shared<JobHandle>(nullptr);
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        job->cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    // with_current_job puts the job in the thread's slot, where sleep_unless_cancelled looks for
    // the cancel that must end the 10 s sleep early.
    with_current_job(job, [] { sleep_unless_cancelled(10s); });
    const auto slept = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_GE(slept, 200ms);
    EXPECT_LT(slept, 300ms);
}

TEST(SleepUnlessCancelled, WithoutAJobSleepsTheWholeTime) {
    ManualClock clock;
    std::thread sleeper([&] { sleep_unless_cancelled(3s, clock); });
    for (int i = 0; i < 60; ++i) {
        // Each step first waits until the sleeper is blocked on the clock, so no advance is lost;
        // 60 steps of 50 ms make exactly 3 s.
        ASSERT_TRUE(clock.wait_for_sleepers(1));
        clock.advance(50ms);
    }
    sleeper.join();  // returns only once all 3 s have passed on the clock
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(WithCurrentJob, APoolThreadCarriesNoJobAfterTheWork) {
    Runtime runtime({.workers = 1});
    auto job = std::make_shared<JobHandle>(nullptr);
    // With one worker both blocking tasks share a pool thread, so the second sees whatever slot
    // the first left.
    auto inside = runtime.spawn_blocking([&] { return with_current_job(job, [] { return current_job(); }); });
    EXPECT_EQ(inside.get().value(), job);
    // The same thread, once idle again, takes the next piece of work.
    for (int i = 0; i < 500 && runtime.idle_blocking_threads() != 1; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(runtime.idle_blocking_threads(), 1u);
    // One idle thread means this task reuses the first one's thread, so nullptr shows
    // with_current_job cleared the slot.
    auto after = runtime.spawn_blocking([] { return current_job(); });
    EXPECT_EQ(after.get().value(), nullptr);
    EXPECT_EQ(runtime.blocking_threads(), 1u);
}

// Rereads the main window's whole event list each call, so later calls include earlier events; any
// event of another name fails the test.
std::vector<std::string> progress_payloads(const HeadlessShell& shell) {
    std::vector<std::string> payloads;
    const auto window = shell.window("main");
    for (const EmittedEvent& e : window->events) {
        EXPECT_EQ(e.event, "job-progress");
        payloads.push_back(e.payload);
    }
    return payloads;
}

TEST(JobProgress, ABatchHoldsItsThreadsEventsUntilTheOutermostOneEnds) {
    HeadlessShell shell;
    ASSERT_TRUE(shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
    const LineCallback on_line = job_progress_callback(shell, "job-1");
    std::latch inner_ended(1);
    std::latch looked(1);
    // The latches let the main thread look after the inner batch closes but while the outer one is
    // still open.
    std::thread worker([&] {
        ProgressBatch outer;
        {
            ProgressBatch inner;
            on_line("one\n");
            on_line("token=abc\n");
        }
        on_line("   \n");                              // nothing printable, no event
        emit_job_progress(shell, "bad \xFF id", "x");  // not valid text, no event
        on_line("caf\u00e9 \"q\"\n");
        inner_ended.count_down();
        looked.wait();
    });
    inner_ended.wait();
    shell.run_pending();
    // Closing the inner batch released nothing; only the outermost one does.
    EXPECT_TRUE(progress_payloads(shell).empty());
    looked.count_down();
    worker.join();
    shell.run_pending();
    // Events keep their order, the secret is hidden and quotes are JSON-escaped; the blank line
    // and the bad id added nothing.
    EXPECT_EQ(progress_payloads(shell),
              (std::vector<std::string>{R"({"job":"job-1","line":"one"})",
                                        R"({"job":"job-1","line":"token=[hidden]"})",
                                        "{\"job\":\"job-1\",\"line\":\"caf\u00e9 \\\"q\\\"\"}"}));

    // Without a batch each event goes at once, through the same checks.
    std::thread([&] {
        emit_job_progress(shell, "bad \xFF id", "x");
        emit_job_progress(shell, "job-2", "two");
    }).join();
    shell.run_pending();
    EXPECT_EQ(progress_payloads(shell).back(), R"({"job":"job-2","line":"two"})");
    // Three batched events plus job-2; the bad id added none.
    EXPECT_EQ(progress_payloads(shell).size(), 4u);
}

// The callback takes shortcuts for plain lines; every kind of line, at every length around the
// width of those shortcuts, must give the payload the general writer gives for the cleaned line.
TEST(JobProgress, TheCallbackSendsWhatTheGeneralWriterWouldForEveryKindOfLine) {
    HeadlessShell shell;
    ASSERT_TRUE(shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
    const LineCallback on_line = job_progress_callback(shell, "job-1");
    const std::vector<std::string> marks = {
        "",         "\"",           "\\",
        "\t",       "\x1b[31m",     "\x7f",
        "\xC3\xA9", "\xC2\x85",     "k",
        "K",        "\xE2\x84\xAA", "token=s3cret",
        "\r",       "\xE2\x80\xA6", std::string(1, '\0'),
    };
    std::vector<std::string> expected;
    std::thread([&] {
        ProgressBatch batch;
        for (const std::string& mark : marks) {
            // Lengths straddle 8, 16 and 32 and pass the 160-character limit, with each mark at
            // the start, middle and end.
            for (std::size_t len : {1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 170u}) {
                for (std::size_t at : {std::size_t{0}, len / 2, len}) {
                    std::string raw(len, 'x');
                    raw.insert(std::min(at, raw.size()), mark);
                    raw += "\n";
                    on_line(raw);
                    // A line that cleans to nothing must send no event, so expected grows only
                    // when clean_job_line gives text.
                    if (const auto line = clean_job_line(raw)) {
                        expected.push_back(json_string_object({{"job", "job-1"}, {"line", *line}})->text());
                    }
                }
            }
        }
    }).join();
    shell.run_pending();
    EXPECT_EQ(progress_payloads(shell), expected);
}

// An id that cannot go into a payload drops the job's lines instead of sending broken text.
TEST(JobProgress, ACallbackWithABadIdSendsNothing) {
    HeadlessShell shell;
    ASSERT_TRUE(shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
    std::thread([&] {
        job_progress_callback(shell, "bad \xFF id")("line\n");
        job_progress_callback(shell, "ok")("line\n");
    }).join();
    shell.run_pending();
    EXPECT_EQ(progress_payloads(shell), (std::vector<std::string>{R"({"job":"ok","line":"line"})"}));
}

TEST(JobCancelled, ReadsTheCurrentJob) {
    EXPECT_FALSE(job_cancelled());
    auto job = std::make_shared<JobHandle>(nullptr);
    with_current_job(job, [&] {
        EXPECT_FALSE(job_cancelled());
        job->cancel();
        EXPECT_TRUE(job_cancelled());
    });
    EXPECT_FALSE(job_cancelled());
}

}  // namespace
}  // namespace tovik
