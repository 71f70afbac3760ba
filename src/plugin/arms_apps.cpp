// The gadget's apps: the argument lists of these plugin commands, each after its checks. An app
// id, a free text or a folder reaches the plugin program only once it cannot pass for an option.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/checks.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "core/deep_link.h"
#include "plugin/plugin_arms.h"

namespace tovik {
namespace {

// Every arm returns this on its first failed check, so a refused command never yields a partial
// argument list.
std::unexpected<std::string> refuse(std::string_view message) {
    return std::unexpected(std::string(message));
}

constexpr std::string_view kUnknownApp = "Unknown app.";

// Both ends are included: for dwell, 5 and 120 pass while 4 and 121 are refused.
bool in_range(std::uint32_t n, std::uint32_t low, std::uint32_t high) { return n >= low && n <= high; }

// With the bounds (10, 3600) this gives "Choose 10 to 3600 seconds.", the numbers written by
// number_text, so the message always matches the range that in_range checked.
std::string seconds_message(std::uint32_t low, std::uint32_t high) {
    return "Choose " + number_text(low) + " to " + number_text(high) + " seconds.";
}

// A free text of the interface as one word: trimmed of Unicode white space, at most max_chars
// characters, on one line, and never starting like an option. Empty when nothing is left.
std::optional<std::string> free_text_word(std::string_view text, std::size_t max_chars) {
    // Trimming comes before the checks, so "  -rf" becomes "-rf" and is refused for its leading
    // "-" rather than slipping past behind the spaces.
    const std::string_view trimmed = trim_white(text);
    // An empty result is success, not failure, so callers can tell "nothing given" from "bad
    // text": search then leaves the query out, while add refuses it.
    if (trimmed.empty()) return std::string();
    if (trimmed.front() == '-' || char_count(trimmed) > max_chars || has_control_char(trimmed))
        return std::nullopt;
    return std::string(trimmed);
}

// ---- fixed lists ----

ArgsResult list_arm(const PluginCmd&, std::string_view) {
    // The argument list is the same every time; the command's fields are never read.
    return strings_from_slice({"apps", "list", "--json"});
}
ArgsResult unpin_arm(const PluginCmd&, std::string_view) { return strings_from_slice({"apps", "unpin"}); }
ArgsResult start_arm(const PluginCmd&, std::string_view) { return strings_from_slice({"apps", "start"}); }

// ---- one app by id ----

struct IdVerb {
    // The command this row answers; each tag appears at most once, since the lookup takes the
    // first match.
    PluginTag tag;
    // The word placed between "apps" and the id.
    std::string_view verb;
};

// Every tag bound to id_verb_arm in kRows must have a row here, or id_verb_arm aborts; the six
// tags here match the six id_verb_arm rows.
constexpr IdVerb kIdVerbs[] = {
    {PluginTag::appsEnable, "enable"}, {PluginTag::appsDisable, "disable"}, {PluginTag::appsShow, "show"},
    {PluginTag::appsPeek, "peek"},     {PluginTag::appsRemove, "remove"},   {PluginTag::appsLogs, "logs"},
};

ArgsResult id_verb_arm(const PluginCmd& cmd, std::string_view) {
    // Linear search on the tag field through the projection; with six rows, order does not matter.
    const auto row = std::ranges::find(kIdVerbs, cmd.tag(), &IdVerb::tag);
    if (row == std::end(kIdVerbs)) std::abort();  // registered without a verb: a wiring bug
    // The row lookup comes first, so a wiring bug aborts even when the id is also bad.
    const std::string& id = cmd.text("id");
    if (!is_valid_app_id(id)) return refuse(kUnknownApp);
    return strings_from_slice({"apps", row->verb, id});
}

ArgsResult screen_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    if (!is_valid_app_id(id)) return refuse(kUnknownApp);
    // A false or unset flag gives "off"; the id is always the third word, before the switch state.
    return strings_from_slice({"apps", "screen", id, cmd.flag("on") ? "on" : "off"});
}

// ---- installing and searching ----

ArgsResult install_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    // The id is checked before the expectation is looked at, with or without one.
    if (!is_valid_app_id(id)) return refuse(kUnknownApp);
    // A null result means the command carries no expectation, and the plain three-word install is
    // used.
    const InstallExpect* expect = cmd.expect("expect");
    if (!expect) return strings_from_slice({"apps", "install", id});
    // Building the list and any refusal are left to app_install_expect_args, given the id that has
    // already been checked.
    return app_install_expect_args(id, *expect);
}

