/*
 * Checks how a parsed status answer becomes a StatusSummary and then tray text lines in English or
 * Portuguese. It also checks the readers behind that summary: session rows, per-tool limit rows,
 * tool display names, work durations and pending phones. summarize_status reads only an object
 * answer and treats any field of the wrong type as absent. status_lines then formats the summary
 * exactly as given. kLines pairs each answer with its expected lines in both languages, while the
 * remaining tests pin down single rules.
 */
#include "hub/status_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovik {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Parses text as JSON. A parse failure is recorded against the test, and a default Json is
// returned so the test carries on.
Json parsed(const std::string& text) {
    auto value = parse_json(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Json());
}

// Builds a sessions array of count objects named s1, s2 and so on, all with the same st:
// sessions_of(2, "idle") gives [{"name":"s1","st":"idle"},{"name":"s2","st":"idle"}].
std::string sessions_of(int count, const std::string& st) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ",";
        text += R"({"name":"s)" + std::to_string(i + 1) + R"(","st":")" + st + R"("})";
    }
    return text + "]";
}

// Names are cut to 40 characters, so a 50-letter name must come back as k40Letters.
const std::string k50Letters(50, 'x');
const std::string k40Letters(40, 'x');

// One status answer and the tray lines it gives, in both languages.
struct LinesCase {
    std::string label;
    std::string answer;
    // Expected lines with the English texts (en) and with the Portuguese ones (pt).
    std::vector<std::string> en;
    std::vector<std::string> pt;
};

// At most six session rows are listed, and the rest are counted in one extra line. An element
// without st gives no row, so seven elements with one unreadable list six lines and no extra line.
// An unknown state word, even "Running", reads as idle. Shares above 100 are capped, and missing
// shares print an en dash. The today line appears only when work is above zero: 3900 seconds reads
// 1 h 05 min, and missing turns print 0.
const std::vector<LinesCase> kLines = {
    {"answer that is not an object",
     R"([{"st":"running","name":"a"}])",
     {"No open sessions"},
     {"Nenhuma sessão aberta"}},
    {"empty object", "{}", {"No open sessions"}, {"Nenhuma sessão aberta"}},
    {"every state word",
     R"({"sessions":[{"name":"a","st":"question"},{"name":"b","st":"perm"},{"name":"c","st":"running"},
                     {"name":"d","st":"done"},{"name":"e","st":"idle"},{"name":"f","st":"Running"}]})",
     {"a · has a question", "b · needs permission", "c · working", "d · done", "e · idle", "f · idle"},
     {"a · tem uma pergunta", "b · pede permissão", "c · trabalhando", "d · concluída", "e · parada",
      "f · parada"}},
    {"names: cut at 40, empty after control characters, spaces kept",
     R"({"sessions":[{"name":")" + k50Letters + R"(","st":"done"},{"name":"\n","st":"done"},
                     {"name":"  ","st":"done"},{"st":"done"},{"name":7,"st":"done"}]})",
     {k40Letters + " · done", "Session · done", "   · done", "Session · done", "Session · done"},
     {k40Letters + " · concluída", "Sessão · concluída", "   · concluída", "Sessão · concluída",
      "Sessão · concluída"}},
    {"eight sessions",
     R"({"sessions":)" + sessions_of(8, "idle") + "}",
     {"s1 · idle", "s2 · idle", "s3 · idle", "s4 · idle", "s5 · idle", "s6 · idle", "and 2 more"},
     {"s1 · parada", "s2 · parada", "s3 · parada", "s4 · parada", "s5 · parada", "s6 · parada", "e mais 2"}},
    {"seven sessions, one without st, do not overflow",
     R"({"sessions":[{"name":"s1","st":"done"},{"name":"s2","st":"done"},{"name":"x"},{"name":"s3","st":"done"},
                     {"name":"s4","st":"done"},{"name":"s5","st":"done"},{"name":"s6","st":"done"}]})",
     {"s1 · done", "s2 · done", "s3 · done", "s4 · done", "s5 · done", "s6 · done"},
     {"s1 · concluída", "s2 · concluída", "s3 · concluída", "s4 · concluída", "s5 · concluída",
      "s6 · concluída"}},
    {"usageBy: capped share, en dash, active row first",
     R"({"usageBy":{"codex":{"h5":{"pct":140}},"claude":{"d7":{"pct":3}}},"usageHarness":"claude"})",
     {"No open sessions", "Claude Code: 5h – · week 3%", "Codex: 5h 100% · week –"},
     {"Nenhuma sessão aberta", "Claude Code: 5h – · semana 3%", "Codex: 5h 100% · semana –"}},
    {"usageBy with unknown tools falls back to usage without a harness",
     R"({"usageBy":{"vim":{"h5":{"pct":5}}},"usage":{"h5":{"pct":12},"d7":{"pct":40}}})",
     {"No open sessions", "Limits: 5h 12% · week 40%"},
     {"Nenhuma sessão aberta", "Limites: 5h 12% · semana 40%"}},
    {"usage named by its harness",
     R"({"usage":{"d7":{"pct":0}},"usageHarness":"gemini"})",
     {"No open sessions", "Gemini CLI: 5h – · week 0%"},
     {"Nenhuma sessão aberta", "Gemini CLI: 5h – · semana 0%"}},
    {"today with hours",
     R"({"sessions":[{"name":"a","st":"running"}],"today":{"work":3900,"turns":12}})",
     {"a · working", "Today: 1 h 05 min · 12 turns"},
     {"a · trabalhando", "Hoje: 1 h 05 min · 12 turnos"}},
    {"today without turns",
     R"({"today":{"work":59}})",
     {"No open sessions", "Today: 0 min · 0 turns"},
     {"Nenhuma sessão aberta", "Hoje: 0 min · 0 turnos"}},
    {"no work today", R"({"today":{"work":0,"turns":4}})", {"No open sessions"}, {"Nenhuma sessão aberta"}},
};

