#include "runner/run_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "jobs/job.h"
#include "jobs/redact.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace tovik::testing;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::ElementsAre;

// Makes a job the current job of the test thread for one scope.
struct CurrentJob {
    explicit CurrentJob(JobRef job) { set_current_job(std::move(job)); }
    ~CurrentJob() { set_current_job(nullptr); }
};

struct LineLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    JobRef make_job() {
        return std::make_shared<JobHandle>([this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        });
    }
};

RunOutput sh(const std::string& script, std::chrono::nanoseconds limit = 10s) {
    auto out = run_process(std::nullopt, "/bin/sh", {"-c", script}, limit);
    EXPECT_TRUE(out.has_value()) << out.error().message();
    return out.value_or(RunOutput{});
}

pid_t first_line_pid(const RunOutput& out) {
    return std::stoi(out.stdout_text.substr(0, out.stdout_text.find('\n')));
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(RunProcess, TimeOutKillsTheWholeGroup) {
    auto start = Clock::now();
    auto out = sh("echo $$; sleep 30 & sleep 30", 1s);
    EXPECT_LT(seconds_since(start), 1.3);
    EXPECT_TRUE(out.timed_out);
    EXPECT_FALSE(out.cancelled);
    EXPECT_EQ(out.code, std::nullopt);
    EXPECT_TRUE(group_gone(first_line_pid(out)));
    EXPECT_EQ(plugin_output_text(out), out.stdout_text + "(stopped: it took too long)\n");
}

TEST(RunProcess, ZeroLimitStopsAChildThatIsStillRunning) {
    auto out = sh("sleep 5", 0s);
    EXPECT_TRUE(out.timed_out);
    EXPECT_EQ(out.code, std::nullopt);
}

TEST(RunProcess, CancelStopsTheRunAtTheNextWaitStep) {
    auto job = std::make_shared<JobHandle>(nullptr);
    CurrentJob current(job);
    auto start = Clock::now();
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        job->cancel();
    });
    auto out = sh("echo $$; sleep 30");
    double elapsed = seconds_since(start);
    canceller.join();
    EXPECT_LT(elapsed, 0.45);
    EXPECT_TRUE(out.cancelled);
    EXPECT_FALSE(out.timed_out);
    EXPECT_EQ(out.code, std::nullopt);
    EXPECT_TRUE(group_gone(first_line_pid(out)));
    EXPECT_THAT(plugin_output_text(out), ::testing::EndsWith("\n(stopped: cancelled)\n"));
}

TEST(RunProcess, ACancelledJobStartsNothing) {
    auto job = std::make_shared<JobHandle>(nullptr);
    job->cancel();
    CurrentJob current(job);
    auto marker = std::filesystem::temp_directory_path() / ("tovik-run-" + std::to_string(::getpid()));
    auto out = run_process(std::nullopt, "/bin/sh", {"-c", "touch " + marker.string()}, 5s);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->cancelled);
    EXPECT_FALSE(out->timed_out);
    EXPECT_EQ(out->code, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(plugin_output_text(*out), "(stopped: cancelled)\n");
}

TEST(RunProcess, GracePeriodKeepsTheExitCodeAndStillKillsTheGroup) {
    auto job = std::make_shared<JobHandle>(nullptr);
    job->set_grace(1s);
    CurrentJob current(job);
    // The grandchild ignores SIGTERM, so only the SIGKILL after the child's exit ends it.
    auto out = sh("echo $$; trap 'exit 0' TERM; (trap '' TERM; exec sleep 30) & wait", 500ms);
    EXPECT_EQ(out.code, 0);
    EXPECT_TRUE(out.timed_out);
    EXPECT_FALSE(out.cancelled);
    EXPECT_TRUE(group_gone(first_line_pid(out)));
}

TEST(RunProcess, AChildIgnoringTermIsKilledAfterTheGrace) {
    auto job = std::make_shared<JobHandle>(nullptr);
    job->set_grace(200ms);
    CurrentJob current(job);
    auto out = sh("echo $$; trap '' TERM; sleep 30", 200ms);
    EXPECT_TRUE(out.timed_out);
    EXPECT_EQ(out.code, std::nullopt);
    EXPECT_TRUE(group_gone(first_line_pid(out)));
}

