// Arms for status, AI tools, updates, gadget controls, desk shortcuts, the emergency stop and the
// SDK. Every text that reaches the plugin program from the interface is either one of a fixed set
// of words, a checked id, or a cleaned text that cannot pass for an option.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

#include "core/checks.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "plugin/plugin_arms.h"

namespace tovik {
namespace {

// Every arm returns through this. The error side carries the text shown to the user.
std::unexpected<std::string> refuse(std::string_view message) {
    return std::unexpected(std::string(message));
}

// For max 480 the message reads "Use 1 to 480 minutes.". Every minutes check uses it, so the
// period arms and the timer refuse in the same words.
std::string minutes_message(std::uint32_t max) { return "Use 1 to " + number_text(max) + " minutes."; }

// ---- local rules ----

std::string drop_control_chars(std::string_view text) {
    // The largest size_t is passed so that this step only removes control characters. The text
    // arguments check their length afterwards with char_count on the result.
    return without_control_chars(text, std::numeric_limits<std::size_t>::max());
}

// The plugin program reads a bare "off" as "switch it off", whatever the case.
bool is_off_word(std::string_view text) {
    // Only three-byte texts can match, so "OFF", "Off" and "oFf" are caught. A text containing any
    // non-ASCII character takes more than three bytes and never matches.
    if (text.size() != 3) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(text[0]) == 'o' && lower(text[1]) == 'f' && lower(text[2]) == 'f';
}

std::expected<std::string, std::string> clock_time_arg(const std::string* time) {
    // A missing time (null pointer) and a malformed one get the same refusal. An accepted time is
    // passed on exactly as written.
    if (time && is_clock_time(*time)) return *time;
    return refuse("Use a time like 09:45.");
}

// One line of words joined by single spaces; a tab or line break joins its neighbours because
// control characters go before the split.
std::expected<std::string, std::string> clean_text_arg(std::string_view text, std::size_t max_chars) {
    // For example, "buy\tmilk" becomes "buymilk" here, before any splitting happens.
    const std::string kept = drop_control_chars(text);
    std::string joined;
    std::size_t pos = 0;
    std::size_t word_start = std::string::npos;
    while (pos < kept.size()) {
        // pos moves over whole UTF-8 characters. at keeps the byte offset where the current
        // character starts, so word bounds are byte offsets into kept.
        const std::size_t at = pos;
        const bool white = is_white_space(next_char(kept, pos));
        // A word opens at the first non-white character. It closes at the next white one and is
        // appended, preceded by one space unless it is the first word. So "  a   b " becomes "a
        // b".
        if (!white && word_start == std::string::npos) {
            word_start = at;
        } else if (white && word_start != std::string::npos) {
            if (!joined.empty()) joined += ' ';
            joined.append(kept, word_start, at - word_start);
            word_start = std::string::npos;
        }
    }
    // The last word has no white space after it to close it, so it is appended here. Without this
    // step, "a b" would lose its "b".
    if (word_start != std::string::npos) {
        if (!joined.empty()) joined += ' ';
        joined.append(kept, word_start);
    }

    // Length is counted in characters, not bytes, after cleaning. A text that was all white space
    // or control characters ends up empty and gets the same range message. With max_chars 40, a
    // text of 41 characters is refused.
    if (joined.empty() || char_count(joined) > max_chars)
        return refuse("Use 1 to " + number_text(static_cast<std::uint32_t>(max_chars)) + " characters.");
    // Words are joined by single spaces, so a leading '-' or " -" finds every word that starts
    // with a dash. "call -v" is refused and "call a-b" passes.
    if (joined.front() == '-' || joined.find(" -") != std::string::npos) return refuse("Write a text.");
    if (is_off_word(joined)) return refuse("Write a text.");
    return joined;
}

// The range is inclusive, so 0 is refused. remind_arm relies on this when it passes 0 for missing
// minutes. The result is the count as text, ready to be an argument.
std::expected<std::string, std::string> minutes_arg(std::uint32_t minutes, std::uint32_t max) {
    if (minutes < 1 || minutes > max) return refuse(minutes_message(max));
    return number_text(minutes);
}

// ---- fixed lists ----

struct FixedWords {
    // The variant this row answers for. It is looked up by fixed_arm.
    PluginTag tag;
    std::array<std::string_view, 2> words;  // an empty second word is left out
};

// Each tag that kRows gives to fixed_arm has exactly one row here: ten in all. A tag added to
// kRows with fixed_arm but left out of this list reaches the abort below.
constexpr FixedWords kFixed[] = {
    {PluginTag::status, {"status", "--screen"}},
    {PluginTag::setupList, {"setup", ""}},
    {PluginTag::appStatus, {"app", "status"}},
    {PluginTag::updateCheck, {"update", "check"}},
    {PluginTag::updatePlugin, {"update", "plugin"}},
    {PluginTag::updateRollback, {"update", "rollback"}},
    {PluginTag::panic, {"panic", ""}},
    {PluginTag::panicClear, {"panic", "clear"}},
    {PluginTag::screenStatus, {"screen", "status"}},
    {PluginTag::screenClear, {"screen", "clear"}},
};

ArgsResult fixed_arm(const PluginCmd& cmd, std::string_view) {
    const auto row = std::ranges::find(kFixed, cmd.tag(), &FixedWords::tag);
    if (row == std::end(kFixed)) std::abort();  // registered without a list: a wiring bug
    // The span covers only the first word when the second is empty. So setupList yields ["setup"]
    // and panicClear yields ["panic", "clear"].
    const std::span<const std::string_view> words(row->words.data(), row->words[1].empty() ? 1 : 2);
    return strings_from_slice(words);
}

// ---- status, setup and updates ----

ArgsResult setup_arm(const PluginCmd& cmd, std::string_view) {
    // Only these five ids are accepted, and the id is passed on as written. "--remove" is appended
    // only when the flag is set, for example ["setup", "gemini", "--remove"].
    static constexpr std::string_view kTools[] = {"codex", "copilot", "gemini", "opencode", "cursor"};
    const std::string& id = cmd.text("id");
    if (std::ranges::find(kTools, id) == std::end(kTools)) return refuse("Unknown tool.");
    std::vector<std::string> args{"setup", id};
    if (cmd.flag("remove")) args.emplace_back("--remove");
    return args;
}

ArgsResult statusline_arm(const PluginCmd& cmd, std::string_view) {
    // No interface text reaches the arguments here: the flag only chooses between two fixed words.
    return strings_from_slice({cmd.flag("link") ? "link-statusline" : "unlink-statusline"});
}

// The URL comes from the environment; one that is not plain https is refused like a bad action
// rather than handed to Claude Code as a marketplace.
ArgsResult auto_update_arm(const PluginCmd& cmd, std::string_view marketplace_url) {
    // "on" passes only together with a URL that passes the check. Any other action, including "on"
    // with a rejected URL, falls through to the final refusal.
    const std::string& action = cmd.text("action");
    if (action == "on" && is_https_marketplace_url(marketplace_url))
        return strings_from_slice({"autoupdate", "--url", marketplace_url});
    if (action == "off") return strings_from_slice({"autoupdate", "--off"});
    if (action == "status") return strings_from_slice({"autoupdate", "--status"});
    return refuse("Unknown auto-update action.");
}

ArgsResult app_auto_update_arm(const PluginCmd& cmd, std::string_view) {
    // As with the statusline arm, the flag maps to one of two fixed words.
    return strings_from_slice({"app", "auto-update", cmd.flag("on") ? "on" : "off"});
}

ArgsResult update_open_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    // The error from check_gadget_id is passed on unchanged as the refusal, and the id is used
    // only after it passes. The other id-taking arms below follow the same pattern.
    if (auto ok = check_gadget_id(id); !ok) return std::unexpected(std::move(ok.error()));
    return strings_from_slice({"update", "open", id});
}

ArgsResult update_send_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    if (auto ok = check_gadget_id(id); !ok) return std::unexpected(std::move(ok.error()));
    const std::string* code = cmd.opt_text("code");
    // The code is optional. When it is present it must pass is_pairing_code and becomes a fourth
    // argument, for example ["update", "send", id, "4827"]. When absent, the list ends at the id.
    if (code && !is_pairing_code(*code)) return refuse("The code is 4 digits, like 4827.");
    std::vector<std::string> args{"update", "send", id};
    if (code) args.push_back(*code);
    return args;
}

