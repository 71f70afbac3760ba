/*
 * Pure validators and argument builders for texts that reach the plugin program's command lines.
 * Small ASCII byte tests and a split that keeps empty parts underlie the format checks, while
 * character-aware checks decode UTF-8 through next_char and char_count. app_setting_args turns
 * key-value pairs into "key=value" arguments. app_install_expect_args checks an app id, a version
 * and the access lists, then passes a canonical digest of the access with --expect-access.
 */
#include "core/checks.h"

#include <algorithm>
#include <array>

#include "common/crypto.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "core/deep_link.h"

namespace tovik {

namespace {

// ASCII-only byte tests: each byte of a multi-byte UTF-8 character matches none of them, so
// non-ASCII text fails every check built on them.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_letter(c) || is_digit(c); }
bool is_id_char(char c) { return is_alnum(c) || c == '-' || c == '_'; }
bool is_lower_word_char(char c) { return is_lower(c) || is_digit(c) || c == '-'; }

// True for an empty text, since std::all_of over no bytes holds; callers that need content test
// emptiness themselves.
template <class Pred>
bool all_bytes(std::string_view text, Pred pred) {
    return std::all_of(text.begin(), text.end(), pred);
}

bool all_digits(std::string_view text) { return all_bytes(text, is_digit); }

// Splits at every separator; empty parts are kept so that "1..2" has three parts.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Example: "1..2" yields "1", "", "2"; an empty text yields one empty part, never zero, so
    // callers' size tests always see at least one part.
    for (;;) {
        const std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Walks decoded characters rather than bytes, so white space outside ASCII counts too; pos
// advances only through next_char.
bool has_white_space(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (is_white_space(next_char(text, pos))) return true;
    }
    return false;
}

// Two digits at most, parsed as a number; the caller has checked the size.
int small_number(std::string_view digits) {
    // Example: "07" gives 0*10+0, then 0*10+7 = 7; with two digits the result stays at most 99.
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

// Example: {"b", "a", "b"} sorts to a, b, b, drops the adjacent repeat and yields "a,b"; an empty
// span yields "".
std::string join_sorted_unique(std::span<const std::string> texts) {
    std::vector<std::string_view> sorted(texts.begin(), texts.end());
    std::sort(sorted.begin(), sorted.end());  // string_view compares bytes as unsigned char
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string out;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) out += ',';
        out += sorted[i];
    }
    return out;
}

bool all_setting_names(std::span<const std::string> names) {
    return std::all_of(names.begin(), names.end(), [](const std::string& n) { return is_setting_name(n); });
}

// Entry-count caps for the settings and the access lists; kMaxSettingValueChars counts characters
// through char_count, not bytes.
constexpr std::size_t kMaxSettings = 12;
constexpr std::size_t kMaxSettingValueChars = 512;
constexpr std::size_t kMaxHosts = 16;
constexpr std::size_t kMaxSystemWords = 13;
constexpr std::size_t kMaxNetworkSettings = 16;
constexpr std::size_t kMaxProbeSettings = 8;

constexpr std::array<std::string_view, 13> kSystemWords = {
    "cpu",      "memory", "battery",     "network",    "gpu",           "processes", "containers",
    "tcpProbe", "disk",   "temperature", "nowPlaying", "notifications", "calendar"};

}  // namespace

bool find_non_id_char(std::string_view text) { return !all_bytes(text, is_id_char); }

bool is_gadget_id(std::string_view id) {
    // Example: "kitchen-1" passes; "-v" fails on its first byte and a 65-byte id fails on length.
    return !id.empty() && id.size() <= 64 && id.front() != '-' && all_bytes(id, is_id_char);
}

std::expected<void, std::string> check_gadget_id(std::string_view id) {
    if (!is_gadget_id(id)) return std::unexpected(std::string("Unknown Tovik."));
    return {};
}

bool is_pairing_code(std::string_view code) { return code.size() == 4 && all_digits(code); }

bool is_task_id(std::string_view id) {
    // Example: "t1A2b3C4" passes; "T1234567" fails because the first byte must be a lower-case t.
    return id.size() == 8 && id.front() == 't' && all_bytes(id, is_alnum);
}

bool is_session_id(std::string_view id) {
    return !id.empty() && id.size() <= 64 && id.front() != '-' && all_bytes(id, is_id_char);
}

bool is_ai_tool_id(std::string_view id) {
    // Example: "my-tool" passes, "1tool" fails on its first byte, and "status" is refused by name
    // although its bytes pass.
    return id.size() >= 2 && id.size() <= 24 && is_lower(id.front()) && all_bytes(id, is_lower_word_char) &&
           id != "status";
}

