// The standalone setup against the stand-in web service (releases signed with a throwaway key,
// the stand-in plugin packed as their archive) and the stand-in plugin program's own install.
#include "release/standalone_setup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "core/app_state.h"
#include "fakes/service/release_maker.h"
#include "install/plugin_launch.h"
#include "plugin/commands.h"
#include "release/release_test_support.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveDefect;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

using SetupResult = std::expected<void, StepError>;

// Sets a variable of this process (children inherit it) for as long as it lives.
class ScopedEnv {
public:
    // The earlier value is copied out before setenv runs, because setenv may invalidate the
    // pointer getenv returned; an empty optional records that the variable was absent.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Restores the saved value, or removes the variable if it was unset before, so later tests see
    // the environment the process started with.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Copying is disabled because two copies would each restore the variable on destruction, and
    // the later restore could overwrite a value set in between.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Not owned: the name must outlive the object, which holds for the string literals this file
    // passes.
    const char* name_;
    std::optional<std::string> old_;
};

// "step KEY" or "log LINE" cut at its first line break.
std::vector<std::string> summary(const std::vector<InstallProgress>& items) {
    // Only the first line of each log is kept, so a multi-line command output stays comparable as
    // one entry; "$ tovik app install ...\ninstalled 1.21.3" becomes "log $ tovik app install
    // ...".
    std::vector<std::string> lines;
    for (const auto& item : items) {
        if (const auto* step = std::get_if<ProgressStep>(&item)) lines.push_back("step " + step->key);
        if (const auto* log = std::get_if<ProgressLog>(&item)) {
            // When the line has no break, find returns npos and substr keeps the whole line.
            lines.push_back("log " + log->line.substr(0, log->line.find('\n')));
        }
    }
    return lines;
}

class StandaloneSetupTest : public testing::ServiceTest {
protected:
    // The spec defaults to version 1.21.3; tests that need another version overwrite it before
    // calling publish.
    StandaloneSetupTest() : keys_(testing::make_test_key_pair()) {
        spec_.version = "1.21.3";
        spec_.secret_key = keys_.secret_key;
        spec_.base_url = service_.url("/dl/");
        EnvironmentGroup env;
        env.home_dir = work_.path.string();
        env.platform_code = 0;
        ConfigGroup config;
        config.marketplace_url = service_.url("/dl/marketplace.json");
        config.claude_config_dir = (work_.path / "config").string();
        config.release_key = keys_.public_key;
        state_ = std::make_shared<AppState>(std::string("/usr/bin:/bin"), std::move(env), std::move(config),
                                            data_home_.string(), ReleaseSource{});
    }

    // Each call packs a new archive and replaces the served release, so a loop can publish several
    // defects in turn; release_ then holds the path, size and hash the assertions compare against.
    void publish(std::set<ArchiveDefect> defects = {}) {
        spec_.archive = testing::plugin_archive(spec_.version, defects);
        release_ = testing::make_release(service_.folder() / "dl", spec_);
    }

    // Each call builds its own ManualClock and passes it to both run_on_clock and the setup, so
    // every run starts from a new clock.
    SetupResult setup() {
        ManualClock clock;
        return testing::run_on_clock<SetupResult>(clock,
                                                  [&] { return standalone_setup(*state_, progress_.callback(), clock); });
    }

    // A standalone copy as the plugin program leaves one.
    void install_copy(const std::string& version) const {
        // Lays out a version folder with its hook script and a "current" file naming that version,
        // so the setup sees this version as already installed.
        fs::create_directories(data_home_ / "app" / version / "bin");
        write_file(data_home_ / "app" / version / "bin" / "hook.js", "");
        write_file(data_home_ / "current", version + "\n");
    }

    // The stand-in's scenario for the runs with the plugin's data folder.
    void plugin_scenario(const std::string& text) const {
        fs::create_directories(data_dir());
        write_file(data_dir() / "scenario", text);
    }

    fs::path data_dir() const { return data_home_ / "data"; }
    std::string archive_path() const { return "/dl/" + release_.path; }

    // Collects the setup's work folders left in TMPDIR; tests expect none after either success or
    // failure, so the setup must remove its folder on every path.
    std::vector<std::string> setup_folders() const {
        std::vector<std::string> left;
        for (const auto& item : fs::directory_iterator(tmp_.path)) {
            if (item.path().filename().string().starts_with("tovik-setup-")) left.push_back(item.path());
        }
        return left;
    }

