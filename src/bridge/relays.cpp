/*
 * Checks app requests aimed at the bridge's webhooks, approval and status routes, and relays them
 * with bridge_call. Webhooks paths must match a fixed set of shapes for each method. Approval
 * operations map to fixed routes, with their body shape checked. The live task list is read from
 * the status route and rebuilt field by field with limits. A malformed request is refused with a
 * message, an absent bridge gives JSON null, and a bridge answer becomes {status, body} whatever
 * its status. The command entry points run this work on a pool and answer through the responder.
 */
#include "bridge/relays.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/checks.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "core/app_state.h"
#include "core/command_answer.h"
#include "runtime/runtime.h"

namespace tovik {

namespace {

// Compared case-sensitively, so "get" or "post" matches no route.
constexpr std::string_view kGet = "GET";
constexpr std::string_view kPost = "POST";

// The only last pieces a POST may have after a hook id.
constexpr std::array<std::string_view, 5> kHookActions = {"test", "rotate", "delete", "replay", "preview"};
constexpr std::array<std::string_view, 4> kTaskStates = {"running", "done", "failed", "stopped"};

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool is_id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Exactly 10 lowercase letters or digits, such as "a1b2c3d4e5". Any uppercase letter fails.
bool is_hook_id(std::string_view piece) {
    if (piece.size() != 10) return false;
    for (const char c : piece) {
        if (!is_lower_alnum(c)) return false;
    }
    return true;
}

// Delivery ids and approval ids share one form.
bool is_long_id(std::string_view piece) {
    // Exactly 22 characters, each a letter, a digit, '-' or '_'.
    if (piece.size() != 22) return false;
    for (const char c : piece) {
        if (!is_id_char(c)) return false;
    }
    return true;
}

bool is_tool_name(std::string_view tool) {
    // At most 20 letters, digits or hyphens. A zero-length name passes this check.
    if (tool.size() > 20) return false;
    for (const char c : tool) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
    }
    return true;
}

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& set) {
    for (const std::string_view item : set) {
        if (item == text) return true;
    }
    return false;
}

// Empty pieces are kept. "/plus/hooks" gives "", "plus", "hooks", and "/plus/hooks/" adds a
// fourth, empty piece that no hook id matches.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            pieces.push_back(path.substr(start));
            return pieces;
        }
        pieces.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

// Method and path pass through echo_text before they go into the refusal.
std::string not_a_hooks_route(std::string_view method, std::string_view path) {
    std::string text = "not a webhooks route: ";
    text.append(echo_text(method)).append(" ").append(echo_text(path));
    return text;
}

