// A program state whose stored launch configuration starts the stand-in plugin program with a
// data folder of the test's own, and calls of the dispatcher's commands through the headless
// shell.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "hub/dispatcher.h"
#include "platform/headless_shell.h"
#include "runner/run_process.h"
#include "support/ipc_answers.h"
#include "support/test_support.h"

namespace tovik::testing {

// What the plugin program printed and how it ended.
inline RunOutput exited(int code, std::string out, std::string err = "") {
    return {.stdout_text = std::move(out), .stderr_text = std::move(err), .code = code};
}

class PairingFixture : public ::testing::Test {
protected:
    explicit PairingFixture(std::uint8_t platform_code = 0)
        : app{shell, make_test_state(platform_code, "/usr/bin:/bin"), std::make_shared<PendingLink>()} {
        std::filesystem::create_directories(data);
        EXPECT_TRUE(
            shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        shell.set_ipc_handler([this](IpcCall call) { return dispatch_command(app, std::move(call)); });
    }

    PluginLaunch stand_in() const {
        return PluginLaunchScript{"/bin/sh", (fake_plugin_root() / "bin" / "tovik-run").string(),
                                  data.string()};
    }
    void store_launch() {
        app.state->live.with([this](LiveState& live) { live.launch = stand_in(); });
    }
    void scenario(const std::string& text) const { write_file(data / "scenario", text); }

    // The argument lists the stand-in received, each joined by single spaces, without the
    // launch prefix ("tovik.js --data DIR"); "--check" for a check of the launcher.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        const auto log = read_file(data / "calls.log");
        if (!log) return out;
        std::istringstream lines(*log);
        std::string line;
        std::vector<std::string> args;
        while (std::getline(lines, line)) {
            if (line.starts_with("call ")) {
                args.clear();
            } else if (line.starts_with("arg ")) {
                args.push_back(line.substr(4));
            } else if (line == "end") {
                // launcher, "tovik.js", "--data", DIR, then the plugin arguments; or the
                // launcher's check: launcher, "--check", "--data", DIR
                if (args.size() > 1 && args[1] == "--check") {
                    out.emplace_back("--check");
                    continue;
                }
                std::string joined;
                for (std::size_t i = 4; i < args.size(); ++i) joined += (joined.empty() ? "" : " ") + args[i];
                out.push_back(joined);
            }
        }
        return out;
    }

    IpcAnswer call(std::string_view command, std::string_view args) {
        return shell.invoke("main", command, args, std::chrono::seconds(20))
            .value_or(err("no answer"));
    }

    TempDir dir{"tovik-pairing"};
    const std::filesystem::path data = dir.path / "data";
    HeadlessShell shell;
    App app;
};

}  // namespace tovik::testing
