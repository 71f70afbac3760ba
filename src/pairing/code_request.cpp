/*
 * Asks a gadget for its pairing code through the plugin program and reads what each run printed.
 * request_code_blocking trims and checks the address, runs "pair --request" once, and sorts the
 * result with request_outcome. Only an unreachable outcome can lead on to a second run through the
 * bridge. should_use_bridge allows that only for platform code 0, a private or link-local IPv4
 * address, and a message whose last error name is a local-network refusal. bridge_run_answered
 * decides whether the bridge's reply counts; if not, both messages are joined.
 */
#include "pairing/code_request.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "common/unicode.h"
#include "core/app_state.h"
#include "localnet/system.h"
#include "pairing/pair_text.h"
#include "runner/plugin_command_line.h"

namespace tovik {

using namespace pairing_detail;

namespace {

// Each run gets this limit, so a request with the bridge can take about twice as long.
constexpr std::uint64_t kRequestLimitSecs = 30;
// The error names that mark a local-network refusal worth retrying through the bridge.
constexpr std::array<std::string_view, 3> kBridgeErrorNames = {"EHOSTUNREACH", "ENETUNREACH", "EPERM"};

// Built on first use and shared by every thread: RE2 objects are safe to share once built.
const RE2& retry_after_pattern() {
    static const RE2 pattern(R"(try again in (\d+) s)");
    return pattern;
}

const RE2& error_name_pattern() {
    // Matches a parenthesised name at the end of a line: "connect failed (EHOSTUNREACH)" gives
    // EHOSTUNREACH.
    static const RE2 pattern(R"(\((E[A-Z]{2,15})\)\s*$)");
    return pattern;
}

// Reads decimal digits from pos and leaves pos on the first non-digit; no digits give 0.
std::uint8_t number_at(std::string_view text, std::size_t& pos) {
    unsigned value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + static_cast<unsigned>(text[pos] - '0');
        ++pos;
    }
    return static_cast<std::uint8_t>(value);
}

// The address must already have passed is_ipv4_address, so each part is at most 255.
bool is_private_or_link_local(std::string_view address) {
    const std::string_view host = address.substr(0, address.find(':'));
    std::array<std::uint8_t, 2> first{};
    std::size_t pos = 0;
    for (std::uint8_t& part : first) {
        part = number_at(host, pos);
        ++pos;  // the dot
    }
    const auto [a, b] = first;
    return a == 10 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254) ||
           (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

}  // namespace

// The checks run in this order. Exit 0 counts only with "pairing code"; otherwise it falls through
// to the later checks. For exit 4, "try again in 900 s" gives 600 (the cap), and text it cannot
// read gives 20.
CodeRequestOutcome request_outcome(const RunOutput& run) {
    if (run.code == 0 && contains(run.stdout_text, "pairing code")) return CodeShown{};
    if (run.code == 3) return CodeUnsupported{};
    if (run.code == 4) {
        std::uint64_t seconds = kDefaultRetrySecs;
        if (const auto digits = first_group(run.stdout_text, retry_after_pattern())) {
            seconds = read_u64(*digits).value_or(kDefaultRetrySecs);
        }
        return CodeRateLimited{std::min(seconds, kMaxRetrySecs)};
    }
    if (contains(run.stdout_text, "--request")) return CodeUnsupported{};
    const std::string text = plugin_output_text(run);
    if (contains(text, "Usage")) return CodeUnsupported{};
    const std::string_view message = trim_white(text);
    return CodeUnreachable{std::string(message.empty() ? kPluginDidNotAnswer : message)};
}

// For "a (EPERM)\nb (EHOSTUNREACH)\nc", the line "c" fails, then "b (EHOSTUNREACH)" gives
// EHOSTUNREACH. An empty message reads one empty line and gives nothing.
std::optional<std::string> last_error_name(std::string_view message) {
    // From the last line backwards: the first line that matches is the last one that does.
    std::size_t end = message.size();
    for (;;) {
        const std::size_t cut = end == 0 ? std::string_view::npos : message.rfind('\n', end - 1);
        const std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
        const std::string_view line = trim_white_end(message.substr(start, end - start));
        if (auto name = first_group(line, error_name_pattern())) return std::string(*name);
        if (cut == std::string_view::npos) return std::nullopt;
        end = cut;
    }
}

bool should_use_bridge(std::uint8_t platform_code, std::string_view address, std::string_view message) {
    if (platform_code != 0) return false;
    if (!is_ipv4_address(address) || !is_private_or_link_local(address)) return false;
    const auto name = last_error_name(message);
    return name && std::ranges::find(kBridgeErrorNames, *name) != kBridgeErrorNames.end();
}

// Exit 4 is checked before the word "bridge", so a real wait is never taken for a missing route.
bool bridge_run_answered(const RunOutput& run) {
    if (run.timed_out || run.cancelled) return false;
    const std::string text = run.stdout_text + run.stderr_text;
    // The plugin program does not know "--via-bridge".
    if (contains(text, "Usage")) return false;
    // A refusal with seconds is a real answer, even when it talks of the bridge.
    if (run.code == 4) return true;
    return !contains(text, "bridge");
}

// For example, "x (EHOSTUNREACH)" and a bridge that printed "no bridge" give "x (EHOSTUNREACH)\nno
// bridge".
std::string pairing_error_text(std::string_view first_message, const RunOutput& bridge_run) {
    const std::string text = plugin_output_text(bridge_run);
    const std::string_view bridge = trim_white(text);
    std::string out(first_message);
    if (!bridge.empty()) {
        out += '\n';
        out += bridge;
    }
    return out;
}

CodeRequestAnswer request_code_blocking(const PluginLaunch& launch, std::string_view address,
                                        AppState& state) {
    const std::string addr(trim_white(address));
    std::string message;
    // A non-IPv4 address still reaches should_use_bridge, which refuses it, so the answer is
    // kNotAnIpMessage and no run is made.
    if (!is_ipv4_address(addr)) {
        message = kNotAnIpMessage;
    } else {
        CodeRequestOutcome outcome = request_outcome(
            run_plugin_program(launch, state.child_path(), {"pair", "--request", addr}, kRequestLimitSecs));
        auto* unreachable = std::get_if<CodeUnreachable>(&outcome);
        if (!unreachable) return {std::move(outcome), false};
        message = std::move(unreachable->message);
    }
    if (!should_use_bridge(state.platform_code, addr, message))
        return {CodeUnreachable{std::move(message)}, false};

    const RunOutput bridge = run_plugin_program(
        launch, state.child_path(), {"pair", "--request", addr, "--via-bridge"}, kRequestLimitSecs);
    // local_network is true in both bridge cases, whatever the bridge gave.
    if (bridge_run_answered(bridge)) return {request_outcome(bridge), true};
    return {CodeUnreachable{pairing_error_text(message, bridge)}, true};
}

Json write_code_request_answer(const CodeRequestAnswer& answer) {
    Json out = Json::object();
    std::visit(
        [&out](const auto& outcome) {
            using T = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<T, CodeShown>) {
                out["result"] = "shown";
            } else if constexpr (std::is_same_v<T, CodeUnsupported>) {
                out["result"] = "unsupported";
            } else if constexpr (std::is_same_v<T, CodeRateLimited>) {
                out["result"] = "rateLimited";
                out["seconds"] = outcome.seconds;
            } else {
                out["result"] = "unreachable";
                out["message"] = outcome.message;
            }
        },
        answer.outcome);
    out["localNetwork"] = answer.local_network;
    return out;
}

}  // namespace tovik
