// What the web interface may ask of the plugin program's bridge: the webhook and approval relays
// (a fixed list of routes and bodies, the bridge's answer handed back unchanged) and the live
// task list (read once from the bridge status, cleaned into a flat shape). The work is blocking:
// call it from the blocking pool. The command bodies move it there themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/exchange.h"
#include "common/json.h"
#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"

namespace tovik {

class AppState;

// Largest compact JSON text a webhook request may carry.
inline constexpr std::size_t kMaxHooksBodyBytes = 262'144;
// Tasks read from one bridge status; later entries are ignored.
inline constexpr std::size_t kMaxLiveTasks = 20;

// ---- webhooks and approvals ----

// True for the webhook routes the interface may reach: POST /plus/hooks, /plus/hooks/H and
// /plus/hooks/H/{test,rotate,delete,replay,preview}; GET /plus/hooks, /plus/hooks/H/log and
// /plus/hooks/H/log/D (H ten of a-z 0-9, D 22 of A-Z a-z 0-9 - _).
bool is_hooks_route(std::string_view method, std::string_view path);

struct BridgeRoute {
    std::string_view method;
    std::string_view path;
    bool operator==(const BridgeRoute&) const = default;
};

// The route of an approval operation ("status", "pending", "answer") after its body rule, or
// the refusal text.
std::expected<BridgeRoute, std::string> approval_route(std::string_view op, const std::optional<Json>& body);

// null for no answer, else {"status", "body"} in that order.
Json write_bridge_answer(const std::optional<BridgeAnswer>& answer);

// The `hooks_call` command's work: null or {"status", "body"}, or the refusal text. A bodiless
// POST sends an empty object. Without a bridge an allowed route answers null.
std::expected<Json, std::string> hooks_call(AppState& state, std::string_view method, std::string_view path,
                                            const std::optional<Json>& body);

// The `approval_call` command's work; the route is checked before the bridge is looked for, so
// refusals reach the interface even without one.
std::expected<Json, std::string> approval_call(AppState& state, std::string_view op,
                                               const std::optional<Json>& body);

// ---- live tasks ----

struct LiveTask {
    std::string id;
    std::string tool;
    std::string folder;
    std::string state;
    std::optional<std::uint64_t> started;
    std::optional<std::uint64_t> ended;
    std::string text;
    std::optional<std::string> reason;
    bool automatic = false;  // written as "auto"
    bool operator==(const LiveTask&) const = default;
};

// Control characters dropped, then the first max_chars characters kept; nothing for a value
// that is missing or not a string.
std::optional<std::string> clean_text_field(const Json* value, std::size_t max_chars);

// One bridge task entry, or nothing when "id", "tool" or "state" is malformed.
std::optional<LiveTask> parse_live_task(const Json& entry);

// {"id", "tool", "folder", "state", "started", "ended", "text", "reason", "auto"}.
Json write_live_task(const LiveTask& task);

// The kept entries among the first 20 of the bridge status's "tasks"; nothing without a bridge,
// an authenticated JSON answer or status 200.
std::optional<std::vector<LiveTask>> live_tasks(AppState& state);

// The `plus_live` command's work: null or {"tasks": [...]}.
Json plus_live(AppState& state);

// ---- command bodies (arguments as the command table declares them) ----

void hooks_call_body(App& app, const CommandArgs& args, const Responder& responder);
void approval_call_body(App& app, const CommandArgs& args, const Responder& responder);
void plus_live_body(App& app, const CommandArgs& args, const Responder& responder);

}  // namespace tovik