// status_lines takes the language flag second: false gives the English lines, true the Portuguese.
TEST(StatusLines, EveryExampleInBothLanguages) {
    for (const auto& c : kLines) {
        SCOPED_TRACE(c.label);
        const StatusSummary summary = summarize_status(parsed(c.answer));
        EXPECT_THAT(status_lines(summary, false), ElementsAreArray(c.en));
        EXPECT_THAT(status_lines(summary, true), ElementsAreArray(c.pt));
    }
}

// Rows sort active first, then nameless, then by the bytes of the display name, not of the tool
// id. So cursor sorts before copilot here, because their display names compare that way.
TEST(StatusLines, LimitRowsSortActiveThenNamelessThenByNameBytes) {
    StatusSummary summary = summarize_status(parsed(
        R"({"usageBy":{"opencode":{"h5":{"pct":1}},"cursor":{"h5":{"pct":2}},"gemini":{"h5":{"pct":3}},
                       "codex":{"h5":{"pct":4}},"copilot":{"h5":{"pct":5}},"claude":{"h5":{"pct":6}}},
            "usageHarness":"gemini"})"));
    std::vector<std::optional<std::string>> names;
    for (const auto& row : summary.limits) names.push_back(row.name);
    EXPECT_THAT(
        names, ElementsAre("Gemini CLI", "Claude Code", "Codex", "Cursor", "GitHub Copilot CLI", "OpenCode"));
    EXPECT_EQ(status_lines(summary, false).front(), "No open sessions");
    EXPECT_EQ(status_lines(summary, false)[1], "Gemini CLI: 5h 3% · week –");

    // Lines follow the rows as given: a nameless row is shown with the generic prefix.
    summary.sessions = {{"", "perm"}};
    // Rows set by hand skip the sorting in summarize_status, and a row with no name uses the
    // generic Limits prefix.
    summary.limits = {{.active = false, .name = std::nullopt, .h5 = 7, .d7 = std::nullopt}};
    EXPECT_THAT(status_lines(summary, false),
                ElementsAre("Session · needs permission", "Limits: 5h 7% · week –"));
}

