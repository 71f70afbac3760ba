// The plugin's status answer read into what the tray shows: session rows, usage-limit rows,
// the badge and today's totals, and from those the tray menu's status lines in English or
// Portuguese. Also the reader of the phones that wait for access.
//
// Every function here is pure and total: input that is missing or of the wrong JSON type is
// treated as absent, never as an error. Callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/app_state.h"

namespace tovik {

struct SessionRow {
    std::string name;  // at most 40 characters, no control characters; may be empty
    std::string st;    // the state word exactly as the answer gives it
    bool operator==(const SessionRow&) const = default;
};

struct LimitRow {
    bool active = false;  // the tool named by usageHarness; only orders the rows
    std::optional<std::string> name;
    std::optional<std::uint32_t> h5;  // percent, 0 to 100
    std::optional<std::uint32_t> d7;  // percent, 0 to 100
    bool operator==(const LimitRow&) const = default;
};

struct StatusSummary {
    std::vector<SessionRow> sessions;  // in the answer's order
    std::vector<LimitRow> limits;      // active first, then nameless, then by name bytes
    TrayBadge badge = TrayBadge::NoBadge;
    std::optional<std::uint64_t> work;  // seconds worked today
    std::optional<std::uint64_t> turns;
    bool operator==(const StatusSummary&) const = default;
};

struct PendingPhone {
    std::string id;    // 22 of A-Z, a-z, 0-9, "-", "_"
    std::string name;  // at most 40 characters, no control characters; "?" when blank
    bool operator==(const PendingPhone&) const = default;
};

// "claude" -> "Claude Code" and the other known tools; whole id, case-sensitive.
std::optional<std::string_view> tool_display_name(std::string_view tool_id);

// One element of `sessions`; none unless it is an object with a string `st`.
std::optional<SessionRow> read_session_row(const Json& element);

// One `usageBy` entry; none for an unknown tool or when neither share is present.
std::optional<LimitRow> read_tool_limits(std::string_view tool_id, const Json& value,
                                         std::optional<std::string_view> usage_harness);

StatusSummary summarize_status(const Json& answer);

// The tray menu's status lines: sessions (six at most, then a count of the rest), one line per
// limit row, and today's line when some work was done.
std::vector<std::string> status_lines(const StatusSummary& summary, bool portuguese);

// "42 min" under an hour, "1 h 05 min" from an hour.
std::string work_duration_text(std::uint64_t seconds);

std::optional<PendingPhone> read_pending_phone(const Json& element);

// The `phonePending` answer; empty unless it is an array. Invalid elements are skipped.
std::vector<PendingPhone> read_pending_phones(const Json& answer);

}  // namespace tovik
