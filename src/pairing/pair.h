// Pairing with the code a gadget shows: the plugin program pairs, this reads what it printed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"
#include "core/plugin_launch.h"
#include "runner/run_process.h"

namespace tovik {

class AppState;

// The gadget's default address on the local network. A paired answer that mentions it lets the
// web interface offer a choice of gadget pages.
inline constexpr std::string_view kGadgetLocalAddress = "http://tovik.local";

inline constexpr std::string_view kBadPairingCode = "The code is 4 digits, like 4827.";
// A lockout whose seconds do not fit in 64 bits.
inline constexpr std::uint64_t kDefaultLockoutSecs = 60;

struct Paired {
    std::string name;  // always begins with "Tovik"
    std::string id;
    bool picker = false;
    bool operator==(const Paired&) const = default;
};
struct PairWrong {
    bool operator==(const PairWrong&) const = default;
};
struct PairLocked {
    std::uint64_t seconds = 0;
    bool operator==(const PairLocked&) const = default;
};
struct PairOther {
    std::string message;
    bool operator==(const PairOther&) const = default;
};
using PairOutcome = std::variant<Paired, PairWrong, PairLocked, PairOther>;

struct PairAnswer {
    PairOutcome outcome;
    bool local_network = false;
    bool operator==(const PairAnswer&) const = default;
};

// Reads one pairing run; its exit code is never looked at. The success line counts only on
// standard output; the wrong-code and lockout sentences on either stream.
PairOutcome pair_result_parse(const RunOutput& run);

// Trims both inputs and tests the address before the code; runs the plugin for up to 45 s and,
// on a local-network refusal, once more through the bridge. Blocking.
PairAnswer pair_blocking(const PluginLaunch& launch, std::string_view address, std::string_view code,
                         AppState& state);

// {"result", the outcome's members, "localNetwork"}.
Json write_pair_answer(const PairAnswer& answer);

}  // namespace tovik
