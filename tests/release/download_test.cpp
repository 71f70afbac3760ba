/*
 * Tests the curl download step and the retry rule around it. curl_download runs curl with the
 * arguments from curl_download_args against the fixture's local service. It logs one "$ curl" line
 * per attempt and reports failure as a runtimeDownload step error carrying curl's message.
 * with_network_retries repeats an attempt after pauses of 5, 15 and 40 seconds for failures that
 * may pass (404, 503, a connection reset), and returns at once on others such as 403, 400 or a
 * missing local file. The pauses run on a ManualClock through run_on_clock, so elapsed time is
 * checked exactly, and with_current_job ties the attempts to job_ so a cancel can end them.
 */
#include "install/download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/progress.h"
#include "release_test_support.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::run_on_clock;
using testing::ServiceTest;
using testing::write_file;

using Download = std::expected<void, StepError>;

// --proto limits curl to https and file URLs, which the http test below depends on; -f turns HTTP
// errors into failures whose message holds "returned error: N".
TEST(CurlDownloadArgs, FailOnErrorsFollowRedirectsHttpsAndFileOnly) {
    EXPECT_EQ(curl_download_args("https://h/x.json", "/tmp/f/x.json"),
              (std::vector<std::string>{"-fsSL", "--proto", "=https,file", "--max-time", "240", "-o", "/tmp/f/x.json",
                                        "https://h/x.json"}));
}

class CurlDownload : public ServiceTest {
protected:
    // This file is what the service returns for /dl/file.txt, as the fetch tests read back its
    // exact bytes.
    CurlDownload() {
        std::filesystem::create_directories(dir_.path / "dl");
        write_file(dir_.path / "dl/file.txt", "the file's bytes\n");
    }

    Download download(const std::string& url, const std::filesystem::path& dest) {
        return curl_download(path_env_, url, dest, progress_.callback());
    }

    // One download under the retry rule, its waits on clock.
    Download download_with_retries(const std::string& url, ManualClock& clock, std::function<void()> on_sleep = {}) {
        // on_sleep is called while the clock is paused, letting a test act midway through a wait
        // such as a cancel.
        return run_on_clock<Download>(
            clock,
            [&] {
                // Binding job_ as the current job is what lets job_->cancel() reach the retry
                // loop.
                return with_current_job(job_, [&] {
                    return with_network_retries([&] { return download(url, work_.path / "out"); },
                                                progress_.callback(), clock);
                });
            },
            std::move(on_sleep));
    }

    // Each attempt logs the same line, so n attempts give n equal entries.
    std::vector<std::string> curl_lines(const std::string& url, std::size_t n) {
        return std::vector<std::string>(n, "$ curl " + url);
    }

    // Cancelling this handle is the only way the cancel test stops the retries.
    JobRef job_ = std::make_shared<JobHandle>(nullptr);
};

TEST_F(CurlDownload, FetchesOverHttpsAndLogsTheCall) {
    const auto url = service_.url("/dl/file.txt");
    ASSERT_TRUE(download(url, work_.path / "file.txt"));
    EXPECT_EQ(read_file(work_.path / "file.txt"), "the file's bytes\n");
    EXPECT_EQ(progress_.logs(), curl_lines(url, 1));
}

// The 10,000-byte file is longer than the download, so any leftover bytes would show that it was
// not replaced whole.
TEST_F(CurlDownload, OverwritesTheDestination) {
    write_file(work_.path / "file.txt", std::string(10'000, 'x'));
    ASSERT_TRUE(download(service_.url("/dl/file.txt"), work_.path / "file.txt"));
    EXPECT_EQ(read_file(work_.path / "file.txt"), "the file's bytes\n");
}

TEST_F(CurlDownload, FailuresCarryCurlsMessageAndAreLoggedToo) {
    const auto url = service_.url("/dl/missing.txt");
    const auto result = download(url, work_.path / "missing.txt");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().key, StepKey::runtimeDownload);
    EXPECT_NE(result.error().details.find("returned error: 404"), std::string::npos) << result.error().details;
    EXPECT_EQ(progress_.logs(), curl_lines(url, 1));
}

// The path holds an empty directory, so curl cannot be found; the call is still logged before the
// start fails.
TEST_F(CurlDownload, WithoutCurlOnThePathTheRunCannotStart) {
    const testing::TempDir empty("tovik-no-curl");
    const auto url = service_.url("/dl/file.txt");
    const auto result = curl_download(empty.path.string(), url, work_.path / "x", progress_.callback());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (StepError{StepKey::runtimeDownload, "Could not start curl: No such file or directory\n"}));
    EXPECT_EQ(progress_.logs(), curl_lines(url, 1));
}

// curl can write to /dev/null, but the result is not a regular file, so the step counts it as a
// failure.
TEST_F(CurlDownload, ARunThatLeavesNoRegularFileFails) {
    const auto result = download(service_.url("/dl/file.txt"), "/dev/null");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().key, StepKey::runtimeDownload);
}