    std::optional<PluginLaunch> stored_launch() const {
        // The launch is read under the live-state lock and copied out, so the comparison does not
        // hold the lock.
        return state_->live.with([](const LiveState& live) { return live.launch; });
    }

    const testing::TestKeyPair keys_;
    const fs::path data_home_ = work_.path / "tovik-home";
    TempDir tmp_{"tovik-tmpdir"};
    // data_home_ and tmp_ are declared above these members, so they are built before the
    // environment refers to their paths; destruction runs in reverse, restoring the variables
    // before the folders go.
    ScopedEnv tovik_home_{"TOVIK_HOME", data_home_.string()};
    ScopedEnv tmpdir_{"TMPDIR", tmp_.path.string()};
    testing::ReleaseSpec spec_;
    ReleaseInfo release_;
    std::shared_ptr<AppState> state_;
};

TEST_F(StandaloneSetupTest, TheInstalledReleaseIsAQuickSuccessWithoutTheArchive) {
    // The release is set to the version install_copy lays out, so the signed release matches the
    // installed copy.
    spec_.version = "1.21.0";
    publish();
    install_copy("1.21.0");
    ManualClock clock;
    const auto answer = testing::run_on_clock<std::expected<bool, StepError>>(
        clock, [&] { return install_runtime_blocking(*state_, progress_.callback(), clock); });
    // Ok true means the release was already present: only the feed and its signature are fetched,
    // and the archive is never requested.
    EXPECT_EQ(to_json_text(write_install_runtime_answer(answer)), R"({"Ok":true})");
    EXPECT_EQ(summary(progress_.items()),
              (std::vector<std::string>{"step download", "log $ curl " + service_.url("/dl/releases/latest.json"),
                                        "log $ curl " + service_.url("/dl/releases/latest.json.sig"),
                                        "log Tovik 1.21.0 is already installed."}));
    EXPECT_EQ(service_.request_count(archive_path()), 0U);
    EXPECT_TRUE(setup_folders().empty());
}

TEST_F(StandaloneSetupTest, AnOlderReleaseIsRefusedWithoutRetry) {
    spec_.version = "1.21.0";
    publish();
    // The installed copy is newer than the signed release.
    install_copy("1.22.0");
    EXPECT_EQ(setup(), std::unexpected(StepError{StepKey::runtimeCheck,
                                                 "the signed release 1.21.0 is older than the installed Tovik 1.22.0; "
                                                 "not going back"}));
    EXPECT_EQ(summary(progress_.items()).front(), "step download");
    // A single feed request shows that the refusal is final and is not retried like a download
    // fault.
    EXPECT_EQ(service_.request_count("/dl/releases/latest.json"), 1U);
}

TEST_F(StandaloneSetupTest, InstallsAFreshCopyAndSwapsTheLaunch) {
    publish();
    ManualClock clock;
    const auto answer = testing::run_on_clock<std::expected<bool, StepError>>(
        clock, [&] { return install_runtime_blocking(*state_, progress_.callback(), clock); });
    // Ok false reports that a new copy was installed rather than found already in place.
    EXPECT_EQ(to_json_text(write_install_runtime_answer(answer)), R"({"Ok":false})");
    EXPECT_EQ(summary(progress_.items()),
              (std::vector<std::string>{"step download", "log $ curl " + service_.url("/dl/releases/latest.json"),
                                        "log $ curl " + service_.url("/dl/releases/latest.json.sig"),
                                        "log $ curl " + service_.url(archive_path()),
                                        "log Tovik 1.21.3 checked against its signed release.", "step node",
                                        "step runtime", "log $ tovik app install --zip tovik-plugin-1.21.3.zip"}));
    const auto logs = progress_.logs();
    // The full log keeps every output line, which the summary above cuts at the first break.
    EXPECT_EQ(logs.back(), "$ tovik app install --zip tovik-plugin-1.21.3.zip\ninstalled 1.21.3");
    EXPECT_EQ(installed_plugin_version(data_home_), "1.21.3");
    EXPECT_TRUE(setup_folders().empty());

    // The check ran the unpacked launcher; the install got the checked archive's path.
    const std::string calls = read_file(data_dir() / "calls.log").value_or("");
    // The check runs the unpacked launcher with --check and the plugin's data folder before
    // anything is installed.
    EXPECT_NE(calls.find("/plugin/bin/tovik-run\narg --check\narg --data\narg " + data_dir().string() + "\n"),
              std::string::npos)
        << calls;
    // The install receives a path inside a tovik-setup- folder in TMPDIR, the folder that held the
    // checked download.
    EXPECT_NE(calls.find("arg --zip\narg " + tmp_.path.string() + "/tovik-setup-"), std::string::npos) << calls;

    // The next plugin command runs the copy in the data home.
    EXPECT_EQ(stored_launch(), build_plugin_launch(data_home_, data_dir()));
    const auto ran = run_configured_plugin_cmd(*state_, PluginCmd(PluginTag::status));
    ASSERT_TRUE(ran);
    EXPECT_TRUE(ran->ok) << ran->message;
    const std::string after = read_file(data_dir() / "calls.log").value_or("");
    // rfind looks at the last recorded call, which is the status command, so it shows the swapped
    // launch now points at the data-home copy.
    EXPECT_NE(after.rfind("arg " + (data_home_ / "bin" / "tovik-run").string() + "\narg tovik.js\n"), std::string::npos)
        << after;
}

