// The tray's menu and what its clicks do, and the tray as start-up builds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace tovik {

struct App;

inline constexpr std::string_view kTrayTooltip = "Tovik Hub";
inline constexpr std::string_view kTrayOpenId = "open";
inline constexpr std::string_view kTrayQuitId = "quit";

// One disabled item per status line ("line-0", "line-1", ...), a separator, then "open" and
// "quit". Lines are shown as given: nothing is shortened or escaped. Any thread: the menu is a
// plain value, and the shell makes its own objects on the main thread when it is applied.
// The caller picks the language: Portuguese exactly when interface_lang() gives "pt".
Menu build_tray_menu(const std::vector<std::string>& lines, bool portuguese);

// The tray as start-up first builds it: the plain picture (no icon when it cannot be decoded),
// the tooltip, a menu without status lines in English that opens on a left click too.
TrayOptions initial_tray_options();

// The shell's icon events. The tray's menu opens on a left click by itself, so none is acted on.
enum class TrayIconEvent : std::uint8_t { click, double_click, enter, move, leave };

// Main thread. "open" brings the main window forward, "quit" exits with code 0; any other id,
// a status line's included, does nothing. Ids are compared whole and case-sensitively.
void on_tray_menu_event(App& app, const std::string& id);
void on_tray_icon_event(App& app, TrayIconEvent event);

// Main thread, once, from the setup hook: builds the tray, attaches the menu handler and
// records in tray_enabled whether the tray exists. Returns that answer.
bool install_tray(App& app);

}  // namespace tovik
