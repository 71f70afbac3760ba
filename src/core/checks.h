// Argument checks and converters shared by the plugin command arms, the job layer and the other
// subsystems. Every function is pure and may run on any thread.
//
// Lengths count bytes of the UTF-8 text unless a comment says characters (Unicode scalar values).
// "Letter" and "digit" mean ASCII only.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik {

// True as soon as a byte is not a letter, a digit, "-" or "_"; false for an empty text, so
// callers add their own length rule.
bool find_non_id_char(std::string_view text);

// 1 to 64 letters, digits, "-" or "_", not beginning with "-": gadget ids come from devices on the
// network and must never reach a command line looking like an option.
bool is_gadget_id(std::string_view id);
// is_gadget_id, else "Unknown Tovik.".
std::expected<void, std::string> check_gadget_id(std::string_view id);

// Exactly 4 digits.
bool is_pairing_code(std::string_view code);
// Exactly 8 letters or digits, the first "t".
bool is_task_id(std::string_view id);
// 1 to 64 letters, digits, "-" or "_", the first not "-".
bool is_session_id(std::string_view id);
// 2 to 24 of a-z, 0-9 and "-", the first a-z, and not "status".
bool is_ai_tool_id(std::string_view id);
// 1 to 16 of a-z, 0-9 and "-", the first not "-", and none of on, off, test, later, history.
bool is_alert_type(std::string_view type);
// 1 to 32 of a-z, 0-9 and "_", the first a-z.
bool is_slug_name(std::string_view name);
// 1 to 32 letters of either case, digits and "_", the first a-z.
bool is_setting_name(std::string_view name);

// "/..." or a drive form "X:\..." / "X:/..." with an ASCII letter X; at most 1024 characters;
// no control character.
bool is_absolute_path_text(std::string_view path);
// Begins with "https://" or "http://"; at most 200 bytes; no white space, no control character.
bool is_server_url(std::string_view url);
// The marketplace address the plugin program may update itself from: at least 8 bytes, beginning
// with "https://" exactly (lower case), without Unicode white space anywhere; no length limit.
bool is_https_marketplace_url(std::string_view url);
// H:MM or HH:MM, hour 0-23, minute 0-59.
bool is_clock_time(std::string_view text);
// D/M or D/M/YYYY, one or two digits for day and month; numbers are not range-checked.
bool is_day_date(std::string_view text);
// 1 to 3 dot-separated parts of 1 to 6 digits each.
bool is_app_version(std::string_view text);
// At most 253 bytes, at least two labels of 1 to 63 bytes of a-z, 0-9 and "-" that neither begin
// nor end with "-"; the last label at least 2 bytes, letters only.
bool is_host_name(std::string_view host);
// Each entry a host name, or "*." and a host name of exactly two labels. Empty passes.
bool are_access_hosts(std::span<const std::string> hosts);
// Each entry exactly one of the system facility words. Empty passes.
bool are_system_words(std::span<const std::string> words);
// True when the text holds a control character (U+0000-U+001F, U+007F-U+009F).
bool has_control_char(std::string_view text);

// The word the plugin program uses for a feed: computer, calendar, now-playing, notifications.
std::optional<std::string_view> feed_word(std::string_view feed);
// Decimal digits without sign, separators or leading zeros.
std::string number_text(std::uint32_t n);
// Owned copies of constant words, in order.
std::vector<std::string> strings_from_slice(std::span<const std::string_view> words);
std::vector<std::string> strings_from_slice(std::initializer_list<std::string_view> words);

// ---- settings of an app ----

struct AppSettingView {
    std::string_view key;
    std::string_view value;
};

// 1 to 12 entries, each "key=value" in order; the first failure ends it with "Nothing to save.",
// "Unknown setting." or "Use at most 512 characters, on one line.".
std::expected<std::vector<std::string>, std::string> app_setting_args(std::span<const AppSettingView> values);

template <class Setting>
concept KeyValueRecord = requires(const Setting& s) {
    { s.key } -> std::convertible_to<std::string_view>;
    { s.value } -> std::convertible_to<std::string_view>;
};

// The same for any list of records with `key` and `value` texts.
template <KeyValueRecord Setting>
std::expected<std::vector<std::string>, std::string> app_setting_args(const std::vector<Setting>& values) {
    std::vector<AppSettingView> views;
    views.reserve(values.size());
    for (const Setting& s : values) views.push_back({s.key, s.value});
    return app_setting_args(std::span<const AppSettingView>(views));
}

// ---- the access an app install expects ----

// What an install expects the app to ask for; the version never enters the digest.
struct ExpectedAccess {
    std::span<const std::string> hosts;
    bool sessions = false;
    bool alerts = false;
    bool plans = false;
    std::span<const std::string> system;
    std::span<const std::string> network_from_settings;
    std::span<const std::string> probe_from_settings;
};

// SHA-256, as 64 lower-case hex digits, of the canonical access text
// "hosts=..;sessions=0|1;alerts=0|1[;plans=1][;system=..][;networkFromSettings=..]
// [;probeFromSettings=..]", each list sorted by bytes with repeats dropped and joined with ",".
std::string expect_access_digest(const ExpectedAccess& access);

// The version, then the four lists (too long fails before any entry is looked at):
// "Unknown app version." or "Unknown app access.".
std::expected<void, std::string> check_expected_access(std::string_view version,
                                                       const ExpectedAccess& access);

// "apps", "install", id, "--expect-version", version, "--expect-access", digest; "Unknown app."
// for an id that is no app id, then the messages of check_expected_access.
std::expected<std::vector<std::string>, std::string> app_install_expect_args(std::string_view app_id,
                                                                             std::string_view version,
                                                                             const ExpectedAccess& access);

template <class Expect>
concept InstallExpectRecord = requires(const Expect& e) {
    { e.version } -> std::convertible_to<std::string_view>;
    { e.hosts } -> std::convertible_to<std::span<const std::string>>;
    { e.sessions } -> std::convertible_to<bool>;
    { e.alerts } -> std::convertible_to<bool>;
    { e.plans } -> std::convertible_to<bool>;
    { e.system } -> std::convertible_to<std::span<const std::string>>;
    { e.network_from_settings } -> std::convertible_to<std::span<const std::string>>;
    { e.probe_from_settings } -> std::convertible_to<std::span<const std::string>>;
};

// Views the lists of an install-expectation record; the record must outlive the view.
template <InstallExpectRecord Expect>
ExpectedAccess expected_access_of(const Expect& e) {
    return {e.hosts, e.sessions, e.alerts, e.plans, e.system, e.network_from_settings, e.probe_from_settings};
}

template <InstallExpectRecord Expect>
std::string expect_access_digest(const Expect& e) {
    return expect_access_digest(expected_access_of(e));
}

template <InstallExpectRecord Expect>
std::expected<std::vector<std::string>, std::string> app_install_expect_args(std::string_view app_id,
                                                                             const Expect& e) {
    return app_install_expect_args(app_id, e.version, expected_access_of(e));
}

}  // namespace tovik