TEST_F(StandaloneSetupTest, ADownloadOfAnotherSizeIsRefusedUnread) {
    publish();
    const fs::path served = service_.folder() / "dl" / release_.path;
    // One length is a byte short and the other is 64 MiB; truncate grows the file sparsely, so an
    // oversized download is also refused by its length alone.
    for (const std::uint64_t length : {release_.size - 1, std::uint64_t{64} << 20}) {
        SCOPED_TRACE(length);
        ASSERT_EQ(::truncate(served.c_str(), static_cast<off_t>(length)), 0);
        EXPECT_EQ(setup(), std::unexpected(StepError{StepKey::runtimeCheck,
                                                     "the download does not match the signed release (size " +
                                                         std::to_string(length) + " instead of " +
                                                         std::to_string(release_.size) + ")"}));
    }
    EXPECT_FALSE(installed_plugin_version(data_home_));
}

TEST(ReadSignedArchive, ComparesTheLengthBeforeReading) {
    const TempDir dir("tovik-archive");
    const fs::path file = dir.path / "archive.zip";
    write_file(file, std::string(1023, 'x'));
    // The fields give a version, a path, a 64-character hex digest and a signed size of 1024
    // bytes.
    ReleaseInfo release{"1.21.3", "plugin/tovik-plugin-1.21.3.zip", std::string(64, '0'), 1024};
    EXPECT_EQ(read_signed_archive(file, release),
              std::unexpected(StepError{StepKey::runtimeCheck,
                                        "the download does not match the signed release (size 1023 instead of 1024)"}));
    // 64 GiB without blocks: reading it whole would not end (or not fit).
    ASSERT_EQ(::truncate(file.c_str(), off_t{64} << 30), 0);
    EXPECT_EQ(read_signed_archive(file, release),
              std::unexpected(StepError{StepKey::runtimeCheck, "the download does not match the signed release (size "
                                                               "68719476736 instead of 1024)"}));
    // Shrinking back to 1024 pads the original 1023 bytes with one zero byte, so the size matches
    // and the hash comparison is reached.
    ASSERT_EQ(::truncate(file.c_str(), 1024), 0);
    EXPECT_EQ(read_signed_archive(file, release),
              std::unexpected(StepError{StepKey::runtimeCheck, "the download does not match the signed release (SHA-256 " +
                                                                   hex_lower(sha256(std::string(1023, 'x') + '\0')) +
                                                                   " instead of " + std::string(64, '0') + ")"}));
    // A missing file is a download failure (runtimeDownload) rather than a check failure, and the
    // details carry the system's error text.
    EXPECT_EQ(read_signed_archive(dir.path / "missing.zip", release),
              std::unexpected(StepError{StepKey::runtimeDownload, "No such file or directory"}));
}

