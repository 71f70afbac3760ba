/*
 * Tests the tray menu and its handlers against a headless shell instead of a real desktop. The
 * parameterized suite compares `build_tray_menu` output with fixed menus: status lines first, then
 * a separator, then Open and Quit. The handler fixture starts from a hidden, minimized main
 * window. It sends menu ids and icon events and reads back the window flags and the shell's exit
 * code. The last two tests install the tray, once where the shell accepts it and once where it
 * refuses.
 */
#include "hub/tray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hub/tray_icon.h"
#include "core/app.h"
#include "hub/startup.h"
#include "platform/headless_shell.h"

namespace tovik {
namespace {

using ::testing::ElementsAre;

// `name` becomes the test's suffix through the naming lambda, `lines` feeds `build_tray_menu`, and
// `portuguese` picks which Open/Quit labels `menu` must end with.
struct MenuCase {
    const char* name;
    std::vector<std::string> lines;
    bool portuguese;
    Menu menu;
};

// The expected item for the i-th text: ids count from 0 in input order, as "line-0", "line-1", and
// so on, with false as the third argument.
MenuItem line(int i, std::string text) {
    return MenuItem::action("line-" + std::to_string(i), std::move(text), false);
}

// The ids "open" and "quit" are the only ones `on_tray_menu_event` acts on; the labels differ by
// language while the ids stay the same.
const MenuItem kOpenEn = MenuItem::action("open", "Open Tovik Hub");
const MenuItem kQuitEn = MenuItem::action("quit", "Quit Tovik Hub");
const MenuItem kOpenPt = MenuItem::action("open", "Abrir o Tovik Hub");
const MenuItem kQuitPt = MenuItem::action("quit", "Sair do Tovik Hub");

class TrayMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(TrayMenu, HasTheLinesThenSeparatorOpenAndQuit) {
    const MenuCase& c = GetParam();
    EXPECT_EQ(build_tray_menu(c.lines, c.portuguese), c.menu);
}

const std::vector<std::string> kSeven = {"a", "b", "c", "d", "e", "f", "g"};

INSTANTIATE_TEST_SUITE_P(
    Cases, TrayMenu,
    ::testing::Values(
        MenuCase{"NoLinesEnglish", {}, false, {MenuItem::separator(), kOpenEn, kQuitEn}},
        MenuCase{"NoLinesPortuguese", {}, true, {MenuItem::separator(), kOpenPt, kQuitPt}},
        MenuCase{"SevenLines",
                 kSeven,
                 false,
                 {line(0, "a"), line(1, "b"), line(2, "c"), line(3, "d"), line(4, "e"), line(5, "f"),
                  line(6, "g"), MenuItem::separator(), kOpenEn, kQuitEn}},
        // Texts go through as formed: no escaping, no shortening, even when they look like markup.
        MenuCase{"TextsAsGiven",
                 {"_Claude <b>&amp;</b>", "", std::string(300, 'x')},
                 true,
                 {line(0, "_Claude <b>&amp;</b>"), line(1, ""), line(2, std::string(300, 'x')),
                  MenuItem::separator(), kOpenPt, kQuitPt}}),
    [](const auto& param) { return std::string(param.param.name); });

class TrayHandlers : public ::testing::Test {
protected:
    // The window starts invisible and minimized, so "open" must change three flags to pass; an
    // `ASSERT_TRUE` failure ends the test before it runs against a missing window.
    void SetUp() override {
        ASSERT_TRUE(shell.create_window(
            {.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/", .visible = false}));
        ASSERT_TRUE(shell.minimize("main"));
    }

    HeadlessWindow main_window() const { return shell.window("main").value(); }
    // Holds exactly the state `SetUp` leaves, so any handler that shows, restores, focuses or
    // exits makes this false.
    bool untouched() const {
        const HeadlessWindow w = main_window();
        return !w.visible && w.minimized && !w.focused && !shell.exit_code();
    }

    HeadlessShell shell;
    // Declared after `shell`, so `shell` is already constructed when `app` is given it.
    App app{shell, build_app_state(Environment{}, {}, 0), std::make_shared<PendingLink>()};
};

TEST_F(TrayHandlers, OpenBringsTheHiddenMainWindowForward) {
    on_tray_menu_event(app, "open");
    const HeadlessWindow w = main_window();
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.minimized);
    EXPECT_TRUE(w.focused);
    EXPECT_EQ(shell.exit_code(), std::nullopt);
}

TEST_F(TrayHandlers, QuitExitsWithZeroAndLeavesTheWindow) {
    on_tray_menu_event(app, "quit");
    EXPECT_EQ(shell.exit_code(), 0);
    const HeadlessWindow w = main_window();
    EXPECT_FALSE(w.visible);
    EXPECT_TRUE(w.minimized);
}

TEST_F(TrayHandlers, OtherIdsAndEveryIconEventDoNothing) {
    // Matching is exact: other case, extra whitespace, a longer word or a status line id all leave
    // the window and exit code alone.
    for (const char* id : {"line-0", "line-6", "Open", "QUIT", "open ", " quit", "", "opener", "quit\n"}) {
        on_tray_menu_event(app, id);
        EXPECT_TRUE(untouched()) << '"' << id << '"';
    }
    using enum TrayIconEvent;
    for (TrayIconEvent event : {click, double_click, enter, move, leave}) {
        on_tray_icon_event(app, event);
        EXPECT_TRUE(untouched()) << static_cast<int>(event);
    }
}

TEST_F(TrayHandlers, OpenWithoutAMainWindowIsHarmless) {
    // With the window closed first, "open" has nothing to show and must neither recreate the
    // window nor exit.
    ASSERT_TRUE(shell.close_window("main"));
    on_tray_menu_event(app, "open");
    EXPECT_FALSE(shell.window_exists("main"));
    EXPECT_EQ(shell.exit_code(), std::nullopt);
}

TEST_F(TrayHandlers, InstalledTrayShowsThePlainPictureAndAnswersClicks) {
    ASSERT_TRUE(install_tray(app));
    EXPECT_TRUE(app.state->tray_enabled.load());
    const std::optional<TrayOptions> tray = shell.tray();
    ASSERT_TRUE(tray.has_value());
    EXPECT_EQ(tray->tooltip, "Tovik Hub");
    EXPECT_TRUE(tray->menu_on_left_click);
    // The icon is also checked for a value, so this equality cannot pass with two empty images.
    EXPECT_EQ(tray->icon, tray_icon_image(TrayBadge::NoBadge));
    EXPECT_TRUE(tray->icon.has_value());
    EXPECT_THAT(tray->menu, ElementsAre(MenuItem::separator(), kOpenEn, kQuitEn));

    EXPECT_TRUE(shell.click_tray_menu("open"));
    EXPECT_TRUE(main_window().visible);
    EXPECT_EQ(shell.exit_code(), std::nullopt);
    EXPECT_TRUE(shell.click_tray_menu("quit"));
    EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(TrayHandlers, ATrayTheShellCannotBuildLeavesTrayDisabled) {
    // Makes the shell's `create_tray` fail, so `install_tray` must report false, leave
    // `tray_enabled` off and keep no tray to click.
    shell.fail(HeadlessOp::create_tray, "no tray host");
    EXPECT_FALSE(install_tray(app));
    EXPECT_FALSE(app.state->tray_enabled.load());
    EXPECT_FALSE(shell.has_tray());
    EXPECT_FALSE(shell.click_tray_menu("open"));
    EXPECT_TRUE(untouched());
}

}  // namespace
}  // namespace tovik
