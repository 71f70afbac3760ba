#include "core/deep_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/headless_shell.h"

namespace tovik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = DeepLinkAction::Kind;

// An id of 48 bytes, the longest allowed; k48 plus one more letter must be refused.
const std::string k48(48, 'a');

// One input text and the action it must parse to, or nullopt when the text must be refused.
struct ParseCase {
    std::string text;
    std::optional<DeepLinkAction> action;
};

DeepLinkAction enable(std::string id) { return {Kind::Enable, std::move(id)}; }
DeepLinkAction install(std::string id) { return {Kind::Install, std::move(id)}; }

// Accepted forms are apps/enable/<id>, apps/install/<id> and apps/install?id=<id>, each allowing
// one '/' at the end or before the query. A second '/', a query key other than id, a query on
// enable, or both a path id and a query id are refused. "%61" is refused, so escapes are not
// decoded.
const std::vector<ParseCase> kParse = {
    {"tovik://apps/enable/weather", enable("weather")},
    {"tovik://apps/enable/weather/", enable("weather")},
    {"tovik://apps/enable/weather//", std::nullopt},
    {"tovik://apps/install/weather", install("weather")},
    {"tovik://apps/install/weather/", install("weather")},
    {"tovik://apps/install/weather//", std::nullopt},
    {"tovik://apps/install?id=weather", install("weather")},
    {"tovik://apps/install/?id=weather", install("weather")},
    {"tovik://apps/install?id=weather&x=1", std::nullopt},
    {"tovik://apps/install/?id=weather&x=1", std::nullopt},
    {"tovik://apps/install?id=weather/", std::nullopt},
    {"tovik://apps/install/?id=weather/", std::nullopt},
    {"tovik://apps/install/weather?id=x", std::nullopt},
    {"tovik://apps/install/?x=weather", std::nullopt},
    {"tovik://apps/install/", std::nullopt},
    {"tovik://apps/install//", std::nullopt},
    {"tovik://apps/enable//", std::nullopt},
    {"tovik://apps/enable/?id=weather", std::nullopt},
    // The id rule: a-z, 0-9 and "-", not first, 1 to 48 bytes.
    {"tovik://apps/enable/Weather", std::nullopt},
    {"tovik://apps/enable/my_app", std::nullopt},
    {"tovik://apps/enable/-app", std::nullopt},
    {"tovik://apps/enable/app-2-", enable("app-2-")},
    {"tovik://apps/enable/" + k48, enable(k48)},
    {"tovik://apps/enable/" + k48 + "/", enable(k48)},
    {"tovik://apps/install?id=" + k48 + "a", std::nullopt},
    {"tovik://apps/install/" + k48 + "a", std::nullopt},
    {"tovik://apps/enable/7", enable("7")},
    {"tovik://apps/enable/%61", std::nullopt},
    {"tovik://apps/enable/\xC3\xA9", std::nullopt},
    // Exact bytes: no case folding, no trimming.
    {"TOVIK://apps/enable/weather", std::nullopt},
    {"tovik://APPS/enable/weather", std::nullopt},
    {"tovik://apps/Install/weather", std::nullopt},
    {" tovik://apps/enable/weather", std::nullopt},
    {"tovik://apps/enable/weather ", std::nullopt},
    {"tovik:apps/enable/weather", std::nullopt},
    // Around the 20-, 21-, 24- and 25-byte prefixes.
    {"", std::nullopt},
    {"tovik://apps/enable", std::nullopt},         // 19
    {"tovik://apps/enable/", std::nullopt},        // 20
    {"tovik://apps/install", std::nullopt},        // 20
    {"tovik://apps/enable/a", enable("a")},        // 21
    {"tovik://apps/install?", std::nullopt},       // 21
    {"tovik://apps/install/a", install("a")},      // 22
    {"tovik://apps/install/?", std::nullopt},      // 22
    {"tovik://apps/install?id", std::nullopt},     // 23
    {"tovik://apps/install?id=", std::nullopt},    // 24
    {"tovik://apps/install/?id", std::nullopt},    // 24
    {"tovik://apps/install?id=a", install("a")},   // 25
    {"tovik://apps/install/?id=", std::nullopt},   // 25
    {"tovik://apps/install/?id=a", install("a")},  // 26
};

// The whole optional is compared, so a wrong kind, a wrong id and an unexpected refusal all fail,
// with the input text named by the trace.
TEST(DeepLink, ParseTable) {
    for (const ParseCase& c : kParse) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_deep_link(c.text), c.action);
    }
}

