/*
 * Installs the plugin program outside Claude Code. One attempt makes a private temporary folder
 * and fetches the signed release for the marketplace's base. It stops early when the version gate
 * finds that release already installed. Otherwise it downloads the archive, reads it back against
 * the signed size and SHA-256, unpacks those checked bytes, asks the unpacked program whether it
 * can run, and has it install itself into the data home from the archive. standalone_setup_steps
 * repeats the attempt under the network retry rule, and standalone_setup then stores the installed
 * program's launch in the shared live state. install_runtime_blocking and
 * write_install_runtime_answer turn that into the `install_runtime` answer.
 */
#include "release/standalone_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "common/crypto.h"
#include "common/fd.h"
#include "common/temp_folder.h"
#include "common/unicode.h"
#include "core/app_state.h"
#include "install/download.h"
#include "install/plugin_calls.h"
#include "install/plugin_launch.h"
#include "release/plugin_archive.h"
#include "release/plugin_check.h"
#include "runner/plugin_command_line.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

// Used when the release path is empty or ends in a slash, so the archive always gets a file name.
constexpr std::string_view kDefaultArchiveName = "tovik-plugin.zip";

// errno is taken as the default argument at the call, so the call must come right after the
// failing system call, before anything else can overwrite errno.
std::string errno_text(int err = errno) { return std::error_code(err, std::generic_category()).message(); }

// Shared by the stat check and the short-read check, so the message shows whichever count differs
// from the signed size.
StepError size_mismatch(std::uint64_t length, std::uint64_t signed_size) {
    return StepError{StepKey::runtimeCheck, "the download does not match the signed release (size " +
                                                std::to_string(length) + " instead of " +
                                                std::to_string(signed_size) + ")"};
}

}  // namespace

std::string archive_file_name(std::string_view release_path) {
    // For example, "dist/a.zip" gives "a.zip", a path without a slash is used whole, and "dist/"
    // gives an empty name and so the default.
    const std::size_t slash = release_path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? release_path : release_path.substr(slash + 1);
    return std::string(name.empty() ? kDefaultArchiveName : name);
}

std::expected<std::string, StepError> read_signed_archive(const fs::path& file, const ReleaseInfo& release) {
    // O_NOFOLLOW refuses a symbolic link as the last component, and O_CLOEXEC keeps the descriptor
    // out of the child runs started later.
    const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::unexpected(StepError{StepKey::runtimeDownload, errno_text()});
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(StepError{StepKey::runtimeDownload, errno_text()});
    const auto length = static_cast<std::uint64_t>(info.st_size);
    // The size comes from fstat before anything is allocated, so the buffer below is sized by the
    // signed release, not by whatever sits on disk.
    if (length != release.size) return std::unexpected(size_mismatch(length, release.size));

    // Never more than the signed size, itself at most 32 MiB.
    std::string bytes(static_cast<std::size_t>(release.size), '\0');
    std::size_t got = 0;
    // read may return fewer bytes than asked, so the loop continues from got. EINTR is retried,
    // and an early end of file leaves got short, which is reported as a size mismatch with the
    // bytes actually read.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(StepError{StepKey::runtimeDownload, errno_text()});
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != bytes.size()) return std::unexpected(size_mismatch(got, release.size));

    // The digest is lower-case hex, so it matches only a release.sha256 written in lower case.
    const std::string digest = hex_lower(sha256(bytes));
    if (digest != release.sha256) {
        return std::unexpected(StepError{StepKey::runtimeCheck, "the download does not match the signed release (SHA-256 " +
                                                                    digest + " instead of " + release.sha256 + ")"});
    }
    return bytes;
}