// Callers check that the value is an object before looking up members.
const Json* member(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

bool is_string_equal_to(const Json* value, std::string_view expected) {
    return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// A non-negative integer as written; a float (1.0 included), a negative or a text is none.
std::optional<std::uint64_t> whole_number(const Json* value) {
    if (!value) return std::nullopt;
    // Unsigned integers are taken as they are, and signed ones only when zero or above.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
    return std::nullopt;
}

Json number_or_null(const std::optional<std::uint64_t>& number) {
    return number ? Json(*number) : Json(nullptr);
}

}  // namespace

bool is_hooks_route(std::string_view method, std::string_view path) {
    // A query, a fragment or ".." anywhere in the path refuses it before splitting.
    if (path.find_first_of("?#") != std::string_view::npos || path.find("..") != std::string_view::npos) {
        return false;
    }
    const auto pieces = split_path(path);
    // The first piece must be empty, so the path must start with "/plus/hooks". A doubled slash
    // makes an empty piece and fails.
    if (pieces.size() < 3 || !pieces[0].empty() || pieces[1] != "plus" || pieces[2] != "hooks") return false;
    const std::size_t n = pieces.size();

    // POST "/plus/hooks/a1b2c3d4e5/rotate" has five pieces and passes. GET
    // "/plus/hooks/a1b2c3d4e5" has four pieces and fails, since a GET accepts only three, five or
    // six.
    if (method == kPost) {
        if (n == 3) return true;
        if (n == 4) return is_hook_id(pieces[3]);
        if (n == 5) return is_hook_id(pieces[3]) && is_one_of(pieces[4], kHookActions);
        return false;
    }
    if (method == kGet) {
        if (n == 3) return true;
        if (n == 5) return is_hook_id(pieces[3]) && pieces[4] == "log";
        if (n == 6) return is_hook_id(pieces[3]) && pieces[4] == "log" && is_long_id(pieces[5]);
        return false;
    }
    return false;
}

// "status" maps to the same route that live_tasks reads.
std::expected<BridgeRoute, std::string> approval_route(std::string_view op, const std::optional<Json>& body) {
    if (op == "pending" || op == "status") {
        if (body) return std::unexpected("a GET has no body");
        return BridgeRoute{kGet, op == "pending" ? "/plus/approval/pending" : "/plus/status"};
    }
    if (op == "answer") {
        if (!body) return std::unexpected("an answer needs a body");
        // The body needs exactly two members: an "id" in the long-id form and a "decision" of
        // "deny" or "here". A third member makes the size 3 and is refused.
        const bool well_formed = body->is_object() && body->size() == 2 && [&] {
            const Json* id = member(*body, "id");
            const Json* decision = member(*body, "decision");
            return id && id->is_string() && is_long_id(id->get_ref<const std::string&>()) &&
                   (is_string_equal_to(decision, "deny") || is_string_equal_to(decision, "here"));
        }();
        if (!well_formed) return std::unexpected("an answer is {id, decision: deny | here}");
        return BridgeRoute{kPost, "/plus/approval/answer"};
    }
    std::string refusal = "not an approval call: ";
    refusal.append(echo_text(op));
    return std::unexpected(std::move(refusal));
}

// No answer becomes JSON null. An answer is passed on with its status unjudged, so a 4xx or 5xx
// reaches the caller as {status, body}.
Json write_bridge_answer(const std::optional<BridgeAnswer>& answer) {
    if (!answer) return nullptr;
    Json out = Json::object();
    out["status"] = answer->status;
    out["body"] = answer->body;
    return out;
}

std::expected<Json, std::string> hooks_call(AppState& state, std::string_view method, std::string_view path,
                                            const std::optional<Json>& body) {
    // The route is checked before the bridge is looked up, so a bad path is refused even when
    // there is no bridge.
    if (!is_hooks_route(method, path)) return std::unexpected(not_a_hooks_route(method, path));
    const auto endpoint = bridge_endpoint(state);
    // Without a bridge nothing is sent, so the body is not judged either.
    if (!endpoint) return Json(nullptr);

    std::optional<Json> sent;
    if (method == kGet) {
        if (body) return std::unexpected("a GET has no body");
    } else {
        if (!body) {
            sent = Json::object();  // the bridge expects a JSON object on every POST
        } else {
            if (!body->is_object()) return std::unexpected("the body must be an object");
            // The limit applies to the compact JSON text, the same form bridge_exchange sends.
            if (to_json_text(*body).size() > kMaxHooksBodyBytes)
                return std::unexpected("the body is too large");
            sent = body;
        }
    }
    return write_bridge_answer(bridge_call(*endpoint, method, path, sent));
}

std::expected<Json, std::string> approval_call(AppState& state, std::string_view op,
                                               const std::optional<Json>& body) {
    // Unlike hooks_call, the body is judged before the bridge is looked up, so a malformed answer
    // is refused even when there is no bridge.
    const auto route = approval_route(op, body);
    if (!route) return std::unexpected(route.error());
    const auto endpoint = bridge_endpoint(state);
    if (!endpoint) return Json(nullptr);
    // The body goes out as given: nothing for pending and status, the checked object for answer.
    return write_bridge_answer(bridge_call(*endpoint, route->method, route->path, body));
}

// A missing or non-string value gives nothing. A string is passed to without_control_chars with
// the character limit.
std::optional<std::string> clean_text_field(const Json* value, std::size_t max_chars) {
    if (!value || !value->is_string()) return std::nullopt;
    return without_control_chars(value->get_ref<const std::string&>(), max_chars);
}

// id, tool and state are required, and any one failing its check drops the whole entry. The other
// members fall back: folder and text to empty, the numbers and reason to none, and auto to false.
std::optional<LiveTask> parse_live_task(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    LiveTask task;

    const Json* id = member(entry, "id");
    if (!id || !id->is_string() || !is_task_id(id->get_ref<const std::string&>())) return std::nullopt;
    task.id = id->get<std::string>();

    const Json* tool = member(entry, "tool");
    if (!tool || !tool->is_string() || !is_tool_name(tool->get_ref<const std::string&>()))
        return std::nullopt;
    task.tool = tool->get<std::string>();

    const Json* state = member(entry, "state");
    if (!state || !state->is_string() || !is_one_of(state->get_ref<const std::string&>(), kTaskStates)) {
        return std::nullopt;
    }
    task.state = state->get<std::string>();

    task.folder = clean_text_field(member(entry, "folder"), 60).value_or("");
    task.started = whole_number(member(entry, "started"));
    task.ended = whole_number(member(entry, "ended"));
    task.text = clean_text_field(member(entry, "text"), 80).value_or("");
    task.reason = clean_text_field(member(entry, "reason"), 40);
    // A reason that is empty after cleaning counts as no reason.
    if (task.reason && task.reason->empty()) task.reason.reset();
    const Json* automatic = member(entry, "auto");
    // Only a JSON true counts; the text "true" or the number 1 gives false.
    task.automatic = automatic && automatic->is_boolean() && automatic->get<bool>();
    return task;
}

// Every key is always written, with missing numbers and reason as null, so the output keeps one
// fixed shape.
Json write_live_task(const LiveTask& task) {
    Json out = Json::object();
    out["id"] = task.id;
    out["tool"] = task.tool;
    out["folder"] = task.folder;
    out["state"] = task.state;
    out["started"] = number_or_null(task.started);
    out["ended"] = number_or_null(task.ended);
    out["text"] = task.text;
    out["reason"] = task.reason ? Json(*task.reason) : Json(nullptr);
    out["auto"] = task.automatic;
    return out;
}

std::optional<std::vector<LiveTask>> live_tasks(AppState& state) {
    const auto endpoint = bridge_endpoint(state);
    if (!endpoint) return std::nullopt;
    const auto answer = bridge_call(*endpoint, kGet, "/plus/status", std::nullopt);
    // Any status other than 200 counts as no answer, the same as having no bridge.
    if (!answer || answer->status != 200) return std::nullopt;

    std::vector<LiveTask> tasks;
    // A body with no "tasks" array gives an empty list, not nothing, which plus_live turns into
    // {"tasks": []} rather than null.
    if (!answer->body.is_object()) return tasks;
    const Json* list = member(answer->body, "tasks");
    if (!list || !list->is_array()) return tasks;
    // Only the first kMaxLiveTasks elements are read. Invalid ones among them are dropped but
    // still count toward the limit.
    const std::size_t count = std::min(list->size(), kMaxLiveTasks);
    for (std::size_t i = 0; i < count; ++i) {
        if (auto task = parse_live_task((*list)[i])) tasks.push_back(std::move(*task));
    }
    return tasks;
}

Json plus_live(AppState& state) {
    const auto tasks = live_tasks(state);
    // null when the bridge or its status answer is missing, otherwise {"tasks": [...]}, possibly
    // empty.
    if (!tasks) return nullptr;
    Json list = Json::array();
    for (const LiveTask& task : *tasks) list.push_back(write_live_task(task));
    Json out = Json::object();
    out["tasks"] = std::move(list);
    return out;
}

void hooks_call_body(App& app, const CommandArgs& args, const Responder& responder) {
    // The arguments are read here and held by value in the lambda, along with a copy of app.state.
    // The pool work therefore never touches args after this returns.
    answer_from_pool(responder,
                     [state = app.state, method = args.text("method"), path = args.text("path"),
                      body = args.optional_value("body")] { return hooks_call(*state, method, path, body); });
}

void approval_call_body(App& app, const CommandArgs& args, const Responder& responder) {
    // As in hooks_call_body, op and body are copied into the lambda before it is queued.
    answer_from_pool(responder,
                     [state = app.state, op = args.text("op"), body = args.optional_value("body")] {
                         return approval_call(*state, op, body);
                     });
}

void plus_live_body(App& app, const CommandArgs&, const Responder& responder) {
    answer_from_pool(responder, [state = app.state]() -> Outcome<Json> { return plus_live(*state); });
}

}  // namespace tovik