// The id rule alone. The NUL case is built with an explicit length, so the embedded zero byte must
// fail instead of cutting the id short.
TEST(DeepLink, AppIdRule) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},         {"a", true},    {"-", false},       {"a-", true},
        {"0-9", true},       {k48, true},    {k48 + "a", false}, {"A", false},
        {"a_b", false},      {"a.b", false}, {"a b", false},     {std::string("a\0b", 3), false},
        {"\xC3\xA9", false}, {"a/", false},
    };
    for (const auto& [id, valid] : cases) {
        SCOPED_TRACE(testing::PrintToString(id));
        EXPECT_EQ(is_valid_app_id(id), valid);
    }
}

// Both test windows share title and URL, and only the label and whether the window starts visible
// differ.
WindowOptions window(std::string label, bool visible) {
    return WindowOptions{
        .label = std::move(label), .title = "Tovik Hub", .url = "tovik://localhost/", .visible = visible};
}

std::string json_text(const DeepLinkAction& a) { return to_json_text(deep_link_json(a)); }

// The event each parsed link should produce: the name "deep-link" with the action as JSON text,
// for example {"kind":"enable","id":"a"}.
EmittedEvent deep_link_event(const DeepLinkAction& a) { return {"deep-link", json_text(a)}; }

// The running program with a hidden, minimised main window and the shell's callbacks wired.
class DeepLinkShellTest : public ::testing::Test {
protected:
    // Setup leaves main hidden, minimised and unfocused, with another window focused, so each test
    // can see that the handlers bring main forward. The callbacks capture this, which is why shell
    // and pending are members that live as long as the test.
    void SetUp() override {
        ASSERT_TRUE(shell.create_window(window("main", false)));
        ASSERT_TRUE(shell.create_window(window("other", true)));
        ASSERT_TRUE(shell.focus_window("other"));
        ASSERT_TRUE(shell.minimize("main"));
        // The second argument, the launch's working directory, is not passed on to the handler.
        shell.set_second_instance_handler([this](const std::vector<std::string>& argv, const std::string&) {
            on_second_instance(shell, pending, argv);
        });
        shell.set_open_url_handler(
            [this](const std::vector<std::string>& urls) { on_open_urls(shell, pending, urls); });
    }

    // Returns a snapshot of the window; value() throws, and so fails the test, when no window has
    // the label "main".
    HeadlessWindow main_window() const { return shell.window("main").value(); }

    void expect_main_forward() const {
        EXPECT_TRUE(main_window().visible);
        EXPECT_FALSE(main_window().minimized);
        EXPECT_TRUE(main_window().focused);
    }

    HeadlessShell shell;
    PendingLink pending;
};

