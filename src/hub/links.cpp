/*
 * Maps a fixed table of keys to outside addresses and implements three shell commands that use
 * them. link_address scans kLinks for an exact key and builds the full address from the row's base
 * through address_of. open_link_body hands that address to the shell's open_url. pick_folder_body
 * opens the shell's folder picker with a cleaned title and answers the chosen path as JSON text,
 * or "null" when nothing is chosen. autostart_body applies an optional change and reads the
 * autostart state through spawn_blocking, then resolves "true" or "false", or rejects with the
 * shell's error.
 */
#include "hub/links.h"

#include <array>
#include <filesystem>
#include <utility>

#include "common/json.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "core/build_settings.h"
#include "runtime/runtime.h"

namespace tovik {

namespace {

constexpr std::size_t kMaxPickerTitleChars = 80;

using B = LinkRow::Base;

// The array size must equal the row count. The 21 keys are all distinct, so the first match in
// link_address is the only one.
constexpr std::array<LinkRow, 21> kLinks = {{
    {"tovik", B::site, ""},
    {"apps", B::site, "/apps"},
    {"appsEn", B::site, "/en/apps"},
    {"appsCreate", B::site, "/sdk/desenvolver-sem-tovik"},
    {"appsCreateEn", B::site, "/en/sdk/develop-without-tovik"},
    {"plus", B::site, "/plus"},
    {"plusEn", B::site, "/en/plus"},
    {"account", B::site, "/conta"},
    {"accountEn", B::site, "/en/account"},
    {"downloads", B::site, "/downloads"},
    {"downloadsEn", B::site, "/en/downloads"},
    {"local", B::gadget, ""},
    {"nodejs", B::node, ""},
    {"channelsDocs", B::docs, "/docs/en/channels#enterprise-controls"},
    {"phoneAppMail", B::mail, "mailto:?subject=Tovik%20no%20celular&body=Abra%20no%20celular%3A%20"},
    {"phoneAppMailEn", B::mail,
     "mailto:?subject=Tovik%20on%20your%20phone&body=Open%20on%20your%20phone%3A%20"},
    {"paneNotifications", B::whole, "x-apple.systempreferences:com.apple.Notifications-Settings.extension"},
    {"paneAutomation", B::whole,
     "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"},
    {"paneLocation", B::whole,
     "x-apple.systempreferences:com.apple.preference.security?Privacy_LocationServices"},
    {"paneCalendars", B::whole, "x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars"},
    {"localNetwork", B::whole,
     "x-apple.systempreferences:com.apple.preference.security?Privacy_LocalNetwork"},
}};

// An address as the value of a mail body: ":" and "/" percent-encoded; the site's address holds
// nothing else that needs it.
std::string mail_encoded(std::string_view address) {
    std::string out;
    for (char c : address) {
        if (c == ':') {
            out += "%3A";
        } else if (c == '/') {
            out += "%2F";
        } else {
            out += c;
        }
    }
    return out;
}

std::string address_of(const LinkRow& row) {
    const std::string text(row.text);
    switch (row.base) {
        case B::site:
            return service_url() + text;
        case B::gadget:
            return "http://" + std::string(kGadgetHostName) + text;
        case B::node:
            return std::string(kNodeHomePage) + text;
        case B::docs:
            return std::string(kClaudeDocsSite) + text;
        case B::mail:
            // The row's text ends just after "body=", so the encoded "/app" address of the service
            // becomes the end of the mail body.
            return text + mail_encoded(service_url() + "/app");
        case B::whole:
            return text;
    }
    // Reached only for a base value outside the enum; such a row is treated like whole.
    return text;
}

}  // namespace

std::string folder_picker_title(std::string_view title) {
    return without_control_chars(title, kMaxPickerTitleChars);
}

std::span<const LinkRow> link_table() { return kLinks; }

std::optional<std::string> link_address(std::string_view which) {
    for (const LinkRow& row : kLinks) {
        // Compares whole string_views, so the match is case-sensitive and a prefix never matches.
        if (row.key == which) return address_of(row);
    }
    return std::nullopt;
}

void pick_folder_body(App& app, const CommandArgs& args, const Responder& responder) {
    // The callback holds its own copy of responder, because the picker may answer after this body
    // has returned.
    const auto opened = app.shell.pick_folder(
        folder_picker_title(args.text("title")), [responder](std::optional<std::filesystem::path> chosen) {
            // A choice that names no folder is no choice.
            if (!chosen || chosen->empty()) {
                responder.resolve("null");
                return;
            }
            responder.resolve(to_json_text(Json(decode_lossy(chosen->native()))));
        });
    // The picker never fails the command: a picker that could not open is a cancelled one.
    if (!opened) responder.resolve("null");
}

void autostart_body(App& app, const CommandArgs& args, const Responder& responder) {
    const std::optional<bool> on = args.optional_flag("on");
    Shell& shell = app.shell;
    // on is copied into the task. Without "on", the task only reads the current autostart state.
    spawn_blocking([&shell, on]() -> ShellResult<bool> {
        if (on) {
            // Issued without reading the state first; the answer is the state read afterwards.
            const auto changed =
                *on ? shell.enable_autostart(shell.autostart_launch_args()) : shell.disable_autostart();
            // A failed change rejects with the shell's error and skips the read.
            if (!changed) return std::unexpected(changed.error());
        }
        return shell.autostart_enabled();
    }).then([responder](Outcome<bool> enabled) {
        if (!enabled) {
            responder.reject(std::move(enabled.error()));
            return;
        }
        // Resolves with JSON literal text, not with a quoted string.
        responder.resolve(*enabled ? "true" : "false");
    });
}

void open_link_body(App& app, const CommandArgs& args, const Responder& responder) {
    const auto address = link_address(args.text("which"));
    if (!address) {
        // A key that is not in the table rejects with the fixed text "unknown link", and nothing
        // is opened.
        responder.reject(std::string(kUnknownLink));
        return;
    }
    if (auto opened = app.shell.open_url(*address); !opened) {
        responder.reject(std::move(opened.error()));
        return;
    }
    responder.resolve("null");
}

}  // namespace tovik