// A sessions value and the badge it should set.
struct BadgeCase {
    std::string sessions;
    TrayBadge badge;
};

// question or perm, matched exactly, give Attention, which beats running; otherwise running gives
// Running. Other words, wrong case or a trailing space give no badge. Every readable row counts,
// even past the six shown, and a sessions value that is not an array counts as none.
TEST(SummarizeStatus, BadgeLooksAtEveryReadableRow) {
    const std::vector<BadgeCase> cases = {
        {R"([{"st":"done"},{"st":"question"}])", TrayBadge::Attention},
        {R"([{"st":"running"},{"st":"perm"}])", TrayBadge::Attention},
        {R"([{"st":"running"},{"st":"idle"}])", TrayBadge::Running},
        {R"([{"st":"Running"}])", TrayBadge::NoBadge},
        {R"([{"st":"perm "}])", TrayBadge::NoBadge},
        // Elements that give no row count for nothing.
        {R"([{"name":"perm"},{"st":["perm"]},"perm",{"st":"done"}])", TrayBadge::NoBadge},
        // The seventh row is not shown but still sets the badge.
        {R"([{"st":"done"},{"st":"done"},{"st":"done"},{"st":"done"},{"st":"done"},{"st":"done"},{"st":"perm"}])",
         TrayBadge::Attention},
        {R"({"st":"perm"})", TrayBadge::NoBadge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sessions);
        EXPECT_EQ(summarize_status(parsed(R"({"sessions":)" + c.sessions + "}")).badge, c.badge);
    }
}