TEST(RunProcess, ConcurrentRunsAndADescendantHoldingThePipes) {
    RunOutput quick, holder;
    double quick_time = 0, holder_time = 0;
    std::thread slow_thread([&] {
        auto start = Clock::now();
        // The child exits at once; its background sleep keeps both pipes open.
        holder = sh("echo $$; sleep 30 & echo started", 1s);
        holder_time = seconds_since(start);
    });
    std::this_thread::sleep_for(50ms);
    auto start = Clock::now();
    quick = sh("sleep 0.1; echo done", 5s);
    quick_time = seconds_since(start);
    slow_thread.join();

    EXPECT_EQ(quick.stdout_text, "done\n");
    EXPECT_LT(quick_time, 0.6);
    EXPECT_EQ(holder.code, 0);
    EXPECT_FALSE(holder.timed_out);
    EXPECT_THAT(holder.stdout_text, ::testing::EndsWith("started\n"));
    EXPECT_GT(holder_time, 0.8);
    EXPECT_LT(holder_time, 1.5);
    ::kill(-first_line_pid(holder), SIGKILL);
}

// A child that has exited while a background process of its own holds the pipes: what comes
// within a second is still read, then the run returns, and the background process is left alone.
TEST(RunProcess, AfterTheChildsExitTheRunReadsOnForOneSecondOnly) {
    auto start = Clock::now();
    auto out = sh("sleep 30 & echo $!; (sleep 0.3; echo late) & echo x", 10s);
    double elapsed = seconds_since(start);
    const pid_t sleeper = first_line_pid(out);
    EXPECT_EQ(out.stdout_text, std::to_string(sleeper) + "\nx\nlate\n");
    EXPECT_EQ(out.code, 0);
    EXPECT_FALSE(out.timed_out);
    EXPECT_FALSE(out.cancelled);
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 5.0);
    EXPECT_EQ(::kill(sleeper, 0), 0) << "the background process was stopped";
    ::kill(sleeper, SIGKILL);
}

// Counts what reaches the job, and checks that lines made of the numbers 1, 2, 3, … come in
// order; never stores them, since a long stream is the point.
struct LineTally {
    std::mutex mutex;
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    std::uint64_t out_of_order = 0;
    std::size_t longest = 0;
    bool numbered = false;

    JobRef make_job() {
        return std::make_shared<JobHandle>([this](std::string_view line) {
            std::lock_guard lock(mutex);
            bytes += line.size();
            longest = std::max(longest, line.size());
            ++lines;
            if (numbered && line != std::to_string(lines) + "\n") ++out_of_order;
        });
    }
};

constexpr std::size_t kHalf = 8 * 1024 * 1024;

std::string cut_text(const std::string& full) {
    return full.substr(0, kHalf) + "\n\u2026 (" + std::to_string(full.size() - 2 * kHalf) +
           " bytes of output cut here) \u2026\n" + full.substr(full.size() - kHalf);
}

// About 39 MB of numbered lines on either stream: the text keeps the first and the last 8 MiB with
// a note of the cut between them, and every line still reaches the job, in order.
TEST(RunProcess, ALongStreamKeepsItsStartAndEndAndNotesTheCut) {
    constexpr int kCount = 5'000'000;
    std::string full;
    for (int i = 1; i <= kCount; ++i) full += std::to_string(i) + "\n";
    ASSERT_GT(full.size(), 4 * kHalf);

    for (bool to_stderr : {false, true}) {
        SCOPED_TRACE(to_stderr ? "standard error" : "standard output");
        LineTally tally;
        tally.numbered = true;
        CurrentJob current(tally.make_job());
        auto out = sh(std::string("seq 1 ") + std::to_string(kCount) + (to_stderr ? " >&2" : ""), 60s);
        EXPECT_EQ(out.code, 0);
        const std::string& kept = to_stderr ? out.stderr_text : out.stdout_text;
        const std::string& other = to_stderr ? out.stdout_text : out.stderr_text;
        EXPECT_TRUE(kept == cut_text(full))
            << "kept " << kept.size() << " bytes, starting " << kept.substr(0, 20) << ", ending "
            << kept.substr(kept.size() - std::min<std::size_t>(kept.size(), 20));
        EXPECT_EQ(other, "");
        EXPECT_EQ(tally.lines, std::uint64_t(kCount));
        EXPECT_EQ(tally.bytes, full.size());
        EXPECT_EQ(tally.out_of_order, 0u);
    }
}

// One line of 64 MiB with no newline: the text is bounded as any stream, and the line reaches the
// job whole in pieces rather than being gathered in memory to its end.
TEST(RunProcess, ALineLongerThanTheBoundReachesTheJobInPieces) {
    LineTally tally;
    CurrentJob current(tally.make_job());
    auto out = sh("head -c 67108864 /dev/zero | tr '\\0' a", 60s);
    EXPECT_EQ(out.code, 0);
    EXPECT_TRUE(out.stdout_text == cut_text(std::string(64 * 1024 * 1024, 'a')))
        << "kept " << out.stdout_text.size() << " bytes";
    EXPECT_EQ(tally.bytes, 64u * 1024 * 1024);
    EXPECT_GT(tally.lines, 1u);
    EXPECT_LE(tally.longest, 2 * kHalf + 64 * 1024);
}