std::expected<void, StepError> standalone_setup_attempt(AppState& state, const ProgressCallback& progress) {
    report_progress(progress, ProgressStep{"download"});
    const ScriptTools tools = find_script_tools(state);
    const fs::path data_home(state.data_home);
    const fs::path data_dir = plugin_data_dir(data_home, claude_plugin_data_dir(fs::path(state.claude_config_dir)));

    // A fresh private folder (mkdtemp, 0700): nobody else can swap the archive or the unpacked
    // launcher between their check and their run.
    const auto temp = TempFolder::make(kSetupTempPrefix);
    // Any failure to make the folder is reported under runtimeDownload, with the folder's own
    // error text.
    if (!temp) return std::unexpected(StepError{StepKey::runtimeDownload, temp.error()});

    const auto base = release_base(state.marketplace_url);
    if (!base) return std::unexpected(base.error());
    const std::optional<std::string> search_path = state.child_path();
    const auto release = fetch_signed_release(search_path, *base, temp->path(), state.release_key, progress);
    if (!release) return std::unexpected(release.error());

    const auto installed = installed_plugin_version(data_home);
    // The gate returns an error text when the release version is not acceptable, true when that
    // version is already installed, and false when installation should go on.
    const auto gate = check_release_version(release->version, installed);
    if (!gate) return std::unexpected(StepError{StepKey::runtimeCheck, gate.error()});
    if (*gate) {
        report_log(progress, "Tovik " + release->version + " is already installed.");
        return {};
    }

    const std::string file_name = archive_file_name(release->path);
    const fs::path archive = temp->path() / file_name;
    // The download URL is the base and the release path joined with nothing between them.
    if (auto got = curl_download(search_path, *base + release->path, archive, progress); !got) {
        return std::unexpected(std::move(got.error()));
    }
    const auto bytes = read_signed_archive(archive, *release);
    if (!bytes) return std::unexpected(bytes.error());
    report_log(progress, "Tovik " + release->version + " checked against its signed release.");

    // From the bytes just checked, not from the file again.
    const fs::path root = temp->path() / "plugin";
    if (auto unpacked = unpack_plugin_archive_bytes(*bytes, root); !unpacked) {
        return std::unexpected(StepError{StepKey::runtimeCheck, unpacked.error()});
    }
    // The launch runs the unpacked copy from the temporary folder but points it at the real plugin
    // data folder.
    const PluginLaunch launch = build_plugin_launch(root, data_dir, tools.shell);

    report_progress(progress, ProgressStep{"node"});
    if (auto reason = plugin_check_run(launch, search_path)) {
        return std::unexpected(StepError{StepKey::runtimeNode, std::move(*reason)});
    }

    report_progress(progress, ProgressStep{"runtime"});
    // The unpacked program gets the archive's path in the temporary folder, the same file whose
    // bytes were checked above.
    const RunOutput run = run_plugin_program(launch, search_path,
                                             plugin_call_args(PluginCall::appInstallZip, archive.string()),
                                             plugin_call(PluginCall::appInstallZip).limit_secs);
    std::string output = plugin_output_text(run);
    // The log shows the output without trailing white space, while the error below keeps the full
    // text.
    const std::string shown(trim_white_end(output));
    report_log(progress, "$ tovik app install --zip " + file_name + "\n" + shown);
    // A run that timed out or was cancelled fails here even when its exit counts as success.
    if (!run.succeeded() || run.timed_out || run.cancelled) {
        return std::unexpected(StepError{StepKey::runtimeInstall, std::move(output)});
    }
    // Success also needs a version to be readable in the data home afterwards. Otherwise the error
    // adds the data home to the program's output.
    if (!installed_plugin_version(data_home)) {
        return std::unexpected(
            StepError{StepKey::runtimeInstall, shown + "\n(no Tovik found in " + state.data_home + " afterwards)"});
    }
    return {};
}

std::expected<void, StepError> standalone_setup_steps(AppState& state, const ProgressCallback& progress, Clock& clock) {
    // Each retry calls the attempt again, so every try gets a new temporary folder and fetches the
    // release again.
    return with_network_retries([&] { return standalone_setup_attempt(state, progress); }, progress, clock);
}

std::expected<void, StepError> standalone_setup(AppState& state, const ProgressCallback& progress, Clock& clock) {
    auto outcome = standalone_setup_steps(state, progress, clock);
    if (!outcome) return outcome;
    // When no launch can be found, the stored launch is left as it was.
    if (auto launch = find_plugin_launch(state)) {
        state.live.with([&](LiveState& live) { live.launch = std::move(*launch); });
    }
    return outcome;
}

std::expected<bool, StepError> install_runtime_blocking(AppState& state, const ProgressCallback& progress,
                                                        Clock& clock) {
    // Taken before the setup runs, because a successful setup installs a copy.
    const bool had_copy = installed_plugin_version(fs::path(state.data_home)).has_value();
    if (auto outcome = standalone_setup(state, progress, clock); !outcome) return std::unexpected(outcome.error());
    return had_copy;
}

// Only one of "Ok" and "Err" is set: "Ok" holds whether a copy was there before.
Json write_install_runtime_answer(const std::expected<bool, StepError>& outcome) {
    Json answer = Json::object();
    if (outcome) {
        answer["Ok"] = *outcome;
    } else {
        answer["Err"] = write_step_error(outcome.error());
    }
    return answer;
}

}  // namespace tovik
