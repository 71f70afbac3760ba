// Helpers shared by the test programs: temporary folders, small files, a test AppState.
#pragma once

#include <stdlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "platform/headless_shell.h"

namespace tovik::testing {

namespace fs = std::filesystem;

inline fs::path make_temp_dir(const std::string& prefix = "tovik-test") {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A temporary folder removed with everything in it when the test ends.
struct TempDir {
    explicit TempDir(const std::string& prefix = "tovik-test") : path(make_temp_dir(prefix)) {}
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path path;
};

inline std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Tools default to none, so nothing a test did not put in place is run as ps or osascript.
inline std::shared_ptr<AppState> make_test_state(std::uint8_t platform_code = 0,
                                                 std::string search_path = "/usr/bin:/bin",
                                                 SystemTools tools = {}) {
    EnvironmentGroup env;
    env.home_dir = "/home/tester";
    env.platform_code = platform_code;
    env.tools = std::move(tools);
    // A login shell that cannot start: no test may run the real user's start-up files.
    env.tool_env.shell = "/nonexistent/tovik-test-shell";
    return std::make_shared<AppState>(std::move(search_path), std::move(env), ConfigGroup{},
                                      "/home/tester/.tovik", ReleaseSource{});
}

// Processes of a group that are still alive (zombies waiting for their reaper do not count).
inline std::vector<pid_t> live_group_members(pid_t pgid) {
    std::vector<pid_t> live;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t ppid = 0, pgrp = 0;
        rest >> state >> ppid >> pgrp;
        if (pgrp == pgid && state != 'Z' && state != 'X') live.push_back(std::stoi(entry.path().filename()));
    }
    return live;
}

// Waits up to a second for every process of the group to end.
inline bool group_gone(pid_t pgid) {
    for (int i = 0; i < 50 && !live_group_members(pgid).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return live_group_members(pgid).empty();
}

// The payloads of one kind of event that a window's page received, in order.
inline std::vector<std::string> event_payloads(const HeadlessShell& shell, std::string_view event,
                                               std::string_view window = kMainWindow) {
    std::vector<std::string> payloads;
    if (const auto recorded = shell.window(window)) {
        for (const auto& e : recorded->events) {
            if (e.event == event) payloads.push_back(e.payload);
        }
    }
    return payloads;
}

// The stand-in plugin program of tests/fakes.
inline fs::path fake_plugin_root() { return fs::path(TOVIK_FAKES_DIR) / "plugin"; }

}  // namespace tovik::testing
