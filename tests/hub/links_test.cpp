/*
 * Tests the hub's small bridges to the desktop: cleaning the folder picker's title and its
 * answers, the launch-at-login switch, and the open_link table of fixed addresses. The fixture
 * registers the autostart plugin with "--hidden", creates the main window and sends each IPC call
 * to dispatch_command through a headless shell whose operations can be made to fail. Folder picks
 * need two threads, because the dialog is answered on the main thread while the command waits for
 * it.
 */
#include "hub/links.h"
#include "core/build_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "hub/dispatcher.h"
#include "hub/startup.h"
#include "platform/headless_shell.h"
#include "support/ipc_answers.h"
#include "support/test_support.h"

namespace tovik {

namespace {

using namespace tovik::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Links : public ::testing::Test {
protected:
    Links() {
        // Registered before any call, so the autostart tests find the plugin; its arguments come
        // back from autostart_args.
        EXPECT_TRUE(shell.register_plugin(ShellPlugin::autostart, {"--hidden"}));
        EXPECT_TRUE(
            shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        shell.set_ipc_handler([this](IpcCall call) { return dispatch_command(app, std::move(call)); });
    }

    IpcAnswer call(std::string_view command, std::string_view args) {
        return shell.invoke("main", command, args, 10s).value_or(err("no answer"));
    }

    // Calls pick_folder from another thread while this one, the main thread, plays the user.
    IpcAnswer pick(std::string_view args, std::optional<fs::path> choice) {
        // The worker holds args and shell by reference, so answer.get() must run before this
        // method returns.
        auto answer = std::async(std::launch::async, [&] {
            return shell.invoke("main", "pick_folder", args, 10s).value_or(err("no answer"));
        });
        EXPECT_TRUE(shell.run_until([&] { return shell.open_dialogs() > 0; }));
        EXPECT_TRUE(shell.answer_dialog(std::move(choice)));
        EXPECT_TRUE(shell.run_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
        return answer.get();
    }

    HeadlessShell shell;
    App app{shell, make_test_state(0), std::make_shared<PendingLink>()};
};

// ---- folder picker ----

TEST(FolderPickerTitle, DropsControlCharactersAndKeepsEightyOthers) {
    // Controls (C0, DEL and C1 alike) are dropped before the eighty-character cut, and the cut
    // counts characters: eighty-one é, 162 bytes, keep eighty, 160 bytes. The no-break space
    // U+00A0 is not a control and stays.
    const std::string letters100(100, 'x');
    const std::string controls10 = "\x01\x02\x03\x04\x05\x06\x07\x08\x1f\x7f";
    std::string accented;
    for (int i = 0; i < 81; ++i) accented += "\u00e9";
    struct Case {
        const char* name;
        std::string title;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"long", letters100, std::string(80, 'x')},
        {"line feed and tab", "A\nB\tC", "ABC"},
        {"controls do not count", controls10 + std::string(80, 'y') + "z", std::string(80, 'y')},
        {"C1 controls", "a\u0085b\u009fc\u00a0", "abc\u00a0"},
        {"characters, not bytes", accented, accented.substr(0, 160)},
        {"blanks stay", "  A  ", "  A  "},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folder_picker_title(c.title), c.expected);
    }
}

TEST_F(Links, PickFolderAnswersTheChosenPathOrNull) {
    struct Case {
        const char* name;
        std::optional<fs::path> choice;
        IpcAnswer expected;
    };
    // A path that is not valid UTF-8 comes back with the bad byte replaced by U+FFFD; a cancelled
    // dialog and an empty path both answer null.
    const std::vector<Case> cases = {
        {"chosen", fs::path("/home/tester/Projects"), ok(R"("/home/tester/Projects")")},
        {"not UTF-8",
         fs::path("/tmp/a\xff"
                  "b"),
         ok("\"/tmp/a\xef\xbf\xbd"
            "b\"")},
        {"cancelled", std::nullopt, ok("null")},
        {"no local path", fs::path(), ok("null")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pick(R"({"title":"Choose\n a folder"})", c.choice), c.expected);
    }
    // The line feed in the title is dropped and the space after it kept, so every dialog reads
    // "Choose a folder".
    EXPECT_THAT(shell.dialog_titles(), ::testing::Each(std::string("Choose a folder")));
    EXPECT_EQ(shell.dialog_titles().size(), cases.size());
}

TEST_F(Links, PickFolderThatCannotOpenAnswersNull) {
    // A picker that cannot open answers null like a cancel, not an error.
    shell.fail(HeadlessOp::pick_folder, "no portal");
    EXPECT_EQ(call("pick_folder", R"({"title":""})"), ok("null"));
}

// ---- launch at login ----

TEST_F(Links, AutostartChangesThenReadsTheState) {
    struct Step {
        const char* args;
        IpcAnswer expected;
    };
    // With no "on", or "on" null, the command only reads the state. true and false set it, and
    // setting true twice is harmless. Each step answers the state read back after it.
    const std::vector<Step> steps = {
        {R"({})", ok("false")},         {R"({"on":true})", ok("true")},   {R"({"on":null})", ok("true")},
        {R"({"on":true})", ok("true")}, {R"({"on":false})", ok("false")}, {R"({})", ok("false")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args);
        EXPECT_EQ(call("autostart", step.args), step.expected);
    }
    EXPECT_EQ(call("autostart", R"({"on":true})"), ok("true"));
    // A start at login is a hidden start.
    EXPECT_THAT(shell.autostart_args(), ElementsAre("--hidden"));
}

TEST_F(Links, AutostartFailsWithTheFirstFailingStepsOwnText) {
    shell.fail(HeadlessOp::enable_autostart, "cannot write the autostart entry");
    shell.fail(HeadlessOp::disable_autostart, "cannot remove the autostart entry");
    shell.fail(HeadlessOp::autostart_enabled, "cannot read the autostart entry");
    // The set step runs before the read, so each call fails with its own step's text.
    EXPECT_EQ(call("autostart", R"({"on":true})"), err("cannot write the autostart entry"));
    EXPECT_EQ(call("autostart", R"({"on":false})"), err("cannot remove the autostart entry"));
    EXPECT_EQ(call("autostart", R"({})"), err("cannot read the autostart entry"));
    EXPECT_FALSE(shell.autostart_on());

    shell.clear_failure(HeadlessOp::enable_autostart);
    // Once enabling works the entry is written, as autostart_on shows, yet the read after it still
    // fails and its text is answered.
    EXPECT_EQ(call("autostart", R"({"on":true})"), err("cannot read the autostart entry"));
    EXPECT_TRUE(shell.autostart_on());
}

// ---- links ----

std::string mail_value(std::string address) {
    // Escapes only colons and slashes, as %3A and %2F, the way the mail links carry the phone
    // address in their body.
    std::string out;
    for (char c : address) out += c == ':' ? "%3A" : c == '/' ? "%2F" : std::string(1, c);
    return out;
}

TEST_F(Links, EveryKeyOpensItsAddress) {
    const std::string site = service_url();
    const std::string pane = "x-apple.systempreferences:com.apple.preference.security?Privacy_";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"tovik", site},
        {"apps", site + "/apps"},
        {"appsEn", site + "/en/apps"},
        {"appsCreate", site + "/sdk/desenvolver-sem-tovik"},
        {"appsCreateEn", site + "/en/sdk/develop-without-tovik"},
        {"plus", site + "/plus"},
        {"plusEn", site + "/en/plus"},
        {"account", site + "/conta"},
        {"accountEn", site + "/en/account"},
        {"downloads", site + "/downloads"},
        {"downloadsEn", site + "/en/downloads"},
        {"local", "http://" + std::string(kGadgetHostName)},
        {"nodejs", std::string(kNodeHomePage)},
        {"channelsDocs", std::string(kClaudeDocsSite) + "/docs/en/channels#enterprise-controls"},
        {"phoneAppMail",
         "mailto:?subject=Tovik%20no%20celular&body=Abra%20no%20celular%3A%20" + mail_value(site + "/app")},
        {"phoneAppMailEn", "mailto:?subject=Tovik%20on%20your%20phone&body=Open%20on%20your%20phone%3A%20" +
                               mail_value(site + "/app")},
        {"paneNotifications", "x-apple.systempreferences:com.apple.Notifications-Settings.extension"},
        {"paneAutomation", pane + "Automation"},
        {"paneLocation", pane + "LocationServices"},
        {"paneCalendars", pane + "Calendars"},
        {"localNetwork", pane + "LocalNetwork"},
    };
    // Comparing the table's size with the rows makes a new key without a row fail here.
    EXPECT_EQ(link_table().size(), rows.size());
    std::vector<std::string> expected;
    for (const auto& [which, address] : rows) {
        SCOPED_TRACE(which);
        EXPECT_EQ(call("open_link", R"({"which":")" + which + R"("})"), ok("null"));
        expected.push_back(address);
    }
    // Each call opens one address, so the opened list follows the rows' order.
    EXPECT_EQ(shell.opened_urls(), expected);
}

TEST_F(Links, UnknownKeysOpenNothing) {
    // Keys match exactly: a different case, an outer blank, a missing letter or an empty key is
    // refused.
    for (const char* which : {"Apps", "apps ", " apps", "", "APPS", "appsen", "paneNotification"}) {
        SCOPED_TRACE(which);
        EXPECT_EQ(call("open_link", R"({"which":")" + std::string(which) + R"("})"), err("unknown link"));
    }
    // A non-string key is refused by the argument reader with its own text, before any lookup.
    EXPECT_EQ(
        call("open_link", R"({"which":3})"),
        err("invalid args `which` for command `open_link`: invalid type: integer `3`, expected a string"));
    EXPECT_THAT(shell.opened_urls(), IsEmpty());
}

TEST_F(Links, OpenerFailureAnswersItsOwnText) {
    // The opener's error text is answered as it is.
    shell.fail(HeadlessOp::open_url, "no handler for x-apple.systempreferences addresses");
    EXPECT_EQ(call("open_link", R"({"which":"localNetwork"})"),
              err("no handler for x-apple.systempreferences addresses"));
}

}  // namespace
}  // namespace tovik
