// The extra windows that show pages a gadget serves on the local network: its own page
// (`open_gadget_page`) and its settings page, whose address the plugin program tells
// (`open_settings_window`). Each window is kept on the http host and port it was opened for and
// may open no further windows; a second request under the same label reuses it while it still
// shows that host and port.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/url.h"
#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"
#include "plugin/plugin_run.h"

namespace tovik {

inline constexpr std::string_view kNotAnIpAddress = "not an IP address";
inline constexpr std::string_view kBadAddress = "Bad address.";
inline constexpr std::string_view kNoSettingsAddress = "The plugin gave no address.";

// Inner size of the windows, and its minimum, in logical points.
inline constexpr double kGadgetWindowWidth = 460;
inline constexpr double kGadgetWindowHeight = 780;
inline constexpr double kGadgetWindowMinWidth = 380;
inline constexpr double kGadgetWindowMinHeight = 520;

// Every character that is not an ASCII letter or digit becomes one "-" (a character of several
// bytes too), so that any text makes a valid window label.
std::string label_text(std::string_view text);

// The title of a new window: control characters removed, at most 40 characters kept; "Tovik Desk"
// when nothing but white space is left.
std::string http_window_title(std::string_view title);

// The address a window is built with: a plain http address without user info whose host is
// written as a dotted IPv4 address, rebuilt from the decimal value of each part so that "010" is ten, not
// eight (a URL parser alone would read it as octal and open another host). "Bad address." otherwise.
std::expected<std::string, std::string> http_window_address(std::string_view address);

// The gadget's own page for an `addr` argument: label "page-…" from the trimmed text, and the
// address "http://a.b.c.d[:port]/" from its decimal numbers. "not an IP address" when the trimmed
// text is no dotted IPv4 address with an optional port of 1 to 65535.
struct GadgetPage {
    std::string label;
    std::string address;
};
std::expected<GadgetPage, std::string> gadget_page(std::string_view addr);

// "gadget-" followed by the gadget id as label_text writes it.
std::string settings_window_label(std::string_view id);

// Opens the window, or reuses the one open under label when it still shows the address's host and
// port (navigated back to address, shown, focused; its title and size stay). Otherwise an open
// window is destroyed and a new one built. Errors: "Bad address." or the window shell's text.
// Any thread but the main thread's own callbacks: it waits for the main thread.
ShellResult<> open_http_window(Shell& shell, std::string_view label, std::string_view address,
                               std::string_view title);

// The settings page in the plugin's answer to `settingsUrl`: the first line, trimmed, that starts
// with "http://"; a failed run answers its own text. "The plugin gave no address." when there
// is neither.
std::expected<std::string, std::string> settings_address(const PluginAnswer& answer);

// Runs `settingsUrl` for the gadget and reads its answer. Blocking: the blocking pool only.
std::expected<std::string, std::string> settings_page_url(AppState& state, const std::string& id);

// Command bodies (arguments "addr" and optional "title"; "id", "title" and optional "job").
void open_gadget_page_body(App& app, const CommandArgs& args, const Responder& responder);
void open_settings_window_body(App& app, const CommandArgs& args, const Responder& responder);

}  // namespace tovik
