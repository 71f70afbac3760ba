/*
 * Runs the catalogue commands against a local HTTPS service that answers scripted replies per
 * request target and records each request. fetch_catalogue is checked on its argument checks and
 * the query it builds, and on its handling of statuses, redirects, size and nesting caps, stalls
 * and certificates. build_catalogue_answer is checked on the "installed" marks it reads from
 * community.json files under the chosen data folder. fetch_app_media is checked on its path rules,
 * PNG header checks, data URL answer and cache, alongside form_encode. Requests are inspected
 * after each call to prove that refused arguments and redirects never reach the service.
 */
#include "catalogue/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "fakes/service/fake_service.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace tovik::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kCatalogue = "/api/apps/catalogue";
constexpr std::string_view kUnreachable = "Could not reach 127.0.0.1.";
constexpr std::string_view kTooLarge = "The community catalogue is too large: not reading it.";
constexpr std::string_view kNotValid = "127.0.0.1 sent a catalogue that is not valid.";
constexpr std::string_view kBadImage = "127.0.0.1 sent an image that is not valid.";

// One entry with "more" true, so the tests can see entries and flags rewritten in the answer.
const std::string kOneEntry = R"({"items":[{"id":"clock","name":"Clock"}],"more":true})";

// A JSON catalogue of exactly size bytes: no entries, the rest taken by an ignored member.
std::string catalogue_of_size(std::size_t size) {
    const std::string start = R"({"items":[],"pad":")";
    const std::string end = R"("})";
    // 'x' needs no escaping, so the body is exactly size bytes. size must be at least the length
    // of start plus end, or the subtraction wraps.
    return start + std::string(size - start.size() - end.size(), 'x') + end;
}

// The smallest header the image check reads: signature, IHDR, width and height, then the rest
// of the chunk; padded with zero bytes to size.
std::string png(std::uint32_t width, std::uint32_t height, std::size_t size = 33) {
    // The length 16 is given explicitly because the literal holds NUL bytes that would otherwise
    // end it.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (const std::uint32_t side : {width, height}) {
        // Each side is written most significant byte first.
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((side >> shift) & 0xFF);
    }
    bytes += std::string("\x08\x06\0\0\0\x7f\x1d\x2b\x83", 9);
    // Pads with zeros, or cuts when size is below the header length, so one helper builds both
    // short and oversized bodies.
    bytes.resize(size, '\0');
    return bytes;
}

class ServiceTest : public ::testing::Test {
protected:
    WebService web(std::chrono::milliseconds limit = 10s) const {
        // ca_file lets the client trust this service's certificate, and limit bounds each call.
        // The default of 10s is wide enough that only the stall tests hit it.
        return {.base = service.url(""), .host = "127.0.0.1", .ca_file = service.ca_file().string(), .time_limit = limit};
    }
    // Joins path and query exactly as the service matches a request target, so a script only
    // answers the exact query expected.
    std::string target(std::string_view query) const { return std::string(kCatalogue) + "?" + std::string(query); }

    std::expected<Json, std::string> catalogue(const std::optional<std::string>& q = std::nullopt,
                                               const std::optional<std::string>& category = std::nullopt,
                                               std::optional<std::uint64_t> page = std::nullopt,
                                               std::chrono::milliseconds limit = 10s) {
        // folders points into this test's own temporary home, so the installed marks never read a
        // real user's folders.
        return fetch_catalogue(web(limit), folders, q, category, page);
    }

    TempDir served{"tovik-catalogue-served"};
    TempDir home{"tovik-catalogue-home"};
    // Members are built in declaration order, so served already exists when the service is given
    // its path.
    FakeService service{served.path};
    CatalogueFolders folders{.data_home = home.path / ".tovik", .claude_config_dir = home.path / ".claude"};
};

// ---- apps_catalogue: arguments and the query each sends ----

struct QueryCase {
    std::string name;
    std::optional<std::string> q;
    std::optional<std::string> category;
    std::optional<std::uint64_t> page;
    // For refused cases this holds the refusal text, and the script made from it is never matched.
    std::string expected;  // the query sent, or the refusal
    bool refused = false;
};