ArgsResult search_arm(const PluginCmd& cmd, std::string_view) {
    // The category must match one of these words exactly, case included, so it is passed on as
    // sent.
    static constexpr std::string_view kCategories[] = {"computer", "money",    "daily", "news-dev",
                                                       "sport",    "delights", "other"};
    // Words are added in a fixed order: query, then category, then page, with "--json" always
    // last.
    std::vector<std::string> args{"apps", "search"};

    const std::optional<std::string> q = free_text_word(cmd.text("q"), 60);
    if (!q) return refuse("Search with up to 60 characters.");
    // An empty or all-white query adds no word, so the search runs with no query at all.
    if (!q->empty()) args.push_back(*q);

    if (const std::string* category = cmd.opt_text("category")) {
        if (std::ranges::find(kCategories, *category) == std::end(kCategories))
            return refuse("Unknown category.");
        args.emplace_back("--category");
        args.push_back(*category);
    }
    if (const std::optional<std::uint32_t> page = cmd.opt_number("page")) {
        // Page 0 and pages above 50 are refused; page 3 adds "--page" "3".
        if (!in_range(*page, 1, 50)) return refuse("Unknown page.");
        args.emplace_back("--page");
        args.push_back(number_text(*page));
    }
    args.emplace_back("--json");
    return args;
}

// ---- rotation ----

ArgsResult dwell_arm(const PluginCmd& cmd, std::string_view) {
    const std::string* id = cmd.opt_text("id");
    // An absent id is allowed, but a present one must pass the app id check.
    if (id && !is_valid_app_id(*id)) return refuse(kUnknownApp);
    const std::optional<std::uint32_t> seconds = cmd.opt_number("seconds");
    if (seconds && !in_range(*seconds, 5, 120)) return refuse(seconds_message(5, 120));
    // Absent values become fixed words: no id and 30 seconds gives "apps dwell sessions 30", while
    // an id with no seconds gives "apps dwell <id> default".
    return strings_from_slice({"apps", "dwell", id ? std::string_view(*id) : "sessions",
                               seconds ? number_text(*seconds) : "default"});
}

// "sessions" and "pet" are places in the order, not apps.
ArgsResult order_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    // The two place words skip the app id check; any other text must be a valid app id.
    if (id != "sessions" && id != "pet" && !is_valid_app_id(id)) return refuse(kUnknownApp);
    const std::uint32_t position = cmd.number("position");
    // Position 0 is refused, as is anything above 64.
    if (!in_range(position, 1, 64)) return refuse("Choose a position from 1 to 64.");
    return strings_from_slice({"apps", "order", id, number_text(position)});
}

ArgsResult sessions_between_arm(const PluginCmd& cmd, std::string_view) {
    return strings_from_slice({"apps", "order", "--sessions-between", cmd.flag("on") ? "on" : "off"});
}

ArgsResult when_arm(const PluginCmd& cmd, std::string_view) {
    static constexpr std::string_view kWhens[] = {"rotation", "idle", "request", "manual"};
    const std::string& when = cmd.text("when");
    if (std::ranges::find(kWhens, when) == std::end(kWhens))
        return refuse("Choose rotation, idle, request or manual.");
    // idleAfter is required and range-checked for every choice of when, not only for "idle".
    const std::uint32_t idle_after = cmd.number("idleAfter");
    if (!in_range(idle_after, 10, 3600)) return refuse(seconds_message(10, 3600));
    return strings_from_slice({"apps", "when", when, "--idle-after", number_text(idle_after)});
}

// Pads hours below 10 with one zero: 7 becomes "07" and 15 stays "15".
std::string two_digits(std::uint32_t hour) { return (hour < 10 ? "0" : "") + number_text(hour); }