TEST_F(StandaloneSetupTest, ArchivesTheSetupMustRefuse) {
    const struct {
        ArchiveDefect defect;
        std::string details;
    } cases[] = {
        {ArchiveDefect::unsafe_name, "unsafe path in the archive: ../evil"},
        {ArchiveDefect::bad_crc, "Invalid checksum"},
        {ArchiveDefect::bzip2_entry, "Compression method not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.details);
        publish({c.defect});
        EXPECT_EQ(setup(), std::unexpected(StepError{StepKey::runtimeCheck, c.details}));
        // The setup folder sits in tmp_, so a "../evil" entry written out would appear at
        // tmp_/evil.
        EXPECT_FALSE(fs::exists(tmp_.path / "evil"));
    }
    EXPECT_FALSE(installed_plugin_version(data_home_));
    EXPECT_TRUE(setup_folders().empty());
}

TEST_F(StandaloneSetupTest, OddModesAreMaskedAndTheSetupGoesOn) {
    publish({ArchiveDefect::odd_modes});
    // Odd permission bits are masked, and the install still completes.
    ASSERT_EQ(setup(), SetupResult{});
    EXPECT_EQ(installed_plugin_version(data_home_), "1.21.3");
}

TEST_F(StandaloneSetupTest, ACheckRunThatSaysMissingStopsBeforeTheInstall) {
    publish();
    plugin_scenario("[--check]\nout missing reason=x\n");
    // The reason given in the check output becomes the details of a runtimeNode error.
    EXPECT_EQ(setup(), std::unexpected(StepError{StepKey::runtimeNode, "x"}));
    EXPECT_EQ(summary(progress_.items()).back(), "step node");
    // No "arg app" call in the log shows the install command never ran.
    EXPECT_EQ(read_file(data_dir() / "calls.log").value_or("").find("arg app"), std::string::npos);
}

TEST_F(StandaloneSetupTest, AFailedInstallKeepsTheWholeOutputAndTheOldLaunch) {
    publish();
    const TempDir old_data("tovik-old-data");
    const PluginLaunch old = PluginLaunchScript{"/bin/sh", (testing::fake_plugin_root() / "bin" / "tovik-run").string(),
                                                old_data.path.string()};
    state_->live.with([&](LiveState& live) { live.launch = old; });
    plugin_scenario("[app install --zip ...]\nout partial  \nerr it failed\nexit 1\n");
    // The trailing spaces after "partial" are dropped, and stdout and stderr are joined into the
    // error details.
    EXPECT_EQ(setup(), std::unexpected(StepError{StepKey::runtimeInstall, "partial\nit failed\n"}));
    EXPECT_EQ(progress_.logs().back(), "$ tovik app install --zip tovik-plugin-1.21.3.zip\npartial\nit failed");
    EXPECT_EQ(stored_launch(), old);
    ASSERT_TRUE(run_configured_plugin_cmd(*state_, PluginCmd(PluginTag::status)));
    // The status call lands in the old data folder, which shows the failed install did not replace
    // the launch.
    EXPECT_TRUE(fs::exists(old_data.path / "calls.log"));
}

TEST_F(StandaloneSetupTest, AnInstallThatLeavesNothingSaysWhereItLooked) {
    publish();
    plugin_scenario("[app install --zip ...]\nout done, or so it says\nexit 0\n");
    // An exit status of 0 is not enough: the setup looks for an installed copy afterwards and
    // names the folder it searched.
    EXPECT_EQ(setup(), std::unexpected(StepError{StepKey::runtimeInstall,
                                                 "done, or so it says\n(no Tovik found in " + data_home_.string() +
                                                     " afterwards)"}));
}

TEST_F(StandaloneSetupTest, PassingFaultsAreRetriedWithAFreshAttempt) {
    publish();
    // Ten failures outlast every attempt, so all four attempts fail.
    service_.fail_next(archive_path(), 503, 10);
    const auto result = setup();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().key, StepKey::runtimeDownload);
    EXPECT_NE(result.error().details.find("503"), std::string::npos) << result.error().details;
    std::vector<std::string> expected;
    // The attempts wait 5, 15 and 40 seconds between them; the empty entry marks the last attempt,
    // which logs no wait.
    for (const char* wait : {"5", "15", "40", ""}) {
        // Each attempt starts over with the feed and its signature before the archive is requested
        // again.
        expected.insert(expected.end(), {"step download", "log $ curl " + service_.url("/dl/releases/latest.json"),
                                         "log $ curl " + service_.url("/dl/releases/latest.json.sig"),
                                         "log $ curl " + service_.url(archive_path())});
        if (*wait) expected.push_back(std::string("log (trying again in ") + wait + " s)");
    }
    EXPECT_EQ(summary(progress_.items()), expected);
    EXPECT_TRUE(setup_folders().empty());
}

}  // namespace
}  // namespace tovik
