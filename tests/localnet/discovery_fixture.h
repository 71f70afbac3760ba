// The stand-in plugin program as the stored launch configuration, with the watch commands and
// discover called through the dispatcher; every watch thread started is waited for at the end,
// since it holds the shell.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "localnet/watch.h"
#include "pairing/pairing_fixture.h"

namespace tovik::testing {

class DiscoveryFixture : public PairingFixture {
protected:
    ~DiscoveryFixture() override {
        EXPECT_EQ(call("watch_stop", "{}"), ok("null"));
        for (const WatchHandle& handle : started) {
            EXPECT_TRUE(shell.run_until([&] { return handle.stop_flag.use_count() == 1; }, std::chrono::seconds(40)));
        }
    }

    IpcAnswer start_watch() {
        IpcAnswer answer = call("watch_start", "{}");
        if (auto handle = app.state->live.get().watch) started.push_back(*handle);
        return answer;
    }

    // True once the thread of that handle has ended and let go of its parts.
    bool thread_ended(const WatchHandle& handle) const { return handle.stop_flag.use_count() == 1; }

    std::vector<std::string> discover_events() {
        std::vector<std::string> out;
        const std::optional<HeadlessWindow> main = shell.window("main");
        if (!main) return out;
        for (const EmittedEvent& event : main->events) {
            if (event.event == "discover-event") out.push_back(event.payload);
        }
        return out;
    }

    std::vector<WatchHandle> started;
};

}  // namespace tovik::testing
