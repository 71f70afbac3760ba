#include "core/deep_link.h"

#include <array>
#include <utility>

#include "common/url.h"
#include "platform/shell.h"

namespace tovik {
namespace {

constexpr std::size_t kMaxAppIdLength = 48;

// The link forms, tried in this order; the first whose prefix matches decides. A text shorter
// than a prefix cannot match it, so no separate length checks are needed.
struct LinkForm {
    std::string_view prefix;
    DeepLinkAction::Kind kind;
    bool path_form;  // the id is a path segment: one trailing "/" is allowed
};

constexpr std::array<LinkForm, 4> kLinkForms = {{
    {"tovik://apps/enable/", DeepLinkAction::Kind::Enable, true},
    {"tovik://apps/install/", DeepLinkAction::Kind::Install, true},
    {"tovik://apps/install?id=", DeepLinkAction::Kind::Install, false},
    {"tovik://apps/install/?id=", DeepLinkAction::Kind::Install, false},
}};

}  // namespace

Json deep_link_json(const DeepLinkAction& action) {
    Json json = Json::object();
    json["kind"] = action.kind == DeepLinkAction::Kind::Enable ? "enable" : "install";
    json["id"] = action.id;
    return json;
}

bool is_valid_app_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxAppIdLength || id.front() == '-') return false;
    for (const char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

std::optional<DeepLinkAction> parse_deep_link(std::string_view text) {
    for (const LinkForm& form : kLinkForms) {
        if (!text.starts_with(form.prefix)) continue;
        std::string_view id = text.substr(form.prefix.size());
        if (form.path_form) {
            // "install/?id=" is the query form with a slash, a later row.
            if (id.starts_with('?')) continue;
            if (id.ends_with('/')) id.remove_suffix(1);
        }
        if (!is_valid_app_id(id)) return std::nullopt;
        return DeepLinkAction{form.kind, std::string(id)};
    }
    return std::nullopt;
}

void show_main_window(Shell& shell) {
    if (!shell.window_exists(kMainWindow)) return;
    (void)shell.show_window(kMainWindow);
    (void)shell.unminimize_window(kMainWindow);
    (void)shell.focus_window(kMainWindow);
}

ShellResult<> emit_deep_link(Shell& shell, const DeepLinkAction& action) {
    return shell.emit("deep-link", to_json_text(deep_link_json(action)));
}

void handle_deep_link_text(Shell& shell, PendingLink& pending, std::string_view text) {
    std::optional<DeepLinkAction> action = parse_deep_link(text);
    if (!action) return;
    pending.set(*action);
    show_main_window(shell);
    (void)emit_deep_link(shell, *action);
}

void on_second_instance(Shell& shell, PendingLink& pending, const std::vector<std::string>& argv) {
    show_main_window(shell);
    // The program path comes first; it never parses as a link.
    for (const std::string& arg : argv) handle_deep_link_text(shell, pending, arg);
}

void on_open_urls(Shell& shell, PendingLink& pending, const std::vector<std::string>& urls) {
    std::vector<std::string> texts;
    texts.reserve(urls.size());
    for (const std::string& text : urls) {
        std::optional<Url> url = parse_url(text);
        if (!url) return;  // one bad URL spoils the whole hand-over
        texts.push_back(url->href());
    }
    for (const std::string& text : texts) handle_deep_link_text(shell, pending, text);
}

void on_open_url(Shell& shell, PendingLink& pending, std::string_view payload_json) {
    auto payload = parse_json(payload_json);
    if (!payload || !payload->is_array()) return;
    std::vector<std::string> urls;
    for (const Json& element : *payload) {
        if (!element.is_string()) return;
        urls.push_back(element.get<std::string>());
    }
    on_open_urls(shell, pending, urls);
}

Json deep_link_take(PendingLink& pending) {
    std::optional<DeepLinkAction> action = pending.exchange(std::nullopt);
    return action ? deep_link_json(*action) : Json(nullptr);
}

}  // namespace tovik
