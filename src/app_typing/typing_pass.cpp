/*
 * Runs one app-typing pass. It asks the bridge for its status and handles each valid appTyping
 * request whose session waits for a reply, whose harness types replies, and whose process is in
 * front in a Terminal or iTerm2 tab. For each such request it takes the pending replies, types
 * each one while the process stays in front, and reports the typed nonces done. Every result then
 * becomes a "reply-typed" event and a notification in English or Portuguese, naming the phone when
 * exactly one is listed. The pass runs on a thread of its own, and its running flag is cleared
 * however the pass ends.
 */
#include "app_typing/typing_pass.h"

#include <algorithm>
#include <utility>

#include "app_typing/session.h"
#include "common/unicode.h"
#include "core/app_state.h"
#include "core/notification.h"
#include "core/plugin_cmd.h"
#include "platform/shell.h"
#include "plugin/plugin_run.h"

namespace tovik {

namespace {

constexpr std::size_t kMaxSessionBytes = 64;
constexpr std::size_t kMaxTtyDigits = 4;
constexpr std::size_t kMaxPhoneNameChars = 40;
constexpr std::uint64_t kMinPid = 2;
constexpr std::uint64_t kMaxPid = 4294967294;
constexpr std::uint16_t kStatusOk = 200;

constexpr std::string_view kStatusRoute = "/plus/status";
constexpr std::string_view kTakeRoute = "/plus/reply/take";
constexpr std::string_view kDoneRoute = "/plus/reply/done";

// Gives null for a non-object or a missing member, so callers can chain lookups without testing
// types first.
const Json* member(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Only a JSON true counts; the string "true" or the number 1 does not.
bool is_true(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

const std::string* string_member(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Takes a pointer, so a missing member (null) and a wrong type both give nothing. Floats,
// negatives, 0 and 1 are refused.
std::optional<std::uint32_t> read_pid(const Json* value) {
    if (!value) return std::nullopt;
    std::uint64_t pid = 0;
    if (value->is_number_unsigned()) {
        pid = value->get<std::uint64_t>();
    } else if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        pid = static_cast<std::uint64_t>(value->get<std::int64_t>());
    } else {
        return std::nullopt;
    }
    if (pid < kMinPid || pid > kMaxPid) return std::nullopt;
    return static_cast<std::uint32_t>(pid);
}

// "ttys" or else "tty", then 1 to 4 ASCII digits.
bool is_tty_name(std::string_view tty) {
    std::string_view digits;
    // "ttys" is tested before "tty" so that "ttys001" leaves the digits "001" and not "s001".
    // "ttys001" and "tty5" pass; "ttys" and "ttys12345" fail.
    if (tty.starts_with("ttys")) {
        digits = tty.substr(4);
    } else if (tty.starts_with("tty")) {
        digits = tty.substr(3);
    } else {
        return false;
    }
    if (digits.empty() || digits.size() > kMaxTtyDigits) return false;
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only "idle" and "done" count. Any other state word, an empty one included, makes request skip
// the session.
bool waits_for_reply(const TypingSession& session) { return session.st == "idle" || session.st == "done"; }

// Sets the flag back to false however the pass ends.
class ClearOnExit {
public:
    explicit ClearOnExit(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    // A null flag is allowed and leaves nothing to clear.
    ~ClearOnExit() {
        if (flag_) flag_->store(false);
    }
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// The fixed pieces of one language's messages. typing_message and typing_reason join them with the
// phone name, the session label and the terminal's name.
struct Phrases {
    std::string_view typed_head;    // "{phone}" follows
    std::string_view typed_middle;  // "{label}" follows
    std::string_view failed_head;
    std::string_view failed_middle;
    std::string_view not_found;  // the terminal's name follows
    std::string_view not_in_front;
    std::string_view no_permission;  // the terminal's name comes between the two
    std::string_view no_permission_tail;
    std::string_view many_lines;
    std::string_view phone;
};

// These initializers fill the Phrases fields in declaration order, so reordering either the fields
// or the strings puts phrases in the wrong place.
constexpr Phrases kEnglish = {
    "Reply from ",
    " typed into session ",
    "Could not type the reply from ",
    " into session ",
    ": the window was not found in ",
    ": another program was in front in that window",
    ": Tovik Hub may not control ",
    " (System Settings \u203a Privacy & Security \u203a Automation)",
    ": the reply has more than one line",
    "phone",
};

constexpr Phrases kPortuguese = {
    "Resposta do ",
    " digitada na sess\u00e3o ",
    "N\u00e3o deu para digitar a resposta do ",
    " na sess\u00e3o ",
    ": a janela n\u00e3o foi encontrada no ",
    ": outro programa estava na frente na janela",
    ": o Tovik Hub n\u00e3o tem permiss\u00e3o para controlar o ",
    " (Ajustes do Sistema \u203a Privacidade e Seguran\u00e7a \u203a Automa\u00e7\u00e3o)",
    ": a resposta tem mais de uma linha",
    "celular",
};

const Phrases& phrases(bool portuguese) { return portuguese ? kPortuguese : kEnglish; }

// The context of one pass: the start parameters, the shared state, and the child search path used
// for every process the pass runs.
struct Pass {
    const AppTypingStart& start;
    AppState& state;
    std::optional<std::string> search_path;

    std::optional<BridgeAnswer> call(std::string_view method, std::string_view path,
                                     const std::optional<Json>& body) const {
        return bridge_call(start.endpoint, method, path, body);
    }

    // The results of one request: its replies taken, typed while its session stays in front,
    // and the typed ones reported done.
    void request(const Json& status, const std::vector<TypingSession>& sessions, const TypingRequest& req,
                 std::vector<TypingResult>& results) const {
        // Sessions are matched by pid, not by the request's session text, and the first match
        // wins.
        const auto session = std::find_if(sessions.begin(), sessions.end(),
                                          [&](const TypingSession& s) { return s.pid == req.pid; });
        if (session == sessions.end() || !waits_for_reply(*session)) return;
        // The capabilities come from the bridge status, while the sessions come from the plugin
        // status in start.
        if (!harness_types_replies(status, session->harness)) return;
        // These checks all run before the take call, so no replies are taken off the bridge for a
        // process that is not in front or not hosted by a known terminal.
        if (!session_in_front(state.tools, search_path, req.pid, req.tty)) return;
        const auto terminal = find_terminal(state.tools, search_path, req.pid);
        if (!terminal) return;

        Json take_body = Json::object();
        take_body["session_id"] = session->id;
        take_body["harness"] = session->harness;
        const auto take = call("POST", kTakeRoute, take_body);
        if (!take || take->status != kStatusOk) return;
        // The session's own name labels the messages unless it is missing or blank; then the
        // request's session text is used.
        const std::string label = session->name && !is_blank(*session->name) ? *session->name : req.session;

        Json nonces = Json::array();
        for (const TakenReply& reply : taken_replies(take->body)) {
            TypingResult result{.label = label, .terminal = *terminal};
            // The front check is repeated before every reply, because each typing may run until
            // the osascript limit and the foreground can change in the meantime.
            if (!session_in_front(state.tools, search_path, req.pid, req.tty)) {
                result.outcome = std::string(kNotForeground);
            } else if (auto outcome =
                           type_into_tab(state.tools, search_path, *terminal, req.tty, reply.text)) {
                result.outcome = std::string(*outcome);
            } else {
                result.typed = true;
                // Only typed replies contribute nonces, so replies that were not typed are never
                // reported done.
                nonces.push_back(reply.nonce);
            }
            results.push_back(std::move(result));
        }
        if (!nonces.empty()) {
            Json done = Json::object();
            done["nonces"] = std::move(nonces);
            (void)call("POST", kDoneRoute, done);
        }
    }

    std::string phone_name(bool portuguese) const {
        // Only the launch value is read inside with; the plugin runs after with returns.
        const auto launch = state.live.with([](const LiveState& live) { return live.launch; });
        if (launch) {
            const PluginAnswer answer =
                run_plugin_cmd(*launch, search_path, PluginCmd(PluginTag::phoneList), state.marketplace_url);
            if (answer.json) {
                if (auto name = only_phone_name(*answer.json)) return std::move(*name);
            }
        }
        // Used when there is no launch, no JSON answer, or not exactly one phone.
        return std::string(default_phone_word(portuguese));
    }

    void report(const std::vector<TypingResult>& results) const {
        // Any language other than "pt" gets English.
        const bool portuguese = state.live.with([](const LiveState& live) { return live.lang == "pt"; });
        // The phone name is looked up once and reused for all results of the pass.
        const std::string phone = phone_name(portuguese);
        for (const TypingResult& result : results) {
            std::string message = typing_message(result, phone, portuguese);
            Json payload = Json::object();
            payload["text"] = message;
            // Tells the event's listener whether this particular reply was typed.
            payload["ok"] = result.typed;
            (void)start.app.shell.emit("reply-typed", to_json_text(payload));
            NotificationText note{.body = std::move(message)};
            titled_notification(note);
            (void)start.app.shell.notify(note.title, note.body);
        }
    }

    void run() const {
        const auto status = call("GET", kStatusRoute, std::nullopt);
        // Nothing happens unless the bridge answers 200, is active, and has replies turned on in
        // its settings.
        if (!status || status->status != kStatusOk || !replies_on(status->body)) return;
        // The sessions come from start.status, the plugin's answer, not from the bridge status
        // just fetched.
        const std::vector<TypingSession> sessions = status_sessions(start.status);
        std::vector<TypingResult> results;
        // Requests run one after another, and their results are gathered for a single report.
        for (const TypingRequest& req : typing_requests(status->body)) {
            request(status->body, sessions, req, results);
        }
        if (!results.empty()) report(results);
    }
};

}  // namespace

std::optional<TypingRequest> read_typing_request(const Json& entry) {
    const std::string* session = string_member(entry, "session");
    if (!session || session->size() > kMaxSessionBytes || !is_session_text(*session)) return std::nullopt;
    const std::string* tty = string_member(entry, "tty");
    if (!tty) return std::nullopt;
    const std::string_view name = without_dev_prefix(*tty);
    // The tty may arrive with or without "/dev/"; the stored name never has it.
    if (!is_tty_name(name)) return std::nullopt;
    const auto pid = read_pid(member(entry, "pid"));
    if (!pid) return std::nullopt;
    return TypingRequest{*session, std::string(name), *pid};
}

bool replies_on(const Json& bridge_status) {
    const Json* settings = member(bridge_status, "settings");
    return is_true(member(bridge_status, "active")) && settings && is_true(member(*settings, "replies"));
}

std::vector<TypingRequest> typing_requests(const Json& bridge_status) {
    std::vector<TypingRequest> requests;
    const Json* list = member(bridge_status, "appTyping");
    if (!list || !list->is_array()) return requests;
    // Only the first kMaxTypingRequests entries are read. Invalid entries among them are dropped
    // and are not replaced by later ones.
    const std::size_t count = std::min(list->size(), kMaxTypingRequests);
    for (std::size_t i = 0; i < count; ++i) {
        if (auto request = read_typing_request((*list)[i])) requests.push_back(std::move(*request));
    }
    return requests;
}

bool harness_types_replies(const Json& bridge_status, std::string_view harness) {
    const Json* capabilities = member(bridge_status, "capabilities");
    if (!capabilities) return false;
    // The harness name is the key into capabilities. For example, harness "claude" needs
    // capabilities.claude.replyIdle to be "typing".
    const Json* capability = member(*capabilities, harness);
    if (!capability) return false;
    const std::string* reply_idle = string_member(*capability, "replyIdle");
    return reply_idle && *reply_idle == "typing";
}

std::vector<TakenReply> taken_replies(const Json& take_body) {
    std::vector<TakenReply> replies;
    const Json* list = member(take_body, "messages");
    if (!list || !list->is_array()) return replies;
    // As with requests, only the first kMaxTakenReplies messages are read, and a message missing
    // either string is skipped.
    const std::size_t count = std::min(list->size(), kMaxTakenReplies);
    for (std::size_t i = 0; i < count; ++i) {
        const Json& message = (*list)[i];
        const std::string* nonce = string_member(message, "nonce");
        const std::string* text = string_member(message, "text");
        if (nonce && text) replies.push_back({*nonce, *text});
    }
    return replies;
}

std::optional<std::string> only_phone_name(const Json& phone_list) {
    // A name is used only when the list holds exactly one phone; with two phones neither name is
    // chosen.
    if (!phone_list.is_array() || phone_list.size() != 1) return std::nullopt;
    const std::string* name = string_member(phone_list[0], "name");
    if (!name) return std::nullopt;
    return without_control_chars(*name, kMaxPhoneNameChars);
}

std::string typing_reason(const TypingResult& result, bool portuguese) {
    // A result without an outcome gets no reason.
    if (!result.outcome) return {};
    const Phrases& words = phrases(portuguese);
    const std::string_view terminal = terminal_display_name(result.terminal);
    const std::string_view outcome = *result.outcome;
    if (outcome == kNoTab) return std::string(words.not_found) + std::string(terminal);
    if (outcome == kNotForeground) return std::string(words.not_in_front);
    if (outcome == kPermission) {
        return std::string(words.no_permission) + std::string(terminal) +
               std::string(words.no_permission_tail);
    }
    if (outcome == kNotTypable) return std::string(words.many_lines);
    // "failed" and any unknown outcome give no reason, so the message ends right after the label.
    return {};
}

std::string typing_message(const TypingResult& result, std::string_view phone, bool portuguese) {
    const Phrases& words = phrases(portuguese);
    std::string out;
    if (result.typed) {
        // For example, a typed result with phone "phone" and label "api" gives "Reply from phone
        // typed into session api."
        out.append(words.typed_head).append(phone).append(words.typed_middle).append(result.label);
    } else {
        out.append(words.failed_head).append(phone).append(words.failed_middle).append(result.label);
        out += typing_reason(result, portuguese);
    }
    out += '.';
    return out;
}

std::string_view default_phone_word(bool portuguese) { return phrases(portuguese).phone; }

void app_typing_thread(AppTypingStart start) {
    // Declared first, so the flag is cleared after the pass finishes, also when the pass throws.
    const ClearOnExit clear(start.running);
    AppState& state = *start.state;
    // child_path is computed once and reused for every ps, osascript and plugin run in the pass.
    const Pass pass{start, state, state.child_path()};
    pass.run();
}

void typing_thread_main(AppTypingStart start) { app_typing_thread(std::move(start)); }

}  // namespace tovik