class CatalogueQuery : public ServiceTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(CatalogueQuery, SendsTheQueryOrRefusesWithoutARequest) {
    const QueryCase& c = GetParam();
    // Scripting the expected query means a wrong query finds no script, and the test fails on the
    // answer or the request list.
    service.script(target(c.expected), {.body = kOneEntry});
    const auto answer = catalogue(c.q, c.category, c.page);
    if (c.refused) {
        EXPECT_EQ(answer, std::unexpected(c.expected));
        // A refusal must come before any network use, so the service must have seen no request at
        // all.
        EXPECT_TRUE(service.requests().empty());
        return;
    }
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(service.requests(), (std::vector<ServiceRequest>{{"GET", target(c.expected)}}));
    // With no page given, the answer reports page 1.
    EXPECT_EQ((*answer)["page"], c.page.value_or(1));
    EXPECT_EQ((*answer)["items"].size(), 1u);
}

const std::string kSearch = "Search with up to 60 characters.";

// The cases show that q is trimmed, and blank q is left out. q is form-encoded, and its limit is
// 60 characters, not bytes: 60 é (120 bytes) pass. A leading hyphen, 61 characters, and any
// control inside (tab, line feed, C1, DEL) are refused, while controls at the ends are trimmed.
// category must match exactly, and page must be 1 to 50. Checks run in the order search, category,
// page.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CatalogueQuery,
    ::testing::Values(
        QueryCase{"AllNull", {}, {}, {}, "sort=popular&page=1"},
        QueryCase{"SpacesAroundAWord", " clock ", {}, {}, "q=clock&sort=popular&page=1"},
        QueryCase{"FormEncoding", "café & *tea*", {}, {}, "q=caf%C3%A9+%26+*tea*&sort=popular&page=1"},
        QueryCase{"ReservedBytes", "a+b/c~d%e", {}, {}, "q=a%2Bb%2Fc%7Ed%25e&sort=popular&page=1"},
        QueryCase{"ThreeSpacesAreAbsent", "   ", {}, {}, "sort=popular&page=1"},
        QueryCase{"LeadingHyphen", "-clock", {}, {}, kSearch, true},
        QueryCase{"SixtyCharacters", std::string(60, 'a'), {}, {}, "q=" + std::string(60, 'a') + "&sort=popular&page=1"},
        QueryCase{"SixtyTwoByteCharacters", [] { std::string s; for (int i = 0; i < 60; ++i) s += "é"; return s; }(), {}, {},
                  [] { std::string s = "q="; for (int i = 0; i < 60; ++i) s += "%C3%A9"; return s + "&sort=popular&page=1"; }()},
        QueryCase{"SixtyOneCharacters", std::string(61, 'a'), {}, {}, kSearch, true},
        QueryCase{"TabBetweenWords", "a\tb", {}, {}, kSearch, true},
        QueryCase{"LineFeedBetweenWords", "a\nb", {}, {}, kSearch, true},
        QueryCase{"C1Control", "a\xC2\x85" "b", {}, {}, kSearch, true},
        QueryCase{"Delete", "a\x7f" "b", {}, {}, kSearch, true},
        QueryCase{"ControlsAtTheEndsTrimmed", "\ta b\n", {}, {}, "q=a+b&sort=popular&page=1"},
        QueryCase{"Category", {}, "news-dev", {}, "category=news-dev&sort=popular&page=1"},
        QueryCase{"AllThree", "x", "delights", 7, "q=x&category=delights&sort=popular&page=7"},
        QueryCase{"CapitalCategory", {}, "Computer", {}, "Unknown category.", true},
        QueryCase{"EmptyCategory", {}, "", {}, "Unknown category.", true},
        QueryCase{"PaddedCategory", {}, " money", {}, "Unknown category.", true},
        QueryCase{"PageZero", {}, {}, 0, "Unknown page.", true},
        QueryCase{"PageFiftyOne", {}, {}, 51, "Unknown page.", true},
        QueryCase{"PageFifty", {}, {}, 50, "sort=popular&page=50"},
        QueryCase{"SearchCheckedFirst", "-x", "Nope", 0, kSearch, true},
        QueryCase{"CategoryBeforePage", "x", "Nope", 0, "Unknown category.", true}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(ServiceTest, CatalogueRequestCarriesItsHeaders) {
    service.script(target("sort=popular&page=1"), {.body = kOneEntry});
    ASSERT_TRUE(catalogue());
    const auto heads = service.request_heads();
    ASSERT_EQ(heads.size(), 1u);
    // The request line must be HTTP/1.1 with the exact target.
    EXPECT_TRUE(heads[0].starts_with("GET " + target("sort=popular&page=1") + " HTTP/1.1\r\n")) << heads[0];
    EXPECT_NE(heads[0].find("\r\nUser-Agent: tovik-plugin\r\n"), std::string::npos) << heads[0];
    EXPECT_NE(heads[0].find("\r\naccept: application/json\r\n"), std::string::npos) << heads[0];
    EXPECT_EQ(heads[0].find("*/*"), std::string::npos) << heads[0];
}

// ---- apps_catalogue: the service's answers ----

struct StatusCase {
    std::string name;
    ScriptedAnswer answer;
    std::string expected;  // "{base}" stands for the stand-in's address
};

class CatalogueStatus : public ServiceTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(CatalogueStatus, AnswersTheFailureTextAndFollowsNothing) {
    StatusCase c = GetParam();
    service.script(target("sort=popular&page=1"), c.answer);
    std::string expected = c.expected;
    // 6 is the length of "{base}", which is replaced by the service's root URL before comparing.
    if (const auto at = expected.find("{base}"); at != std::string::npos) expected.replace(at, 6, service.url(""));
    EXPECT_EQ(catalogue(), std::unexpected(expected));
    // Exactly one request: no retry and no redirect followed.
    EXPECT_EQ(service.requests().size(), 1u);
}

// A 3xx with a Location is reported as unreachable, while one without gives the status text. 404
// points to the site's apps page. 524,289 bytes, one over 512 KiB, is refused whether a length is
// announced or the body is chunked. A top-level array, an items object, missing items, non-JSON
// and nesting 129 deep (the outer object plus 128 arrays) are all not valid.
INSTANTIATE_TEST_SUITE_P(
    Answers, CatalogueStatus,
    ::testing::Values(
        StatusCase{"FoundWithLocation", {.status = 302, .body = kOneEntry, .location = "/elsewhere"}, std::string(kUnreachable)},
        StatusCase{"MovedWithLocation", {.status = 301, .location = "https://127.0.0.1/x"}, std::string(kUnreachable)},
        StatusCase{"FoundWithoutLocation", {.status = 302, .body = kOneEntry}, "127.0.0.1 answered HTTP 302."},
        StatusCase{"NotFound", {.status = 404, .body = kOneEntry},
                   "127.0.0.1 does not list community apps here yet: see them at {base}/apps"},
        StatusCase{"ServerError", {.status = 500, .body = kOneEntry}, "127.0.0.1 answered HTTP 500."},
        StatusCase{"TooManyRequests", {.status = 429}, "127.0.0.1 answered HTTP 429."},
        StatusCase{"OverTheCap", {.body = catalogue_of_size(524'289)}, std::string(kTooLarge)},
        StatusCase{"OverTheCapChunked", {.body = catalogue_of_size(524'289), .chunked = true}, std::string(kTooLarge)},
        StatusCase{"AnArray", {.body = "[]"}, std::string(kNotValid)},
        StatusCase{"ItemsAnObject", {.body = R"({"items":{}})"}, std::string(kNotValid)},
        StatusCase{"NoItems", {.body = R"({"more":true})"}, std::string(kNotValid)},
        StatusCase{"NotJson", {.body = "<html>"}, std::string(kNotValid)},
        StatusCase{"Nesting129Deep", {.body = R"({"items":[],"x":)" + std::string(128, '[') + std::string(128, ']') + "}"},
                   std::string(kNotValid)}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(ServiceTest, CatalogueOfExactlyTheCapIsRead) {
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with length");
        service.script(target("sort=popular&page=1"), {.body = catalogue_of_size(524'288), .chunked = chunked});
        const auto answer = catalogue();
        ASSERT_TRUE(answer) << answer.error();
        // The answer is rebuilt from known members only: the pad is dropped, more defaults to
        // false and page is added.
        EXPECT_EQ(to_json_text(*answer), R"({"items":[],"more":false,"page":1})");
    }
}

TEST_F(ServiceTest, Nesting128DeepIsRead) {
    service.script(target("sort=popular&page=1"),
                   {.body = R"({"items":[],"x":)" + std::string(127, '[') + std::string(127, ']') + "}"});
    EXPECT_TRUE(catalogue());
}

TEST_F(ServiceTest, RedirectTargetIsNeverRequested) {
    service.script(target("sort=popular&page=1"), {.status = 302, .location = service.url("/moved")});
    // /moved is scripted to succeed, so a zero request count proves the redirect was not followed,
    // rather than followed and failed.
    service.script("/moved", {.body = kOneEntry});
    EXPECT_EQ(catalogue(), std::unexpected(std::string(kUnreachable)));
    EXPECT_EQ(service.request_count("/moved"), 0u);
}

TEST_F(ServiceTest, StallMidBodyPastTheLimitIsUnreachable) {
    service.script(target("sort=popular&page=1"), {.body = kOneEntry, .stall_halfway = 3s});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(catalogue({}, {}, {}, 300ms), std::unexpected(std::string(kUnreachable)));
    // Returning well before the 3s stall ends shows that the time limit covers reading the body,
    // not just connecting.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
}

TEST_F(ServiceTest, StallWithinTheLimitIsRead) {
    service.script(target("sort=popular&page=1"), {.body = kOneEntry, .stall_halfway = 200ms});
    EXPECT_TRUE(catalogue());
}

TEST(CatalogueService, UntrustedCertificateIsUnreachable) {
    TempDir served("tovik-catalogue-untrusted");
    // The client is given the service's CA file, but the service presents a certificate that does
    // not chain to it, so the connection must fail.
    FakeService service(served.path, ServiceCertificate::untrusted);
    service.script(std::string(kCatalogue) + "?sort=popular&page=1", {.body = kOneEntry});
    const WebService web{.base = service.url(""), .host = "127.0.0.1", .ca_file = service.ca_file().string()};
    EXPECT_EQ(fetch_catalogue(web, {}, {}, {}, {}), std::unexpected(std::string(kUnreachable)));
}

TEST(CatalogueService, NobodyListeningIsUnreachable) {
    // Nothing listens on port 1. The 2s limit bounds the wait if the connection attempt hangs
    // rather than being refused.
    const WebService web{.base = "https://127.0.0.1:1", .host = "127.0.0.1", .time_limit = 2s};
    EXPECT_EQ(fetch_catalogue(web, {}, {}, {}, {}), std::unexpected(std::string(kUnreachable)));
}

TEST_F(ServiceTest, BadUtf8ByteInANameStillReads) {
    service.script(target("sort=popular&page=1"), {.body = "{\"items\":[{\"id\":\"clock\",\"name\":\"Cl\xff" "ck\"}]}"});
    const auto answer = catalogue();
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ((*answer)["items"].size(), 1u);
    // The byte 0xff is replaced by U+FFFD (EF BF BD) instead of making the whole catalogue not
    // valid.
    EXPECT_EQ((*answer)["items"][0]["name"], "Cl\xEF\xBF\xBD" "ck");
}

TEST_F(ServiceTest, EntriesKeepTheirOrderRefusedOnesDropAndInstalledComesLast) {
    service.script(target("sort=popular&page=1"),
                   {.body = R"({"items":[{"id":"b"},{"id":"Bad"},7,{"id":"a"}],"more":"true"})"});
    const auto answer = catalogue();
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ((*answer)["items"].size(), 2u);
    EXPECT_EQ((*answer)["items"][0]["id"], "b");
    EXPECT_EQ((*answer)["items"][1]["id"], "a");
    // Each entry starts with id and ends with the added installed member.
    EXPECT_EQ((*answer)["items"][0].items().begin().key(), "id");
    EXPECT_EQ(std::prev((*answer)["items"][0].end()).key(), "installed");
    EXPECT_EQ((*answer)["more"], false);
}

// ---- the installed marks ----

void write_community(const fs::path& folder, const std::string& id, const std::string& text) {
    fs::create_directories(folder / "apps" / id);
    write_file(folder / "apps" / id / "community.json", text);
}

void make_standalone(const fs::path& data_home) {
    fs::create_directories(data_home / "app" / "1.2.0" / "bin");
    write_file(data_home / "current", "1.2.0\n");
    // The tests below treat a data home with a current file naming a version that holds
    // bin/hook.js as a standalone copy.
    write_file(data_home / "app" / "1.2.0" / "bin" / "hook.js", "");
}

class Installed : public ::testing::Test {
protected:
    // The "installed" marks of a page listing these ids, in order.
    std::vector<bool> marks(const std::string& items) {
        // Builds the answer straight from text with page 3, so no request is made; the page is
        // expected back unchanged.
        const auto answer = build_catalogue_answer(folders, R"({"items":)" + items + "}", 3, "127.0.0.1");
        EXPECT_TRUE(answer);
        std::vector<bool> out;
        if (!answer) return out;
        EXPECT_EQ((*answer)["page"], 3);
        for (const auto& entry : (*answer)["items"]) out.push_back(entry["installed"].get<bool>());
        return out;
    }

    TempDir home{"tovik-catalogue-installed"};
    CatalogueFolders folders{.data_home = home.path / ".tovik", .claude_config_dir = home.path / ".claude"};
    const fs::path claude_folder = home.path / ".claude" / "plugins" / "data" / "tovik-tovik";
    const std::string good = R"({"id":"clock","network":[]})";
};

// Without a standalone copy only the folder under .claude counts, and data_home/data is ignored.
TEST_F(Installed, WithoutAStandaloneCopyClaudeCodesFolderCounts) {
    write_community(claude_folder, "clock", good);
    write_community(folders.data_home / "data", "weather", R"({"id":"weather","network":[]})");
    EXPECT_EQ(catalogue_data_folder(folders), claude_folder);
    EXPECT_EQ(marks(R"([{"id":"clock"},{"id":"weather"}])"), (std::vector<bool>{true, false}));
}

// With a standalone copy, a dataDir in config.json wins over the folder under .claude.
TEST_F(Installed, StandaloneCopyWithAConfiguredDataDir) {
    make_standalone(folders.data_home);
    const fs::path configured = home.path / "elsewhere";
    write_file(folders.data_home / "config.json", to_json_text(Json{{"dataDir", configured.string()}}));
    write_community(configured, "clock", good);
    write_community(claude_folder, "weather", R"({"id":"weather","network":[]})");
    EXPECT_EQ(catalogue_data_folder(folders), configured);
    EXPECT_EQ(marks(R"([{"id":"clock"},{"id":"weather"}])"), (std::vector<bool>{true, false}));
}

// A standalone copy without dataDir uses the folder under .claude if it exists, and otherwise its
// own data folder.
TEST_F(Installed, StandaloneCopyFallsBackToClaudeCodesFolderThenItsOwn) {
    make_standalone(folders.data_home);
    write_community(folders.data_home / "data", "clock", good);
    EXPECT_EQ(catalogue_data_folder(folders), folders.data_home / "data");
    EXPECT_EQ(marks(R"([{"id":"clock"}])"), (std::vector<bool>{true}));

    // Creating the folder under .claude, even empty, moves the marks there, so clock stops being
    // installed.
    fs::create_directories(claude_folder);
    EXPECT_EQ(catalogue_data_folder(folders), claude_folder);
    EXPECT_EQ(marks(R"([{"id":"clock"}])"), (std::vector<bool>{false}));
}

// A file counts only when it is a JSON object whose id is a string equal to the folder name and
// whose network is an array. Entries and extra members are allowed. The numeric id 42 is not
// matched even though folder "42" exists.
TEST_F(Installed, OnlyAnObjectWithItsOwnIdAndANetworkArrayCounts) {
    write_community(claude_folder, "a", R"({"id":"a"})");
    write_community(claude_folder, "b", R"({"id":"other","network":[]})");
    write_community(claude_folder, "c", R"({"id":"c","network":{}})");
    write_community(claude_folder, "d", R"([{"id":"d","network":[]}])");
    write_community(claude_folder, "e", "not json");
    write_community(claude_folder, "f", R"({"id":"f","network":["x"],"more":1})");
    write_community(claude_folder, "42", R"({"id":"42","network":[]})");
    EXPECT_EQ(marks(R"([{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"},{"id":"e"},{"id":"f"},{"id":42},{"id":"42"}])"),
              (std::vector<bool>{false, false, false, false, false, true, false, true}));
}

TEST_F(Installed, FifoInTheFilesPlaceIsNotInstalledAndDoesNotBlock) {
    fs::create_directories(claude_folder / "apps" / "clock");
    // Opening a FIFO for reading blocks until a writer opens it, so the check must not open it as
    // if it were a file.
    ASSERT_EQ(::mkfifo((claude_folder / "apps" / "clock" / "community.json").c_str(), 0600), 0);
    auto done = std::async(std::launch::async, [this] { return marks(R"([{"id":"clock"}])"); });
    // marks runs on another thread so the test can wait at most 5s for its answer.
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(done.get(), (std::vector<bool>{false}));
}

// ---- apps_media ----

class Media : public ServiceTest {
protected:
    // The fixture's cache lives for the whole test, so repeated calls can be answered from it.
    std::expected<std::string, std::string> media(std::string_view path) { return fetch_app_media(web(), path, cache); }
    MediaCache cache;
};

class MediaRefusal : public Media, public ::testing::WithParamInterface<std::string> {};

TEST_P(MediaRefusal, IsNotAnAppImageAndAsksNothing) {
    EXPECT_EQ(media(GetParam()), std::unexpected(std::string("Not an app image.")));
    EXPECT_TRUE(service.requests().empty());
}

// Refused paths: an over-long r value, a three-digit shot number, a capital or leading-hyphen id,
// an empty or spaced r, a .jpg, an empty path and a path without its leading slash.
INSTANTIATE_TEST_SUITE_P(Paths, MediaRefusal,
                         ::testing::Values("/apps/clock/media/icon.png?r=" + std::string(130, 'a'),  // 161 bytes
                                           "/apps/clock/media/shot-123.png", "/apps/Clock/media/icon.png",
                                           "/apps/-clock/media/icon.png", "/apps/clock/media/icon.png?r=",
                                           "/apps/clock/media/icon.jpg", "", "apps/clock/media/icon.png",
                                           "/apps/clock/media/icon.png?r=a b"));

TEST_F(Media, LongestMediaPathIsFetched) {
    // A 48-character id, a two-digit shot number and a 64-character r value are still accepted.
    const std::string path = "/apps/" + std::string(48, 'a') + "/media/shot-99.png?r=" + std::string(64, 'Z');
    service.script(path, {.body = png(1, 1)});
    EXPECT_TRUE(media(path));
    EXPECT_EQ(service.request_count(path), 1u);
}

TEST_F(Media, AnswersTheDataUrlAndAsksOnce) {
    service.script("/apps/clock/media/icon.png", {.body = png(1024, 1024)});
    const std::string expected = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAABAAAAAQACAYAAAB/HSuD";
    EXPECT_EQ(media("/apps/clock/media/icon.png"), expected);
    // The second call is answered from the cache, and the request count stays at 1.
    EXPECT_EQ(media("/apps/clock/media/icon.png"), expected);
    EXPECT_EQ(service.request_count("/apps/clock/media/icon.png"), 1u);
    const auto heads = service.request_heads();
    ASSERT_EQ(heads.size(), 1u);
    // Media asks for image/png, unlike the catalogue's application/json.
    EXPECT_NE(heads[0].find("\r\naccept: image/png\r\n"), std::string::npos) << heads[0];
    EXPECT_NE(heads[0].find("\r\nUser-Agent: tovik-plugin\r\n"), std::string::npos) << heads[0];

    // A different query is a different cache key, so it is fetched and held as a second image.
    service.script("/apps/clock/media/icon.png?r=k3", {.body = png(2, 2)});
    EXPECT_TRUE(media("/apps/clock/media/icon.png?r=k3"));
    EXPECT_EQ(service.request_count("/apps/clock/media/icon.png?r=k3"), 1u);
    EXPECT_EQ(cache.size(), 2u);
}

struct MediaCase {
    std::string name;
    ScriptedAnswer answer;
    std::string expected;  // an error text, or "ok"
};

class MediaAnswer : public Media, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(MediaAnswer, ChecksTheAnswer) {
    const MediaCase& c = GetParam();
    service.script("/apps/clock/media/shot-2.png", c.answer);
    const auto answer = media("/apps/clock/media/shot-2.png");
    // Only a good image is stored. Every failure leaves the cache empty.
    if (c.expected == "ok") {
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_TRUE(answer->starts_with("data:image/png;base64,iVBORw0KGgo"));
        EXPECT_EQ(cache.size(), 1u);
    } else {
        EXPECT_EQ(answer, std::unexpected(c.expected));
        EXPECT_EQ(cache.size(), 0u);
    }
}

// 524,288 bytes pass and one more fails, announced or chunked. An announced length over the cap is
// refused as a bad image even with no body, while a short announced body with nothing sent is
// unreachable. Width 1025, a zero side, 32 header bytes and a JPEG fail. Unlike the catalogue, a
// redirect here gives the status text.
INSTANTIATE_TEST_SUITE_P(
    Answers, MediaAnswer,
    ::testing::Values(
        MediaCase{"Largest", {.body = png(1024, 1024)}, "ok"},
        MediaCase{"Smallest", {.body = png(1, 1)}, "ok"},
        MediaCase{"ExactlyTheCap", {.body = png(8, 8, 524'288)}, "ok"},
        MediaCase{"ExactlyTheCapChunked", {.body = png(8, 8, 524'288), .chunked = true}, "ok"},
        MediaCase{"OneByteOver", {.body = png(8, 8, 524'289)}, std::string(kBadImage)},
        MediaCase{"OneByteOverChunked", {.body = png(8, 8, 524'289), .chunked = true}, std::string(kBadImage)},
        MediaCase{"AnnouncedOverWithNothingSent", {.announce_only = 524'289}, std::string(kBadImage)},
        MediaCase{"AnnouncedWithNothingSent", {.announce_only = 100}, std::string(kUnreachable)},
        MediaCase{"TooWide", {.body = png(1025, 1)}, std::string(kBadImage)},
        MediaCase{"NoHeight", {.body = png(10, 0)}, std::string(kBadImage)},
        MediaCase{"ZeroWidth", {.body = png(0, 10)}, std::string(kBadImage)},
        MediaCase{"ShortByOne", {.body = png(1, 1).substr(0, 32)}, std::string(kBadImage)},
        MediaCase{"Jpeg", {.body = "\xFF\xD8\xFF\xE0" + std::string(60, '\0')}, std::string(kBadImage)},
        MediaCase{"Redirect", {.status = 302, .body = png(1, 1), .location = "/apps/clock/media/icon.png"},
                  "127.0.0.1 answered HTTP 302."},
        MediaCase{"NotFound", {.status = 404, .body = png(1, 1)}, "127.0.0.1 answered HTTP 404."},
        MediaCase{"ServerError", {.status = 500}, "127.0.0.1 answered HTTP 500."}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(Media, RedirectTargetIsNotFetched) {
    service.script("/apps/clock/media/icon.png", {.status = 302, .location = service.url("/apps/clock/media/shot-1.png")});
    // The redirect target is scripted to succeed, so a zero count proves it was never asked for.
    service.script("/apps/clock/media/shot-1.png", {.body = png(1, 1)});
    EXPECT_EQ(media("/apps/clock/media/icon.png"), std::unexpected(std::string("127.0.0.1 answered HTTP 302.")));
    EXPECT_EQ(service.request_count("/apps/clock/media/shot-1.png"), 0u);
}

TEST_F(Media, StallPastTheLimitIsUnreachable) {
    // 4096 bytes give the stall a middle of the body to happen in.
    service.script("/apps/clock/media/icon.png", {.body = png(1, 1, 4096), .stall_halfway = 3s});
    EXPECT_EQ(fetch_app_media(web(300ms), "/apps/clock/media/icon.png", cache),
              std::unexpected(std::string(kUnreachable)));
}

TEST(MediaCacheTest, A49thImageEmptiesTheCacheFirst) {
    MediaCache cache;
    // Fills the cache to 48 distinct paths.
    for (int i = 0; i < 48; ++i) cache.store("/apps/a" + std::to_string(i) + "/media/icon.png", "x");
    EXPECT_EQ(cache.size(), 48u);
    cache.store("/apps/a0/media/icon.png", "y");  // a path already held is still a store
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.find("/apps/a0/media/icon.png"), "y");
    // After the reset, a new path adds to the single stored entry.
    cache.store("/apps/b/media/icon.png", "z");
    EXPECT_EQ(cache.size(), 2u);
}

// ---- the encoder ----

TEST(FormEncode, KeepsOnlyTheUnreservedFormBytes) {
    EXPECT_EQ(form_encode("AZaz09*-._"), "AZaz09*-._");
    // Space becomes '+', and every other byte outside letters, digits and *-._ becomes %XX in
    // upper-case hex, including '~'.
    EXPECT_EQ(form_encode(" ~!'()"), "+%7E%21%27%28%29");
    // The length 2 keeps the leading NUL, which is encoded like any other byte.
    EXPECT_EQ(form_encode(std::string("\0\xff", 2)), "%00%FF");
}

}  // namespace
}  // namespace tovik
