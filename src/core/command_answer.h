// Small pieces every command body shares: answering from the blocking pool, and taking the
// stored plugin launch configuration or rejecting the call as not ready.
#pragma once

#include <optional>
#include <utility>

#include "common/json.h"
#include "core/app.h"
#include "core/plugin_launch.h"
#include "platform/shell.h"
#include "runtime/runtime.h"

namespace tovik {

// Resolves with the value's JSON text; a failed pool run rejects with its text.
void answer_outcome(const Responder& responder, Outcome<Json> outcome);

// Runs work (returning Json) on the blocking pool and answers with what it gives.
template <typename Work>
void answer_from_pool(const Responder& responder, Work work) {
    spawn_blocking(std::move(work)).then([responder](Outcome<Json> outcome) {
        answer_outcome(responder, std::move(outcome));
    });
}

// The stored launch configuration, or none after rejecting with "Pairing is not ready.".
std::optional<PluginLaunch> launch_or_reject(App& app, const Responder& responder);

}  // namespace tovik
