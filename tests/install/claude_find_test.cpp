/*
 * Tests how `claude` is found and its version read. They cover parsing version folder names and
 * leading version text, the too-old test against 2.1.224, and the listing of version folders. They
 * also cover the ordered candidate search, the cached path kept in LiveState, and check_claude's
 * JSON answer. Search cases build small shell scripts under a temp root that append their own path
 * to runs.log. Each case therefore checks both which program was chosen and every candidate that
 * ran before it, in order. The cache tests read and set LiveState only through state.live.with.
 */
#include "install/claude_find.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "core/app_state.h"
#include "fake_claude.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace tovik::install_testing;
using tovik::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- versions ----

TEST(VersionFolderName, NeedsTwoPiecesOfOptionalPlusAndDigits) {
    // A folder name needs at least two dot pieces, each an optional single '+' then digits, so
    // "+01" reads as 1. The largest 64-bit unsigned value still parses, while one more overflows
    // and rejects the whole name. Empty pieces, a second '+', '-', letters and trailing space all
    // fail.
    const std::vector<std::pair<std::string, std::optional<Version>>> cases = {
        {"2.1", Version{2, 1}},
        {"1.21.2", Version{1, 21, 2}},
        {"+2.+01", Version{2, 1}},
        {"18446744073709551615.0", Version{18446744073709551615ULL, 0}},
        {"18446744073709551616.0", std::nullopt},
        {"2", std::nullopt},
        {"latest", std::nullopt},
        {"2.x", std::nullopt},
        {"2..1", std::nullopt},
        {"2.1.", std::nullopt},
        {".2.1", std::nullopt},
        {"2.+", std::nullopt},
        {"2.++1", std::nullopt},
        {"2.-1", std::nullopt},
        {"beta2", std::nullopt},
        {"2.1 ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(parse_version_folder_name(name), expected) << name;
    }
}

// Leading whitespace is skipped, including the ideographic space U+3000, and anything after the
// last digit is ignored. Empty pieces are dropped, so "2..1..3" reads as 2.1.3 while "2..1" leaves
// two pieces and fails. The text must start with a digit, so "v2.1.300" and "version 2.1.300"
// fail.
TEST(LeadingVersion, NeedsThreePiecesAndDropsEmptyOnes) {
    const std::vector<std::pair<std::string, std::optional<Version>>> cases = {
        {"2.1.224 (Claude Code)", Version{2, 1, 224}},
        {"2.1.224.7", Version{2, 1, 224, 7}},
        {" \t2.1.224\r", Version{2, 1, 224}},
        {"\u3000" "2.1.224", Version{2, 1, 224}},
        {"2..1..3", Version{2, 1, 3}},
        {".2.1.3.", Version{2, 1, 3}},
        {"2.1.3abc", Version{2, 1, 3}},
        {"2.1.18446744073709551615", Version{2, 1, 18446744073709551615ULL}},
        {"2.1.18446744073709551616", std::nullopt},
        {"2.1", std::nullopt},
        {"2..1", std::nullopt},
        {"version 2.1.300", std::nullopt},
        {"v2.1.300", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_leading_version(text), expected) << text;
    }
}

TEST(VersionTooOld, OnlyWhenBothReadAndTheTextIsOlder) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"2.1.100", true},      {"2.0.999", true},       {"2.1.223.9", true},   {"1.99.99999", true},
        {"2.1.224", false},     {"2.1.224.0", false},    {"2.1.225", false},    {"10.0.0", false},
        {"2.1", false},         {"version 2.1.1", false}, {"", false},          {"2.1.99999999999999999999", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(claude_version_too_old(text), expected) << text;
    }
}

// ---- folders ----

