// Asking a gadget to show its pairing code, and the pieces that pairing with the code shares: the
// bridge route for macOS's local-network refusals and the reading of a bridge attempt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"
#include "core/plugin_launch.h"
#include "runner/run_process.h"

namespace tovik {

class AppState;

inline constexpr std::string_view kNotAnIpMessage = "That is not an IP address.";
inline constexpr std::string_view kPluginDidNotAnswer = "The Tovik plugin did not answer.";

// What a refusal without a readable wait is taken to mean, and the longest wait passed on.
inline constexpr std::uint64_t kDefaultRetrySecs = 20;
inline constexpr std::uint64_t kMaxRetrySecs = 600;

struct CodeShown {
    bool operator==(const CodeShown&) const = default;
};
struct CodeUnsupported {
    bool operator==(const CodeUnsupported&) const = default;
};
struct CodeRateLimited {
    std::uint64_t seconds = 0;
    bool operator==(const CodeRateLimited&) const = default;
};
struct CodeUnreachable {
    std::string message;
    bool operator==(const CodeUnreachable&) const = default;
};
using CodeRequestOutcome = std::variant<CodeShown, CodeUnsupported, CodeRateLimited, CodeUnreachable>;

struct CodeRequestAnswer {
    CodeRequestOutcome outcome;
    bool local_network = false;  // the bridge attempt was made, whatever it gave
    bool operator==(const CodeRequestAnswer&) const = default;
};

// Reads one run of "pair --request ADDR". The code, the retry-after seconds and the "--request"
// complaint come from standard output only; "Usage" from the whole output text.
CodeRequestOutcome request_outcome(const RunOutput& run);

// The error name ("EHOSTUNREACH", ...) at the end of the last line that ends in one, trailing
// white space aside.
std::optional<std::string> last_error_name(std::string_view message);

// Whether a failed direct attempt is worth repeating through the plugin's bridge: macOS only,
// towards a private or link-local IPv4 address (not loopback), and the last error name is one of
// the local-network refusals.
bool should_use_bridge(std::uint8_t platform_code, std::string_view address, std::string_view message);

// Whether a bridge attempt gave a real answer rather than news that the route itself is missing.
bool bridge_run_answered(const RunOutput& run);

// The direct attempt's message, then the bridge run's trimmed output text on a line of its own
// when there is any.
std::string pairing_error_text(std::string_view first_message, const RunOutput& bridge_run);

// Trims the address, refuses anything but IPv4 without a run, runs the plugin for up to 30 s and,
// on a local-network refusal, once more through the bridge. Blocking.
CodeRequestAnswer request_code_blocking(const PluginLaunch& launch, std::string_view address,
                                        AppState& state);

// {"result", then "seconds" or "message" when the outcome has one, then "localNetwork"}.
Json write_code_request_answer(const CodeRequestAnswer& answer);

}  // namespace tovik
