/*
 * Turns one gadget pairing into a typed outcome and then into the object the page reads.
 * pair_blocking trims and checks the address and the code, runs the plugin program's "pair"
 * command, and hands its output to pair_result_parse, which picks one of four outcomes: paired,
 * wrong code, locked out, or another message. Only another message can lead to a second run with
 * "--via-bridge", and only when should_use_bridge agrees. The answer's local_network flag records
 * that second run, and write_pair_answer flattens the variant into JSON.
 */
#include "pairing/pair.h"

#include <type_traits>
#include <utility>

#include "core/checks.h"
#include "common/unicode.h"
#include "core/app_state.h"
#include "localnet/system.h"
#include "pairing/code_request.h"
#include "pairing/pair_text.h"
#include "runner/plugin_command_line.h"

namespace tovik {

using namespace pairing_detail;

namespace {

// Each run may take up to 45 s, so a call that also runs through the bridge can block for up to 90
// s.
constexpr std::uint64_t kPairLimitSecs = 45;
// A paired name that does not already begin with this gets it and a space in front.
constexpr std::string_view kProductName = "Tovik";
// Counted only at the very start of the combined output, once leading white space is dropped.
constexpr std::string_view kWrongCode = "Wrong pairing code.";

// Line by line; the name group is greedy within its line, so only the last parenthesised part
// before " at " is the id.
const RE2& success_pattern() {
    // (?m) lets ^ match at any line start, and "." stops at a line end. For "Paired with Desk
    // (old) (ab12) at ..." the name is "Desk (old)" and the id is "ab12".
    static const RE2 pattern(R"((?m)^Paired with (.*) \(([^()]*)\) at )");
    return pattern;
}

const RE2& lockout_pattern() {
    // The digits are not limited in length; a number that does not fit in 64 bits falls back to
    // kDefaultLockoutSecs in the caller.
    static const RE2 pattern(R"(Too many wrong codes\. Try again in (\d+) s\.)");
    return pattern;
}

}  // namespace

// Success is tested first, so a run whose standard output holds the success line is paired even if
// either stream also holds a wrong-code or lockout sentence.
PairOutcome pair_result_parse(const RunOutput& run) {
    re2::StringPiece name;
    re2::StringPiece id;
    if (RE2::PartialMatch(re2::StringPiece(run.stdout_text.data(), run.stdout_text.size()), success_pattern(),
                          &name, &id)) {
        const std::string_view found(name.data(), name.size());
        Paired paired;
        paired.name = found.starts_with(kProductName) ? std::string(found)
                                                      : std::string(kProductName) + " " + std::string(found);
        paired.id.assign(id.data(), id.size());
        // Looks through all of standard output, not only the success line.
        paired.picker = contains(run.stdout_text, kGadgetLocalAddress);
        return paired;
    }
    // Standard output comes first with no separator, so a wrong-code sentence on standard error
    // counts only when standard output is empty or white space.
    const std::string combined = run.stdout_text + run.stderr_text;
    if (trim_white_start(combined).starts_with(kWrongCode)) return PairWrong{};
    if (const auto digits = first_group(combined, lockout_pattern())) {
        // For "Try again in 120 s." this gives 120; twenty-one nines give kDefaultLockoutSecs.
        return PairLocked{read_u64(*digits).value_or(kDefaultLockoutSecs)};
    }
    const std::string text = plugin_output_text(run);
    const std::string_view message = trim_white(text);
    // Blank output, once trimmed, becomes kPluginDidNotAnswer rather than an empty message.
    return PairOther{std::string(message.empty() ? kPluginDidNotAnswer : message)};
}

PairAnswer pair_blocking(const PluginLaunch& launch, std::string_view address, std::string_view code,
                         AppState& state) {
    const std::string addr(trim_white(address));
    const std::string digits(trim_white(code));
    std::string message;
    // A bad address is reported even when the code is bad too.
    if (!is_ipv4_address(addr)) {
        message = kNotAnIpMessage;
    } else if (!is_pairing_code(digits)) {
        message = kBadPairingCode;
    } else {
        PairOutcome outcome = pair_result_parse(
            run_plugin_program(launch, state.child_path(), {"pair", addr, digits}, kPairLimitSecs));
        auto* other = std::get_if<PairOther>(&outcome);
        // Paired, wrong and locked answers from the direct run end here, marked as not through the
        // local network.
        if (!other) return {std::move(outcome), false};
        message = std::move(other->message);
    }
    // Never for the two input messages: one fails the address test, the other names no error.
    if (!should_use_bridge(state.platform_code, addr, message)) return {PairOther{std::move(message)}, false};

    // Same address and code, with the bridge flag and the same time limit.
    const RunOutput bridge = run_plugin_program(launch, state.child_path(),
                                                {"pair", addr, digits, "--via-bridge"}, kPairLimitSecs);
    // Whatever the bridge run answered is returned as parsed, even another message, marked as
    // through the local network.
    if (bridge_run_answered(bridge)) return {pair_result_parse(bridge), true};
    // A bridge run that did not answer keeps the first message, combined with what the bridge run
    // left.
    return {PairOther{pairing_error_text(message, bridge)}, true};
}

Json write_pair_answer(const PairAnswer& answer) {
    Json out = Json::object();
    std::visit(
        [&out](const auto& outcome) {
            using T = std::decay_t<decltype(outcome)>;
            // Compile-time branches, one per alternative; the last one covers PairOther.
            if constexpr (std::is_same_v<T, Paired>) {
                out["result"] = "paired";
                out["name"] = outcome.name;
                out["id"] = outcome.id;
                out["picker"] = outcome.picker;
            } else if constexpr (std::is_same_v<T, PairWrong>) {
                out["result"] = "wrong";
            } else if constexpr (std::is_same_v<T, PairLocked>) {
                out["result"] = "locked";
                out["seconds"] = outcome.seconds;
            } else {
                out["result"] = "other";
                out["message"] = outcome.message;
            }
        },
        answer.outcome);
    // Set after the visit, so every answer carries it, whatever the outcome.
    out["localNetwork"] = answer.local_network;
    return out;
}

}  // namespace tovik