TEST(VersionFolders, KeepsNameOrderAndFollowsLinksToFolders) {
    TempDir dir;
    const fs::path base = dir.path / "versions";
    // Of these names only "2.1", "10.0" and "+1.0" parse. "2", "latest", "2.x" and "2..1" are left
    // out.
    for (const char* name : {"2.1", "2", "latest", "2.x", "2..1", "10.0", "+1.0"}) fs::create_directories(base / name);
    fs::create_directories(dir.path / "elsewhere");
    // A link to a folder is listed under the link's own name.
    fs::create_directory_symlink(dir.path / "elsewhere", base / "1.21.2");
    fs::create_directory_symlink(dir.path / "missing", base / "3.0");  // dangling
    // A plain file with a version-like name is not a version folder.
    write_file(base / "4.0", "a file, not a folder");
    // A name that is not valid UTF-8 is left out of the listing.
    fs::create_directories(base / "5.0\xff");  // not UTF-8

    std::vector<std::pair<Version, std::string>> got;
    for (const auto& [version, path] : list_version_folders(base)) got.emplace_back(version, path.filename().string());
    // The order is by name bytes, not by version. '+' sorts before '1', and '.' sorts before '0',
    // which puts "1.21.2" ahead of "10.0" and "10.0" ahead of "2.1".
    EXPECT_THAT(got, ElementsAre(std::pair{Version{1, 0}, std::string("+1.0")},
                                 std::pair{Version{1, 21, 2}, std::string("1.21.2")},
                                 std::pair{Version{10, 0}, std::string("10.0")},
                                 std::pair{Version{2, 1}, std::string("2.1")}));
    // A base folder that does not exist gives an empty list, not an error.
    EXPECT_EQ(list_version_folders(dir.path / "no-such-folder"), (std::vector<std::pair<Version, fs::path>>{}));
}

// ---- the search ----

// A script that notes its own name in the root's runs.log and exits with a code.
struct Program {
    // A path under the root; the script writes exactly this text into runs.log.
    std::string where;  // under the root
    // The script exits with this code; 0 is the only code the search accepts in these cases.
    int exit_code = 0;
    // When false the script gets mode 0644, so it cannot be run.
    bool executable = true;
};

// Paths are under the root, except those starting with "@": given as they are (relative).
struct SearchCase {
    const char* name;
    std::vector<Program> programs;
    std::vector<std::pair<std::string, std::string>> links;  // link -> target, both under the root
    // Becomes places.claude_override after place() resolves it.
    std::optional<std::string> override_path;
    // These are joined with ':' into the search path, in order.
    std::vector<std::string> search_dirs;
    // Each resolved entry is appended to places.system_bin_dirs.
    std::vector<std::string> system_dirs;
    // When set, home_dir is the empty string, so the home candidates become relative paths.
    bool empty_home = false;
    std::optional<std::string> expected;  // a program's where
    // The exact contents of runs.log; empty means no candidate ran.
    std::vector<std::string> expected_runs;
};

// The home-relative folder that holds versioned copies of the app, one folder per version.
constexpr const char* kApp = "home/Library/Application Support/Claude/claude-code/";
constexpr const char* kInApp = "/claude.app/Contents/MacOS/claude";

// For example, app_copy("2.1.200/a") gives kApp + "2.1.200/a" + kInApp: a version folder, then a
// copy folder, then the program inside the app bundle.
std::string app_copy(const std::string& version_and_copy) { return kApp + version_and_copy + kInApp; }

// Restores the working folder when the test ends.
struct WorkingFolder {
    // The old folder is saved in the member initializer before the body changes folders, and the
    // destructor goes back to it.
    explicit WorkingFolder(const fs::path& folder) : before(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(before); }
    const fs::path before;
};

