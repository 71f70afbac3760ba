/*
 * Maps each command name the web interface sends to a row holding the name, how it runs, its
 * argument kinds and a body, and answers the call through that body. dispatch_from checks the
 * name's length and finds the row by a linear scan. It refuses a missing row, or a row without a
 * body, so that the shell reports the name as unknown. Quick rows run on the delivering thread;
 * the rest are spawned as tasks, and a continuation rejects the call when the task fails or never
 * runs.
 */
#include "hub/dispatcher.h"

#include <array>
#include <utility>

#include "app_typing/permissions.h"
#include "bridge/relays.h"
#include "catalogue/commands.h"
#include "install/commands.h"
#include "hub/gadget_windows.h"
#include "hub/links.h"
#include "plugin/commands.h"
#include "release/app_update_commands.h"
#include "release/commands.h"
#include "hub/quick_commands.h"
#include "localnet/commands.h"
#include "localnet/disks.h"
#include "localnet/system.h"
#include "location/location.h"
#include "pairing/commands.h"
#include "runtime/runtime.h"
#include "suggest/suggest.h"
#include "screen/commands.h"
#include "terminal/commands.h"
#include "tools/commands.h"

namespace tovik {

namespace {

using K = ArgKind;
constexpr Runs kAtOnce = Runs::at_once;
constexpr Runs kTask = Runs::task;

// Serializes the value to JSON text and resolves the call with it.
void answer_json(const Responder& responder, const Json& value) { responder.resolve(to_json_text(value)); }

// An error always rejects with its text. A void success resolves the JSON null, and any other
// value is wrapped in Json first; the void branch is chosen at compile time, so Json(*result) is
// never formed for void.
template <typename T>
void answer_result(const Responder& responder, const std::expected<T, std::string>& result) {
    if (!result) {
        responder.reject(result.error());
    } else if constexpr (std::is_void_v<T>) {
        responder.resolve("null");
    } else {
        answer_json(responder, Json(*result));
    }
}

// ---- bodies ----

void shell_body(App& app, const CommandArgs& args, const Responder& responder) {
    answer_json(responder, shell(*app.state, args.text("lang")));
}

void quit_body(App& app, const CommandArgs&, const Responder& responder) {
    // quit runs before the answer, so the call resolves with null only once quit has returned.
    quit(app.shell, *app.state);
    responder.resolve("null");
}

void setup_state_body(App& app, const CommandArgs& args, const Responder& responder) {
    // The optional "done" flag is passed on as read, and an error from setup_state rejects the
    // call.
    answer_result(responder, setup_state(app.shell, args.optional_flag("done")));
}

void deep_link_take_body(App& app, const CommandArgs&, const Responder& responder) {
    answer_json(responder, deep_link_take(*app.pending_link));
}

void watch_start_body(App& app, const CommandArgs&, const Responder& responder) {
    // Unlike most bodies, watch_start receives app.state itself rather than the state it points
    // to.
    answer_result(responder, watch_start(app.shell, app.state));
}

void app_update_install_body(App& app, const CommandArgs&, const Responder& responder) {
    // This body does not answer here: app_update_install gets the responder and a restarter built
    // from the shell and state, and answers by itself.
    app_update_install(app, responder, watch_restarter(app.shell, app.state));
}

void watch_stop_body(App& app, const CommandArgs&, const Responder& responder) {
    // watch_stop returns nothing, so the call resolves with null after it.
    watch_stop(*app.state);
    responder.resolve("null");
}

void app_place_body(App& app, const CommandArgs&, const Responder& responder) {
    answer_json(responder, app_place(*app.state, current_exe_path));
}

void app_update_state_body(App& app, const CommandArgs&, const Responder& responder) {
    // app_update_state already gives text, which is resolved as it stands without answer_json.
    responder.resolve(app_update_state(*app.state));
}

void app_typing_body(App& app, const CommandArgs& args, const Responder& responder) {
    answer_result(responder, app_typing(app.shell, app.state->platform_code, args.optional_flag("on")));
}

void cancel_job_body(App& app, const CommandArgs& args, const Responder& responder) {
    // Answers with whatever cancel_job returns, even though the row runs as a task.
    answer_json(responder, app.state->jobs.cancel_job(args.text("job")));
}

// Every command the web interface may call. A body still marked kBodyToCome belongs to a
// subsystem that has not landed; until it does, its name is answered as unknown rather than
// with a value nobody computed.
constexpr std::array<CommandRow, 54> kCommands = {{
    {"app_place", kAtOnce, {}, app_place_body},
    {"app_typing", kAtOnce, {{"on", K::optional_flag}}, app_typing_body},
    {"app_update_check", kTask, {}, app_update_check_body},
    {"app_update_install", kTask, {}, app_update_install_body},
    {"app_update_state", kAtOnce, {}, app_update_state_body},
    {"approval_call", kTask, {{"op", K::text}, {"body", K::optional_json}}, approval_call_body},
    {"apps_catalogue",
     kTask,
     {{"q", K::optional_text}, {"category", K::optional_text}, {"page", K::optional_count}},
     apps_catalogue_body},
    {"apps_media", kTask, {{"path", K::text}}, apps_media_body},
    {"apps_place",
     kTask,
     {{"lat", K::optional_number}, {"lon", K::optional_number}, {"lang", K::text}},
     apps_place_body},
    {"apps_suggest", kTask, {{"id", K::text}, {"key", K::text}, {"q", K::text}}, apps_suggest_body},
    {"auto_update", kTask, {}, auto_update_body},
    {"autostart", kTask, {{"on", K::optional_flag}}, autostart_body},
    {"cancel_job", kTask, {{"job", K::text}}, cancel_job_body},
    {"check_claude", kTask, {}, check_claude_body},
    {"claude_tool_set", kTask, {{"on", K::flag}, {"job", K::optional_text}}, claude_tool_set_body},
    {"claude_tool_state", kTask, {}, claude_tool_state_body},
    {"deep_link_take", kAtOnce, {}, deep_link_take_body},
    {"detect_agents", kTask, {}, detect_agents_body},
    {"detect_tools", kTask, {}, detect_tools_body},
    {"discover", kTask, {}, discover_body},
    {"eject_disk", kTask, {{"mount", K::text}}, eject_disk_body},
    {"hooks_call",
     kTask,
     {{"method", K::text}, {"path", K::text}, {"body", K::optional_json}},
     hooks_call_body},
    {"install_plugin", kTask, {}, install_plugin_body},
    {"install_runtime", kTask, {}, install_runtime_body},
    {"link_statusline", kTask, {}, link_statusline_body},
    {"open_channel_terminal", kTask, {{"job", K::optional_text}}, open_channel_terminal_body},
    {"open_gadget_page", kTask, {{"addr", K::text}, {"title", K::optional_text}}, open_gadget_page_body},
    {"open_link", kTask, {{"which", K::text}}, open_link_body},
    {"open_settings", kTask, {{"id", K::text}}, open_settings_body},
    {"open_settings_window",
     kTask,
     {{"id", K::text}, {"title", K::text}, {"job", K::optional_text}},
     open_settings_window_body},
    {"os_location", kTask, {}, os_location_body},
    {"os_permissions", kTask, {}, os_permissions_body},
    {"owner",
     kTask,
     {{"id", K::text}, {"name", K::optional_text}, {"birthday", K::optional_text}},
     owner_body},
    {"pair", kTask, {{"addr", K::text}, {"code", K::text}}, pair_body},
    {"pick_folder", kTask, {{"title", K::text}}, pick_folder_body},
    {"plugin", kTask, {{"cmd", K::plugin_command}, {"job", K::optional_text}}, plugin_body},
    {"plus_live", kTask, {}, plus_live_body},
    {"prepare_pairing", kTask, {}, prepare_pairing_body},
    {"quit", kAtOnce, {}, quit_body},
    {"rename", kTask, {{"id", K::text}, {"name", K::text}, {"job", K::optional_text}}, rename_body},
    {"request_code", kTask, {{"addr", K::text}}, request_code_body},
    {"screen_anim", kTask, {{"slot", K::small_number}}, screen_anim_body},
    {"screen_frame", kTask, {{"slot", K::small_number}}, screen_frame_body},
    {"screen_preview", kTask, {}, screen_preview_body},
    {"screen_tiles", kTask, {{"slot", K::small_number}}, screen_tiles_body},
    {"setup_agent", kTask, {{"id", K::text}}, setup_agent_body},
    {"setup_state", kAtOnce, {{"done", K::optional_flag}}, setup_state_body},
    {"shell", kAtOnce, {{"lang", K::text}}, shell_body},
    {"tovik_disks", kTask, {}, tovik_disks_body},
    {"uninstall_tovik", kTask, {{"purge", K::flag}, {"job", K::optional_text}}, uninstall_tovik_body},
    {"update_claude_plugin", kTask, {{"job", K::optional_text}}, update_claude_plugin_body},
    {"update_runtime", kTask, {{"job", K::optional_text}}, update_runtime_body},
    {"watch_start", kAtOnce, {}, watch_start_body},
    {"watch_stop", kAtOnce, {}, watch_stop_body},
}};

// These are the bounds of the names in kCommands: "quit" and "pair" are the shortest at 4
// characters, and "open_channel_terminal" is the longest at 21.
constexpr std::size_t kMinNameLength = 4;
constexpr std::size_t kMaxNameLength = 21;

// Arguments are read against the row's definitions; a bad or missing argument rejects the call,
// and the body never runs.
void run_body(const CommandRow& row, App& app, const IpcCall& call) {
    auto args = read_command_args(row.name, row.args.defs(), call.args);
    if (!args) {
        call.responder.reject(args.error());
        return;
    }
    row.body(app, *args, call.responder);
}

}  // namespace

// The same array that dispatch_command searches, as a span.
std::span<const CommandRow> command_table() { return kCommands; }

bool dispatch_command(App& app, IpcCall call) { return dispatch_from(kCommands, app, std::move(call)); }

bool dispatch_from(std::span<const CommandRow> table, App& app, IpcCall call) {
    const std::string_view name = call.command;
    // For example, "ps" has 2 characters and returns false here before the scan, which leaves it
    // to the shell's not-found answer.
    if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return false;
    const CommandRow* row = nullptr;
    for (const CommandRow& candidate : table) {
        if (candidate.name == name) {
            row = &candidate;
            break;
        }
    }
    // A row whose body is kBodyToCome counts as unknown, so the call is left unanswered just like
    // a name outside the table.
    if (!row || row->body == kBodyToCome) return false;

    // Quick rows run on this thread to their end before dispatch returns.
    if (row->runs == Runs::at_once) {
        run_body(*row, app, call);
        return true;
    }
    // The responder is copied out before call is moved into the task, so the continuation still
    // has it when the task never runs.
    Responder responder = call.responder;
    // row points into the table, which must outlive the task; app is captured by copy.
    spawn([row, app, call = std::move(call)]() mutable {
        run_body(*row, app, call);
    }).then([responder = std::move(responder)](Outcome<void> done) {
        // A task that never ran (the run time has stopped) or threw still gets its answer.
        if (!done) responder.reject(done.error());
    });
    // Returns true as soon as the task is spawned; the answer comes later from the body or the
    // continuation.
    return true;
}

}  // namespace tovik
