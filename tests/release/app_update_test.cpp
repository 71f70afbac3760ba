#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "fakes/service/fake_service.h"
#include "fakes/service/release_maker.h"
#include "platform/headless_shell.h"
#include "release/app_update_check.h"
#include "release/app_update_commands.h"
#include "release/feed_download.h"
#include "support/test_support.h"
#include "update_signing.h"

namespace tovik {
namespace {

using testing::FakeService;
using testing::TempDir;
using testing::event_payloads;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

constexpr std::string_view kFeedPath = "/dl/installers/app/latest.json";

// ---- addresses ----

struct UrlCase {
    bool allow_local;
    std::string url;
    bool allowed;
};

class AllowedFeedUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(AllowedFeedUrl, FollowsTheAddressRule) {
    EXPECT_EQ(allowed_feed_url(GetParam().allow_local, GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AllowedFeedUrl,
    ::testing::Values(UrlCase{false, "https://tovik.example/dl/latest.json", true},
                      UrlCase{false, "https://tovik.example/dl/\u00a0latest.json", false},
                      UrlCase{false, "\u00a0https://tovik.example/", false},
                      UrlCase{false, "https://tovik.example/\u00a0", false},
                      UrlCase{false, "https://tovik.example/a b", false},
                      UrlCase{false, "https://tovik.example/\tx", false},
                      UrlCase{false, "https://tovik.example/\x7f", false},
                      UrlCase{false, "HTTPS://tovik.example/", false},
                      UrlCase{false, "https:/", false},
                      UrlCase{false, "http://127.0.0.1:8080/feed", false},
                      UrlCase{true, "http://127.0.0.1:8080/feed", true},
                      UrlCase{true, "http://127.0.0.1/feed", false},
                      UrlCase{true, "http://localhost:8080/feed", false},
                      UrlCase{true, "http://127.0.0.1:", true},
                      UrlCase{true, "http://127.0.0.1:80@example.com/", false},
                      UrlCase{true, "http://127.0.0.1:user@127.0.0.1:8080/", false}));

TEST(FeedRedirectPolicy, FollowsFourRedirectsWithinAllowedAddresses) {
    EXPECT_EQ(feed_redirect_policy(false, 4, "https://a.example/"), RedirectStep::follow);
    EXPECT_EQ(feed_redirect_policy(false, 5, "https://a.example/"), RedirectStep::stop);
    EXPECT_EQ(feed_redirect_policy(false, 1, "http://a.example/"), RedirectStep::stop);
}

// ---- the download ----

class FeedDownloadTest : public ::testing::Test {
protected:
    FeedDownloadTest() : service(dir.path) {}
    void serve(const std::string& name, std::string bytes) { write_file(dir.path / name, bytes); }
    std::expected<std::string, std::string> fetch(std::string_view path) {
        return fetch_feed(service.url(path), false, HttpsTrust{service.ca_file().string()});
    }

    TempDir dir;
    FakeService service;
};

TEST_F(FeedDownloadTest, FourRedirectsAreFollowedAndAFifthIsTheAnswer) {
    serve("feed", "{}");
    for (int i = 0; i < 5; ++i) service.redirect("/r" + std::to_string(i), service.url("/r" + std::to_string(i + 1)));
    service.redirect("/r5", service.url("/feed"));
    EXPECT_EQ(fetch("/r2"), "{}");
    EXPECT_EQ(fetch("/r0"), std::unexpected(service.url("/r0") + ": HTTP 302"));
    EXPECT_EQ(service.request_count("/feed"), 1u);
}

TEST_F(FeedDownloadTest, ARedirectToPlainHttpIsNotFollowed) {
    service.redirect("/r", "http://127.0.0.1:" + std::to_string(service.port()) + "/feed", 301);
    EXPECT_EQ(fetch("/r"), std::unexpected(service.url("/r") + ": HTTP 301"));
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(FeedDownloadTest, TheCapIsExactly65536Bytes) {
    serve("whole", std::string(65'536, 'a'));
    serve("over", std::string(65'537, 'a'));
    EXPECT_EQ(fetch("/whole").value_or("").size(), 65'536u);
    EXPECT_EQ(fetch("/over"), std::unexpected(service.url("/over") + ": too big"));
    service.without_length("/over");
    EXPECT_EQ(fetch("/over"), std::unexpected(service.url("/over") + ": too big"));
}

TEST_F(FeedDownloadTest, NoContentIsEmptyAndOtherStatusesAreErrors) {
    service.fail_next("/empty", 204, 1);
    EXPECT_EQ(fetch("/empty"), "");
    service.fail_next("/gone", 404, 1);
    EXPECT_EQ(fetch("/gone"), std::unexpected(service.url("/gone") + ": HTTP 404"));
}

TEST_F(FeedDownloadTest, SendsTheProgramsUserAgentAndRefusesBeforeAnyRequest) {
    serve("feed", "x");
    ASSERT_TRUE(fetch("/feed"));
    EXPECT_EQ(service.user_agents(), std::vector<std::string>{"Tovik/1.21.2"});
    const std::string spaced = service.url("/fe ed");
    EXPECT_EQ(fetch_feed(spaced, true), std::unexpected(spaced + ": not an allowed address"));
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(FeedDownloadTest, AnUntrustedAuthorityFails) {
    serve("feed", "x");
    const auto got = fetch_feed(service.url("/feed"), false, HttpsTrust{});
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with(service.url("/feed") + ": ")) << got.error();
}

// ---- the check ----

Json platform_entry(const std::string& url, const std::string& signature) {
    return Json{{"url", url}, {"signature", signature}};
}

class AppUpdateTest : public ::testing::Test {
protected:
    AppUpdateTest() : service(served.path) {
        EXPECT_TRUE(shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        fs::create_directories(served.path / "dl/installers/app");
        fs::create_directories(apps.path / "Tovik.app/Contents/MacOS");
        write_file(apps.path / "Tovik.app/Contents/MacOS/tovik", "old");
    }

    std::string base() const { return service.url("/dl/installers/app/"); }

    // The feed document, signed with the feed key.
    void publish_feed(const std::string& document) {
        write_file(served.path / "dl/installers/app/latest.json", document);
        write_file(served.path / "dl/installers/app/latest.json.sig",
                   testing::sign_base64(document, feed_keys.secret_key));
    }

    // An archive holding Tovik.app for version, its signature, and a feed offering it.
    std::string publish_update(const std::string& version, std::string archive = {},
                               std::string comment = {}) {
        if (archive.empty()) {
            archive = testing::make_zip({{"Tovik.app/", ""}, {"Tovik.app/Contents/MacOS/tovik", "new " + version}});
        }
        write_file(served.path / "dl/installers/app/Tovik.app.zip", archive);
        if (comment.empty()) comment = "timestamp:1700000000\tfile:Tovik.app.zip\tversion:" + version;
        const std::string signature = testing::minisign_signature(archive, updater_keys, comment);
        Json feed{{"version", version},
                  {"notes", "Fixes"},
                  {"platforms", {{"darwin-x86_64", platform_entry(base() + "Tovik.app.zip", signature)}}}};
        publish_feed(to_json_text(feed));
        return signature;
    }

    std::shared_ptr<AppState> make_state(std::uint8_t code = 0, bool auto_install = false) {
        ReleaseSource source;
        source.feed_url = service.url(kFeedPath);
        source.feed_key = feed_keys.public_key;
        source.download_base = base();
        source.updater_key = testing::minisign_public_file(updater_keys);
        source.auto_install_updates = auto_install;
        EnvironmentGroup env;
        env.home_dir = "/home/tester";
        env.platform_code = code;
        env.tool_env.shell = "/nonexistent/tovik-test-shell";
        return std::make_shared<AppState>(std::string("/usr/bin:/bin"), std::move(env), ConfigGroup{}, "/tmp/none",
                                          std::move(source));
    }

    UpdateSeams seams(std::string current = "1.21.2") {
        return UpdateSeams{std::move(current), HttpsTrust{service.ca_file().string()},
                           [exe = (apps.path / "Tovik.app/Contents/MacOS/tovik").string()]()
                               -> std::expected<std::string, std::string> { return exe; }};
    }

    AppUpdateState check(AppState& state, std::string current = "1.21.2") {
        return check_app_update(shell, state, seams(std::move(current)));
    }

    std::string installed_program() { return read_file(apps.path / "Tovik.app/Contents/MacOS/tovik").value_or(""); }

    // The names directly in folder, sorted.
    static std::vector<std::string> listing_of(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir served;
    TempDir data;
    TempDir apps;
    FakeService service;
    HeadlessShell shell{data.path};
    testing::TestKeyPair feed_keys = testing::make_test_key_pair();
    testing::TestKeyPair updater_keys = testing::make_test_key_pair();
};

TEST_F(AppUpdateTest, AnAcceptedUpdateIsStoredShownAndNotifiedOnce) {
    publish_update("1.22.0");
    auto state = make_state();
    const AppUpdateState got = check(*state);
    EXPECT_EQ(to_json_string(got),
              R"({"current":"1.21.2","latest":"1.22.0","notes":"Fixes","installable":true,"error":null,"checked":true})");
    EXPECT_EQ(event_payloads(shell, "app-update"), std::vector<std::string>{to_json_string(got)});
    const std::vector<Notification> expected{{"Tovik", "New Tovik Hub version (1.22.0). Open Tovik Hub to update."}};
    EXPECT_EQ(shell.notifications(), expected);
    check(*state);
    EXPECT_EQ(shell.notifications().size(), 1u);
    fs::remove(data.path / "update-notified");
    state->live.with([](LiveState& live) { live.lang = "pt"; });
    check(*state);
    ASSERT_EQ(shell.notifications().size(), 2u);
    EXPECT_EQ(shell.notifications()[1].body, "Nova versão do Tovik Hub (1.22.0). Abra o Tovik Hub para atualizar.");
}

TEST_F(AppUpdateTest, TheLinuxBuildShowsTheUpdateButCannotInstallIt) {
    const std::string signature = publish_update("1.22.0");
    Json feed{{"version", "1.22.0"},
              {"platforms", {{"linux-x86_64", platform_entry(base() + "Tovik.app.zip", signature)}}}};
    publish_feed(to_json_text(feed));
    auto state = make_state(1);
    const AppUpdateState got = check(*state);
    EXPECT_EQ(got.latest, "1.22.0");
    EXPECT_FALSE(got.installable);
    EXPECT_EQ(got.error, std::nullopt);
    EXPECT_EQ(install_app_update(shell, *state, seams()), std::unexpected(std::string(kNoUpdate)));
}

struct FeedCase {
    std::string name;
    std::string document;  // BASE stands for the download base
    std::string current;
    std::optional<std::string> latest;
    std::optional<std::string> error;
    bool installable = false;
};

class AppUpdateFeedTest : public AppUpdateTest, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(AppUpdateFeedTest, ReadsTheFeed) {
    std::string document = GetParam().document;
    for (auto at = document.find("BASE"); at != std::string::npos; at = document.find("BASE")) {
        document.replace(at, 4, base());
    }
    publish_feed(document);
    auto state = make_state();
    const AppUpdateState got = check(*state, GetParam().current);
    EXPECT_EQ(got.latest, GetParam().latest);
    EXPECT_EQ(got.error, GetParam().error);
    EXPECT_EQ(got.installable, GetParam().installable);
    EXPECT_EQ(got.current, GetParam().current);
    EXPECT_TRUE(got.checked);
    if (!got.latest) {
        EXPECT_TRUE(shell.notifications().empty());
    }
}

const std::string kOther = R"("windows-x86_64": {"url": "BASE/w.zip", "signature": "s"})";

INSTANTIATE_TEST_SUITE_P(
    Table, AppUpdateFeedTest,
    ::testing::Values(
        FeedCase{"same_version", R"({"version": "1.21.2", "platforms": {)" + kOther + "}}", "1.21.2"},
        FeedCase{"suffixed_running_version", R"({"version": "9.0.0", "platforms": {)" + kOther + "}}",
                 "1.21.2-beta"},
        FeedCase{"spaces_around_version", R"({"version": " 1.30.0\n", "platforms": {)" + kOther + "}}", "1.21.2",
                 "1.30.0"},
        FeedCase{"two_parts", R"({"version": "1.30", "platforms": {)" + kOther + "}}", "1.21.2", std::nullopt,
                 "the feed's version is not X.Y.Z"},
        FeedCase{"leading_zero", R"({"version": "1.030.0", "platforms": {)" + kOther + "}}", "1.21.2",
                 std::nullopt, "the feed's version is not X.Y.Z"},
        FeedCase{"no_platform", R"({"version": "1.30.0", "platforms": {}})", "1.21.2", std::nullopt,
                 "the feed lists no platform"},
        FeedCase{"other_system_only", R"({"version": "1.30.0", "platforms": {)" + kOther + "}}", "1.21.2",
                 "1.30.0"},
        FeedCase{"outside_base_elsewhere",
                 R"({"version": "1.30.0", "platforms": {"linux-x86_64": {"url": "https://elsewhere/x.zip", "signature": "s"}, "darwin-x86_64": {"url": "BASE/ok.zip", "signature": "s"}}})",
                 "1.21.2", std::nullopt, "the feed's entry linux-x86_64 is not acceptable"},
        FeedCase{"dot_dot", R"({"version": "1.30.0", "platforms": {"x": {"url": "BASE../x.zip", "signature": "s"}}})",
                 "1.21.2", std::nullopt, "the feed's entry x is not acceptable"},
        FeedCase{"key_of_41", R"({"version": "1.30.0", "platforms": {")" + std::string(41, 'k') +
                                  R"(": {"url": "BASE/x.zip", "signature": "s"}}})",
                 "1.21.2", std::nullopt, "the feed's entry " + std::string(41, 'k') + " is not acceptable"},
        FeedCase{"key_with_dot", R"({"version": "1.30.0", "platforms": {"a.b": {"url": "BASE/x.zip", "signature": "s"}}})",
                 "1.21.2", std::nullopt, "the feed's entry a.b is not acceptable"},
        FeedCase{"blank_signature", R"({"version": "1.30.0", "platforms": {"a": {"url": "BASE/x.zip", "signature": " "}}})",
                 "1.21.2", std::nullopt, "the feed's entry a is not acceptable"},
        FeedCase{"duplicate_version", R"({"version": "1.30.0", "version": "1.31.0", "platforms": {)" + kOther + "}}",
                 "1.21.2", std::nullopt, "the feed is not valid: duplicate field `version`"},
        FeedCase{"repeated_platform_key_takes_the_last",
                 R"({"version": "1.30.0", "platforms": {"a": {"url": "https://elsewhere/", "signature": "s"}, "a": {"url": "BASE/x.zip", "signature": "s"}}})",
                 "1.21.2", "1.30.0"},
        FeedCase{"missing_platforms", R"({"version": "1.30.0"})", "1.21.2", std::nullopt,
                 "the feed is not valid: missing field `platforms`"},
        FeedCase{"too_deep", R"({"version": "1.30.0", "x": )" + std::string(200, '[') + std::string(200, ']') + "}",
                 "1.21.2", std::nullopt, "the feed is not valid: nesting deeper than 128 levels"}),
    [](const auto& row) { return row.param.name; });

TEST_F(AppUpdateTest, TrailingTextAfterTheFeedIsRefused) {
    publish_feed(R"({"version": "1.30.0", "platforms": {}} x)");
    auto state = make_state();
    const auto got = check(*state);
    ASSERT_TRUE(got.error);
    EXPECT_TRUE(got.error->starts_with("the feed is not valid: ")) << *got.error;
}

TEST_F(AppUpdateTest, SignatureFailuresComeBeforeTheFeedIsRead) {
    publish_feed("not json at all");
    write_file(served.path / "dl/installers/app/latest.json.sig", "\xff\xfe");
    auto state = make_state();
    EXPECT_EQ(check(*state).error, "the feed's signature is malformed");
    write_file(served.path / "dl/installers/app/latest.json.sig", "c2hvcnQ=");
    EXPECT_EQ(check(*state).error, "the feed's signature is malformed");
    publish_feed("not json at all");
    auto other = testing::make_test_key_pair();
    write_file(served.path / "dl/installers/app/latest.json.sig", testing::sign_base64("not json", other.secret_key));
    EXPECT_EQ(check(*state).error, "the feed's signature does not match");
}

TEST_F(AppUpdateTest, ABadFeedKeyIsReported) {
    publish_update("1.22.0");
    EnvironmentGroup env;
    env.platform_code = 0;
    env.tool_env.shell = "/nonexistent/tovik-test-shell";
    auto state = std::make_shared<AppState>("/usr/bin", std::move(env), ConfigGroup{}, "/tmp/none",
                                            ReleaseSource{.feed_url = service.url(kFeedPath), .feed_key = "abc",
                                                          .download_base = base()});
    EXPECT_EQ(check(*state).error, "bad release key");
}

TEST_F(AppUpdateTest, AFailingCheckKeepsAnUpdateAlreadyFound) {
    publish_update("1.22.0");
    auto state = make_state();
    ASSERT_TRUE(check(*state).installable);
    service.fail_next(std::string(kFeedPath), 503, 1);
    const auto got = check(*state);
    EXPECT_EQ(got.error, std::nullopt);
    EXPECT_TRUE(got.installable);

    auto fresh = make_state();
    service.fail_next(std::string(kFeedPath), 503, 1);
    EXPECT_EQ(check(*fresh).error, service.url(kFeedPath) + ": HTTP 503");
}

TEST_F(AppUpdateTest, ACheckDuringAnInstallGivesTheStoredStateWithoutAnEvent) {
    publish_update("1.22.0");
    auto state = make_state();
    const auto first = check(*state);
    state->app_update.with([](AppUpdateSlot& slot) { slot.installing = true; });
    publish_update("1.23.0");
    EXPECT_EQ(check(*state), first);
    EXPECT_EQ(event_payloads(shell, "app-update").size(), 1u);
}

TEST_F(AppUpdateTest, NotesAreCleanedAndCut) {
    std::string notes = "\t" + std::string(1'000, 'a') + "\x01\n" + std::string(1'999, 'b');
    Json feed{{"version", "1.30.0"}, {"notes", notes}, {"platforms", {{"a", platform_entry(base() + "x", "s")}}}};
    publish_feed(to_json_text(feed));
    auto state = make_state();
    EXPECT_EQ(check(*state).notes, std::string(1'000, 'a') + "\n" + std::string(999, 'b'));
    feed["notes"] = "   ";
    publish_feed(to_json_text(feed));
    EXPECT_EQ(check(*state).notes, std::nullopt);
}

// The updater reads the feed address a second time; what it finds there must be the update the
// signed feed describes, even when each part of it would pass the install's own checks.
struct DriftCase {
    std::string name;
    std::string field;  // "url", "signature" or "version"
};

class AppUpdateDriftTest : public AppUpdateTest, public ::testing::WithParamInterface<DriftCase> {};

TEST_P(AppUpdateDriftTest, AnUpdateOtherThanTheSignedFeedIsRefused) {
    publish_update("1.22.0");
    const std::string signed_feed = read_file(served.path / "dl/installers/app/latest.json").value_or("");
    const std::string archive = read_file(served.path / "dl/installers/app/Tovik.app.zip").value_or("");
    auto changed = parse_json(signed_feed);
    ASSERT_TRUE(changed);
    Json& entry = (*changed)["platforms"]["darwin-x86_64"];
    const std::string& field = GetParam().field;
    if (field == "url") {
        // The same signed archive, so only the comparison with the feed stands in the way.
        write_file(served.path / "dl/installers/app/Other.zip", archive);
        entry["url"] = base() + "Other.zip";
    } else if (field == "signature") {
        entry["signature"] = testing::minisign_signature(archive, updater_keys, "re-signed\tversion:1.22.0");
    } else {
        (*changed)["version"] = "1.22.1";
        entry["signature"] = testing::minisign_signature(archive, updater_keys, "version:1.22.1");
    }
    ASSERT_NE(to_json_text(*changed), signed_feed);
    service.serve_in_turn(std::string(kFeedPath), {signed_feed, to_json_text(*changed)});

    auto state = make_state();
    const AppUpdateState got = check(*state);
    EXPECT_EQ(service.request_count(kFeedPath), 2u);
    EXPECT_EQ(got.error, "the update does not match the signed feed");
    EXPECT_EQ(got.latest, std::nullopt);
    EXPECT_FALSE(got.installable);
    EXPECT_EQ(install_app_update(shell, *state, seams()), std::unexpected(std::string(kNoUpdate)));
    EXPECT_EQ(installed_program(), "old");
    EXPECT_EQ(service.request_count("/dl/installers/app/Tovik.app.zip") +
                  service.request_count("/dl/installers/app/Other.zip"),
              0u);
    EXPECT_TRUE(shell.notifications().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, AppUpdateDriftTest,
                         ::testing::Values(DriftCase{"url", "url"}, DriftCase{"signature", "signature"},
                                           DriftCase{"version", "version"}),
                         [](const auto& row) { return row.param.name; });

// ---- the install ----

TEST_F(AppUpdateTest, AnInstallReplacesTheBundleStopsTheWatchAndRestarts) {
    publish_update("1.22.0");
    auto state = make_state();
    ASSERT_TRUE(check(*state).installable);
    WatchHandle watch;
    state->live.with([&](LiveState& live) { live.watch = watch; });
    EXPECT_EQ(install_app_update(shell, *state, seams()), (std::expected<void, std::string>{}));
    EXPECT_EQ(installed_program(), "new 1.22.0");
    EXPECT_TRUE(watch.stop_flag->load());
    EXPECT_EQ(shell.restarts(), 1u);
    EXPECT_FALSE(fs::exists(apps.path / ".Tovik.app.old"));
    const auto progress = event_payloads(shell, "app-update-progress");
    ASSERT_FALSE(progress.empty());
    const auto size = fs::file_size(served.path / "dl/installers/app/Tovik.app.zip");
    EXPECT_EQ(progress.back(), "{\"done\":" + std::to_string(size) + ",\"total\":" + std::to_string(size) + "}");
}

TEST_F(AppUpdateTest, WithoutALengthTheTotalIsNull) {
    publish_update("1.22.0");
    service.without_length("/dl/installers/app/Tovik.app.zip");
    auto state = make_state();
    ASSERT_TRUE(check(*state).installable);
    ASSERT_TRUE(install_app_update(shell, *state, seams()));
    for (const auto& payload : event_payloads(shell, "app-update-progress")) {
        EXPECT_TRUE(payload.ends_with(",\"total\":null}")) << payload;
    }
}

TEST_F(AppUpdateTest, NothingToInstallBeforeACheckOrWhenNotNewer) {
    publish_update("1.22.0");
    auto state = make_state();
    EXPECT_EQ(install_app_update(shell, *state, seams()), std::unexpected(std::string(kNoUpdate)));
    ASSERT_TRUE(check(*state).installable);
    EXPECT_EQ(install_app_update(shell, *state, seams("1.22.0")), std::unexpected(std::string(kNoUpdate)));
    EXPECT_FALSE(state->app_update.with([](const AppUpdateSlot& slot) { return slot.installing; }));
}

TEST_F(AppUpdateTest, TwoInstallsAtOnceLetOnlyOneRun) {
    publish_update("1.22.0");
    auto state = make_state();
    ASSERT_TRUE(check(*state).installable);
    service.delay("/dl/installers/app/Tovik.app.zip", std::chrono::milliseconds(500));
    std::expected<void, std::string> first;
    std::thread runner([&] { first = install_app_update(shell, *state, seams()); });
    while (!state->app_update.with([](const AppUpdateSlot& slot) { return slot.installing; })) std::this_thread::yield();
    EXPECT_EQ(install_app_update(shell, *state, seams()), std::unexpected(std::string(kAlreadyInstalling)));
    runner.join();
    EXPECT_TRUE(first);
}

TEST_F(AppUpdateTest, ABreakHalfwayFailsAndARetryStartsOver) {
    publish_update("1.22.0");
    auto state = make_state();
    ASSERT_TRUE(check(*state).installable);
    service.cut_halfway("/dl/installers/app/Tovik.app.zip", 1);
    const auto failed = install_app_update(shell, *state, seams());
    ASSERT_FALSE(failed);
    EXPECT_EQ(installed_program(), "old");
    EXPECT_FALSE(state->app_update.with([](const AppUpdateSlot& slot) { return slot.installing; }));
    const std::size_t before = event_payloads(shell, "app-update-progress").size();
    ASSERT_TRUE(install_app_update(shell, *state, seams()));
    const auto after = event_payloads(shell, "app-update-progress");
    ASSERT_GT(after.size(), before);
    // The retry counts from its own first chunk, not on top of the broken attempt.
    const auto size = fs::file_size(served.path / "dl/installers/app/Tovik.app.zip");
    EXPECT_EQ(after.back(), "{\"done\":" + std::to_string(size) + ",\"total\":" + std::to_string(size) + "}");
    const auto first_retry = parse_json(after[before]);
    ASSERT_TRUE(first_retry);
    EXPECT_LE((*first_retry)["done"].get<std::uint64_t>(), size);
}

struct BadUpdate {
    std::string name;
    bool wrong_key = false;
    std::string comment;
    std::vector<testing::ZipEntry> entries;  // none: the good archive
};

constexpr std::uint32_t kLinkMode = 0120777u << 16;

class AppUpdateRefusedTest : public AppUpdateTest, public ::testing::WithParamInterface<BadUpdate> {};

TEST_P(AppUpdateRefusedTest, LeavesTheBundleUntouched) {
    std::string archive;
    if (!GetParam().entries.empty()) archive = testing::make_zip(GetParam().entries);
    const std::string signature = publish_update("1.22.0", archive, GetParam().comment);
    if (GetParam().wrong_key) {
        const auto other = testing::make_test_key_pair();
        const std::string bytes = read_file(served.path / "dl/installers/app/Tovik.app.zip").value_or("");
        const std::string forged = testing::minisign_signature(bytes, other, "version:1.22.0");
        Json feed{{"version", "1.22.0"},
                  {"platforms", {{"darwin-x86_64", platform_entry(base() + "Tovik.app.zip", forged)}}}};
        publish_feed(to_json_text(feed));
    }
    auto state = make_state();
    ASSERT_TRUE(check(*state).installable);
    EXPECT_FALSE(install_app_update(shell, *state, seams()));
    EXPECT_EQ(installed_program(), "old");
    EXPECT_FALSE(fs::exists(apps.path.parent_path() / "x") && read_file(apps.path.parent_path() / "x") == "escaped");
    EXPECT_EQ(shell.restarts(), 0u);
    EXPECT_FALSE(fs::exists(apps.path / ".Tovik.app.update"));
    EXPECT_FALSE(state->app_update.with([](const AppUpdateSlot& slot) { return slot.installing; }));
    (void)signature;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppUpdateRefusedTest,
    ::testing::Values(BadUpdate{"wrong_key", true}, BadUpdate{"other_version", false, "version:1.22.1"},
                      BadUpdate{"escaping_entry", false, "",
                                {{"Tovik.app/Contents/MacOS/tovik", "new"}, {"../x", "escaped"}}},
                      // Inside the unpacking folder, but out of the bundle once it is swapped in.
                      BadUpdate{"link_out_of_the_bundle", false, "",
                                {{"Tovik.app/Contents/MacOS/tovik", "new"}, {"Tovik.app/Contents/up", "../..", 3, kLinkMode}}},
                      BadUpdate{"write_through_a_link", false, "",
                                {{"Tovik.app/Contents/MacOS/tovik", "new"},
                                 {"Tovik.app/Contents/Resources", "MacOS", 3, kLinkMode},
                                 {"Tovik.app/Contents/Resources/tovik", "through the link"}}}),
    [](const auto& row) { return row.param.name; });

TEST_F(AppUpdateTest, ABundlesFrameworkLinksAreInstalledAsLinks) {
    const std::string frameworks = "Tovik.app/Contents/Frameworks/Engine.framework/";
    publish_update("1.22.0", testing::make_zip({{"Tovik.app/Contents/MacOS/tovik", "new 1.22.0"},
                                                {frameworks + "Versions/A/Engine", "engine"},
                                                {frameworks + "Versions/Current", "A", 3, kLinkMode},
                                                {frameworks + "Engine", "Versions/Current/Engine", 3, kLinkMode}}));
    auto state = make_state();
    ASSERT_TRUE(check(*state).installable);
    ASSERT_TRUE(install_app_update(shell, *state, seams()));
    const fs::path installed = apps.path / frameworks;
    EXPECT_TRUE(fs::is_symlink(installed / "Engine"));
    EXPECT_EQ(fs::read_symlink(installed / "Versions/Current"), "A");
    EXPECT_EQ(read_file(installed / "Engine"), "engine");
}

TEST_F(AppUpdateTest, AnArchivePastTheCapsLeavesTheBundleUntouched) {
    publish_update("1.22.0", testing::make_zip({{"Tovik.app/", ""},
                                                {"Tovik.app/Contents/MacOS/tovik", "new 1.22.0"},
                                                {"Tovik.app/Contents/Info.plist", "<plist/>"}}));
    auto state = make_state();
    ASSERT_TRUE(check(*state).installable);
    const auto update = state->app_update.with([](const AppUpdateSlot& slot) { return slot.pending_update; });
    ASSERT_TRUE(update);
    auto settings = app_updater(*state, seams().trust);
    ASSERT_TRUE(settings);
    const fs::path bundle = apps.path / "Tovik.app";
    settings->unpack.max_entries = 2;
    EXPECT_EQ(updater_download_and_install(*settings, *update, bundle, {}),
              std::unexpected(std::string("the archive holds more than 2 entries")));
    settings->unpack = UpdaterSettings{}.unpack;
    settings->unpack.max_bytes = 17;
    EXPECT_EQ(updater_download_and_install(*settings, *update, bundle, {}),
              std::unexpected(std::string("the archive unpacks to more than 17 bytes")));
    EXPECT_EQ(installed_program(), "old");
    EXPECT_EQ(listing_of(apps.path), (std::vector<std::string>{"Tovik.app"}));
}

// A restart that fails ends the install like any other failure: the next check and install are
// not refused for the rest of the run.
TEST_F(AppUpdateTest, AFailedRestartLetsTheNextInstallRun) {
    publish_update("1.22.0");
    auto state = make_state();
    ASSERT_TRUE(check(*state).installable);
    shell.fail(HeadlessOp::restart, "cannot restart");
    EXPECT_EQ(install_app_update(shell, *state, seams()), std::unexpected(std::string("cannot restart")));
    EXPECT_EQ(shell.restarts(), 0u);
    EXPECT_FALSE(state->app_update.with([](const AppUpdateSlot& slot) { return slot.installing; }));
    const std::size_t shown = event_payloads(shell, "app-update").size();
    EXPECT_TRUE(check(*state).installable);
    EXPECT_EQ(event_payloads(shell, "app-update").size(), shown + 1);  // a real check, not the stored state
    shell.clear_failure(HeadlessOp::restart);
    EXPECT_EQ(install_app_update(shell, *state, seams()), (std::expected<void, std::string>{}));
    EXPECT_EQ(shell.restarts(), 1u);
}

// The watch the install stopped for the restart runs again when the restart fails; a restart
// that works, or a failed one with no watch running before, starts none.
TEST_F(AppUpdateTest, AFailedRestartStartsTheStoppedWatchAgain) {
    publish_update("1.22.0");
    auto state = make_state();
    int started = 0;
    const WatchStarter start_watch = [&] { ++started; };
    const struct {
        bool watching;
        bool restart_fails;
        int starts;
    } cases[] = {{true, true, 1}, {false, true, 0}, {true, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "watching " << c.watching << ", restart fails " << c.restart_fails);
        ASSERT_TRUE(check(*state).installable);
        WatchHandle watch;
        state->live.with(
            [&](LiveState& live) { live.watch = c.watching ? std::optional(watch) : std::nullopt; });
        if (c.restart_fails) {
            shell.fail(HeadlessOp::restart, "cannot restart");
        } else {
            shell.clear_failure(HeadlessOp::restart);
        }
        started = 0;
        EXPECT_EQ(install_app_update(shell, *state, seams(), start_watch).has_value(), !c.restart_fails);
        EXPECT_EQ(started, c.starts);
        EXPECT_EQ(watch.stop_flag->load(), c.watching);
        EXPECT_FALSE(state->live.get().watch);
    }
}

// ---- the signature form ----

// The test signer and the install's check, each against the reference tool: both sides of every
// install test above rest on them reading the same form.
TEST(MinisignForm, TheTestSignerAndTheCheckAgreeWithMinisign) {
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    TempDir dir;
    const std::string data = "Tovik.app archive bytes\n";
    const auto keys = testing::make_test_key_pair();
    write_file(dir.path / "update.zip", data);
    write_file(dir.path / "ours.pub", *base64_decode(testing::minisign_public_file(keys)));
    write_file(dir.path / "ours.minisig",
               *base64_decode(testing::minisign_signature(data, keys, "file:update.zip version:1.22.0")));
    const auto run = [&](const std::string& command) {
        return std::system(("cd '" + dir.path.string() + "' && " + command + " >/dev/null 2>&1").c_str());
    };
    EXPECT_EQ(run("minisign -V -p ours.pub -m update.zip -x ours.minisig"), 0);
    write_file(dir.path / "update.zip", data + "x");
    EXPECT_NE(run("minisign -V -p ours.pub -m update.zip -x ours.minisig"), 0);
    write_file(dir.path / "update.zip", data);

    ASSERT_EQ(run("minisign -G -W -p theirs.pub -s theirs.key && minisign -S -s theirs.key -m update.zip -x theirs.minisig "
                  "-t 'file:update.zip version:1.22.0'"),
              0);
    const auto key = read_minisign_key(base64_encode(read_file(dir.path / "theirs.pub").value_or("")));
    ASSERT_TRUE(key) << key.error();
    std::string digest(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    const std::string signature = base64_encode(read_file(dir.path / "theirs.minisig").value_or(""));
    EXPECT_EQ(verify_minisign(digest, signature, *key, "1.22.0"), (std::expected<void, std::string>{}));
    EXPECT_EQ(verify_minisign(digest, signature, *key, "1.22.1"),
              std::unexpected(std::string("the update's signature is not for version 1.22.1")));
    digest[0] = static_cast<char>(digest[0] ^ 1);
    EXPECT_EQ(verify_minisign(digest, signature, *key, "1.22.0"),
              std::unexpected(std::string("the update's signature does not match")));
}

// ---- the thread ----
// ---- the thread ----

// Runs the shell's main-thread work (the notification waits for it) until the thread under test
// sleeps towards target; false after 10 s.
bool sleeps_until(HeadlessShell& shell, ManualClock& clock, Clock::time_point target) {
    return shell.run_until([&] { return clock.next_deadline() == target; }, std::chrono::seconds(10));
}

// The update thread on a manual clock, stopped and joined however the test ends.
struct UpdateThread {
    UpdateThread(HeadlessShell& shell, std::shared_ptr<AppState> state, ManualClock& clock, UpdateSeams seams)
        : thread([&shell, state, &clock, seams = std::move(seams)](std::stop_token stop) {
              auto_update_thread(shell, state, clock, seams, {}, stop);
          }) {}
    std::jthread thread;
};

TEST_F(AppUpdateTest, TheThreadChecksAfterFourSecondsThenSixHoursAfterEachTurn) {
    publish_update("1.22.0");
    auto state = make_state();
    ManualClock clock;
    UpdateThread thread(shell, state, clock, seams());
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(clock.next_deadline(), clock.now() + std::chrono::seconds(4));
    EXPECT_EQ(service.request_count(std::string(kFeedPath)), 0u);
    clock.advance(std::chrono::seconds(4));
    ASSERT_TRUE(sleeps_until(shell, clock, clock.now() + std::chrono::hours(6)));
    EXPECT_GE(service.request_count(std::string(kFeedPath)), 1u);
    EXPECT_TRUE(state->app_update.with([](const AppUpdateSlot& slot) { return slot.update_state.installable; }));
    EXPECT_EQ(shell.restarts(), 0u);  // automatic installs are off
    EXPECT_EQ(installed_program(), "old");
}

TEST_F(AppUpdateTest, TheThreadInstallsOnlyWithTheSwitchOn) {
    publish_update("1.22.0");
    auto state = make_state(0, true);
    ManualClock clock;
    UpdateThread thread(shell, state, clock, seams());
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(std::chrono::seconds(4));
    ASSERT_TRUE(sleeps_until(shell, clock, clock.now() + std::chrono::hours(6)));
    EXPECT_EQ(shell.restarts(), 1u);
    EXPECT_EQ(installed_program(), "new 1.22.0");
}

}  // namespace
}  // namespace tovik
