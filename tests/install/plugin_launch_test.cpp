/*
 * Tests for working out how to launch the plugin: reading text files, reading the installed
 * version of the standalone copy, choosing its data folder, and find_plugin_launch. A standalone
 * copy under the data home is used without running the claude program. Otherwise, only when a
 * claude path is cached in live state, the program's plugin list is asked, with the newest cache
 * version folder holding a launcher as the fallback. LaunchFixture points every state place into a
 * temporary folder and records each call made to the FakeClaude program.
 */
#include "install/plugin_launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fake_claude.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace tovik::install_testing;
using tovik::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Creates the parent folders first; the default text makes an empty file.
void put(const fs::path& path, const std::string& text = "") {
    fs::create_directories(path.parent_path());
    write_file(path, text);
}

// ---- files ----

TEST(ReadTextFile, GivesTheTextOrTheError) {
    TempDir dir;
    put(dir.path / "ok", "héllo\n");
    // The byte 0xe9 on its own is not valid UTF-8, so the read fails with illegal_byte_sequence
    // rather than returning the bytes.
    put(dir.path / "latin1", "h\xe9llo");
    fs::create_directories(dir.path / "folder");
    ::mkfifo((dir.path / "fifo").c_str(), 0600);

    EXPECT_EQ(read_text_file(dir.path / "ok"), "héllo\n");
    EXPECT_EQ(read_text_file(dir.path / "latin1").error(), std::make_error_code(std::errc::illegal_byte_sequence));
    EXPECT_EQ(read_text_file(dir.path / "missing").error(), std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(read_text_file(dir.path / "folder").error(), std::make_error_code(std::errc::is_a_directory));
    // A FIFO without a writer must not hold the caller.
    EXPECT_FALSE(read_text_file(dir.path / "fifo"));
}

// The text of current is trimmed of surrounding white space and must be digits and dots only, and
// app/<version>/bin/hook.js must exist for that version.
TEST(InstalledPluginVersion, NeedsDigitsAndDotsAndTheVersionsHook) {
    struct Case {
        const char* name;
        std::optional<std::string> current;
        std::optional<std::string> hook_version;  // app/<this>/bin/hook.js exists
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"current with a line feed", "1.21.2\n", "1.21.2", "1.21.2"},
        {"surrounding white space", " \t1.21.2\r\n", "1.21.2", "1.21.2"},
        {"no further form required", "10", "10", "10"},
        {"a leading letter", "v1.21.2", "1.21.2", std::nullopt},
        {"inner white space", "1.21 .2", "1.21 .2", std::nullopt},
        {"no hook.js", "1.21.2", "1.21.1", std::nullopt},
        {"empty", "\n", "", std::nullopt},
        {"no current", std::nullopt, "1.21.2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Cases without current write no file, so a missing file must give no version.
        if (c.current) put(dir.path / "current", *c.current);
        if (c.hook_version) put(dir.path / "app" / *c.hook_version / "bin" / "hook.js");
        EXPECT_EQ(installed_plugin_version(dir.path), c.expected);
    }

    TempDir dir;
    put(dir.path / "current", "1.0");
    // hook.js is made a folder, so a path that exists but is not a file is not accepted.
    fs::create_directories(dir.path / "app" / "1.0" / "bin" / "hook.js");
    EXPECT_EQ(installed_plugin_version(dir.path), std::nullopt) << "hook.js a folder";
}

// An absolute dataDir in config.json wins, even if that folder does not exist. Otherwise the
// fallback is used if it exists, and otherwise home/data.
TEST(PluginDataDir, ConfigThenAnExistingFallbackThenData) {
    struct Case {
        const char* name;
        std::optional<std::string> config;
        bool fallback_exists;
        std::string expected;  // "config", "fallback", "data" or an absolute path
    };
    const std::vector<Case> cases = {
        {"absolute dataDir, whether or not it exists", R"({"dataDir":"/no/such/folder"})", true, "/no/such/folder"},
        {"relative dataDir", R"({"dataDir":"data2"})", true, "fallback"},
        {"empty dataDir", R"({"dataDir":""})", true, "fallback"},
        {"dataDir a number", R"({"dataDir":5})", false, "data"},
        {"config not an object", R"(["/x"])", true, "fallback"},
        {"config not JSON", R"({"dataDir":"/x")", false, "data"},
        {"no config", std::nullopt, false, "data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path home = dir.path / "home";
        const fs::path fallback = dir.path / "claude-data";
        fs::create_directories(home);
        if (c.config) put(home / "config.json", *c.config);
        if (c.fallback_exists) fs::create_directories(fallback);
        // Turns the case's short word into the path it stands for.
        const fs::path expected = c.expected == "fallback" ? fallback : c.expected == "data" ? home / "data" : fs::path(c.expected);
        EXPECT_EQ(plugin_data_dir(home, fallback), expected);
        // read_plugin_config gives a path only for an absolute dataDir; the other cases give none.
        EXPECT_EQ(read_plugin_config(home), c.expected.starts_with('/') ? std::optional(expected) : std::nullopt);
    }
    // The Claude Code data folder for config "/c" is /c/plugins/data/tovik-tovik.
    EXPECT_EQ(claude_plugin_data_dir("/c"), fs::path("/c/plugins/data/tovik-tovik"));
}

// ---- launch configuration ----

struct LaunchFixture : ::testing::Test {
    // Every place points into the temporary folder, so the state reads nothing from the real home.
    // The search path is checked later against the claude program's recorded calls.
    LaunchFixture() : claude(dir.path) {
        StatePlaces places;
        places.search_path = (dir.path / "config").string();
        places.home_dir = (dir.path / "home").string();
        places.claude_config_dir = claude.config_dir.string();
        places.data_home = data_home.string();
        state = make_state(places);
    }

    // Writes current with a line feed and the matching hook.js, which installed_plugin_version
    // accepts.
    void standalone(const std::string& version) {
        put(data_home / "current", version + "\n");
        put(data_home / "app" / version / "bin" / "hook.js");
    }

    // A cache version folder counts only if it holds bin/tovik-run.
    fs::path cache_copy(const std::string& version) {
        const fs::path root = claude.config_dir / "plugins/cache/tovik/tovik" / version;
        put(root / "bin" / "tovik-run", "#!/bin/sh\n");
        return root;
    }

    // find_plugin_launch consults the claude program only once this path is set.
    void cache_claude() {
        state->live.with([&](LiveState& live) { live.cached_claude_path = claude.program.string(); });
    }

    std::expected<PluginLaunch, PluginLaunchError> find() { return find_plugin_launch(*state); }

    // The launch expected in every success case: /bin/sh runs the copy's bin/tovik-run with the
    // data folder.
    PluginLaunch script(const fs::path& root, const fs::path& data) {
        return PluginLaunchScript{"/bin/sh", (root / "bin" / "tovik-run").string(), data.string()};
    }

    // Declared first because data_home and claude are both built from dir.path.
    TempDir dir;
    const fs::path data_home = dir.path / "tovik";
    FakeClaude claude;
    std::shared_ptr<AppState> state;
};

// With the standalone copy, data goes to home/data until Claude Code's data folder exists. From
// then on that folder is used, and an absolute dataDir in config.json beats both.
TEST_F(LaunchFixture, TheStandaloneCopyWinsWithoutAskingClaudeCode) {
    standalone("1.21.2");
    cache_copy("1.21.2");
    cache_claude();
    // Claude Code's data folder is the standalone copy's too, once it exists.
    EXPECT_EQ(find(), script(data_home, data_home / "data"));
    fs::create_directories(claude.config_dir / "plugins/data/tovik-tovik");
    EXPECT_EQ(find(), script(data_home, claude.config_dir / "plugins/data/tovik-tovik"));
    put(data_home / "config.json", R"({"dataDir":"/srv/tovik"})");
    EXPECT_EQ(find(), script(data_home, "/srv/tovik"));
    EXPECT_THAT(claude.calls(), IsEmpty());
}

// A cache copy alone is not enough: without a cached claude path, the result is no_plugin, no
// program is run, and nothing is cached.
TEST_F(LaunchFixture, WithoutACachedClaudeThereIsNoPluginAndNoSearch) {
    cache_copy("1.21.2");
    EXPECT_EQ(find(), std::unexpected(PluginLaunchError::no_plugin));
    EXPECT_THAT(claude.calls(), IsEmpty());
    EXPECT_EQ(state->live.with([](const LiveState& live) { return live.cached_claude_path; }), std::nullopt);
}

// Versions are compared by number, not by text: 1.21.2 beats 1.20.0 and 1.3.0, where text order
// would pick 1.3.0. The 9.9.9 folder has no launcher and is skipped.
TEST_F(LaunchFixture, ClaudeCodesCopyFromTheListOrTheNewestCacheFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> cached;  // version folders with a launcher
        std::vector<std::string> linked;  // version folders that link to a folder with a launcher
        Json list;                        // the stand-in's plugins
        Json scenario;
        std::optional<std::string> expected;  // version folder, or "listed"
        std::vector<std::string> orphaned = {};  // cached folders a marketplace removal left behind
    };
    const fs::path listed = dir.path / "listed";
    const Json listed_entry = {{"id", "tovik@tovik"}, {"installPath", listed.string()}};
    const std::vector<Case> cases = {
        {"the listed copy", {"1.21.2"}, {}, Json::array({listed_entry}), Json::object(), "listed"},
        {"the list's exit code is not looked at", {"1.21.2"}, {}, Json::array({listed_entry}),
         Json{{"plugin list --json", {{"exit", 1}}}}, "listed"},
        {"an installPath without a launcher sends to the cache: newest first", {"1.20.0", "1.21.2", "1.3.0"}, {},
         Json::array({{{"id", "tovik@tovik"}, {"installPath", (dir.path / "nowhere").string()}}}), Json::object(),
         "1.21.2"},
        {"a project entry is not the user's", {"1.20.0"}, {},
         Json::array({{{"id", "tovik@tovik"}, {"scope", "project"}, {"installPath", listed.string()}}}),
         Json::object(), "1.20.0"},
        {"a linked version folder counts", {"1.20.0"}, {"1.21.2"}, Json::array(), Json::object(), "1.21.2"},
        {"a list that is not JSON", {"1.20.0"}, {}, Json::array(),
         Json{{"plugin list --json", {{"stdout", "no"}}}}, "1.20.0"},
        {"nothing anywhere", {}, {}, Json::array(), Json::object(), std::nullopt},
        {"an orphaned folder is passed over", {"1.20.0", "1.21.2"}, {}, Json::array(), Json::object(), "1.20.0",
         {"1.21.2"}},
        {"only orphaned folders: nothing", {"1.21.2"}, {}, Json::array(), Json::object(), std::nullopt, {"1.21.2"}},
        {"the listed copy counts even when marked", {"1.21.2"}, {}, Json::array({listed_entry}), Json::object(),
         "listed", {"listed"}},
    };
    // The plugin folders, the listed copy and the link targets are removed at the start of each
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(claude.config_dir / "plugins");
        fs::remove_all(listed);
        fs::remove_all(dir.path / "targets");
        // The listed copy always has a launcher; whether it is used depends only on the list
        // printed for the case.
        put(listed / "bin" / "tovik-run", "#!/bin/sh\n");
        for (const std::string& v : c.cached) cache_copy(v);
        for (const std::string& v : c.linked) {
            const fs::path target = dir.path / "targets" / v;
            put(target / "bin" / "tovik-run", "#!/bin/sh\n");
            fs::create_directories(claude.config_dir / "plugins/cache/tovik/tovik");
            // The version folder is a link to a folder elsewhere, and it is still counted.
            fs::create_directory_symlink(target, claude.config_dir / "plugins/cache/tovik/tovik" / v);
        }
        // An .orphaned_at file marks a cache folder to be passed over, but a listed copy carrying
        // the same file is still used.
        for (const std::string& v : c.orphaned) {
            put((v == "listed" ? listed : claude.config_dir / "plugins/cache/tovik/tovik" / v) / ".orphaned_at",
                "1765862400000");
        }
        // A newer folder without a launcher is passed over.
        fs::create_directories(claude.config_dir / "plugins/cache/tovik/tovik/9.9.9/bin");
        claude.scenario(printing_plugin_list(c.list, c.scenario));
        cache_claude();

        // For Claude Code's copy, this data folder is expected even though the case has just
        // removed it.
        const fs::path data = claude.config_dir / "plugins/data/tovik-tovik";
        if (!c.expected) {
            EXPECT_EQ(find(), std::unexpected(PluginLaunchError::no_plugin));
        } else if (*c.expected == "listed") {
            EXPECT_EQ(find(), script(listed, data));
        } else {
            EXPECT_EQ(find(), script(claude.config_dir / "plugins/cache/tovik/tovik" / *c.expected, data));
        }
        // The last call ran with the state's search_path.
        EXPECT_EQ(claude.calls().back()["path"], (dir.path / "config").string());
    }
    // The only command run in the whole test is plugin list --json.
    EXPECT_THAT(claude.call_words(), ::testing::Each("plugin list --json"));
}

// Invalid bytes become U+FFFD, encoded EF BF BD, in both the launcher path and the data path. A
// third argument replaces the default /bin/sh.
TEST(BuildPluginLaunch, ScriptFormWithLossyTexts) {
    EXPECT_EQ(build_plugin_launch("/p/r\xff", "/d\xfe"),
              PluginLaunch(PluginLaunchScript{"/bin/sh", "/p/r\xef\xbf\xbd/bin/tovik-run", "/d\xef\xbf\xbd"}));
    EXPECT_EQ(build_plugin_launch("/p", "/d", "/bin/zsh"),
              PluginLaunch(PluginLaunchScript{"/bin/zsh", "/p/bin/tovik-run", "/d"}));
}

}  // namespace
}  // namespace tovik