// ---- gadgets ----

ArgsResult forget_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    if (auto ok = check_gadget_id(id); !ok) return std::unexpected(std::move(ok.error()));
    return strings_from_slice({"forget", id});
}

ArgsResult settings_url_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    if (auto ok = check_gadget_id(id); !ok) return std::unexpected(std::move(ok.error()));
    return strings_from_slice({"settings", id, "--url"});
}

ArgsResult find_arm(const PluginCmd& cmd, std::string_view) {
    const std::string* id = cmd.opt_text("id");
    // Without an id, the search runs unfiltered. A given id is checked before "--id" is added.
    if (!id) return strings_from_slice({"find"});
    if (auto ok = check_gadget_id(*id); !ok) return std::unexpected(std::move(ok.error()));
    return strings_from_slice({"find", "--id", *id});
}

ArgsResult mode_arm(const PluginCmd& cmd, std::string_view) {
    static constexpr std::string_view kScreens[] = {"app", "limits", "overview", "sessions"};
    const std::string& mode = cmd.text("mode");
    // The screen is checked first. The optional id is then checked before anything is built, so a
    // bad id refuses even when the screen is valid.
    if (std::ranges::find(kScreens, mode) == std::end(kScreens)) return refuse("Unknown screen.");
    const std::string* id = cmd.opt_text("id");
    if (id) {
        if (auto ok = check_gadget_id(*id); !ok) return std::unexpected(std::move(ok.error()));
    }
    std::vector<std::string> args{"mode", mode};
    if (id) args.push_back(*id);
    return args;
}