// The numbers the chosen form does not use are ignored, whatever they hold.
ArgsResult pin_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    if (!is_valid_app_id(id)) return refuse(kUnknownApp);
    const std::string& when = cmd.text("when");
    // These two forms need no number and ignore afterMin, from and to.
    if (when == "idle" || when == "always") return strings_from_slice({"apps", "pin", id, when});
    if (when == "after") {
        const std::optional<std::uint32_t> minutes = cmd.opt_number("afterMin");
        // A missing afterMin gets the same refusal as one out of range.
        if (!minutes || !in_range(*minutes, 1, 240)) return refuse("Choose 1 to 240 minutes.");
        return strings_from_slice({"apps", "pin", id, "after", number_text(*minutes)});
    }
    if (when == "window") {
        const std::optional<std::uint32_t> from = cmd.opt_number("from");
        const std::optional<std::uint32_t> to = cmd.opt_number("to");
        // Only equal hours are refused, so a window may run past midnight: from 22 to 6 passes as
        // "22-06".
        if (!from || !to || *from > 23 || *to > 23 || *from == *to)
            return refuse("Choose two different hours from 0 to 23.");
        return strings_from_slice({"apps", "pin", id, "window", two_digits(*from) + "-" + two_digits(*to)});
    }
    // Any other word, including an empty one, is refused here.
    return refuse("Choose always, idle, after or window.");
}

// ---- settings, accounts and command apps ----

ArgsResult config_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    if (!is_valid_app_id(id)) return refuse(kUnknownApp);
    // The setting values are checked and turned into words by app_setting_args; its error message
    // is passed on unchanged.
    auto settings = app_setting_args(cmd.settings("values"));
    if (!settings) return std::unexpected(std::move(settings.error()));
    std::vector<std::string> args{"apps", "config", id};
    // The setting words are moved in after "apps config <id>", keeping their order.
    args.insert(args.end(), std::make_move_iterator(settings->begin()),
                std::make_move_iterator(settings->end()));
    return args;
}

ArgsResult account_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    if (!is_valid_app_id(id)) return refuse(kUnknownApp);
    const std::string& provider = cmd.text("provider");
    if (provider != "google" && provider != "microsoft") return refuse("Unknown account.");
    // Only appsConnect and appsDisconnect are bound to this arm, so any tag other than appsConnect
    // means disconnect.
    const std::string_view verb = cmd.tag() == PluginTag::appsConnect ? "connect" : "disconnect";
    return strings_from_slice({"apps", verb, id, provider});
}

// The command line stays one word: the plugin program runs it through a shell of its own.
ArgsResult add_arm(const PluginCmd& cmd, std::string_view) {
    const std::optional<std::string> command = free_text_word(cmd.text("command"), 512);
    // Unlike the search query, an empty command is refused.
    if (!command || command->empty()) return refuse("Write the command that starts your program.");
    const std::string& cwd = cmd.text("cwd");
    // The folder passes as sent once is_absolute_path_text accepts it.
    if (!is_absolute_path_text(cwd)) return refuse("Choose a folder.");
    return strings_from_slice({"apps", "add", *command, "--cwd", cwd});
}

// Each tag maps to the arm that builds its list; account_arm and id_verb_arm each serve several
// tags and tell them apart by cmd.tag().
constexpr ArmRow kRows[] = {
    {PluginTag::appsInstall, install_arm}, {PluginTag::appsList, list_arm},
    {PluginTag::appsSearch, search_arm},   {PluginTag::appsEnable, id_verb_arm},
    {PluginTag::appsDisable, id_verb_arm}, {PluginTag::appsShow, id_verb_arm},
    {PluginTag::appsScreen, screen_arm},   {PluginTag::appsPeek, id_verb_arm},
    {PluginTag::appsRemove, id_verb_arm},  {PluginTag::appsDwell, dwell_arm},
    {PluginTag::appsOrder, order_arm},     {PluginTag::appsSessionsBetween, sessions_between_arm},
    {PluginTag::appsWhen, when_arm},       {PluginTag::appsPin, pin_arm},
    {PluginTag::appsUnpin, unpin_arm},     {PluginTag::appsStart, start_arm},
    {PluginTag::appsLogs, id_verb_arm},    {PluginTag::appsConfig, config_arm},
    {PluginTag::appsConnect, account_arm}, {PluginTag::appsDisconnect, account_arm},
    {PluginTag::appsAdd, add_arm},
};

}  // namespace

// The span views this file's static table, so it stays valid for the life of the program.
std::span<const ArmRow> apps_arms() { return kRows; }

}  // namespace tovik
