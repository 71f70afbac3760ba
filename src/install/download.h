// Downloads of the plugin program's files by the curl program, one attempt per call, and the one
// rule for repeating a network attempt that failed for a passing reason.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/clock.h"
#include "install/install_progress.h"

namespace tovik {

// curl's own give-up time, and the runner's limit for a curl that does not stop by itself.
inline constexpr std::chrono::seconds kCurlMaxTime{240};
inline constexpr std::chrono::seconds kCurlRunLimit{300};

// The pauses before the first, second and third retry.
inline constexpr std::chrono::seconds kRetryDelays[] = {std::chrono::seconds(5), std::chrono::seconds(15),
                                                        std::chrono::seconds(40)};

// curl's words for one download into dest: fail on HTTP errors, follow redirects, https and
// file only.
std::vector<std::string> curl_download_args(std::string_view url, const std::filesystem::path& dest);

// Fetches url into dest (overwritten) with curl, PATH path_env, under the calling thread's
// current job so that a cancel stops it. Logs "$ curl URL" after the run, whatever its outcome.
// Succeeds only when curl exits with 0 and dest is a regular file; otherwise key
// "runtimeDownload" with curl's output as details. Blocks for up to 300 s.
std::expected<void, StepError> curl_download(const std::optional<std::string>& path_env, std::string_view url,
                                             const std::filesystem::path& dest, const ProgressCallback& progress);

// The pause before the next attempt after a failure, when there is to be one: none once the
// job is cancelled, after the last retry, or for a failure that names no passing fault.
std::optional<std::chrono::seconds> network_retry_delay(const StepError& failure, std::size_t retries_made);

// Logs "(trying again in N s)" when the flow reports progress, then waits on clock, ending early
// on a cancel of the current job.
void wait_before_retry(std::chrono::seconds delay, const ProgressCallback& progress, Clock& clock);

// Runs attempt (giving std::expected<T, StepError>) until it succeeds or the retry rule gives up,
// and returns the last result. Blocks for up to four attempts and 60 s of pauses.
template <typename Attempt>
std::invoke_result_t<Attempt&> with_network_retries(Attempt&& attempt, const ProgressCallback& progress = {},
                                                    Clock& clock = system_clock()) {
    for (std::size_t retries = 0;; ++retries) {
        auto result = attempt();
        if (result) return result;
        const auto delay = network_retry_delay(result.error(), retries);
        if (!delay) return result;
        wait_before_retry(*delay, progress, clock);
    }
}

}  // namespace tovik