// Splits the file on '\n' and keeps a last line that has no break. A missing file gives no lines.
// Tracing "a\nb\n": the first break at 1 gives "a", the next at 3 gives "b", and start then
// reaches 4, the size, so no empty line follows.
std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::string text = read_file(path).value_or("");
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // When no break is left, end is npos, so substr above took the rest and start jumps to the
        // end.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(FindClaude, TriesCandidatesInOrderAndTakesTheFirstUsable) {
    // In the odd-names case every copy exits 1, so all of them run. The link "2.5" is the newest
    // and runs first. "+2.01" and "2.1" both read as 2.1, so the name "+2.01" sorts first, and
    // copies x and y inside "2.1" follow in name order.
    const std::vector<SearchCase> cases = {
        {.name = "an override exiting 1 is skipped",
         .programs = {{"override/claude", 1}, {"bin/claude", 0}},
         .override_path = "override/claude",
         .search_dirs = {"bin"},
         .expected = "bin/claude",
         .expected_runs = {"override/claude", "bin/claude"}},
        {.name = "a search-folder copy beats the home folder's",
         .programs = {{"home/.local/bin/claude", 0}, {"bin/claude", 0}},
         .search_dirs = {"bin"},
         .expected = "bin/claude",
         .expected_runs = {"bin/claude"}},
        {.name = "search folders in order, then home places in order, then system folders",
         .programs = {{"bin2/claude", 1},
                      {"home/.npm-global/bin/claude", 1},
                      {"home/.claude/local/claude", 1},
                      {"home/.local/bin/claude", 1},
                      {"sys/claude", 0},
                      {"sys2/claude", 0}},
         .search_dirs = {"bin", "bin2"},
         .system_dirs = {"sys", "sys2"},
         .expected = "sys/claude",
         .expected_runs = {"bin2/claude", "home/.local/bin/claude", "home/.claude/local/claude",
                           "home/.npm-global/bin/claude", "sys/claude"}},
        {.name = "versioned copies come after every fixed candidate, newest first",
         .programs = {{app_copy("2.1.200/a"), 0}, {app_copy("2.1.224/b"), 1},
                      {"home/.local/bin/claude", 1}, {"sys/claude", 1}},
         .system_dirs = {"sys"},
         .expected = app_copy("2.1.200/a"),
         .expected_runs = {"home/.local/bin/claude", "sys/claude", app_copy("2.1.224/b"), app_copy("2.1.200/a")}},
        {.name = "odd folder names are ignored; equal versions keep name order; a linked folder counts",
         .programs = {{app_copy("2/x"), 0}, {app_copy("latest/x"), 0}, {app_copy("2.x/x"), 0},
                      {app_copy("2..1/x"), 0}, {app_copy("2.1/y"), 1}, {app_copy("2.1/x"), 1},
                      {app_copy("+2.01/z"), 1}, {"elsewhere/w/claude.app/Contents/MacOS/claude", 1}},
         .links = {{std::string(kApp) + "2.5", "elsewhere"}},
         .expected_runs = {"elsewhere/w/claude.app/Contents/MacOS/claude", app_copy("+2.01/z"), app_copy("2.1/x"),
                           app_copy("2.1/y")}},
        {.name = "without an execute bit nothing runs",
         .programs = {{"bin/claude", 0, false}, {"home/.local/bin/claude", 0, false}},
         .override_path = "bin/claude",
         .search_dirs = {"bin"}},
        {.name = "a folder named claude is no program",
         .programs = {{"sys/claude/inside", 0}},
         .search_dirs = {"sys"}},
        {.name = "relative candidates are never run",
         .programs = {{".local/bin/claude", 0}, {".claude/local/claude", 0}, {".npm-global/bin/claude", 0},
                      {"rel/claude", 0}, {"claude-rel", 0},
                      {"Library/Application Support/Claude/claude-code/2.1.224/b/claude.app/Contents/MacOS/claude", 0}},
         .override_path = "@claude-rel",
         .system_dirs = {"@rel", "@"},
         .empty_home = true},
    };

    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path& root = dir.path;
        // A path starting with "@" loses the '@' and is used as given, so "@rel" becomes "rel" and
        // "@" becomes an empty string. Any other path is joined to the root.
        const auto place = [&](const std::string& p) { return p.starts_with('@') ? p.substr(1) : (root / p).string(); };
        for (const Program& program : c.programs) {
            const fs::path path = root / program.where;
            fs::create_directories(path.parent_path());
            // Each script appends its own where to the shared runs.log and then exits with its
            // code, so the log records every candidate run, in order.
            write_file(path, "#!/bin/sh\necho '" + program.where + "' >> '" + (root / "runs.log").string() + "'\nexit " +
                                 std::to_string(program.exit_code) + "\n");
            ::chmod(path.c_str(), program.executable ? 0755 : 0644);
        }
        // Links are made after the programs so that a target such as "elsewhere" already exists.
        for (const auto& [link, target] : c.links) fs::create_directory_symlink(root / target, root / link);
        // An empty folder, used as the search path when a case names no search folders.
        fs::create_directories(root / "nothing");

        StatePlaces places;
        std::string search_path;
        for (const std::string& d : c.search_dirs) search_path += (search_path.empty() ? "" : ":") + place(d);
        places.search_path = search_path.empty() ? (root / "nothing").string() : search_path;
        places.home_dir = c.empty_home ? "" : (root / "home").string();
        for (const std::string& d : c.system_dirs) places.system_bin_dirs.push_back(place(d));
        if (c.override_path) places.claude_override = place(*c.override_path);
        const auto state = make_state(places);

        // Relative candidates would resolve against the root, where the last case placed runnable
        // copies. Its empty expected_runs therefore shows that none of them ran.
        const WorkingFolder here(root);
        const auto found = find_claude(*state, state->child_path());
        // A case with no expected program must find nothing at all.
        EXPECT_EQ(found, c.expected ? std::optional<fs::path>(root / *c.expected) : std::nullopt);
        EXPECT_EQ(read_lines(root / "runs.log"), c.expected_runs);
    }
}