ArgsResult limits_top_arm(const PluginCmd& cmd, std::string_view) {
    return strings_from_slice({"settings", "limits-top", cmd.flag("on") ? "on" : "off"});
}

ArgsResult sdk_arm(const PluginCmd& cmd, std::string_view) {
    static constexpr std::string_view kPassed[] = {"off", "start", "token", "status"};
    const std::string& action = cmd.text("action");
    // "rotate" is not in kPassed; it maps to "token --rotate". The allowed actions are passed on
    // as the second word, so "start" gives ["sdk", "start"].
    if (action == "rotate") return strings_from_slice({"sdk", "token", "--rotate"});
    if (std::ranges::find(kPassed, action) == std::end(kPassed)) return refuse("Unknown SDK action.");
    return strings_from_slice({"sdk", action});
}

// ---- desk shortcuts ----

// meeting, focus and demo: the stop flag wins over any minutes; no minutes asks the plugin
// program to start with its own default.
ArgsResult period_arm(const PluginCmd& cmd, std::string_view word, std::string_view stop_field,
                      std::string_view stop_word, std::uint32_t max_minutes) {
    // stop_field names the flag that is read, and stop_word is the word that is sent. The three
    // callers pass the same word for both: "off" for meeting, "stop" for focus and demo.
    if (cmd.flag(stop_field)) return strings_from_slice({word, stop_word});
    const std::optional<std::uint32_t> minutes = cmd.opt_number("minutes");
    if (!minutes) return strings_from_slice({word});
    // For example, focus with 200 minutes exceeds its cap of 180 and is refused with "Use 1 to 180
    // minutes.".
    auto count = minutes_arg(*minutes, max_minutes);
    if (!count) return std::unexpected(std::move(count.error()));
    return strings_from_slice({word, *count});
}

ArgsResult meeting_arm(const PluginCmd& cmd, std::string_view) {
    return period_arm(cmd, "meeting", "off", "off", 480);
}
ArgsResult focus_arm(const PluginCmd& cmd, std::string_view) {
    return period_arm(cmd, "focus", "stop", "stop", 180);
}
ArgsResult demo_arm(const PluginCmd& cmd, std::string_view) {
    return period_arm(cmd, "demo", "stop", "stop", 30);
}

ArgsResult timer_arm(const PluginCmd& cmd, std::string_view) {
    const std::optional<std::uint32_t> minutes = cmd.opt_number("minutes");
    // Unlike period_arm, missing minutes here means stop rather than start with a default. The cap
    // is 1440 minutes.
    if (!minutes) return strings_from_slice({"timer", "stop"});
    auto count = minutes_arg(*minutes, 1440);
    if (!count) return std::unexpected(std::move(count.error()));
    return strings_from_slice({"timer", *count});
}

// Unlike the other texts, a message keeps its inner spacing: it is shown as written.
ArgsResult say_arm(const PluginCmd& cmd, std::string_view) {
    const std::string* text = cmd.opt_text("text");
    // A missing text switches the message off. A given text must be valid, or the whole call is
    // refused.
    if (!text) return strings_from_slice({"say", "off"});
    const std::string kept = drop_control_chars(*text);
    // Only leading and trailing white space is trimmed, so "hi   there" keeps its three inner
    // spaces.
    const std::string_view message = trim_white(kept);
    if (message.empty() || char_count(message) > 60) return refuse("Use 1 to 60 characters.");
    // Only a leading '-' is refused here, and the message is passed as one argument. So "hi
    // -there" passes, where clean_text_arg would refuse it.
    if (message.front() == '-' || is_off_word(message)) return refuse("Write a message.");
    return strings_from_slice({"say", message});
}

