#include "hub/gadget_windows.h"

#include <optional>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "core/job_command.h"
#include "plugin/commands.h"
#include "localnet/system.h"
#include "core/plugin_cmd.h"
#include "runner/plugin_command_line.h"

namespace tovik {

namespace {

constexpr std::size_t kMaxTitleChars = 40;
constexpr std::string_view kDefaultWindowTitle = "Tovik Desk";
constexpr std::string_view kDefaultPageTitle = "Tovik";
constexpr std::uint16_t kHttpPort = 80;

bool is_ascii_alnum(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Digits of a text that is_ipv4_address accepted, read as one decimal number.
unsigned decimal(std::string_view digits) {
    unsigned value = 0;
    for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
}

// A dotted address that is_ipv4_address accepted (without port), each part written without its
// leading zeros.
std::string decimal_ipv4(std::string_view host) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = host.find('.', start);
        out += std::to_string(decimal(host.substr(start, dot - start)));
        if (dot == std::string_view::npos) return out;
        out += '.';
        start = dot + 1;
    }
}

// The host as the address writes it, found the way a URL parser finds it in an address with a
// special scheme: C0 controls and blanks at both ends dropped, tabs and line breaks ignored, any
// run of "/" and "\" after the scheme skipped, user info before the last "@", port after ":".
std::string written_host(std::string_view address) {
    std::string text;
    for (char c : address) {
        if (c != '\t' && c != '\n' && c != '\r') text += c;
    }
    const auto is_edge = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_edge(text.back())) text.pop_back();
    std::size_t pos = 0;
    while (pos < text.size() && is_edge(text[pos])) ++pos;
    pos = text.find(':', pos);
    if (pos == std::string::npos) return {};
    ++pos;
    while (pos < text.size() && (text[pos] == '/' || text[pos] == '\\')) ++pos;
    std::string_view authority(text);
    authority = authority.substr(pos, authority.find_first_of("/\\?#", pos) - pos);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return std::string(authority.substr(0, authority.find(':')));
}

void answer(const Responder& responder, const ShellResult<>& result) {
    if (result) {
        responder.resolve("null");
    } else {
        responder.reject(result.error());
    }
}

}  // namespace

std::string label_text(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = next_char(text, pos);
        out += is_ascii_alnum(c) ? static_cast<char>(c) : '-';
    }
    return out;
}

std::string http_window_title(std::string_view title) {
    std::string cleaned = without_control_chars(title, kMaxTitleChars);
    if (is_blank(cleaned)) return std::string(kDefaultWindowTitle);
    return cleaned;
}

std::expected<std::string, std::string> http_window_address(std::string_view address) {
    auto url = parse_url(address);
    // User info is refused too: the window's own filter would refuse to come back to the page.
    if (!url || url->scheme != "http" || !url->host || !url->username.empty() || !url->password.empty()) {
        return std::unexpected(std::string(kBadAddress));
    }
    // The parser may read a part such as "010" as octal, or accept hexadecimal and shortened
    // forms; only four plain dotted numbers are taken, each for its decimal value.
    const std::string host = written_host(address);
    if (!is_ipv4_address(host)) return std::unexpected(std::string(kBadAddress));
    url->host = decimal_ipv4(host);
    return url->href();
}

std::expected<GadgetPage, std::string> gadget_page(std::string_view addr) {
    const std::string_view text = trim_white(addr);
    if (!is_ipv4_address(text)) return std::unexpected(std::string(kNotAnIpAddress));
    const std::size_t colon = text.find(':');
    std::string address = "http://" + decimal_ipv4(text.substr(0, colon));
    if (colon != std::string_view::npos) {
        const unsigned port = decimal(text.substr(colon + 1));
        if (port != kHttpPort) address += ":" + std::to_string(port);
    }
    address += '/';
    // The label keeps the text as typed: "…:80" stays apart from the same page without a port.
    return GadgetPage{"page-" + label_text(text), std::move(address)};
}

std::string settings_window_label(std::string_view id) { return "gadget-" + label_text(id); }

ShellResult<> open_http_window(Shell& shell, std::string_view label, std::string_view address,
                               std::string_view title) {
    auto target = http_window_address(address);
    if (!target) return std::unexpected(std::move(target.error()));
    const Url target_url = *parse_url(*target);

    if (shell.window_exists(label)) {
        const auto shown = shell.window_url(label);
        const auto shown_url = shown ? parse_url(*shown) : std::nullopt;
        if (shown_url && same_http_origin(*shown_url, target_url)) {
            // Failures here leave a window the user can still use: none of them is reported.
            (void)shell.navigate_window(label, *target);
            (void)shell.show_window(label);
            (void)shell.focus_window(label);
            return {};
        }
        (void)shell.close_window(label);
    }

    return shell.create_window({
        .label = std::string(label),
        .title = http_window_title(title),
        .url = *target,
        .width = kGadgetWindowWidth,
        .height = kGadgetWindowHeight,
        .min_width = kGadgetWindowMinWidth,
        .min_height = kGadgetWindowMinHeight,
        .visible = true,
        .navigation = NavigationRule::first_http_origin,
    });
}

std::expected<std::string, std::string> settings_address(const PluginAnswer& answer) {
    if (!answer.ok) {
        return std::unexpected(answer.message.empty() ? std::string(kNoSettingsAddress) : answer.message);
    }
    std::string_view rest = answer.message;
    for (;;) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = trim_white(rest.substr(0, end));
        if (line.starts_with("http://")) return std::string(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::unexpected(std::string(kNoSettingsAddress));
}

std::expected<std::string, std::string> settings_page_url(AppState& state, const std::string& id) {
    const PluginCmd cmd(PluginTag::settingsUrl, {FieldValue(id)});
    auto answer = run_configured_plugin_cmd(state, cmd);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return settings_address(*answer);
}

void open_gadget_page_body(App& app, const CommandArgs& args, const Responder& responder) {
    auto page = gadget_page(args.text("addr"));
    if (!page) {
        responder.reject(std::move(page.error()));
        return;
    }
    const std::string title = args.optional_text("title").value_or(std::string(kDefaultPageTitle));
    answer(responder, open_http_window(app.shell, page->label, page->address, title));
}

void open_settings_window_body(App& app, const CommandArgs& args, const Responder& responder) {
    // Only a check: the run takes its own copy of the configuration.
    if (auto launch = plugin_launch(*app.state); !launch) {
        responder.reject(std::move(launch.error()));
        return;
    }
    const std::string& id = args.text("id");
    run_job_work(
        app, args.optional_text("job"), [state = app.state, id] { return settings_page_url(*state, id); },
        [app, responder, label = settings_window_label(id),
         title = args.text("title")](Outcome<std::string> address) {
            if (!address) {
                responder.reject(std::move(address.error()));
                return;
            }
            answer(responder, open_http_window(app.shell, label, *address, title));
        });
}

}  // namespace tovik
