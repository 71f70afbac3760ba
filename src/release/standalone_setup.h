// Installing the plugin program without Claude Code: the signed release's archive is downloaded,
// checked against the release, unpacked into a private temporary folder, asked whether it can run
// here, and then installs itself into the data home with "app install --zip". Blocking: call it
// from the blocking pool; progress is reported on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/json.h"
#include "install/install_progress.h"
#include "install/release_info.h"

namespace tovik {

class AppState;

inline constexpr std::string_view kSetupTempPrefix = "tovik-setup-";
inline constexpr std::uint64_t kAppInstallLimitSecs = 120;

// The archive's file name in the temporary folder: the last component of the release's path.
std::string archive_file_name(std::string_view release_path);

// The downloaded archive, read only once its length is the signed size (so no more than 32 MiB is
// ever read), then checked against the signed SHA-256. "runtimeDownload" when it cannot be read,
// "runtimeCheck" for a size (showing the file's real length) or digest that differs.
std::expected<std::string, StepError> read_signed_archive(const std::filesystem::path& file, const ReleaseInfo& release);

// One attempt, in its own temporary folder that is gone when it returns.
std::expected<void, StepError> standalone_setup_attempt(AppState& state, const ProgressCallback& progress);

// Attempts until one succeeds or the network retry rule gives up (waits on clock).
std::expected<void, StepError> standalone_setup_steps(AppState& state, const ProgressCallback& progress,
                                                      Clock& clock = system_clock());

// The steps, then, on success only, the launch of the installed plugin program in place of the
// stored one (kept when none can be built).
std::expected<void, StepError> standalone_setup(AppState& state, const ProgressCallback& progress,
                                                Clock& clock = system_clock());

// The `install_runtime` work: whether a standalone copy was there before, once the setup succeeded.
std::expected<bool, StepError> install_runtime_blocking(AppState& state, const ProgressCallback& progress,
                                                        Clock& clock = system_clock());

// {"Ok": bool} or {"Err": {"key", "details"}}.
Json write_install_runtime_answer(const std::expected<bool, StepError>& outcome);

}  // namespace tovik
