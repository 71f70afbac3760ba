// Three commands that reach outside the program through the window shell: the folder picker
// (`pick_folder`), launch at login (`autostart`) and opening one of a fixed set of addresses with
// the system's default handler (`open_link`).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"

namespace tovik {

inline constexpr std::string_view kUnknownLink = "unknown link";

// Settings of the outside addresses (the web service's own address is service_url()).
inline constexpr std::string_view kGadgetHostName = "tovik.local";
inline constexpr std::string_view kNodeHomePage = "https://nodejs.org/";
inline constexpr std::string_view kClaudeDocsSite = "https://code.claude.com";

// The picker's title: control characters dropped, the first 80 other characters kept.
std::string folder_picker_title(std::string_view title);

// What one key of the link table opens, built from its kind and text.
struct LinkRow {
    enum class Base : std::uint8_t {
        site,    // the web service's address followed by text
        gadget,  // "http://" and the gadget's host name, then text
        node,    // the Node.js home page
        docs,    // the documentation site followed by text
        mail,    // text followed by the web service's "/app" page, percent-encoded
        whole,   // text itself
    };
    std::string_view key;
    Base base = Base::whole;
    std::string_view text;
};

// Every row, in a fixed order.
std::span<const LinkRow> link_table();

// The address for a key, matched exactly (whole text, same case); none for an unknown key.
std::optional<std::string> link_address(std::string_view which);

// Command bodies: "title"; optional "on"; "which".
void pick_folder_body(App& app, const CommandArgs& args, const Responder& responder);
void autostart_body(App& app, const CommandArgs& args, const Responder& responder);
void open_link_body(App& app, const CommandArgs& args, const Responder& responder);

}  // namespace tovik
