// What command bodies and hooks are handed: the window shell, the shared state and the pending
// deep link (the shell's "managed state").
#pragma once

#include <memory>

#include "core/app_state.h"
#include "core/deep_link.h"

namespace tovik {

class Shell;

struct App {
    Shell& shell;
    std::shared_ptr<AppState> state;
    std::shared_ptr<PendingLink> pending_link;
};

}  // namespace tovik