bool is_alert_type(std::string_view type) {
    if (type.empty() || type.size() > 16 || type.front() == '-' || !all_bytes(type, is_lower_word_char)) {
        return false;
    }
    constexpr std::array<std::string_view, 5> kReserved = {"on", "off", "test", "later", "history"};
    return std::find(kReserved.begin(), kReserved.end(), type) == kReserved.end();
}

bool is_slug_name(std::string_view name) {
    return !name.empty() && name.size() <= 32 && is_lower(name.front()) &&
           all_bytes(name, [](char c) { return is_lower(c) || is_digit(c) || c == '_'; });
}

// Unlike is_slug_name, capitals may follow the first lower-case letter, so "maxItems" passes here
// but fails as a slug.
bool is_setting_name(std::string_view name) {
    return !name.empty() && name.size() <= 32 && is_lower(name.front()) &&
           all_bytes(name, [](char c) { return is_alnum(c) || c == '_'; });
}

bool is_absolute_path_text(std::string_view path) {
    if (path.empty()) return false;
    // Example: "/" alone passes; "C:\Data" and "c:/data" pass as drive forms; "C:x" fails because
    // the third byte must be a slash.
    const bool rooted = path.front() == '/';
    const bool drive =
        path.size() >= 3 && is_letter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    if (!rooted && !drive) return false;
    // The 1024 limit counts decoded characters, so a path of multi-byte characters may hold more
    // than 1024 bytes.
    return char_count(path) <= 1024 && !has_control_char(path);
}

bool is_server_url(std::string_view url) {
    if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
    return url.size() <= 200 && !has_white_space(url) && !has_control_char(url);
}

bool is_https_marketplace_url(std::string_view url) {
    return url.size() >= 8 && url.starts_with("https://") && !has_white_space(url);
}

bool is_clock_time(std::string_view text) {
    // Splits at the first colon, so "1:2:3" leaves the minute "2:3", which fails the two-digit
    // test.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view hour = text.substr(0, colon);
    const std::string_view minute = text.substr(colon + 1);
    if (hour.empty() || hour.size() > 2 || !all_digits(hour)) return false;
    if (minute.size() != 2 || !all_digits(minute)) return false;
    // Example: "9:05" gives hour 9 and minute 5 and passes; "24:00" fails on the hour, "7:5" on
    // the minute's length.
    return small_number(hour) <= 23 && small_number(minute) <= 59;
}

bool is_day_date(std::string_view text) {
    // Example: "99/99" passes because values are not range-checked; "1/2/24" fails on the short
    // year, "1//2" on its empty month.
    const std::vector<std::string_view> parts = split(text, '/');
    if (parts.size() < 2 || parts.size() > 3) return false;
    for (std::size_t i = 0; i < 2; ++i) {
        if (parts[i].empty() || parts[i].size() > 2 || !all_digits(parts[i])) return false;
    }
    return parts.size() == 2 || (parts[2].size() == 4 && all_digits(parts[2]));
}

bool is_app_version(std::string_view text) {
    const std::vector<std::string_view> parts = split(text, '.');
    if (parts.size() > 3) return false;
    return std::all_of(parts.begin(), parts.end(),
                       [](std::string_view p) { return !p.empty() && p.size() <= 6 && all_digits(p); });
}

bool is_host_name(std::string_view host) {
    if (host.size() > 253) return false;
    // Example: "example.com" passes; "localhost" fails with one label, "a.b" on a one-byte last
    // label, and capitals fail everywhere.
    const std::vector<std::string_view> labels = split(host, '.');
    if (labels.size() < 2) return false;
    for (std::string_view label : labels) {
        if (label.empty() || label.size() > 63 || !all_bytes(label, is_lower_word_char)) return false;
        if (label.front() == '-' || label.back() == '-') return false;
    }
    const std::string_view last = labels.back();
    return last.size() >= 2 && all_bytes(last, is_lower);
}

bool are_access_hosts(std::span<const std::string> hosts) {
    return std::all_of(hosts.begin(), hosts.end(), [](std::string_view host) {
        // A wildcard takes exactly a two-label host: "*.example.com" passes, "*.a.example.com"
        // fails on its dots, "*.com" as one label.
        if (host.starts_with("*.")) {
            const std::string_view rest = host.substr(2);
            return std::count(rest.begin(), rest.end(), '.') == 1 && is_host_name(rest);
        }
        return is_host_name(host);
    });
}

bool are_system_words(std::span<const std::string> words) {
    return std::all_of(words.begin(), words.end(), [](const std::string& w) {
        return std::find(kSystemWords.begin(), kSystemWords.end(), w) != kSystemWords.end();
    });
}