// Events follow link order within one payload. The pending slot keeps only the last link, and
// taking it empties the slot, so a second take gives JSON null.
TEST_F(DeepLinkShellTest, TwoLinksInOneOpenUrlEventArriveInOrderAndTheLastIsPending) {
    on_open_url(shell, pending, R"(["tovik://apps/enable/a", "tovik://apps/install?id=b"])");

    ASSERT_THAT(main_window().events,
                ElementsAre(deep_link_event(enable("a")), deep_link_event(install("b"))));
    EXPECT_EQ(main_window().events[0].payload, R"({"kind":"enable","id":"a"})");
    expect_main_forward();
    EXPECT_EQ(to_json_text(deep_link_take(pending)), R"({"kind":"install","id":"b"})");
    EXPECT_TRUE(deep_link_take(pending).is_null());
}

// Each case runs on a fresh shell and pending link. Elements are normalised as URLs before
// parsing, and a URL with another scheme is skipped. An element that is not a string or not a URL,
// or a payload that is not a JSON array, drops the whole event: no event is emitted, main stays
// hidden and nothing is pending.
TEST(DeepLinkOpenUrl, Payloads) {
    struct Case {
        const char* payload;
        std::vector<DeepLinkAction> links;
    };
    const std::vector<Case> cases = {
        // Written back in standard form first: the scheme in lower case, outer spaces gone,
        // dot segments resolved. The host is opaque and keeps its case.
        {R"(["TOVIK://apps/enable/a"])", {enable("a")}},
        {R"([" tovik://apps/install/b\n"])", {install("b")}},
        {R"(["tovik://apps/enable/x/../c"])", {enable("c")}},
        {R"(["tovik://APPS/enable/a"])", {}},
        {R"(["https://example.com/", "tovik://apps/enable/a"])", {enable("a")}},
        // One bad element spoils the whole event.
        {R"(["tovik://apps/enable/a", "not a url"])", {}},
        {R"(["tovik://apps/enable/a", "tovik://a b/"])", {}},
        {R"(["tovik://apps/enable/a", 5])", {}},
        {R"(["tovik://apps/enable/a", null])", {}},
        {R"({"url": "tovik://apps/enable/a"})", {}},
        {R"("tovik://apps/enable/a")", {}},
        {R"(["tovik://apps/enable/a")", {}},
        {"[]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        HeadlessShell fresh;
        ASSERT_TRUE(fresh.create_window(window("main", false)));
        PendingLink fresh_pending;
        on_open_url(fresh, fresh_pending, c.payload);

        std::vector<EmittedEvent> expected;
        for (const DeepLinkAction& a : c.links) expected.push_back(deep_link_event(a));
        EXPECT_EQ(fresh.window("main")->events, expected);
        EXPECT_EQ(fresh.window("main")->visible, !c.links.empty());
        EXPECT_EQ(fresh_pending.get(), c.links.empty() ? std::nullopt : std::optional(c.links.back()));
    }
}

// The calls go through the fixture's callback. The second batch holds a bad URL, so its valid
// first link is dropped as well, and pending still holds b from the first batch.
TEST_F(DeepLinkShellTest, ShellOpenUrlCallbackHandsEachUrlOver) {
    shell.open_urls({"tovik://apps/install/?id=a", "tovik://apps/enable/b/"});
    EXPECT_THAT(main_window().events,
                ElementsAre(deep_link_event(install("a")), deep_link_event(enable("b"))));
    shell.open_urls({"tovik://apps/enable/c", "tovik:// bad"});
    EXPECT_EQ(main_window().events.size(), 2u);
    EXPECT_EQ(pending.get(), enable("b"));
}

// argv[0] is the program path and is not treated as a link; main still comes forward, with no
// event and nothing pending.
TEST_F(DeepLinkShellTest, SecondLaunchWithOnlyItsProgramPathShowsMainAndSendsNothing) {
    shell.second_instance({"/usr/bin/tovik-hub"}, "/home/u");
    expect_main_forward();
    EXPECT_THAT(main_window().events, IsEmpty());
    EXPECT_TRUE(deep_link_take(pending).is_null());
}

// Arguments are parsed exactly as written, without the normalising applied to open-URL payloads,
// so the upper-case scheme and the "./" segment are skipped. Unlike an open-URL payload, a bad
// argument does not drop the others, and "--hidden" is simply ignored.
TEST_F(DeepLinkShellTest, SecondLaunchTriesEveryArgumentAsWritten) {
    shell.second_instance({"/usr/bin/tovik-hub", "--hidden", "tovik://apps/enable/a", "TOVIK://apps/enable/b",
                           "tovik://apps/enable/./c", "tovik://apps/install/d"},
                          "/");
    EXPECT_THAT(main_window().events,
                ElementsAre(deep_link_event(enable("a")), deep_link_event(install("d"))));
    EXPECT_EQ(to_json_text(deep_link_take(pending)), R"({"kind":"install","id":"d"})");
}

// With showing, unminimising and emitting made to fail, the handler still focuses main and stores
// the link, so the page can take it later.
TEST_F(DeepLinkShellTest, WindowAndEventFailuresDoNotLoseTheLink) {
    shell.fail(HeadlessOp::show_window, "no display");
    shell.fail(HeadlessOp::unminimize_window, "no display");
    shell.fail(HeadlessOp::emit, "page gone");
    handle_deep_link_text(shell, pending, "tovik://apps/enable/a");
    EXPECT_TRUE(main_window().focused);  // the steps after a failed one still run
    EXPECT_THAT(main_window().events, IsEmpty());
    EXPECT_EQ(pending.get(), enable("a"));
}

// Without a window labelled "main", no other window is shown or sent the event, yet the link still
// waits in pending.
TEST(DeepLinkNoMainWindow, LinkIsStillPending) {
    HeadlessShell shell;
    ASSERT_TRUE(shell.create_window(window("page-1", false)));
    PendingLink pending;
    on_second_instance(shell, pending, {"/usr/bin/tovik-hub", "tovik://apps/enable/a"});
    EXPECT_FALSE(shell.window("page-1")->visible);
    EXPECT_THAT(shell.window("page-1")->events, IsEmpty());
    EXPECT_EQ(pending.get(), enable("a"));
}

}  // namespace
}  // namespace tovik
