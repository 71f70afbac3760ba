/*
 * Runs curl for one download, judges its outcome from the exit status and the file left at dest,
 * and picks the pause before any retry from a fixed table.
 */
#include "install/download.h"

#include <sys/stat.h>

#include <iterator>

#include "jobs/progress.h"
#include "runner/run_process.h"

namespace tovik {

// With a url U and dest D this gives -fsSL --proto =https,file --max-time 240 -o D U.
std::vector<std::string> curl_download_args(std::string_view url, const std::filesystem::path& dest) {
    return {"-fsSL", "--proto", "=https,file", "--max-time", std::to_string(kCurlMaxTime.count()),
            "-o",    dest.string(), std::string(url)};
}

std::expected<void, StepError> curl_download(const std::optional<std::string>& path_env, std::string_view url,
                                             const std::filesystem::path& dest, const ProgressCallback& progress) {
    auto run = run_process(path_env, "curl", curl_download_args(url, dest), kCurlRunLimit);
    if (!run) {
        // Counted as a run that never exited, with the reason on standard error.
        run = RunOutput{.stderr_text = "Could not start curl: " + run.error().message()};
    }
    report_log(progress, "$ curl " + std::string(url));

    struct stat info {};
    // stat follows links, so a link to a regular file passes while a missing path or a folder
    // fails.
    const bool regular_file = ::stat(dest.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (run->code == 0 && !run->timed_out && !run->cancelled && regular_file) return {};
    return std::unexpected(StepError{StepKey::runtimeDownload, plugin_output_text(*run)});
}

std::optional<std::chrono::seconds> network_retry_delay(const StepError& failure, std::size_t retries_made) {
    // retries_made 0, 1 and 2 give 5, 15 and 40 s; at 3 there is none, so at most four attempts.
    if (job_cancelled() || retries_made >= std::size(kRetryDelays)) return std::nullopt;
    if (!is_transient_failure(failure.details)) return std::nullopt;
    return kRetryDelays[retries_made];
}

void wait_before_retry(std::chrono::seconds delay, const ProgressCallback& progress, Clock& clock) {
    report_log(progress, "(trying again in " + std::to_string(delay.count()) + " s)");
    sleep_unless_cancelled(delay, clock);
}

}  // namespace tovik