// Where the start or the end would begin inside a character, the cut moves to its edge: the kept
// text is the stream's own characters, with no replacement character.
TEST(RunProcess, CutsFallBetweenCharacters) {
    constexpr std::size_t kChars = 12 * 1024 * 1024;  // two bytes each
    auto out =
        sh("printf a; yes \u00e9 | tr -d '\\n' | head -c " + std::to_string(2 * kChars) + "; echo", 60s);
    std::string full = "a";
    for (std::size_t i = 0; i < kChars; ++i) full += "\u00e9";
    full += "\n";
    // Byte 8 MiB is the second of a character, and so is the first of the last 8 MiB.
    EXPECT_TRUE(out.stdout_text ==
                full.substr(0, kHalf - 1) + "\n\u2026 (" + std::to_string(full.size() - 2 * kHalf + 2) +
                    " bytes of output cut here) \u2026\n" + full.substr(full.size() - kHalf + 1))
        << "kept " << out.stdout_text.size() << " bytes";
}

// The case that filled the memory: a writer that never stops. The job stops it once it has
// written well past the bound, so how fast a busy machine writes cannot decide the outcome.
TEST(RunProcess, AWriterThatNeverStopsKeepsOnlyTheBound) {
    std::atomic<std::uint64_t> seen = 0;
    JobHandle* self = nullptr;
    auto job = std::make_shared<JobHandle>([&](std::string_view line) {
        if ((seen += line.size()) > 3 * kHalf) self->cancel();
    });
    self = job.get();
    CurrentJob current(job);
    auto out = sh("exec yes", 120s);
    EXPECT_TRUE(out.cancelled);
    const std::string& text = out.stdout_text;
    const std::string opening = "\n\u2026 (";
    const std::string closing = " bytes of output cut here) \u2026\n";
    const std::size_t note_at = text.find(opening);
    ASSERT_EQ(note_at, kHalf) << text.size() << " bytes kept";
    const std::size_t count_at = note_at + opening.size();
    const std::size_t count_end = text.find(closing, count_at);
    ASSERT_NE(count_end, std::string::npos);
    EXPECT_GT(std::stoull(text.substr(count_at, count_end - count_at)), 0u);
    EXPECT_EQ(text.size() - (count_end + closing.size()), kHalf);
    EXPECT_TRUE(text.starts_with("y\ny\n"));
    EXPECT_TRUE(text.ends_with("y\n") || text.ends_with("\ny"));
}

TEST(RunProcess, LinesReachTheJobInOrderTheLastOneWithoutNewlineToo) {
    LineLog log;
    CurrentJob current(log.make_job());
    std::string long_line(20000, 'x');
    auto out = sh("printf 'one\\ntwo\\n'; printf '%s\\n' " + long_line + "; printf 'last'");
    EXPECT_EQ(out.stdout_text, "one\ntwo\n" + long_line + "\nlast");
    EXPECT_THAT(log.lines, ElementsAre("one\n", "two\n", long_line + "\n", "last"));
}

TEST(RunProcess, ManyBlocksOfOutputSplitNoLine) {
    LineLog log;
    CurrentJob current(log.make_job());
    auto out = sh("seq 1 30000");  // well over one read block
    std::vector<std::string> expected;
    std::string text;
    for (int i = 1; i <= 30000; ++i) {
        expected.push_back(std::to_string(i) + "\n");
        text += expected.back();
    }
    EXPECT_EQ(out.stdout_text, text);
    EXPECT_EQ(log.lines, expected);
}

TEST(RunProcess, BothStreamsAreCapturedAndDecodedLossily) {
    LineLog log;
    CurrentJob current(log.make_job());
    auto out = sh("printf 'ok\\377\\n'; printf 'bad \\341\\200' >&2; exit 3");
    EXPECT_EQ(out.code, 3);
    EXPECT_EQ(out.stdout_text, "ok\xEF\xBF\xBD\n");
    EXPECT_EQ(out.stderr_text, "bad \xEF\xBF\xBD");
    EXPECT_THAT(log.lines, ::testing::UnorderedElementsAre("ok\xEF\xBF\xBD\n", "bad \xEF\xBF\xBD"));
}

