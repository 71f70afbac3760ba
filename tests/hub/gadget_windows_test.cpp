/*
 * Tests how the hub opens HTTP windows for gadgets. It first checks the pure helpers that build
 * window labels, titles and addresses and that decide same-origin navigation, then drives the
 * open_gadget_page and open_settings_window commands through a headless shell. The fixture creates
 * the main window and hands each IPC call from the shell to dispatch_command, so commands run as
 * the UI sends them. Settings tests first call pair, which points the app's plugin launch at a
 * script given the temporary directory; the test writes its scripted output to scenario and reads
 * the arguments it got from calls.log. A failure injected with shell.fail stays until
 * clear_failure.
 */
#include "hub/gadget_windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "hub/dispatcher.h"
#include "platform/headless_shell.h"
#include "runner/plugin_command_line.h"
#include "support/ipc_answers.h"
#include "support/test_support.h"

namespace tovik {

namespace {

using namespace tovik::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class GadgetWindows : public ::testing::Test {
protected:
    // The main window must exist before any call, because call invokes every command from "main";
    // the handler captures this, so it runs only while the fixture lives.
    GadgetWindows() {
        EXPECT_TRUE(
            shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        shell.set_ipc_handler([this](IpcCall call) { return dispatch_command(app, std::move(call)); });
    }

    // Waits up to ten seconds; no answer becomes err("no answer"), so a hang shows up as a failed
    // comparison rather than a read of an empty optional.
    IpcAnswer call(std::string_view command, std::string_view args) {
        return shell.invoke("main", command, args, 10s).value_or(err("no answer"));
    }
    IpcAnswer open_page(std::string_view args) { return call("open_gadget_page", args); }

    // Without this the settings command answers "Pairing is not ready." and runs nothing (see
    // SettingsWindowNeedsPairingBeforeAnythingRuns); the temporary directory goes to the script as
    // its last argument.
    void pair() {
        PluginLaunch launch = PluginLaunchScript{
            "/bin/sh", (fake_plugin_root() / "bin" / "tovik-run").string(), dir.path.string()};
        app.state->live.with([&](LiveState& live) { live.launch = launch; });
    }
    void scenario(const std::string& text) { write_file(dir.path / "scenario", text); }
    // Gives "" when the script never ran and so wrote no log, which lets a test check that no
    // plugin call happened.
    std::string calls() const { return read_file(dir.path / "calls.log").value_or(""); }

    // Labels of every window but the main one.
    std::vector<std::string> extra_windows() {
        std::vector<std::string> labels = shell.window_labels();
        // Removing the main label by value lets tests compare the rest with ElementsAre or IsEmpty
        // whatever the shell's order puts first.
        std::erase(labels, std::string(kMainWindow));
        return labels;
    }

    TempDir dir{"tovik-gadget-windows"};
    HeadlessShell shell;
    // Declared after shell because it is built from it, and members are built in declaration
    // order.
    App app{shell, make_test_state(0), std::make_shared<PendingLink>()};
};

// ---- labels, titles, addresses ----

TEST(GadgetWindowText, LabelsReplaceEveryOtherCharacterByOneDash) {
    // Each character that is not an ASCII letter or digit becomes one dash, counted by character
    // and not by byte: the two-byte é gives one dash, and the four-byte emoji in "a\U0001F600b"
    // gives "a-b".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"192.168.1.20", "192-168-1-20"}, {"AB:cd_1", "AB-cd-1"}, {"\u00e9t\u00e9 9", "-t--9"},
        {"a\U0001F600b", "a-b"},          {"zZ09", "zZ09"},       {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(label_text(text), expected);
    }
    // Settings windows use the same label text behind a "gadget-" prefix, the label looked up
    // later as "gadget-g1".
    EXPECT_EQ(settings_window_label("AB:cd_1"), "gadget-AB-cd-1");
}

TEST(GadgetWindowText, TitlesLoseControlsKeepFortyAndFallBack) {
    // Control characters, C1 ones such as U+0085 included, are dropped before the forty-character
    // cut, so the two leading controls cost no room. A title left empty, or holding only blanks
    // once its controls are gone (space, tab, ideographic space), falls back to "Tovik Desk",
    // while a title with other text keeps its spaces.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(50, 'q'), std::string(40, 'q')},
        {"\x01\x02" + std::string(40, 'r') + "s", std::string(40, 'r')},
        {"Desk\n\u0085One", "DeskOne"},
        {" spaced ", " spaced "},
        {"", "Tovik Desk"},
        {" \t\u3000", "Tovik Desk"},
        {"\n\x1b", "Tovik Desk"},
    };
    for (const auto& [title, expected] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(http_window_title(title), expected);
    }
}

TEST(GadgetWindowText, WindowAddressesMustBePlainHttpOnDottedIpv4) {
    // Only http with a four-part decimal IPv4 host passes. The scheme is lowercased, port 80 is
    // dropped, a bare host gets "/", outer blanks are trimmed and backslashes read as slashes.
    // User info, hex parts, a single number, three or five parts, 256, host names, IPv6, https and
    // other schemes are all refused.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"http://192.168.1.20:8080/settings?tab=1", "http://192.168.1.20:8080/settings?tab=1"},
        {"HTTP://10.0.0.1:80", "http://10.0.0.1/"},
        // Leading zeros are decimal: a parser alone would open 192.168.1.16 and 8.0.0.1.
        {"http://192.168.001.020/", "http://192.168.1.20/"},
        {"http://010.000.000.001:0080/a", "http://10.0.0.1/a"},
        {" http:\\\\010.0.0.1\\a ", "http://10.0.0.1/a"},
        {"http://user@10.0.0.1/", std::nullopt},
        {"http://:pw@10.0.0.1/", std::nullopt},
        {"http://0x7f.0.0.1/", std::nullopt},
        {"http://2130706433/", std::nullopt},
        {"http://1.2.3/", std::nullopt},
        {"http://1.2.3.4.5/", std::nullopt},
        {"http://256.1.1.1/", std::nullopt},
        {"http://gadget.local/", std::nullopt},
        {"http://[::1]/", std::nullopt},
        {"https://10.0.0.1/", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"10.0.0.1", std::nullopt},
        {"http://", std::nullopt},
    };
    for (const auto& [address, expected] : cases) {
        SCOPED_TRACE(address);
        const auto built = http_window_address(address);
        if (expected) {
            EXPECT_EQ(built, *expected);
        } else {
            // Every refusal carries the same text, so the answer never says which rule failed.
            EXPECT_EQ(built, std::unexpected(std::string("Bad address.")));
        }
    }
}

TEST(GadgetWindowText, SameHttpOriginDecidesNavigation) {
    struct Case {
        const char* first;
        const char* target;
        bool allowed;
    };
    // Scheme, host and port must match, with an explicit :80 equal to none, while path, query and
    // fragment may change. Any user name or password in the target refuses. So does an https first
    // address, even when the target differs only in scheme.
    const std::vector<Case> cases = {
        {"http://192.168.1.20/", "http://192.168.1.20/other/page?x=1#top", true},
        {"http://192.168.1.20/", "http://192.168.1.20:80/", true},
        {"http://192.168.1.20:8080/", "http://192.168.1.20:8080/a", true},
        {"http://192.168.1.20/", "http://192.168.1.21/", false},
        {"http://192.168.1.20/", "http://192.168.1.20:8080/", false},
        {"http://192.168.1.20:8080/", "http://192.168.1.20/", false},
        {"http://192.168.1.20/", "https://192.168.1.20/", false},
        {"http://192.168.1.20/", "http://admin@192.168.1.20/", false},
        {"http://192.168.1.20/", "http://:secret@192.168.1.20/", false},
        {"http://192.168.1.20/", "ws://192.168.1.20/", false},
        {"http://192.168.1.20/", "about:blank", false},
        {"http://192.168.1.20/", "not an address", false},
        {"https://192.168.1.20/", "http://192.168.1.20/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " -> " + c.target);
        EXPECT_EQ(same_http_origin(c.first, c.target), c.allowed);
    }
}

// ---- the gadget's own page ----

TEST_F(GadgetWindows, GadgetPageLabelsAndAddresses) {
    struct Case {
        const char* addr;
        const char* label;
        const char* address;
    };
    const std::vector<Case> cases = {
        {" 192.168.1.20\\t", "page-192-168-1-20", "http://192.168.1.20/"},
        {"192.168.1.20:80", "page-192-168-1-20-80", "http://192.168.1.20/"},
        {"192.168.1.20:8080", "page-192-168-1-20-8080", "http://192.168.1.20:8080/"},
        {"10.0.0.1:65535", "page-10-0-0-1-65535", "http://10.0.0.1:65535/"},
        {"192.168.001.020", "page-192-168-001-020", "http://192.168.1.20/"},
        {"010.0.0.9:0080", "page-010-0-0-9-0080", "http://10.0.0.9/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        EXPECT_EQ(open_page(R"({"addr":")" + std::string(c.addr) + R"("})"), ok("null"));
        const auto w = shell.window(c.label);
        ASSERT_TRUE(w);
        // With no title given the window is titled "Tovik"; size, minimum size, visibility and the
        // first-origin navigation rule are the same for every gadget page.
        EXPECT_EQ(w->options, (WindowOptions{.label = c.label,
                                             .title = "Tovik",
                                             .url = c.address,
                                             .width = 460,
                                             .height = 780,
                                             .min_width = 380,
                                             .min_height = 520,
                                             .visible = true,
                                             .navigation = NavigationRule::first_http_origin}));
    }
    // No case reused another's window, since every label differs.
    EXPECT_EQ(extra_windows().size(), cases.size());
}

TEST_F(GadgetWindows, GadgetPageRefusesWhatIsNoIpv4Address) {
    // Refused: a host name, a part above 255, port 0 or above 65535, an empty port, a blank before
    // the colon, a scheme in front, and the empty string.
    for (const char* addr : {"gadget.local", "256.1.1.1", "1.2.3.4:0", "1.2.3.4:123456", "1.2.3.4:65536",
                             "1.2.3", "1.2.3.4:", "http://1.2.3.4/", "", "1.2.3.4 :80"}) {
        SCOPED_TRACE(addr);
        EXPECT_EQ(open_page(R"({"addr":")" + std::string(addr) + R"("})"), err("not an IP address"));
    }
    // A refused address builds no window.
    EXPECT_THAT(extra_windows(), IsEmpty());
}

TEST_F(GadgetWindows, GadgetPageTitles) {
    struct Case {
        const char* args;
        const char* label;
        std::string title;
    };
    const std::vector<Case> cases = {
        {R"({"addr":"10.0.0.1"})", "page-10-0-0-1", "Tovik"},
        {R"({"addr":"10.0.0.2","title":null})", "page-10-0-0-2", "Tovik"},
        {R"({"addr":"10.0.0.3","title":""})", "page-10-0-0-3", "Tovik Desk"},
        {R"({"addr":"10.0.0.4","title":"Kitchen\u0007 desk"})", "page-10-0-0-4", "Kitchen desk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(open_page(c.args), ok("null"));
        const auto w = shell.window(c.label);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->options.title, c.title);
    }
}

// ---- one window per label ----

TEST_F(GadgetWindows, TheSameOriginReusesTheWindowAndSendsItBack) {
    // Moving within the origin, hiding the window and focusing main sets up the reuse: the second
    // open must send the window back to its first address, show it and focus it.
    ASSERT_EQ(open_page(R"({"addr":"192.168.1.20","title":"First"})"), ok("null"));
    ASSERT_TRUE(shell.navigate("page-192-168-1-20", "http://192.168.1.20/network"));
    ASSERT_TRUE(shell.hide_window("page-192-168-1-20"));
    ASSERT_TRUE(shell.focus_window("main"));

    // The blanks are trimmed, so this address gives the same label and the window is reused.
    EXPECT_EQ(open_page(R"({"addr":" 192.168.1.20 ","title":"Second"})"), ok("null"));
    EXPECT_THAT(extra_windows(), ElementsAre("page-192-168-1-20"));
    const auto w = shell.window("page-192-168-1-20");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->url, "http://192.168.1.20/");
    EXPECT_TRUE(w->visible);
    EXPECT_TRUE(w->focused);
    // A reused window keeps its first title; the new one is ignored.
    EXPECT_EQ(w->options.title, "First");

    // Failures while reusing leave the window as it is and the command succeeds.
    for (HeadlessOp op : {HeadlessOp::navigate_window, HeadlessOp::show_window, HeadlessOp::focus_window}) {
        // These failures are never cleared; each test gets a fresh fixture, so they do not reach
        // later tests.
        shell.fail(op, "gone wrong");
    }
    EXPECT_EQ(open_page(R"({"addr":"192.168.1.20"})"), ok("null"));
    EXPECT_EQ(shell.window("page-192-168-1-20")->options.title, "First");
}

TEST_F(GadgetWindows, AnotherOriginOrAnUnknownAddressRebuildsTheWindow) {
    struct Case {
        const char* name;
        const char* address;
        std::optional<HeadlessOp> failing;
    };
    // Cases run in order on one window, each starting from what the last left. "address unknown"
    // asks for the same origin as "other port", but with window_url failing the current address
    // cannot be read, so the window is rebuilt; its new title shows the rebuild. "destroy fails"
    // cannot close the old window.
    const std::vector<Case> cases = {
        {"other host", "http://10.0.0.2/s", std::nullopt},
        {"other port", "http://10.0.0.2:81/s", std::nullopt},
        {"address unknown", "http://10.0.0.2:81/t", HeadlessOp::window_url},
        {"destroy fails", "http://10.0.0.3/", HeadlessOp::close_window},
    };
    ASSERT_TRUE(open_http_window(shell, "gadget-g1", "http://10.0.0.1/s", "Old"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The failure lasts only for this one call, so the next case starts without it.
        if (c.failing) shell.fail(*c.failing, "not now");
        const auto opened = open_http_window(shell, "gadget-g1", c.address, c.name);
        if (c.failing) shell.clear_failure(*c.failing);
        if (c.failing == HeadlessOp::close_window) {
            // The old window still stands under the label, so none can be built.
            EXPECT_FALSE(opened);
            continue;
        }
        EXPECT_TRUE(opened);
        const auto w = shell.window("gadget-g1");
        ASSERT_TRUE(w);
        EXPECT_EQ(w->options.url, c.address);
        EXPECT_EQ(w->options.title, c.name);
    }
    // Rebuilding replaced the window under its label; no second window was added.
    EXPECT_THAT(extra_windows(), ElementsAre("gadget-g1"));
}

TEST_F(GadgetWindows, WindowErrorsAreAnswered) {
    // A host name is refused before any window exists.
    EXPECT_EQ(open_http_window(shell, "gadget-g1", "http://gadget.local/", "T"),
              std::unexpected(std::string("Bad address.")));
    // The shell's own error text becomes the command's answer, and the failed create leaves no
    // window behind.
    shell.fail(HeadlessOp::create_window, "no display");
    EXPECT_EQ(open_page(R"({"addr":"10.0.0.1"})"), err("no display"));
    EXPECT_THAT(extra_windows(), IsEmpty());
}

TEST_F(GadgetWindows, AWindowStaysOnItsFirstOrigin) {
    ASSERT_EQ(open_page(R"({"addr":"127.0.0.1:8001"})"), ok("null"));
    const std::string label = "page-127-0-0-1-8001";
    // Moving within the first origin is allowed; each later target differs in port, scheme, user
    // name, host, or is the app's own tovik address, and is refused, leaving the URL as it was.
    EXPECT_TRUE(shell.navigate(label, "http://127.0.0.1:8001/wifi"));
    for (const char* elsewhere :
         {"http://127.0.0.1:8002/", "https://127.0.0.1:8001/", "http://me@127.0.0.1:8001/",
          "http://127.0.0.2:8001/", "tovik://localhost/"}) {
        SCOPED_TRACE(elsewhere);
        EXPECT_FALSE(shell.navigate(label, elsewhere));
    }
    EXPECT_EQ(shell.window(label)->url, "http://127.0.0.1:8001/wifi");
    // The main window keeps the shell's own rules.
    EXPECT_TRUE(shell.navigate("main", "http://127.0.0.1:8002/"));
}

// ---- the settings window ----

TEST_F(GadgetWindows, SettingsWindowOpensTheTrimmedHttpLine) {
    // Output lines before the address are skipped, the first http line is taken with its blanks
    // trimmed, and the later address is ignored. The call log checks that the plugin got settings,
    // the id and --url.
    pair();
    scenario(
        "[settings g1 --url]\nout Looking up the gadget\nout   http://192.168.1.20:8080/settings  \n"
        "out http://192.168.1.99/\n");
    EXPECT_EQ(call("open_settings_window", R"({"id":"g1","title":"Desk settings"})"), ok("null"));
    const auto w = shell.window("gadget-g1");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->options.url, "http://192.168.1.20:8080/settings");
    EXPECT_EQ(w->options.title, "Desk settings");
    EXPECT_EQ(w->options.navigation, NavigationRule::first_http_origin);
    EXPECT_THAT(calls(), HasSubstr("arg settings\narg g1\narg --url\n"));
}

TEST_F(GadgetWindows, SettingsWindowFailures) {
    struct Case {
        const char* name;
        const char* scenario;
        std::string id;
        IpcAnswer expected;
    };
    // Neither https, ftp, a blank line nor a single-slash http line counts as an address. An http
    // line with a host name gets past that check but is refused by the address rules. A non-zero
    // exit answers the plugin's output when there is some, else the no-address text. The id
    // "AB:cd_1" is refused even though the script would print an address.
    const std::vector<Case> cases = {
        {"https only", "out https://192.168.1.20/settings\n", "g1", err("The plugin gave no address.")},
        {"no http line", "out  \nout ftp://192.168.1.20/\nout http:/192.168.1.20/\n", "g1",
         err("The plugin gave no address.")},
        {"host name", "out http://gadget.local/settings\n", "g1", err("Bad address.")},
        {"failed with text", "out gadget offline\nexit 3\n", "g1", err("gadget offline")},
        {"failed without text", "exit 3\n", "g1", err("The plugin gave no address.")},
        {"id refused by its check", "out http://192.168.1.20/\n", "AB:cd_1", err("Unknown Tovik.")},
    };
    pair();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scenario(std::string("[*]\n") + c.scenario);
        EXPECT_EQ(call("open_settings_window", R"({"title":"T","id":")" + c.id + R"("})"), c.expected);
    }
    // None of the failures leaves a window.
    EXPECT_THAT(extra_windows(), IsEmpty());
}

TEST_F(GadgetWindows, SettingsWindowNeedsPairingBeforeAnythingRuns) {
    // The pairing check comes first: no plugin call is logged, no job is recorded under j1, and no
    // window is built.
    scenario("[*]\nout http://192.168.1.20/\n");
    EXPECT_EQ(call("open_settings_window", R"({"id":"g1","title":"T","job":"j1"})"),
              err("Pairing is not ready."));
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(app.state->jobs.find("j1"), nullptr);
    EXPECT_THAT(extra_windows(), IsEmpty());
}

TEST_F(GadgetWindows, SettingsWindowMovesWithTheGadgetsAddress) {
    pair();
    scenario("[*]\nout http://10.0.0.1/settings\n");
    ASSERT_EQ(call("open_settings_window", R"({"id":"g1","title":"Before"})"), ok("null"));
    scenario("[*]\nout http://10.0.0.2/settings\n");
    // The new address is on another host, so the window is rebuilt, and it takes the new address
    // and title under the same label.
    ASSERT_EQ(call("open_settings_window", R"({"id":"g1","title":"After"})"), ok("null"));
    const auto w = shell.window("gadget-g1");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->options.url, "http://10.0.0.2/settings");
    EXPECT_EQ(w->options.title, "After");
    EXPECT_THAT(extra_windows(), ElementsAre("gadget-g1"));
}

TEST_F(GadgetWindows, SettingsWindowReportsProgressOnlyForAUsableJob) {
    pair();
    scenario("[*]\nout checking\nout http://10.0.0.1/\n");
    struct Case {
        const char* job;
        bool reported;
    };
    // A job id with a space, or null, gives no progress events, while "j-1" does. The usable id
    // comes last, because events stay in the shell and would show up in the later cases.
    for (const Case& c : {Case{R"("j 1")", false}, Case{"null", false}, Case{R"("j-1")", true}}) {
        SCOPED_TRACE(c.job);
        EXPECT_EQ(call("open_settings_window", std::string(R"({"id":"g1","title":"T","job":)") + c.job + "}"),
                  ok("null"));
        // Queued events are delivered before they are counted.
        shell.run_pending();
        EXPECT_EQ(event_payloads(shell, "job-progress").empty(), !c.reported);
        // No job stays recorded under "j-1" once the command has answered.
        EXPECT_EQ(app.state->jobs.find("j-1"), nullptr);
    }
    // Each output line is sent as the job's progress, tagged with the job id.
    EXPECT_THAT(event_payloads(shell, "job-progress"),
                ::testing::Contains(R"({"job":"j-1","line":"checking"})"));
}

}  // namespace
}  // namespace tovik
