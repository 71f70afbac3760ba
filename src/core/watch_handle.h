// The discovery watch's handle, which the live state holds and the watch thread shares.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <optional>

#include "common/locked.h"

namespace tovik {

// A long-running watcher child: its process id (it leads its own group) until it is reaped.
struct WatcherChild {
    pid_t pid = -1;
};

struct WatchHandle {
    // Set by stop_watch, never cleared: a new watch gets a new handle.
    std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Locked<std::optional<WatcherChild>>> child_slot =
        std::make_shared<Locked<std::optional<WatcherChild>>>();
    // Write end of the watcher's standard input; closing it tells the watcher to end.
    std::shared_ptr<Locked<std::optional<int>>> stdin_slot = std::make_shared<Locked<std::optional<int>>>();
};

}  // namespace tovik