// ---- the cache ----

struct CacheFixture : ::testing::Test {
    void SetUp() override {
        // "nothing" is the empty search path, and "a" receives the program under test.
        fs::create_directories(dir.path / "nothing");
        fs::create_directories(dir.path / "a");
    }

    // The override is the only candidate that exists: the search path is an empty folder and the
    // home folder is never created.
    std::shared_ptr<AppState> state_with_override(const fs::path& program) {
        StatePlaces places;
        places.search_path = (dir.path / "nothing").string();
        places.home_dir = (dir.path / "home").string();
        places.claude_override = program.string();
        return make_state(places);
    }

    void put_program(const fs::path& path) {
        // Prints 2.1.300, which parses and is newer than 2.1.224.
        write_file(path, "#!/bin/sh\necho 2.1.300\n");
        make_executable(path);
    }

    std::optional<std::string> cached(AppState& state) {
        return state.live.with([](const LiveState& live) { return live.cached_claude_path; });
    }

    TempDir dir;
};

// claude_path hands back the cached path without checking it, even one that no longer exists. Only
// check_claude_blocking searches again and overwrites the cache.
TEST_F(CacheFixture, ACachedPathIsReturnedUncheckedUntilACheckReplacesIt) {
    const fs::path program = dir.path / "a" / "claude";
    put_program(program);
    const auto state = state_with_override(program);
    const std::string gone = (dir.path / "gone" / "claude").string();
    state->live.with([&](LiveState& live) { live.cached_claude_path = gone; });

    EXPECT_EQ(claude_path(*state), fs::path(gone));
    EXPECT_EQ(cached(*state), gone);

    const ClaudeCheck check = check_claude_blocking(*state);
    EXPECT_TRUE(check.found);
    EXPECT_EQ(check.path, program.string());
    EXPECT_EQ(cached(*state), program.string());
    EXPECT_EQ(claude_path(*state), program);
}