// Arrays, null, strings and numbers all give the default summary, even when they hold data that
// looks like sessions.
TEST(SummarizeStatus, NonObjectAnswerGivesNothing) {
    for (const char* text : {R"([{"st":"perm"}])", "null", "\"sessions\"", "12"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(summarize_status(parsed(text)), StatusSummary{});
    }
}

// The integer rule: a whole number not below zero without fraction or exponent; anything else
// is absent, for shares and for today's totals alike.
TEST(SummarizeStatus, IntegerRule) {
    struct Case {
        std::string number;
        std::optional<std::uint64_t> value;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"100", 100},
        {"18446744073709551615", UINT64_C(18446744073709551615)},
        {"18446744073709551616", std::nullopt},
        {"42.5", std::nullopt},
        {"3.0", std::nullopt},
        {"1e2", std::nullopt},
        {"-1", std::nullopt},
        {"\"5\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const StatusSummary summary =
            summarize_status(parsed(R"({"today":{"work":)" + c.number + R"(,"turns":)" + c.number + R"(},
                "usageBy":{"claude":{"h5":{"pct":)" +
                                    c.number + R"(},"d7":{"pct":1}}}})"));
        EXPECT_EQ(summary.work, c.value);
        EXPECT_EQ(summary.turns, c.value);
        ASSERT_EQ(summary.limits.size(), 1u);
        // Shares follow the same integer rule and are then capped at 100, so 18446744073709551615
        // becomes 100 while 0 stays 0.
        const std::optional<std::uint32_t> share =
            c.value ? std::optional<std::uint32_t>(
                          static_cast<std::uint32_t>(std::min<std::uint64_t>(*c.value, 100)))
                    : std::nullopt;
        EXPECT_EQ(summary.limits[0].h5, share);
    }
}

// Sessions given as an object or string, usage fields given as arrays, and shares that are strings
// or under the wrong key are each dropped. That leaves every one of these answers as the default
// summary.
TEST(SummarizeStatus, WrongTypesAreAbsent) {
    const std::vector<std::string> answers = {
        R"({"sessions":{"st":"perm"},"usageBy":[],"usage":[],"today":[]})",
        R"({"sessions":"perm","usageBy":{"claude":[]},"usage":{"h5":5},"today":"3900"})",
        R"({"usageBy":{"claude":{"h5":{"pct":"5"},"d7":{"p":5}}},"usage":{"h5":[{"pct":5}]}})",
    };
    for (const auto& text : answers) {
        SCOPED_TRACE(text);
        EXPECT_EQ(summarize_status(parsed(text)), StatusSummary{});
    }
}

// Any readable usageBy row means usage is ignored. The codex row stays inactive because the
// harness names claude.
TEST(SummarizeStatus, UsageByRowsWinOverUsage) {
    const StatusSummary summary = summarize_status(parsed(
        R"({"usageBy":{"codex":{"d7":{"pct":9}}},"usage":{"h5":{"pct":50}},"usageHarness":"claude"})"));
    ASSERT_EQ(summary.limits.size(), 1u);
    EXPECT_EQ(summary.limits[0], (LimitRow{.active = false, .name = "Codex", .h5 = std::nullopt, .d7 = 9}));

    // The fallback row is active, and a harness without a display name gives it no name.
    const StatusSummary fallback = summarize_status(
        parsed(R"({"usageBy":{"codex":{}},"usage":{"h5":{"pct":50}},"usageHarness":"Codex"})"));
    // An empty tool object gives no row, so usage is used instead. Harness "Codex" matches no id
    // because of its case, so the row has no name yet is still active.
    ASSERT_EQ(fallback.limits.size(), 1u);
    EXPECT_EQ(fallback.limits[0],
              (LimitRow{.active = true, .name = std::nullopt, .h5 = 50, .d7 = std::nullopt}));
}

// Names lose C0 controls, DEL and C1 controls but keep the no-break space. They are then cut to 40
// characters, not bytes, so 41 two-byte é letters keep the first 80 bytes. Leading newlines are
// removed before the cut, so the 40 letters after them survive. A null name gives an empty one,
// while a null st or a non-object gives no row.
TEST(ReadSessionRow, NameRules) {
    struct Case {
        std::string element;
        std::optional<SessionRow> row;
    };
    // 41 copies of the two-byte é: 82 bytes but 41 characters.
    const std::string k41Accents = [] {
        std::string s;
        for (int i = 0; i < 41; ++i) s += "é";
        return s;
    }();
    const std::vector<Case> cases = {
        {R"({"st":"done","name":"a\u0000b\u001fc\u007fd\u0085e\u009ff\u00a0g"})",
         SessionRow{"abcdef\u00A0g", "done"}},
        {R"({"st":"done","name":"\n\n\n\n\n)" + k50Letters + R"("})", SessionRow{k40Letters, "done"}},
        {R"({"st":"done","name":")" + k41Accents + R"("})", SessionRow{k41Accents.substr(0, 80), "done"}},
        {R"({"st":"","name":" a "})", SessionRow{" a ", ""}},
        {R"({"st":"done","name":null})", SessionRow{"", "done"}},
        {R"({"st":null,"name":"a"})", std::nullopt},
        {R"(["done"])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(read_session_row(parsed(c.element)), c.row);
    }
}

// The id must be a known one, matched case-sensitively. The row is active only when the harness
// equals the id, and shares are capped at 100. A negative h5 with an empty d7 leaves nothing
// readable, so there is no row; a non-object value gives none either.
TEST(ReadToolLimits, RowRules) {
    struct Case {
        std::string id;
        std::string value;
        std::optional<std::string_view> harness;
        std::optional<LimitRow> row;
    };
    const std::vector<Case> cases = {
        {"claude", R"({"h5":{"pct":10},"d7":{"pct":101}})", "claude",
         LimitRow{.active = true, .name = "Claude Code", .h5 = 10, .d7 = 100}},
        {"claude", R"({"h5":{"pct":10}})", "codex",
         LimitRow{.active = false, .name = "Claude Code", .h5 = 10, .d7 = {}}},
        {"claude", R"({"h5":{"pct":10}})", std::nullopt,
         LimitRow{.active = false, .name = "Claude Code", .h5 = 10, .d7 = {}}},
        {"Claude", R"({"h5":{"pct":10}})", "Claude", std::nullopt},
        {"claude", R"({"h5":{"pct":-3},"d7":{}})", "claude", std::nullopt},
        {"claude", R"([{"h5":{"pct":10}}])", "claude", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " " + c.value);
        EXPECT_EQ(read_tool_limits(c.id, parsed(c.value), c.harness), c.row);
    }
}

// Only the six exact ids map to a name; a different case, a trailing space, a prefix or the empty
// id give none.
TEST(ToolDisplayName, WholeIdCaseSensitive) {
    const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
        {"claude", "Claude Code"},
        {"codex", "Codex"},
        {"gemini", "Gemini CLI"},
        {"cursor", "Cursor"},
        {"copilot", "GitHub Copilot CLI"},
        {"opencode", "OpenCode"},
        {"Claude", std::nullopt},
        {"claude ", std::nullopt},
        {"clau", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, name] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(tool_display_name(id), name);
    }
}

// Seconds are floored to whole minutes. Below an hour only minutes show; from an hour on, hours
// plus two-digit minutes. 4199 seconds is 69 min 59 s, so 1 h 09 min. The largest uint64 is
// 5124095576030431 hours plus 15 seconds, so it reads 00 min with no wrap-around.
TEST(WorkDurationText, MinutesThenHours) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 min"},
        {59, "0 min"},
        {60, "1 min"},
        {3599, "59 min"},
        {3600, "1 h 00 min"},
        {3900, "1 h 05 min"},
        {4199, "1 h 09 min"},
        {4200, "1 h 10 min"},
        {39599, "10 h 59 min"},
        {90000, "25 h 00 min"},
        {UINT64_C(18446744073709551615), "5124095576030431 h 00 min"},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(work_duration_text(seconds), text);
    }
}

// Ids must be exactly 22 characters of letters, digits, '-' and '_', and id2 uses each kind. The
// 21- and 23-letter ids, the dot, the accent, the numeric id and the bare string are skipped.
// Repeated ids are kept.
TEST(ReadPendingPhones, SkipsInvalidIdsAndFixesBlankNames) {
    const std::string id(22, 'A');
    const std::string id2 = "abcXYZ019-_abcXYZ019-_";
    const std::string answer = R"([
        {"id":")" + std::string(21, 'a') +
                               R"(","name":"short"},
        {"id":")" + std::string(23, 'a') +
                               R"(","name":"long"},
        {"id":"aaaaaaaaaa.aaaaaaaaaaa","name":"dot"},
        {"id":"aaaaaaaaaaaaaaaaaaaaé","name":"accent"},
        {"id":22,"name":"number"},
        "aaaaaaaaaaaaaaaaaaaaaa",
        {"id":")" + id + R"(","name":"  "},
        {"id":")" + id2 + R"(","name":" Ana\n "},
        {"id":")" + id + R"(","name":"\u2003\t"},
        {"id":")" + id2 + R"(","name":[]},
        {"id":")" + id + R"(","name":")" +
                               k50Letters + R"("}
    ])";
    // Names lose control characters but keep edge spaces, so " Ana\n " becomes " Ana ". A name
    // that is only white space, such as an em space and a tab, or is not a string, becomes "?".
    // Long names are cut to 40.
    EXPECT_THAT(read_pending_phones(parsed(answer)),
                ElementsAre(PendingPhone{id, "?"}, PendingPhone{id2, " Ana "}, PendingPhone{id, "?"},
                            PendingPhone{id2, "?"}, PendingPhone{id, k40Letters}));
}

// Only a top-level array is read: a single phone object, or an object wrapping the array, gives
// nothing.
TEST(ReadPendingPhones, AnswerMustBeAnArray) {
    const std::string phone = R"({"id":")" + std::string(22, 'a') + R"(","name":"x"})";
    EXPECT_THAT(read_pending_phones(parsed(phone)), IsEmpty());
    EXPECT_THAT(read_pending_phones(parsed(R"({"phones":[)" + phone + "]}")), IsEmpty());
    EXPECT_THAT(read_pending_phones(parsed("[" + phone + "]")),
                ElementsAre(PendingPhone{std::string(22, 'a'), "x"}));
}

}  // namespace
}  // namespace tovik
