// The stand-in `claude` (tests/fakes/claude) behind a two-line wrapper that gives it a
// configuration folder of the test's own, and states whose search places a test chooses.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/app_state.h"
#include "support/test_support.h"

namespace tovik::install_testing {

namespace fs = std::filesystem;
using tovik::testing::read_file;
using tovik::testing::write_file;

inline void make_executable(const fs::path& path) { ::chmod(path.c_str(), 0755); }

struct FakeClaude {
    // Everything under folder: the wrapper "claude" and Claude Code's configuration "config".
    explicit FakeClaude(const fs::path& folder) : config_dir(folder / "config"), program(folder / "claude") {
        fs::create_directories(config_dir / "fake-claude");
        write_file(program, "#!/bin/sh\nCLAUDE_CONFIG_DIR='" + config_dir.string() + "' exec '" +
                                std::string(TOVIK_FAKES_DIR) + "/claude/claude' \"$@\"\n");
        make_executable(program);
    }

    void record(const Json& value) const { write_file(config_dir / "fake-claude" / "record.json", value.dump()); }
    void scenario(const Json& value) const { write_file(config_dir / "fake-claude" / "scenario.json", value.dump()); }

    // One object per call, in order.
    std::vector<Json> calls() const {
        std::vector<Json> out;
        const std::string text = read_file(config_dir / "fake-claude" / "calls.log").value_or("");
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            out.push_back(Json::parse(text.substr(start, end - start)));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return out;
    }

    // The argument lists of the calls, each joined with single spaces.
    std::vector<std::string> call_words() const {
        std::vector<std::string> words;
        for (const Json& call : calls()) {
            std::string joined;
            for (const Json& arg : call["args"]) joined += (joined.empty() ? "" : " ") + arg.get<std::string>();
            words.push_back(joined);
        }
        return words;
    }

    const fs::path config_dir;
    const fs::path program;
};

struct StatePlaces {
    std::string search_path = "/usr/bin:/bin";
    std::string home_dir;
    std::vector<std::string> system_bin_dirs;
    std::optional<std::string> claude_override;
    std::string claude_config_dir;
    std::string data_home;
};

inline std::shared_ptr<AppState> make_state(StatePlaces places) {
    EnvironmentGroup env;
    env.home_dir = std::move(places.home_dir);
    env.system_bin_dirs = std::move(places.system_bin_dirs);
    env.claude_override = std::move(places.claude_override);
    env.platform_code = 0;
    ConfigGroup config;
    config.claude_config_dir = std::move(places.claude_config_dir);
    return std::make_shared<AppState>(std::move(places.search_path), std::move(env), std::move(config),
                                      std::move(places.data_home), ReleaseSource{});
}

}  // namespace tovik::install_testing
