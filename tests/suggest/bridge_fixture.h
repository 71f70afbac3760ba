// A state whose plugin data folder holds the stand-in bridge's key, with TOVIK_PORT pointing at
// it, as the lookups find a running bridge.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "fakes/bridge/fake_bridge.h"
#include "support/test_support.h"

namespace tovik::testing {

class BridgeLookupTest : public ::testing::Test {
protected:
    BridgeLookupTest() {
        state->live.with([&](LiveState& live) {
            live.launch = PluginLaunchNode{"node", "tovik.js", dir.path.string()};
        });
        bridge.write_key_file(dir.path);
        ::setenv("TOVIK_PORT", std::to_string(bridge.port()).c_str(), 1);
    }
    ~BridgeLookupTest() override { ::unsetenv("TOVIK_PORT"); }

    void forget_launch() {
        state->live.with([](LiveState& live) { live.launch.reset(); });
    }

    TempDir dir;
    std::shared_ptr<AppState> state = make_test_state();
    FakeBridge bridge;
};

}  // namespace tovik::testing
