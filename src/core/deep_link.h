// Deep links of the "tovik" scheme: parsing, the one pending link, and the three ways links
// arrive (launch URLs, URLs handed to the running program, a second launch's arguments).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/locked.h"

namespace tovik {

inline constexpr std::string_view kDeepLinkScheme = "tovik";

class Shell;

struct DeepLinkAction {
    enum class Kind { Enable, Install };
    Kind kind = Kind::Install;
    std::string id;
    bool operator==(const DeepLinkAction&) const = default;
};

// {"kind": "enable"|"install", "id": ...}
Json deep_link_json(const DeepLinkAction& action);

// The last parsed link wins; deep_link_take empties it.
using PendingLink = Locked<std::optional<DeepLinkAction>>;

// 1 to 48 of a-z, 0-9 and "-", not starting with "-".
bool is_valid_app_id(std::string_view id);

// Works on the exact bytes: no trimming, case folding or percent-decoding.
std::optional<DeepLinkAction> parse_deep_link(std::string_view text);

// Show, un-minimise and focus "main"; each failure is ignored. Main thread.
void show_main_window(Shell& shell);

// Sends "deep-link" with the action's JSON form to the page. Callers ignore a failure.
std::expected<void, std::string> emit_deep_link(Shell& shell, const DeepLinkAction& action);

// Parses one text; a link is stored as pending, brings main forward and goes out as "deep-link".
void handle_deep_link_text(Shell& shell, PendingLink& pending, std::string_view text);

// A second launch: main comes forward whatever the arguments, then each argument is tried.
void on_second_instance(Shell& shell, PendingLink& pending, const std::vector<std::string>& argv);

// URLs handed to the running program: a JSON array of URL texts. Anything else, or any element
// that is not a valid URL, makes the whole event ignored; each URL is tried in its standard form.
void on_open_url(Shell& shell, PendingLink& pending, std::string_view payload_json);
// The same for URLs the shell hands over as texts (its open-url callback).
void on_open_urls(Shell& shell, PendingLink& pending, const std::vector<std::string>& urls);

// Takes the pending link: null when none, else its JSON form.
Json deep_link_take(PendingLink& pending);

}  // namespace tovik
