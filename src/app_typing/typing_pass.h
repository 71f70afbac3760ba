// One pass of phone-reply typing: the bridge's status names the terminal devices of sessions
// with replies waiting; each request whose session the plugin's own status shows idle (or done)
// and in front of its terminal gets its replies taken, typed one after another into its tab,
// and the typed ones reported done. Every reply tried is told to the user by a "reply-typed"
// event and a notification.
//
// Threads: a pass runs on a thread of its own, started by the status loop at most one at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_typing/terminal.h"
#include "bridge/exchange.h"
#include "common/json.h"
#include "core/app.h"

namespace tovik {

// What a pass is handed by the status loop. `running` (the loop's typing-busy flag) is set back
// to false when the pass ends, on every path.
struct AppTypingStart {
    App app;
    BridgeEndpoint endpoint;
    Json status;  // the plugin program's status answer that made the loop start the pass
    std::shared_ptr<AppState> state;
    std::shared_ptr<std::atomic<bool>> running;
};

inline constexpr std::size_t kMaxTypingRequests = 64;
inline constexpr std::size_t kMaxTakenReplies = 16;

// One element of the bridge status's "appTyping".
struct TypingRequest {
    std::string session;  // 1 to 64 bytes of is_session_text
    std::string tty;      // "ttys" or "tty" and 1 to 4 digits, without "/dev/"
    std::uint32_t pid = 0;
    bool operator==(const TypingRequest&) const = default;
};

// A request, or nothing when one of its members breaks its rule.
std::optional<TypingRequest> read_typing_request(const Json& entry);

// The bridge status says the reply relay is on: "active" and "settings"."replies" both true.
bool replies_on(const Json& bridge_status);

// The valid requests among the first 64 elements of "appTyping" (invalid ones count too).
std::vector<TypingRequest> typing_requests(const Json& bridge_status);

// The status's capability of that harness to take idle replies is "typing". The harness is a
// member name read as it is, whatever characters it holds.
bool harness_types_replies(const Json& bridge_status, std::string_view harness);

struct TakenReply {
    std::string nonce;
    std::string text;
    bool operator==(const TakenReply&) const = default;
};

// The replies of a take answer: among the first 16 elements of "messages", the objects with a
// string "nonce" and a string "text".
std::vector<TakenReply> taken_replies(const Json& take_body);

// The name of the only phone of a phone list, control characters left out and cut to 40
// characters (it may end up empty); nothing unless the list is exactly one object with a string
// "name".
std::optional<std::string> only_phone_name(const Json& phone_list);

inline constexpr std::string_view kNotForeground = "notForeground";

struct TypingResult {
    std::string label;
    std::optional<std::string> outcome;  // none when typed
    bool typed = false;
    TerminalKind terminal = TerminalKind::Terminal;
    bool operator==(const TypingResult&) const = default;
};

// What a failed typing appends after the session's label, in English or Portuguese; empty for
// a typed reply, "failed" or any other word.
std::string typing_reason(const TypingResult& result, bool portuguese);

// The text of the event and the notification for one result; phone is the phone's name or the
// default word.
std::string typing_message(const TypingResult& result, std::string_view phone, bool portuguese);

// The default word for the phone: "phone", or "celular" in Portuguese.
std::string_view default_phone_word(bool portuguese);

// One pass, then the running flag goes back to false.
void app_typing_thread(AppTypingStart start);

// The thread's entry: runs one pass and ends.
void typing_thread_main(AppTypingStart start);

}  // namespace tovik
