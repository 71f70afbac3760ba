/*
 * Tests detection of five command-line AI tools: reading tool-related environment variables at
 * start-up, pulling a version from a program's output, and probing configuration folders and
 * programs on a search path. Most cases build an AppState with use_state, send the detect_tools
 * command to a headless shell window whose IPC handler passes each call to dispatch_command, and
 * compare the JSON text it returns with rows built by row and Rows. Other cases call
 * tool_config_folder, tool_probe or detect_tools_with directly with a ProbeContext. Tools are
 * small /bin/sh scripts written into a temporary folder, so these tests need a POSIX shell.
 */
#include "tools/detection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>

#include "hub/dispatcher.h"
#include "hub/startup.h"
#include "platform/headless_shell.h"
#include "support/test_support.h"

namespace tovik {

namespace {

using namespace tovik::testing;
using namespace std::chrono_literals;
using Vars = std::map<std::string, std::optional<std::string>, std::less<>>;
using Clock = std::chrono::steady_clock;

// ---- start-up ----

TEST(ToolEnvironment, StartUpKeepsOnlySetValidNonEmptyValues) {
    // Each case gives a raw variable value and the field value start-up should keep; empty text
    // and invalid UTF-8 are dropped, while a relative path is kept exactly as set.
    const struct {
        const char* name;
        std::optional<std::string> value;
        std::optional<std::string> expected;
    } cases[] = {
        {"set", "/x/y", "/x/y"},
        {"relative, kept as set", "cfg", "cfg"},
        {"empty", "", std::nullopt},
        {"invalid UTF-8", "/x\xff", std::nullopt},
        {"unset", std::nullopt, std::nullopt},
    };
    using Field = std::optional<std::string> ToolEnvironment::*;
    // Pointers to members pair each variable name with the ToolEnvironment field it fills, so one
    // loop can check all six fields.
    const std::pair<const char*, Field> variables[] = {
        {"CODEX_HOME", &ToolEnvironment::codex_home},
        {"COPILOT_HOME", &ToolEnvironment::copilot_home},
        {"GEMINI_CLI_HOME", &ToolEnvironment::gemini_cli_home},
        {"XDG_CONFIG_HOME", &ToolEnvironment::xdg_config_home},
        {"TOVIK_CURSOR_DIR", &ToolEnvironment::cursor_dir},
        {"SHELL", &ToolEnvironment::shell},
    };
    // Every variable is crossed with every case, 6 × 5 = 30 runs, each labelled by SCOPED_TRACE so
    // a failure names both.
    for (const auto& [variable, field] : variables) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(variable) + ": " + c.name);
            // HOME is always present; the tested variable is added only when the case has a value,
            // so the "unset" case leaves it out of the map entirely.
            Vars vars{{"HOME", "/home/u"}};
            if (c.value) vars[variable] = c.value;
            const auto state = app_state_awaiting_path(Environment{vars}, 0);
            EXPECT_EQ(state->tool_env.*field, c.expected);
            // Clearing the tested field and comparing the rest with a default ToolEnvironment
            // shows that one variable never fills another field.
            ToolEnvironment others = state->tool_env;
            others.*field = std::nullopt;
            EXPECT_EQ(others, ToolEnvironment{}) << "only its own field is set";
        }
    }
}

// ---- version lines ----