// A plain http URL is refused by curl itself (error 1) before any request reaches the service.
TEST_F(CurlDownload, RefusesOtherProtocols) {
    const auto result = download("http://127.0.0.1:" + std::to_string(service_.port()) + "/dl/file.txt", work_.path / "x");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().details.find("curl: (1)"), std::string::npos) << result.error().details;
    EXPECT_EQ(service_.requests().size(), 0u);
}

TEST_F(CurlDownload, Retries404ThreeTimesAfter5And15And40Seconds) {
    ManualClock clock;
    const auto start = clock.now();
    const auto url = service_.url("/dl/late.txt");
    const auto result = download_with_retries(url, clock);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().details.find("returned error: 404"), std::string::npos) << result.error().details;
    EXPECT_EQ(progress_.logs(), (std::vector<std::string>{"$ curl " + url, "(trying again in 5 s)", "$ curl " + url,
                                                          "(trying again in 15 s)", "$ curl " + url,
                                                          "(trying again in 40 s)", "$ curl " + url}));
    // The three pauses add up to 5 + 15 + 40 = 60 seconds, after four attempts in all.
    EXPECT_EQ(clock.now() - start, 60s);
    EXPECT_EQ(service_.request_count("/dl/late.txt"), 4u);
}

TEST_F(CurlDownload, AServerFaultThatPassesEndsInSuccess) {
    ManualClock clock;
    const auto start = clock.now();
    // The first two requests get 503, so the third succeeds after pauses of 5 and 15 seconds, 20
    // seconds in all.
    service_.fail_next("/dl/file.txt", 503, 2);
    ASSERT_TRUE(download_with_retries(service_.url("/dl/file.txt"), clock));
    EXPECT_EQ(read_file(work_.path / "out"), "the file's bytes\n");
    EXPECT_EQ(clock.now() - start, 20s);
    EXPECT_EQ(service_.request_count("/dl/file.txt"), 3u);
}

TEST_F(CurlDownload, FailuresThatDoNotPassAreNotRetried) {
    const struct {
        std::string name;
        int status;  // 0: a missing file:// file instead
        std::string phrase;
    } cases[] = {
        {"403", 403, "returned error: 403"},
        {"400", 400, "returned error: 400"},
        {"missing local file", 0, "curl: (37)"},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        const auto start = clock.now();
        testing::ProgressRecorder recorder;
        std::string url = "file://" + (work_.path / "nothing-here").string();
        if (c.status != 0) {
            service_.fail_next("/dl/file.txt", c.status, 1);
            url = service_.url("/dl/file.txt");
        }
        const auto result = run_on_clock<Download>(clock, [&] {
            return with_network_retries(
                [&] { return curl_download(path_env_, url, work_.path / "out", recorder.callback()); },
                recorder.callback(), clock);
        });
        ASSERT_FALSE(result) << c.name;
        EXPECT_NE(result.error().details.find(c.phrase), std::string::npos) << c.name << ": " << result.error().details;
        EXPECT_EQ(recorder.logs(), curl_lines(url, 1)) << c.name;
        // An unchanged clock shows that no pause was taken before giving up.
        EXPECT_EQ(clock.now(), start) << c.name;
    }
}

TEST_F(CurlDownload, ACancelDuringAPauseEndsItAndTheNextAttempt) {
    ManualClock clock;
    const auto start = clock.now();
    const auto url = service_.url("/dl/late.txt");
    bool cancelled = false;
    const auto result = download_with_retries(url, clock, [&] {
        // Midway through the 15 s pause.
        if (!cancelled && progress_.has_log("(trying again in 15 s)") && clock.now() > start + 5s + 1s) {
            // This fires once the clock is past the 5 s pause and one second into the 15 s pause.
            job_->cancel();
            cancelled = true;
        }
    });
    ASSERT_TRUE(cancelled);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (StepError{StepKey::runtimeDownload, "(stopped: cancelled)\n"}));
    // The third attempt is logged, but the cancel ends it before a request is sent, so the service
    // sees only two.
    EXPECT_EQ(progress_.logs(), (std::vector<std::string>{"$ curl " + url, "(trying again in 5 s)", "$ curl " + url,
                                                          "(trying again in 15 s)", "$ curl " + url}));
    // Less than 7 seconds passed, so the cancel cut the 15 s pause short instead of waiting it
    // out.
    EXPECT_LT(clock.now() - start, 5s + 2s);
    EXPECT_EQ(service_.request_count("/dl/late.txt"), 2u);
}

// An empty callback is allowed: the pauses still happen, just without log lines.
TEST(WithNetworkRetries, WithoutAProgressCallbackWaitsSilently) {
    ManualClock clock;
    const auto start = clock.now();
    int attempts = 0;
    const auto result = run_on_clock<std::expected<int, StepError>>(clock, [&] {
        return with_network_retries(
            [&]() -> std::expected<int, StepError> {
                if (++attempts < 3) return std::unexpected(StepError{StepKey::runtimeUpdate, "ECONNRESET"});
                return 7;
            },
            {}, clock);
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(attempts, 3);
    // Two failures give pauses of 5 and 15 seconds before the third attempt returns 7.
    EXPECT_EQ(clock.now() - start, 20s);
}

}  // namespace
}  // namespace tovik
