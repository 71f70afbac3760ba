// Pairing preparation: find the installed plugin program, let its launcher prove that it can run
// here, and only then make it the launch configuration every gadget command uses.
#pragma once

#include <expected>
#include <string>

#include "common/json.h"

namespace tovik {

class AppState;

struct PreparePairingError {
    enum class Kind { no_plugin, no_node };
    Kind kind = Kind::no_plugin;
    std::string reason;  // the launcher check's reason, passed on unchanged; no_node only
    bool operator==(const PreparePairingError&) const = default;
};

// Builds and checks a configuration without holding the live lock, then swaps it in. A failure
// leaves the stored configuration as it was. Blocking (the check may take minutes).
std::expected<void, PreparePairingError> prepare_pairing_blocking(AppState& state);

// {"Ok": null}, {"Err": {"key": "noPlugin"}} or {"Err": {"key": "noNode", "reason": ...}}.
Json write_prepare_answer(const std::expected<void, PreparePairingError>& result);

}  // namespace tovik