TEST(VersionFromOutput, ReadsOnlyTheFirstNonBlankLine) {
    const struct {
        const char* output;
        std::optional<std::string> expected;
    } cases[] = {
        {"\n  \ntool 1.2.3\n", "1.2.3"},
        {"codex-cli 0.39.0-beta.2\n", "0.39.0-beta.2"},
        {"gemini 2.1+build.7 (linux)\n", "2.1+build.7"},
        {"release 10\n", std::nullopt},
        {"Copilot CLI\n1.2.3\n", std::nullopt},
        {"v1.2.3.4\n", "1.2.3"},
        {"1.2-\n", "1.2"},
        {"9.8-abcdefghijklmnopqrstuvwxyz\n", "9.8-abcdefghijklmnopqrst"},
        {"\r\n\t 4.5\r\n", "4.5"},
        {"first 1.0 then 2.0.0\n", "1.0"},
        {"", std::nullopt},
        {" \n\n", std::nullopt},
        {"no line feed 3.14", "3.14"},
    };
    // The output is printed in quotes so a failing blank or empty input is still visible in the
    // message.
    for (const auto& c : cases)
        EXPECT_EQ(version_from_output(c.output), c.expected) << '"' << c.output << '"';
}

// ---- probes through the dispatcher ----

std::string quoted(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "null"; }

// Builds one tool object in the exact key order and spacing of the detect_tools answer, so whole
// answers can be compared as strings; an absent version or path prints null.
std::string row(const char* id, const char* label, bool found = false,
                const std::optional<std::string>& version = std::nullopt,
                const std::optional<std::string>& path = std::nullopt) {
    return std::string("{\"id\":\"") + id + "\",\"label\":\"" + label +
           "\",\"found\":" + (found ? "true" : "false") + ",\"version\":" + quoted(version) +
           ",\"path\":" + quoted(path) + "}";
}

// Every row starts as not found; a test overrides only the tools it expects, and text joins them
// in the fixed order codex, copilot, gemini, opencode, cursor.
struct Rows {
    std::string codex = row("codex", "Codex");
    std::string copilot = row("copilot", "GitHub Copilot CLI");
    std::string gemini = row("gemini", "Gemini CLI");
    std::string opencode = row("opencode", "OpenCode");
    std::string cursor = row("cursor", "Cursor");
    std::string text() const {
        return "[" + codex + "," + copilot + "," + gemini + "," + opencode + "," + cursor + "]";
    }
};

