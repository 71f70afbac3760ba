// Sessions of the plugin program's status answer that phone replies can be typed into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace tovik {

struct TypingSession {
    std::string id;                   // 1 to 64 bytes of is_session_text
    std::string st;                   // state word ("idle", "done", ...); empty when absent
    std::string harness;              // the AI tool; "claude" when absent
    std::optional<std::string> name;  // control characters left out, at most 40 characters
    std::uint32_t pid = 0;            // 2 to 4294967294
    bool operator==(const TypingSession&) const = default;
};

// Not empty, and only ASCII letters, digits, "_", ":", "." and "-".
bool is_session_text(std::string_view text);

// The valid sessions of the answer's "sessions" array, in order; empty when the answer is not
// an object or has no such array.
std::vector<TypingSession> status_sessions(const Json& status);

}  // namespace tovik
