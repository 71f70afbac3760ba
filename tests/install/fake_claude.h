// The stand-in `claude` (tests/fakes/claude) behind a two-line wrapper that gives it a
// configuration folder of the test's own; Claude Code's own files seeded as Claude Code writes
// them, which the stand-in follows; and states whose search places a test chooses.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/app_state.h"
#include "support/test_support.h"

namespace tovik::install_testing {

namespace fs = std::filesystem;
using tovik::testing::read_file;
using tovik::testing::write_file;

inline void make_executable(const fs::path& path) { ::chmod(path.c_str(), 0755); }

inline constexpr std::string_view kFakeClaudePluginId = "tovik@tovik";

struct FakeClaude {
    // Everything under folder: the wrapper "claude", Claude Code's configuration "config" and a
    // project folder "project".
    explicit FakeClaude(const fs::path& folder, const fs::path& trusted_ca = {})
        : config_dir(folder / "config"), program(folder / "claude"), project_dir(folder / "project") {
        fs::create_directories(config_dir / "fake-claude");
        trust(trusted_ca);
    }

    // The stand-in trusts ca (none: the system's authorities alone) as Claude Code trusts
    // NODE_EXTRA_CA_CERTS, and, with one, fetches archives from loopback too, where the stand-in
    // web service listens and Claude Code would refuse.
    void trust(const fs::path& ca) const {
        const std::string trusting =
            ca.empty() ? "" : "NODE_EXTRA_CA_CERTS='" + ca.string() + "' TOVIK_FAKE_CLAUDE_LOOPBACK=1 ";
        write_file(program, "#!/bin/sh\nCLAUDE_CONFIG_DIR='" + config_dir.string() + "' " + trusting + "exec '" +
                                std::string(TOVIK_FAKES_DIR) + "/claude/claude' \"$@\"\n");
        make_executable(program);
    }

    // The --version line, {"version": TEXT}: all that record.json holds.
    void record(const Json& value) const { write_file(config_dir / "fake-claude" / "record.json", value.dump()); }
    void scenario(const Json& value) const { write_file(config_dir / "fake-claude" / "scenario.json", value.dump()); }

    // The "tovik" marketplace recorded in plugins/known_marketplaces.json, with its copy (the
    // text of a marketplace.json): a file for a URL source, a folder for any other.
    void marketplace(const Json& source, const std::string& copy) const {
        const fs::path location = config_dir / "plugins/marketplaces/tovik";
        const fs::path file = source.value("source", "") == "url" ? location : location / ".claude-plugin/marketplace.json";
        fs::create_directories(file.parent_path());
        write_file(file, copy);
        edit(config_dir / "plugins/known_marketplaces.json", [&](Json& known) {
            known["tovik"] = {{"source", source}, {"installLocation", location.string()},
                              {"lastUpdated", "2026-01-01T00:00:00.000Z"}};
        });
    }

    // The marketplace from the old GitHub repository, listing the plugin at version.
    void old_marketplace(std::string_view version = "1.21.2") const {
        const Json copy = {{"name", "tovik"},
                           {"owner", {{"name", "Tovik"}}},
                           {"plugins", Json::array({{{"name", "tovik"}, {"version", version}, {"source", "./"}}})}};
        marketplace({{"source", "github"}, {"repo", "tovik-devices/tovik"}}, copy.dump(2));
    }

    // The plugin installed for scope ("user" or "project") as Claude Code installs it: its record
    // in plugins/installed_plugins.json, the stand-in plugin as its copy in the cache, and the
    // scope's settings.json enabling it or not.
    fs::path plugin(std::string_view version, std::string_view scope = "user", bool enabled = true) const {
        const fs::path copy = config_dir / "plugins/cache/tovik/tovik" / version;
        fs::create_directories(copy);
        fs::copy(testing::fake_plugin_root(), copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        write_file(copy / "VERSION", std::string(version) + "\n");
        Json record = {{"scope", scope},
                       {"installPath", copy.string()},
                       {"version", version},
                       {"installedAt", "2026-01-01T00:00:00.000Z"},
                       {"lastUpdated", "2026-01-01T00:00:00.000Z"}};
        if (scope == "project") record["projectPath"] = project_dir.string();
        edit(config_dir / "plugins/installed_plugins.json", [&](Json& installed) {
            installed["version"] = 2;
            installed["plugins"][std::string(kFakeClaudePluginId)].push_back(record);
        });
        enable(enabled, scope);
        return copy;
    }

    // The plugin's enabledPlugins flag in the scope's settings.json.
    void enable(bool enabled, std::string_view scope = "user") const {
        const fs::path settings = scope == "user" ? config_dir / "settings.json" : project_dir / ".claude/settings.json";
        edit(settings, [&](Json& s) { s["enabledPlugins"][std::string(kFakeClaudePluginId)] = enabled; });
    }

    // Claude Code's JSON file at path under its configuration; {} when there is none.
    Json file(const fs::path& path) const {
        return Json::parse(read_file(config_dir / path).value_or("{}"));
    }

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
    const fs::path project_dir;

private:
    static void edit(const fs::path& path, const std::function<void(Json&)>& change) {
        Json value = Json::parse(read_file(path).value_or("{}"));
        change(value);
        fs::create_directories(path.parent_path());
        write_file(path, value.dump(2));
    }
};

// A scenario in which `plugin list --json` prints list as it is, whatever Claude Code's files
// hold (unless the scenario says already what it prints): for the shapes the program's reading
// must bear, which Claude Code itself never prints.
inline Json printing_plugin_list(const Json& list, Json scenario = Json::object()) {
    Json& answer = scenario["plugin list --json"];
    if (!answer.contains("stdout")) answer["stdout"] = list.dump();
    return scenario;
}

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
