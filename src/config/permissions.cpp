/*
 * Builds the fixed table of which commands a page may call, and answers each call against it. The
 * program's own command names and the granted shell groups are expanded into one allowed map, and
 * every entry holds the same grant: the main window on a local page. command_allowed looks a name
 * up there and tests its grants with grant_matches, which uses glob_match on the window and
 * web-view labels. Nothing here ever fills the denied map.
 */
#include "config/permissions.h"

#include <algorithm>
#include <array>

#include "platform/shell.h"

namespace tovik {

namespace {

// own_command_names hands these out in this order, so keep them sorted by byte value. The size in
// the type must equal the number of names: extra names fail to compile, and fewer leave empty
// names that build_command_permissions would also grant.
constexpr std::array<std::string_view, 54> kOwnCommands = {
    "app_place",         "app_typing",          "app_update_check",   "app_update_install",
    "app_update_state",  "approval_call",       "apps_catalogue",     "apps_media",
    "apps_place",        "apps_suggest",        "auto_update",        "autostart",
    "cancel_job",        "check_claude",        "claude_tool_set",    "claude_tool_state",
    "deep_link_take",    "detect_agents",       "detect_tools",       "discover",
    "eject_disk",        "hooks_call",          "install_plugin",     "install_runtime",
    "link_statusline",   "open_channel_terminal", "open_gadget_page", "open_link",
    "open_settings",     "open_settings_window", "os_location",       "os_permissions",
    "owner",             "pair",                "pick_folder",        "plugin",
    "plus_live",         "prepare_pairing",     "quit",               "rename",
    "request_code",      "screen_anim",         "screen_frame",       "screen_preview",
    "screen_tiles",      "setup_agent",         "setup_state",        "shell",
    "tovik_disks",       "uninstall_tovik",     "update_claude_plugin", "update_runtime",
    "watch_start",       "watch_stop",
};

// Each group and command pair becomes the key "plugin:<group>|<command>", for example
// "plugin:window|show".
struct ShellGroup {
    std::string_view group;
    std::vector<std::string_view> commands;
};

// The shell's core commands granted to the page: the default groups of the core plus seven
// window operations. The page itself uses only event listen/unlisten and three window calls.
const std::vector<ShellGroup>& granted_shell_commands() {
    // Built on the first call and kept for the life of the process; C++ runs that first
    // initialisation once, even across threads.
    static const std::vector<ShellGroup> groups = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "supports_multiple_windows", "version", "shell_version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
          "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
          "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
          "set_text", "text"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
          "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"activity_name",    "available_monitors",
          "center",           "close",
          "current_monitor",  "cursor_position",
          "get_all_windows",  "hide",
          "inner_position",   "inner_size",
          "internal_toggle_maximize", "is_always_on_top",
          "is_closable",      "is_decorated",
          "is_enabled",       "is_focused",
          "is_fullscreen",    "is_maximizable",
          "is_maximized",     "is_minimizable",
          "is_minimized",     "is_resizable",
          "is_visible",       "monitor_from_point",
          "outer_position",   "outer_size",
          "primary_monitor",  "scale_factor",
          "scene_identifier", "set_focus",
          "set_min_size",     "set_size",
          "show",             "theme",
          "title"}},
    };
    return groups;
}

// The window label is the only pattern, so it matches just that label unless the label holds "*"
// or "?". No web-view pattern is set.
CommandGrant main_window_grant() { return CommandGrant{.local = true, .windows = {std::string(kMainWindow)}}; }

// local must equal local_page exactly, so a grant with local false refuses the embedded pages
// rather than allowing everything. After that, either label has to match one of its patterns; an
// empty list matches nothing.
bool grant_matches(const CommandGrant& grant, std::string_view window, std::string_view webview, bool local_page) {
    if (grant.local != local_page) return false;
    const auto matches = [](const std::vector<std::string>& patterns, std::string_view label) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::string& pattern) { return glob_match(pattern, label); });
    };
    return matches(grant.windows, window) || matches(grant.webviews, webview);
}

}  // namespace

const std::vector<std::string_view>& own_command_names() {
    static const std::vector<std::string_view> names(kOwnCommands.begin(), kOwnCommands.end());
    return names;
}

CommandPermissions build_command_permissions() {
    CommandPermissions permissions;
    for (std::string_view name : kOwnCommands) permissions.allowed[std::string(name)] = {main_window_grant()};
    for (const ShellGroup& group : granted_shell_commands()) {
        for (std::string_view command : group.commands) {
            std::string name = "plugin:";
            name.append(group.group).append("|").append(command);
            permissions.allowed[std::move(name)] = {main_window_grant()};
        }
    }
    return permissions;
}

bool command_allowed(const CommandPermissions& permissions, std::string_view command, std::string_view window,
                     std::string_view webview, bool local_page) {
    // A denied entry blocks the command whatever grants it holds. std::less<> lets a string_view
    // key be looked up without building a string.
    if (permissions.denied.contains(command)) return false;
    const auto found = permissions.allowed.find(command);
    // Unknown commands are refused, and so is a known one with an empty grant list, since any_of
    // over nothing is false.
    if (found == permissions.allowed.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(), [&](const CommandGrant& grant) {
        return grant_matches(grant, window, webview, local_page);
    });
}

// With "a*c" and "abcd", "a" matches and the star first matches nothing. Each later mismatch makes
// the star take one more byte. "c" matches, then "d" is left over, the star retries up to the end,
// and the result is false.
bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative match with one back-tracking point: linear in practice, no recursion.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // Only the latest star is remembered; it swallows one more byte and the pattern
            // restarts just after it.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace tovik
