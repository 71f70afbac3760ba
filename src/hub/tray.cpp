/*
 * Builds the tray's menu and first options, and sends menu clicks to the window or to quit.
 * install_tray uses initial_tray_options, whose menu comes from build_tray_menu with no status
 * lines.
 */
#include "hub/tray.h"

#include <utility>

#include "hub/tray_icon.h"
#include "core/app.h"
#include "core/deep_link.h"
#include "hub/quick_commands.h"

namespace tovik {

Menu build_tray_menu(const std::vector<std::string>& lines, bool portuguese) {
    Menu menu;
    // Three more slots for the separator, "open" and "quit".
    menu.reserve(lines.size() + 3);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Status lines are disabled items, so clicking one never reaches a handler that acts.
        menu.push_back(MenuItem::action("line-" + std::to_string(i), lines[i], false));
    }
    menu.push_back(MenuItem::separator());
    menu.push_back(
        MenuItem::action(std::string(kTrayOpenId), portuguese ? "Abrir o Tovik Hub" : "Open Tovik Hub"));
    menu.push_back(
        MenuItem::action(std::string(kTrayQuitId), portuguese ? "Sair do Tovik Hub" : "Quit Tovik Hub"));
    return menu;
}

TrayOptions initial_tray_options() {
    TrayOptions options;
    options.icon = tray_icon_image(TrayBadge::NoBadge);
    options.tooltip = std::string(kTrayTooltip);
    options.menu = build_tray_menu({}, false);
    options.menu_on_left_click = true;
    return options;
}

void on_tray_menu_event(App& app, const std::string& id) {
    if (id == kTrayOpenId) {
        show_main_window(app.shell);
    } else if (id == kTrayQuitId) {
        quit(app.shell, *app.state);
    }
}

void on_tray_icon_event(App&, TrayIconEvent) {}

bool install_tray(App& app) {
    const bool built = app.shell.create_tray(initial_tray_options()).has_value();
    if (built) {
        // The handler holds app by reference, so app must live as long as the shell can call it.
        app.shell.set_tray_menu_handler([&app](const std::string& id) { on_tray_menu_event(app, id); });
    }
    // When creation fails, false is stored and no handler is attached.
    app.state->tray_enabled.store(built);
    return built;
}

}  // namespace tovik