ArgsResult remind_arm(const PluginCmd& cmd, std::string_view) {
    constexpr std::size_t kMaxTextChars = 40;
    const std::string& kind = cmd.text("kind");
    const std::string* text = cmd.opt_text("text");
    // A missing text becomes an empty view, which clean_text_arg refuses with its range message.
    // So every kind that needs a text is refused without one.
    const std::string_view text_or_empty = text ? std::string_view(*text) : std::string_view();

    if (kind == "in") {
        // Missing minutes become 0, which minutes_arg refuses. So "in" without minutes gets "Use 1
        // to 1440 minutes.".
        auto minutes = minutes_arg(cmd.opt_number("minutes").value_or(0), 1440);
        if (!minutes) return std::unexpected(std::move(minutes.error()));
        auto cleaned = clean_text_arg(text_or_empty, kMaxTextChars);
        if (!cleaned) return std::unexpected(std::move(cleaned.error()));
        return strings_from_slice({"remind", *minutes, *cleaned});
    }
    if (kind == "at" || kind == "daily" || kind == "weekdays") {
        // The time is checked before the text, so a call with both wrong reports the time.
        auto time = clock_time_arg(cmd.opt_text("time"));
        if (!time) return std::unexpected(std::move(time.error()));
        auto cleaned = clean_text_arg(text_or_empty, kMaxTextChars);
        if (!cleaned) return std::unexpected(std::move(cleaned.error()));
        if (kind == "at") return strings_from_slice({"remind", *time, *cleaned});
        // For example, daily at 07:30 with "stretch" gives ["remind", "every", "day", "07:30",
        // "stretch"].
        if (kind == "daily") return strings_from_slice({"remind", "every", "day", *time, *cleaned});
        return strings_from_slice({"remind", "weekdays", *time, *cleaned});
    }
    if (kind == "off") {
        const std::optional<std::uint32_t> n = cmd.opt_number("n");
        // Without n, every reminder is switched off. A given n must be 1 to 8, otherwise it is
        // refused like an unknown kind.
        if (!n) return strings_from_slice({"remind", "off"});
        if (*n < 1 || *n > 8) return refuse("Unknown reminder.");
        return strings_from_slice({"remind", "off", number_text(*n)});
    }
    if (kind == "list") return strings_from_slice({"remind"});
    return refuse("Unknown reminder.");
}

ArgsResult countdown_arm(const PluginCmd& cmd, std::string_view) {
    // The off flag wins over any label or date that is also given.
    if (cmd.flag("off")) return strings_from_slice({"countdown", "off"});
    const std::string* label = cmd.opt_text("label");
    const std::string* date = cmd.opt_text("date");
    // Neither label nor date lists the countdown. Giving only one of the two is refused on the
    // next line.
    if (!label && !date) return strings_from_slice({"countdown"});
    if (!label || !date) return refuse("Give a label and a date.");
    // The date is checked before the label, so when both are wrong the date's message is shown.
    if (!is_day_date(*date)) return refuse("Use a date like 15/10 or 15/10/2027.");
    auto cleaned = clean_text_arg(*label, 20);
    if (!cleaned) return std::unexpected(std::move(cleaned.error()));
    return strings_from_slice({"countdown", *cleaned, *date});
}

// arm_table indexes arms by tag, so the order here does not matter. A tag listed here and also in
// another family's rows stops the program on first use.
constexpr ArmRow kRows[] = {
    {PluginTag::status, fixed_arm},
    {PluginTag::setupList, fixed_arm},
    {PluginTag::setup, setup_arm},
    {PluginTag::autoUpdate, auto_update_arm},
    {PluginTag::appStatus, fixed_arm},
    {PluginTag::appAutoUpdate, app_auto_update_arm},
    {PluginTag::updateCheck, fixed_arm},
    {PluginTag::updatePlugin, fixed_arm},
    {PluginTag::updateOpen, update_open_arm},
    {PluginTag::updateSend, update_send_arm},
    {PluginTag::forget, forget_arm},
    {PluginTag::settingsUrl, settings_url_arm},
    {PluginTag::meeting, meeting_arm},
    {PluginTag::say, say_arm},
    {PluginTag::timer, timer_arm},
    {PluginTag::focus, focus_arm},
    {PluginTag::find, find_arm},
    {PluginTag::statusline, statusline_arm},
    {PluginTag::limitsTop, limits_top_arm},
    {PluginTag::panic, fixed_arm},
    {PluginTag::panicClear, fixed_arm},
    {PluginTag::sdk, sdk_arm},
    {PluginTag::screenStatus, fixed_arm},
    {PluginTag::screenClear, fixed_arm},
    {PluginTag::mode, mode_arm},
    {PluginTag::remind, remind_arm},
    {PluginTag::countdown, countdown_arm},
    {PluginTag::demo, demo_arm},
    {PluginTag::updateRollback, fixed_arm},
};

}  // namespace

// The span points at the static table, so it stays valid for the life of the program.
std::span<const ArmRow> status_arms() { return kRows; }

}  // namespace tovik