bool has_control_char(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (is_control_char(next_char(text, pos))) return true;
    }
    return false;
}

std::optional<std::string_view> feed_word(std::string_view feed) {
    // Only "nowPlaying" is renamed; any other text, "cpu" included, gives none.
    if (feed == "computer") return "computer";
    if (feed == "calendar") return "calendar";
    if (feed == "nowPlaying") return "now-playing";
    if (feed == "notifications") return "notifications";
    return std::nullopt;
}

std::string number_text(std::uint32_t n) { return std::to_string(n); }

std::vector<std::string> strings_from_slice(std::span<const std::string_view> words) {
    return {words.begin(), words.end()};
}

std::vector<std::string> strings_from_slice(std::initializer_list<std::string_view> words) {
    return {words.begin(), words.end()};
}

std::expected<std::vector<std::string>, std::string> app_setting_args(
    std::span<const AppSettingView> values) {
    // An empty list and one of more than 12 entries both give "Nothing to save.".
    if (values.empty() || values.size() > kMaxSettings)
        return std::unexpected(std::string("Nothing to save."));
    std::vector<std::string> args;
    args.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const AppSettingView& entry = values[i];
        // Compares with every earlier entry, so a repeated key fails as "Unknown setting." at its
        // second appearance.
        const bool repeated = std::any_of(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i),
                                          [&](const AppSettingView& e) { return e.key == entry.key; });
        if (!is_slug_name(entry.key) || repeated) return std::unexpected(std::string("Unknown setting."));
        // Only the key's bytes are restricted: the value may be empty or hold "=", and its length
        // counts characters.
        if (char_count(entry.value) > kMaxSettingValueChars || has_control_char(entry.value)) {
            return std::unexpected(std::string("Use at most 512 characters, on one line."));
        }
        // Example: key "theme" with value "dark" gives "theme=dark"; a failing entry returns only
        // the error, never a partial list.
        std::string arg(entry.key);
        arg += '=';
        arg += entry.value;
        args.push_back(std::move(arg));
    }
    return args;
}

std::string expect_access_digest(const ExpectedAccess& access) {
    // Example: hosts {"b.com", "a.com"}, sessions on, alerts off, plans off and empty lists give
    // "hosts=a.com,b.com;sessions=1;alerts=0" before hashing, whatever the order of the hosts.
    std::string text = "hosts=" + join_sorted_unique(access.hosts);
    text += access.sessions ? ";sessions=1" : ";sessions=0";
    text += access.alerts ? ";alerts=1" : ";alerts=0";
    // Plans and the three lists are written only when set or non-empty, so an empty list hashes
    // the same as an unset one.
    if (access.plans) text += ";plans=1";
    const std::pair<std::string_view, std::span<const std::string>> lists[] = {
        {";system=", access.system},
        {";networkFromSettings=", access.network_from_settings},
        {";probeFromSettings=", access.probe_from_settings},
    };
    for (const auto& [name, list] : lists) {
        if (list.empty()) continue;
        text += name;
        text += join_sorted_unique(list);
    }
    return hex_lower(sha256(text));
}

std::expected<void, std::string> check_expected_access(std::string_view version,
                                                       const ExpectedAccess& access) {
    if (!is_app_version(version)) return std::unexpected(std::string("Unknown app version."));
    // Each list's count is tested before its entries, && stops at the first failure, and every
    // access failure shares one message.
    const bool ok = access.hosts.size() <= kMaxHosts && are_access_hosts(access.hosts) &&
                    access.system.size() <= kMaxSystemWords && are_system_words(access.system) &&
                    access.network_from_settings.size() <= kMaxNetworkSettings &&
                    all_setting_names(access.network_from_settings) &&
                    access.probe_from_settings.size() <= kMaxProbeSettings &&
                    all_setting_names(access.probe_from_settings);
    if (!ok) return std::unexpected(std::string("Unknown app access."));
    return {};
}

std::expected<std::vector<std::string>, std::string> app_install_expect_args(std::string_view app_id,
                                                                             std::string_view version,
                                                                             const ExpectedAccess& access) {
    // The id comes first, so an unknown app reports "Unknown app." even when its access is also
    // wrong.
    if (!is_valid_app_id(app_id)) return std::unexpected(std::string("Unknown app."));
    if (auto checked = check_expected_access(version, access); !checked)
        return std::unexpected(checked.error());
    // The version travels as its own argument because the digest leaves it out.
    return std::vector<std::string>{"apps",
                                    "install",
                                    std::string(app_id),
                                    "--expect-version",
                                    std::string(version),
                                    "--expect-access",
                                    expect_access_digest(access)};
}

}  // namespace tovik