class ToolDetection : public ::testing::Test {
protected:
    // The window must be labelled "main" because detect invokes on that label. The handler reads
    // the state member when each call arrives, so a state set later by use_state or a test body
    // still takes effect.
    ToolDetection() {
        fs::create_directories(home);
        fs::create_directories(bin);
        EXPECT_TRUE(
            shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        shell.set_ipc_handler([this](IpcCall call) {
            App app{shell, state, std::make_shared<PendingLink>()};
            return dispatch_command(app, std::move(call));
        });
    }

    // A stand-in tool: a shell script with the given body.
    fs::path write_tool(const fs::path& dir, const std::string& name, const std::string& body) {
        // The shebang line is prepended and mode 0755 makes the script runnable; the containing
        // folder is created first so any directory can be used.
        fs::create_directories(dir);
        const fs::path path = dir / name;
        write_file(path, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // With no search string given, the search path is just the bin folder; the app's own data
    // folder sits at home/.tovik.
    void use_state(ToolEnvironment env = {}, std::optional<std::string> search = std::nullopt) {
        EnvironmentGroup group;
        group.home_dir = home.string();
        group.platform_code = 0;
        group.tool_env = std::move(env);
        state = std::make_shared<AppState>(search.value_or(bin.string()), std::move(group), ConfigGroup{},
                                           (home / ".tovik").string(), ReleaseSource{});
    }

    // A missing answer or an error is turned into marked text rather than a failure, so it shows
    // up inside the string mismatch.
    std::string detect() {
        const auto answer = shell.invoke("main", "detect_tools", "{}", 15s);
        if (!answer) return "<no answer>";
        return (answer->ok ? "" : "<error> ") + answer->text;
    }

    // Used by the tests that bypass the dispatcher: home folder, a search list holding only bin,
    // and an empty tool environment.
    ProbeContext context() const { return {home.string(), {bin.string()}, {}, "/usr/bin:/bin"}; }

    // root is declared before home and bin because members are initialized in declaration order
    // and both paths are built from root.path.
    TempDir root{"tovik-tools"};
    const fs::path home = root.path / "home";
    const fs::path bin = root.path / "bin";
    HeadlessShell shell;
    std::shared_ptr<AppState> state;
};

// With no folders or programs, all five tools come back not found, in table order.
TEST_F(ToolDetection, NothingInstalledGivesFiveEmptyRowsInTableOrder) {
    use_state();
    EXPECT_EQ(detect(),
              R"([{"id":"codex","label":"Codex","found":false,"version":null,"path":null},)"
              R"({"id":"copilot","label":"GitHub Copilot CLI","found":false,"version":null,"path":null},)"
              R"({"id":"gemini","label":"Gemini CLI","found":false,"version":null,"path":null},)"
              R"({"id":"opencode","label":"OpenCode","found":false,"version":null,"path":null},)"
              R"({"id":"cursor","label":"Cursor","found":false,"version":null,"path":null}])");
}

// A configuration folder alone marks a tool found, with the folder as its path and no version.
TEST_F(ToolDetection, AFolderAloneIsFoundWithTheFolderAsPath) {
    for (const char* folder : {".codex", ".copilot", ".gemini", ".config/opencode", ".cursor"}) {
        fs::create_directories(home / folder);
    }
    use_state();
    Rows rows;
    rows.codex = row("codex", "Codex", true, std::nullopt, (home / ".codex").string());
    rows.copilot = row("copilot", "GitHub Copilot CLI", true, std::nullopt, (home / ".copilot").string());
    rows.gemini = row("gemini", "Gemini CLI", true, std::nullopt, (home / ".gemini").string());
    rows.opencode = row("opencode", "OpenCode", true, std::nullopt, (home / ".config/opencode").string());
    rows.cursor = row("cursor", "Cursor", true, std::nullopt, (home / ".cursor").string());
    EXPECT_EQ(detect(), rows.text());
}

// All five programs exist, but only codex and opencode are found. The other scripts would create
// the "ran" file, so its absence shows they were never started; the codex script records the PATH
// it received, which must be the bin search path.
TEST_F(ToolDetection, OnlyCodexAndOpencodeCountByTheirProgramAlone) {
    const fs::path ran = root.path / "ran";
    write_tool(
        bin, "codex",
        "echo \"$PATH\" > '" + (root.path / "codex-path").string() + "'\necho 'codex-cli 0.39.0-beta.2'\n");
    write_tool(bin, "opencode", "echo 2.1+build.7\n");
    for (const char* other : {"copilot", "gemini", "cursor"}) {
        write_tool(bin, other, "touch '" + ran.string() + "'\necho 1.0.0\n");
    }
    use_state();
    Rows rows;
    rows.codex = row("codex", "Codex", true, "0.39.0-beta.2", (bin / "codex").string());
    rows.opencode = row("opencode", "OpenCode", true, "2.1+build.7", (bin / "opencode").string());
    EXPECT_EQ(detect(), rows.text());
    EXPECT_FALSE(fs::exists(ran)) << "a program that does not count is never started";
    EXPECT_EQ(read_file(root.path / "codex-path"), bin.string() + "\n") << "version runs get the search path";
}

// Leading blank lines before copilot's version are skipped; gemini's first non-blank line "Gemini
// CLI" has no version, so the 1.2.3 on its second line is ignored. With both present, the path is
// the program, not the folder.
TEST_F(ToolDetection, FolderAndProgramGiveTheProgramAndItsVersion) {
    fs::create_directories(home / ".copilot");
    fs::create_directories(home / ".gemini");
    write_tool(bin, "copilot", "printf '\\n   \\nGitHub Copilot CLI 1.2.3\\n'\n");
    write_tool(bin, "gemini", "echo 'Gemini CLI'\necho 1.2.3\n");
    use_state();
    Rows rows;
    rows.copilot = row("copilot", "GitHub Copilot CLI", true, "1.2.3", (bin / "copilot").string());
    rows.gemini = row("gemini", "Gemini CLI", true, std::nullopt, (bin / "gemini").string());
    EXPECT_EQ(detect(), rows.text());
}

// Exit status 2 discards the printed version; the 0644 opencode cannot run, yet both are still
// found by their program files.
TEST_F(ToolDetection, AFailedOrUnstartableVersionRunLeavesTheToolFound) {
    write_tool(bin, "codex", "echo 'codex 1.2.3'\nexit 2\n");
    // A regular file is enough to be found: whether it can run only matters to the version.
    write_tool(bin, "opencode", "echo 1.2.3\n");
    ::chmod((bin / "opencode").c_str(), 0644);
    use_state();
    Rows rows;
    rows.codex = row("codex", "Codex", true, std::nullopt, (bin / "codex").string());
    rows.opencode = row("opencode", "OpenCode", true, std::nullopt, (bin / "opencode").string());
    EXPECT_EQ(detect(), rows.text());
}

TEST_F(ToolDetection, SearchFoldersAreTakenInOrderSkippingRelativeOnesAndFolders) {
    const fs::path first = root.path / "first";
    const fs::path second = root.path / "second";
    fs::create_directories(first / "codex");  // a folder of that name is no program
    write_tool(second, "codex", "echo 'codex 2.0.0'\n");
    write_tool(bin, "codex", "echo 'codex 1.0.0'\n");
    const fs::path relative_dir = root.path / "relative";
    write_tool(relative_dir, "opencode", "echo 'opencode 3.0.0'\n");
    const std::string relative = fs::relative(relative_dir, fs::current_path()).string();
    ASSERT_FALSE(relative.starts_with('/'));
    ASSERT_TRUE(fs::exists(fs::path(relative) / "opencode"));

    // Search path "relative:first::second:bin": the relative entry is skipped, so its opencode is
    // not found; the empty entry is skipped; first holds only a folder named codex, so second's
    // codex wins over bin's.
    use_state({}, relative + ":" + first.string() + "::" + second.string() + ":" + bin.string());
    Rows rows;
    rows.codex = row("codex", "Codex", true, "2.0.0", (second / "codex").string());
    EXPECT_EQ(detect(), rows.text());
}

// Every home folder exists, yet each variable replaces its default: codex uses its folder itself,
// gemini its ".gemini" subfolder, opencode "opencode" under XDG. The missing copilot and cursor
// targets leave those tools not found despite the home folders.
TEST_F(ToolDetection, VariablesNameTheConfigurationFolders) {
    for (const char* folder : {".codex", ".gemini", ".config/opencode", ".cursor", ".copilot"}) {
        fs::create_directories(home / folder);
    }
    const fs::path codex = root.path / "codex-home";
    const fs::path gemini = root.path / "g";
    const fs::path xdg = root.path / "xdg";
    fs::create_directories(codex);
    fs::create_directories(gemini / ".gemini");
    fs::create_directories(xdg / "opencode");
    ToolEnvironment env;
    env.codex_home = codex.string();
    env.copilot_home = (root.path / "missing").string();  // the variable decides, even when missing
    env.gemini_cli_home = gemini.string();
    env.xdg_config_home = xdg.string();
    env.cursor_dir = (root.path / "no-cursor").string();
    use_state(env);
    Rows rows;
    rows.codex = row("codex", "Codex", true, std::nullopt, codex.string());
    rows.gemini = row("gemini", "Gemini CLI", true, std::nullopt, (gemini / ".gemini").string());
    rows.opencode = row("opencode", "OpenCode", true, std::nullopt, (xdg / "opencode").string());
    EXPECT_EQ(detect(), rows.text());
}

// A Gemini home lacking ".gemini" makes gemini not found rather than falling back to home/.gemini,
// while the relative XDG value is ignored and home/.config/opencode is used.
TEST_F(ToolDetection, GeminiHomeHoldsDotGeminiAndARelativeXdgIsIgnored) {
    fs::create_directories(home / ".config/opencode");
    fs::create_directories(home / ".gemini");
    fs::create_directories(root.path / "g");  // without ".gemini" inside
    ToolEnvironment env;
    env.gemini_cli_home = (root.path / "g").string();
    env.xdg_config_home = "xdg";
    use_state(env);
    Rows rows;
    rows.opencode = row("opencode", "OpenCode", true, std::nullopt, (home / ".config/opencode").string());
    EXPECT_EQ(detect(), rows.text());
}

TEST_F(ToolDetection, AnEmptyCodexHomeFromStartUpFallsBackToTheHomeFolder) {
    fs::create_directories(home / ".codex");
    // Start-up drops the empty CODEX_HOME, so detection falls back to home/.codex;
    // settle_search_path supplies the bin search path.
    state = app_state_awaiting_path(Environment{Vars{{"HOME", home.string()}, {"CODEX_HOME", ""}}}, 0);
    state->settle_search_path(bin.string());
    Rows rows;
    rows.codex = row("codex", "Codex", true, std::nullopt, (home / ".codex").string());
    EXPECT_EQ(detect(), rows.text());
}

TEST_F(ToolDetection, WithoutAHomeFolderOnlyTheVariablesName) {
    fs::create_directories(root.path / "c");
    ToolEnvironment env;
    env.cursor_dir = (root.path / "c").string();
    // An empty home folder: codex, first in kAiTools, then has no folder at all, while cursor,
    // fifth, still takes its folder from the variable and is found.
    const ProbeContext without_home{"", {bin.string()}, env, std::nullopt};
    EXPECT_EQ(tool_config_folder(without_home, kAiTools[0]), std::nullopt);
    EXPECT_EQ(tool_config_folder(without_home, kAiTools[4]), (root.path / "c").string());
    EXPECT_TRUE(tool_probe(without_home, kAiTools[4]).found);
}

// codex sleeps 10 s against a 300 ms limit; the whole run must end well before that, with codex
// found but versionless and opencode, index 3, still versioned.
TEST_F(ToolDetection, AProgramPastTheLimitIsStoppedAndFoundWithoutVersion) {
    write_tool(bin, "codex", "sleep 10\necho 1.2.3\n");
    write_tool(bin, "opencode", "echo 'opencode 0.5.1'\n");
    ProbeContext limited = context();
    limited.version_limit = 300ms;
    const auto start = Clock::now();
    const auto infos = detect_tools_with(limited);
    EXPECT_LT(Clock::now() - start, 5s);
    ASSERT_EQ(infos.size(), 5u);
    EXPECT_EQ(infos[0], (ToolInfo{"codex", "Codex", true, std::nullopt, (bin / "codex").string()}));
    EXPECT_EQ(infos[3], (ToolInfo{"opencode", "OpenCode", true, "0.5.1", (bin / "opencode").string()}));
}

// copilot, gemini and cursor need their folders to count, so all five are probed. Results stay in
// kAiTools order whatever order the runs finish in.
TEST_F(ToolDetection, ProbesRunAtTheSameTime) {
    // Each version run takes 1.5 s; one after another would take 7.5 s.
    for (const char* folder : {".copilot", ".gemini", ".cursor"}) fs::create_directories(home / folder);
    for (const AiTool& tool : kAiTools) write_tool(bin, std::string(tool.program), "sleep 1.5\necho 1.0.0\n");
    const auto start = Clock::now();
    const auto infos = detect_tools_with(context());
    EXPECT_LT(Clock::now() - start, 5s);
    ASSERT_EQ(infos.size(), kAiTools.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(infos[i].id, kAiTools[i].id);
        EXPECT_EQ(infos[i].version, "1.0.0") << infos[i].id;
    }
}

}  // namespace
}  // namespace tovik
