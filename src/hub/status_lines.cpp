/*
 * Turns the plugin's JSON status answer into a StatusSummary, and a summary into the tray menu's
 * text lines. summarize_status reads the session rows and derives the badge from them. It then
 * collects limit rows from usageBy, falling back to usage only when none survive, sorts them, and
 * reads today's totals. status_lines renders a summary through one of two fixed text tables,
 * chosen by the language flag. The small member readers return null or none for a missing key or a
 * wrong JSON type, so malformed parts of the answer simply drop out. read_pending_phones checks
 * the phones waiting for access in the same way.
 */
#include "hub/status_lines.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "common/unicode.h"

namespace tovik {
namespace {

// The limit handed to without_control_chars for session and phone names.
constexpr std::size_t kMaxNameChars = 40;
// Sessions past the sixth are not listed one by one; they collapse into a single "and N more"
// line.
constexpr std::size_t kMaxSessionLines = 6;
// A pending phone id must have exactly this many bytes, all of them passing is_phone_id_char.
constexpr std::size_t kPhoneIdBytes = 22;

struct ToolName {
    std::string_view id;
    std::string_view display;
};

// Looked up only by exact, case-sensitive id. A usageBy entry whose key is not here is dropped.
constexpr std::array<ToolName, 6> kToolNames = {{
    {"claude", "Claude Code"},
    {"codex", "Codex"},
    {"gemini", "Gemini CLI"},
    {"cursor", "Cursor"},
    {"copilot", "GitHub Copilot CLI"},
    {"opencode", "OpenCode"},
}};

// One table per language, picked in status_lines. more_before and more_after surround the count,
// giving "and 3 more" in English and "e mais 3" in Portuguese, whose after-text is empty.
struct LineTexts {
    std::string_view no_sessions;
    std::string_view unnamed_session;
    std::string_view question;
    std::string_view perm;
    std::string_view running;
    std::string_view done;
    std::string_view idle;
    std::string_view more_before;  // "and {}" / "e mais {}": text around the count
    std::string_view more_after;
    std::string_view limits_prefix;
    std::string_view week;
    std::string_view today;
    std::string_view turns;
};

constexpr LineTexts kEnglish = {
    "No open sessions",
    "Session",
    "has a question",
    "needs permission",
    "working",
    "done",
    "idle",
    "and ",
    " more",
    "Limits: ",
    "week",
    "Today: ",
    " turns",
};

constexpr LineTexts kPortuguese = {
    "Nenhuma sessão aberta",
    "Sessão",
    "tem uma pergunta",
    "pede permissão",
    "trabalhando",
    "concluída",
    "parada",
    "e mais ",
    "",
    "Limites: ",
    "semana",
    "Hoje: ",
    " turnos",
};

// Joins a name and its state, e.g. "Session · working", as well as the parts of the limit and
// today lines.
constexpr std::string_view kSeparator = " \u00B7 ";
// Shown in place of a percentage that the answer does not give.
constexpr std::string_view kEnDash = "\u2013";

// Null when object is not a JSON object or has no such key; each reader below builds on this.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Null for a present value that is not a string, so a numeric "name" or "st" counts as absent.
const std::string* string_member(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// A whole number not below zero, written without fraction or exponent: the reader keeps such
// numbers as integers and everything else (1.0, 1e2, numbers past 64 bits) as floats.
std::optional<std::uint64_t> integer_member(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    // A negative integer such as -1 falls through to none, as does any float or non-number.
    if (value->is_number_integer()) {
        const auto signed_value = value->get<std::int64_t>();
        if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
    }
    return std::nullopt;
}

// A limit window's "pct", capped at 100: a pct of 130 gives 100. A missing window, or a pct that
// is not a non-negative integer, gives none.
std::optional<std::uint32_t> share(const Json& limits, std::string_view key) {
    const Json* window = member(limits, key);
    if (window == nullptr) return std::nullopt;
    const auto pct = integer_member(*window, "pct");
    if (!pct) return std::nullopt;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(*pct, 100));
}

// Empty when "name" is missing or not a string; callers decide what stands in for empty.
std::string clean_name(const Json& object) {
    const std::string* name = string_member(object, "name");
    return name == nullptr ? std::string() : without_control_chars(*name, kMaxNameChars);
}

// Any state word not matched here, including an empty one, is shown as idle.
std::string_view state_text(const LineTexts& texts, std::string_view st) {
    if (st == "question") return texts.question;
    if (st == "perm") return texts.perm;
    if (st == "running") return texts.running;
    if (st == "done") return texts.done;
    return texts.idle;
}

// 42 becomes "42%"; none becomes the en dash.
std::string share_text(const std::optional<std::uint32_t>& pct) {
    if (!pct) return std::string(kEnDash);
    std::string text = std::to_string(*pct);
    text += '%';
    return text;
}

// A row named "Codex" with h5 42 and no d7 gives "Codex: 5h 42% · week –". A nameless row starts
// with the "Limits: " prefix instead.
std::string limit_line(const LineTexts& texts, const LimitRow& row) {
    std::string line = row.name ? *row.name + ": " : std::string(texts.limits_prefix);
    line += "5h ";
    line += share_text(row.h5);
    line += kSeparator;
    line += texts.week;
    line += ' ';
    line += share_text(row.d7);
    return line;
}

bool is_phone_id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Attention outranks Running: with one session "running" and another "perm", the badge is
// Attention. With neither word present, there is no badge.
TrayBadge badge_of(const std::vector<SessionRow>& sessions) {
    const auto any_state = [&](auto pred) { return std::ranges::any_of(sessions, pred, &SessionRow::st); };
    if (any_state([](const std::string& st) { return st == "perm" || st == "question"; })) {
        return TrayBadge::Attention;
    }
    if (any_state([](const std::string& st) { return st == "running"; })) return TrayBadge::Running;
    return TrayBadge::NoBadge;
}

}  // namespace

std::optional<std::string_view> tool_display_name(std::string_view tool_id) {
    for (const auto& tool : kToolNames) {
        if (tool.id == tool_id) return tool.display;
    }
    return std::nullopt;
}

// The name may come out empty; status_lines then shows the unnamed-session text.
std::optional<SessionRow> read_session_row(const Json& element) {
    const std::string* st = string_member(element, "st");
    if (st == nullptr) return std::nullopt;
    return SessionRow{clean_name(element), *st};
}

std::optional<LimitRow> read_tool_limits(std::string_view tool_id, const Json& value,
                                         std::optional<std::string_view> usage_harness) {
    const auto display = tool_display_name(tool_id);
    if (!display) return std::nullopt;
    LimitRow row;
    row.h5 = share(value, "h5");
    row.d7 = share(value, "d7");
    // A known tool with neither window readable yields no row rather than a row of dashes.
    if (!row.h5 && !row.d7) return std::nullopt;
    row.name = std::string(*display);
    // True only when the answer's usageHarness equals this tool id byte for byte.
    row.active = usage_harness == tool_id;
    return row;
}

StatusSummary summarize_status(const Json& answer) {
    StatusSummary summary;
    // Sessions are read even when the answer is not an object; member then returns null and the
    // list stays empty.
    if (const Json* sessions = member(answer, "sessions"); sessions != nullptr && sessions->is_array()) {
        for (const Json& element : *sessions) {
            if (auto row = read_session_row(element)) summary.sessions.push_back(std::move(*row));
        }
    }
    summary.badge = badge_of(summary.sessions);

    // Everything after the sessions needs an object answer, so a non-object answer ends with no
    // limits and no totals.
    if (!answer.is_object()) return summary;

    std::optional<std::string_view> harness;
    if (const std::string* text = string_member(answer, "usageHarness")) harness = *text;

    if (const Json* usage_by = member(answer, "usageBy"); usage_by != nullptr && usage_by->is_object()) {
        for (const auto& [tool_id, value] : usage_by->items()) {
            if (auto row = read_tool_limits(tool_id, value, harness))
                summary.limits.push_back(std::move(*row));
        }
    }
    // The older single "usage" block is used only when usageBy produced no row. Its row is always
    // active, and it is named from usageHarness only when that names a known tool.
    if (summary.limits.empty()) {
        if (const Json* usage = member(answer, "usage"); usage != nullptr && usage->is_object()) {
            LimitRow row{
                .active = true, .name = std::nullopt, .h5 = share(*usage, "h5"), .d7 = share(*usage, "d7")};
            if (row.h5 || row.d7) {
                if (harness) {
                    if (const auto display = tool_display_name(*harness)) row.name = std::string(*display);
                }
                summary.limits.push_back(std::move(row));
            }
        }
    }
    // std::optional orders none before any value, and std::string compares bytes as unsigned.
    std::ranges::stable_sort(summary.limits, [](const LimitRow& a, const LimitRow& b) {
        // Active rows come first. Among the rest, a nameless row precedes named ones, which follow
        // in name-byte order: "Claude Code" before "Gemini CLI".
        if (a.active != b.active) return a.active;
        return a.name < b.name;
    });

    if (const Json* today = member(answer, "today"); today != nullptr && today->is_object()) {
        // Either total stays none unless it is a non-negative integer under "today".
        summary.work = integer_member(*today, "work");
        summary.turns = integer_member(*today, "turns");
    }
    return summary;
}

std::vector<std::string> status_lines(const StatusSummary& summary, bool portuguese) {
    const LineTexts& texts = portuguese ? kPortuguese : kEnglish;
    std::vector<std::string> lines;

    // The no-sessions line replaces the session list; limits and today's line still follow it.
    if (summary.sessions.empty()) lines.emplace_back(texts.no_sessions);
    const std::size_t shown = std::min(summary.sessions.size(), kMaxSessionLines);
    for (std::size_t i = 0; i < shown; ++i) {
        const SessionRow& row = summary.sessions[i];
        std::string line = row.name.empty() ? std::string(texts.unnamed_session) : row.name;
        line += kSeparator;
        line += state_text(texts, row.st);
        lines.push_back(std::move(line));
    }
    // Nine sessions give six session lines, then "and 3 more".
    if (summary.sessions.size() > kMaxSessionLines) {
        std::string line(texts.more_before);
        line += std::to_string(summary.sessions.size() - kMaxSessionLines);
        line += texts.more_after;
        lines.push_back(std::move(line));
    }

    for (const LimitRow& row : summary.limits) lines.push_back(limit_line(texts, row));

    // A work value that is zero or missing leaves out today's line entirely. A missing turns count
    // shows as 0, e.g. work 3900 and no turns gives "Today: 1 h 05 min · 0 turns".
    if (summary.work.value_or(0) != 0) {
        std::string line(texts.today);
        line += work_duration_text(*summary.work);
        line += kSeparator;
        line += std::to_string(summary.turns.value_or(0));
        line += texts.turns;
        lines.push_back(std::move(line));
    }
    return lines;
}

// Minutes are truncated, not rounded: 3599 gives "59 min". From an hour, 7260 gives minutes 121,
// of_hour 1 and 2 hours, so "2 h 01 min".
std::string work_duration_text(std::uint64_t seconds) {
    const std::uint64_t minutes = seconds / 60;
    if (seconds < 3600) {
        std::string text = std::to_string(minutes);
        text += " min";
        return text;
    }
    const std::uint64_t of_hour = minutes % 60;
    std::string text = std::to_string(seconds / 3600);
    // Pads the minute to two digits so that 5 reads "05".
    text += of_hour < 10 ? " h 0" : " h ";
    text += std::to_string(of_hour);
    text += " min";
    return text;
}

std::optional<PendingPhone> read_pending_phone(const Json& element) {
    const std::string* id = string_member(element, "id");
    // The id is checked before the name is read, so an element with a bad id is dropped whatever
    // its name.
    if (id == nullptr || id->size() != kPhoneIdBytes || !std::ranges::all_of(*id, is_phone_id_char)) {
        return std::nullopt;
    }
    std::string name = clean_name(element);
    if (is_blank(name)) name.assign(1, '?');  // assigning "?" trips a false -Wrestrict in g++ 12
    return PendingPhone{*id, std::move(name)};
}

std::vector<PendingPhone> read_pending_phones(const Json& answer) {
    std::vector<PendingPhone> phones;
    // A non-array answer, such as an error object, gives no phones.
    if (!answer.is_array()) return phones;
    for (const Json& element : answer) {
        if (auto phone = read_pending_phone(element)) phones.push_back(std::move(*phone));
    }
    return phones;
}

}  // namespace tovik