// A failed search caches nothing, so the next claude_path searches again and finds the program
// placed since. A check that then finds nothing returns a default ClaudeCheck and clears the
// cache.
TEST_F(CacheFixture, AMissIsNoCacheAndACheckThatFindsNothingClearsIt) {
    const fs::path program = dir.path / "a" / "claude";
    const auto state = state_with_override(program);

    EXPECT_EQ(claude_path(*state), std::nullopt);
    EXPECT_EQ(cached(*state), std::nullopt);
    put_program(program);
    EXPECT_EQ(claude_path(*state), program);
    EXPECT_EQ(cached(*state), program.string());

    fs::remove(program);
    EXPECT_EQ(check_claude_blocking(*state), ClaudeCheck{});
    EXPECT_EQ(cached(*state), std::nullopt);
}

// ---- check_claude's answer, through the stand-in ----

TEST(CheckClaude, AnswersWithTheFirstLineAndItsFirstWordsVersion) {
    struct Case {
        const char* name;
        Json scenario;  // of the stand-in's "--version"
        std::string expected_version_member;
        bool too_old;
    };
    const auto out = [](const std::string& text) { return Json{{"--version", {{"stdout", text}}}}; };
    // The version member is the whole trimmed first line. A blank first line gives null even when
    // a version follows it, and text that fails to parse is never too old.
    const std::vector<Case> cases = {
        {"current", out("2.1.224 (Claude Code)\n"), R"j("2.1.224 (Claude Code)")j", false},
        {"too old", out("2.1.100\n"), R"("2.1.100")", true},
        {"two pieces", out("2.1\n"), R"("2.1")", false},
        {"a word first", out("version 2.1.300\n"), R"("version 2.1.300")", false},
        {"first line only, trimmed", out("  2.1.100 (Claude Code)\r\nsecond line\n"), R"j("2.1.100 (Claude Code)")j", true},
        {"nothing printed", out(""), "null", false},
        {"blank line printed", out(" \t\r\n2.1.100\n"), "null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const FakeClaude claude(dir.path);
        claude.scenario(c.scenario);
        StatePlaces places;
        // A folder that is never created. It serves only as the value each run's recorded "path"
        // must equal.
        places.search_path = (dir.path / "config").string();
        places.home_dir = (dir.path / "home").string();
        places.claude_override = claude.program.string();
        const auto state = make_state(places);

        EXPECT_EQ(to_json_text(write_claude_check(check_claude_blocking(*state))),
                  R"({"found":true,"path":")" + claude.program.string() + R"(","version":)" +
                      c.expected_version_member + R"(,"tooOld":)" + (c.too_old ? "true" : "false") +
                      R"(,"minVersion":"2.1.224"})");
        // One run that made it usable, one for the answer; both with the search path.
        EXPECT_THAT(claude.call_words(), ElementsAre("--version", "--version"));
        for (const Json& call : claude.calls()) {
            EXPECT_EQ(call["path"], places.search_path);
            EXPECT_EQ(call["stdin"], "/dev/null");
        }
    }
}

// The probe returns the trimmed first line whatever the exit code. The same program fails
// usable_claude because it exits 3, and a missing program gives an empty string.
TEST(VersionProbe, TakesWhatWasPrintedWhateverTheExitCode) {
    TempDir dir;
    const fs::path program = dir.path / "claude";
    write_file(program, "#!/bin/sh\nprintf ' 2.1.5 x\\nmore'\nexit 3\n");
    make_executable(program);
    EXPECT_EQ(claude_version_probe(std::nullopt, program), "2.1.5 x");
    EXPECT_FALSE(usable_claude(program, std::nullopt));
    EXPECT_EQ(claude_version_probe(std::nullopt, dir.path / "missing"), "");
}

TEST(CheckClaude, NoneFound) {
    TempDir dir;
    StatePlaces places;
    // The search path and home are one empty temp folder and there is no override, so no candidate
    // exists.
    places.search_path = dir.path.string();
    places.home_dir = dir.path.string();
    const auto state = make_state(places);
    EXPECT_EQ(to_json_text(write_claude_check(check_claude_blocking(*state))),
              R"({"found":false,"path":null,"version":null,"tooOld":false,"minVersion":"2.1.224"})");
}

}  // namespace
}  // namespace tovik