// The reader checks UTF-8 a block at a time: a character cut between two reads, and good lines
// after a bad byte in the same block, must come out as they would line by line.
TEST(RunProcess, LinesAreDecodedAlikeWhereverTheReadsSplitThem) {
    LineLog log;
    CurrentJob current(log.make_job());
    // The pause makes the first read end inside the character.
    auto out = sh("printf 'a\\342'; sleep 0.2; printf '\\200\\246b\\nbad\\377\\nok \\303\\251\\n'");
    EXPECT_EQ(out.stdout_text, "a\u2026b\nbad\uFFFD\nok \u00e9\n");
    EXPECT_THAT(log.lines, ElementsAre("a\u2026b\n", "bad\uFFFD\n", "ok \u00e9\n"));
}

TEST(RunProcess, ASignalLeavesNoCodeAndNoFlag) {
    auto out = sh("kill -9 $$");
    EXPECT_EQ(out.code, std::nullopt);
    EXPECT_FALSE(out.timed_out);
    EXPECT_FALSE(out.cancelled);
}

TEST(RunProcess, ChildGetsPathNullInputAndItsOwnGroup) {
    auto out = run_process(
        std::string("/usr/bin:/bin"), "sh",
        {"-c", "echo \"$PATH\"; readlink /proc/self/fd/0; echo $$; cut -d' ' -f5 /proc/$$/stat"}, 5s);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    std::istringstream lines(out->stdout_text);
    std::string path, input, pid, pgrp;
    std::getline(lines, path);
    std::getline(lines, input);
    std::getline(lines, pid);
    std::getline(lines, pgrp);
    EXPECT_EQ(path, "/usr/bin:/bin");
    EXPECT_EQ(input, "/dev/null");
    EXPECT_EQ(pgrp, pid);
    EXPECT_NE(pgrp, std::to_string(::getpgrp()));
}

TEST(RunProcess, AMissingProgramIsAnErrorNotARun) {
    for (std::string program : {"/nonexistent/tovik-tool", "tovik-no-such-tool"}) {
        auto out = run_process(std::string("/usr/bin:/bin"), program, {}, 5s);
        ASSERT_FALSE(out.has_value()) << program;
        EXPECT_EQ(out.error(), std::errc::no_such_file_or_directory) << program;
    }
}

TEST(PluginOutputText, JoinsStreamsAndNotes) {
    struct Case {
        RunOutput run;
        std::string text;
    };
    const Case cases[] = {
        {{.stdout_text = "a\n\n  ", .stderr_text = "  \n"}, "a\n"},
        {{.stdout_text = " x "}, " x\n"},
        {{}, ""},
        {{.stdout_text = "out\n", .stderr_text = "err\r\n"}, "out\nerr\n"},
        {{.stdout_text = "\xC2\xA0", .stderr_text = "e\xE2\x80\x83"}, "e\n"},
        {{.stdout_text = "partial", .timed_out = true}, "partial\n(stopped: it took too long)\n"},
        {{.cancelled = true}, "(stopped: cancelled)\n"},
        {{.stderr_text = "token=abc"}, "token=[hidden]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(plugin_output_text(c.run), c.text) << c.run.stdout_text;
}

TEST(RedactTokens, HidesTokenValues) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"token": "abc123"})", R"({"token": "[hidden]"})"},
        {"TOKEN=secret next", "TOKEN=[hidden] next"},
        {"access_token: xyz", "access_token: [hidden]"},
        {"token=", "token="},
        {"token = a,b", "token = [hidden],b"},
        {"Token:\xE3\x80\x80v1 token:v2}", "Token:\xE3\x80\x80[hidden] token:[hidden]}"},
        {"no secrets here", "no secrets here"},
        {"token\"=\"q", "token\"=\"[hidden]"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(redact_tokens(in), want) << in;
}

// The quick test must pass every line the pattern would change, wherever the word falls.
TEST(RedactTokens, TheQuickTestPassesEveryLineWithAToken) {
    const std::string words[] = {"token=v", "TOKEN: v", "ToKeN=v", "to\u212Aen=v"};  // U+212A folds to k
    for (std::size_t at = 0; at <= 17; ++at) {
        for (const std::string& word : words) {
            const std::string line = std::string(at, '.') + word + std::string(3, ' ');
            ASSERT_NE(redact_tokens(line), line) << line;
            EXPECT_TRUE(may_hold_token(line)) << line;
        }
    }
    EXPECT_FALSE(may_hold_token("progress line 12 of the bench"));
    EXPECT_FALSE(may_hold_token("tone"));
}

}  // namespace
}  // namespace tovik
