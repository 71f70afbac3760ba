// The plugin's data folder set aside while the marketplace moves, put back, and brought home by
// the next start from wherever a stopped program left it.
#include "install/plugin_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "common/json.h"
#include "install/claude_calls.h"
#include "jobs/job.h"
#include "jobs/progress.h"
#include "runner/run_process.h"
#include "support/test_support.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A folder's files by their relative paths; an empty folder is "dir/" with no content.
using Tree = std::map<std::string, std::string>;

// A data folder with a nested file; comparing whole trees against it catches a copy that is
// partial or misplaced.
const Tree kWhole{{"bridge.key", "the only key"}, {"pairings/phone.json", R"({"id":"phone"})"}};

// Names ending in '/' become empty folders; other names get their parent folders made before the
// write. The root is created even for an empty tree.
void make_tree(const fs::path& root, const Tree& tree) {
    fs::create_directories(root);
    for (const auto& [name, content] : tree) {
        if (name.ends_with('/')) {
            fs::create_directories(root / name);
            continue;
        }
        fs::create_directories((root / name).parent_path());
        write_file(root / name, content);
    }
}

// A missing root gives an empty map, and an empty root gives one too, since the iterator never
// lists the root itself. Empty subfolders appear as "name/", and files that cannot be read as "?".
Tree read_tree(const fs::path& root) {
    Tree tree;
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            if (fs::is_empty(entry.path())) tree[name + "/"] = "";
            continue;
        }
        tree[name] = read_file(entry.path()).value_or("?");
    }
    return tree;
}

// Every side path comes from the library's own functions for the config folder, so the tests
// follow whatever names it picks.
class PluginData : public ::testing::Test {
public:
    fs::path config() const { return dir_.path; }
    fs::path data() const { return dir_.path / kClaudePluginDataFolder; }
    fs::path aside() const { return plugin_data_aside(config()); }
    fs::path partial() const { return plugin_data_aside_partial(config()); }
    fs::path meanwhile() const { return plugin_data_meanwhile(config()); }

    // Checks both the three side paths and the library's own leftover test, so the two cannot
    // disagree unnoticed.
    void expect_no_leftovers() const {
        EXPECT_FALSE(fs::exists(aside()));
        EXPECT_FALSE(fs::exists(partial()));
        EXPECT_FALSE(fs::exists(meanwhile()));
        EXPECT_FALSE(plugin_data_leftovers(config()));
    }

protected:
    TempDir dir_{"tovik-plugin-data"};
};

// What a program stopped at each moment of a move leaves, and what the next start makes of it.
struct StopCase {
    const char* name;
    // Builds on disk what a program stopped at that moment would leave behind.
    std::function<void(const PluginData&)> leave;
    Tree data_after;
    // Whether recovery is expected to report a change.
    bool changed;
};

class Recovery : public PluginData, public ::testing::WithParamInterface<StopCase> {};

// Recovery is run twice. The second run must report false and leave the tree alone, showing that
// bringing the data home happens once.
TEST_P(Recovery, BringsTheDataHomeOnceWithNothingLeftBehind) {
    GetParam().leave(*this);
    const auto recovered = recover_plugin_data(config());
    ASSERT_TRUE(recovered.has_value()) << recovered.error();
    EXPECT_EQ(*recovered, GetParam().changed);
    EXPECT_EQ(read_tree(data()), GetParam().data_after);
    expect_no_leftovers();
    // A second start finds nothing more to do.
    EXPECT_EQ(recover_plugin_data(config()), false);
    EXPECT_EQ(read_tree(data()), GetParam().data_after);
}

// What a freshly started plugin writes. bridge.key clashes with kWhole, and calls.log does not
// exist there.
const Tree kFresh{{"bridge.key", "a fresh key"}, {"calls.log", "status\n"}};
// The expected merge: kWhole's files win, and the fresh calls.log is kept because the whole copy
// lacks it.
Tree whole_with_calls() {
    Tree tree = kWhole;
    tree["calls.log"] = "status\n";
    return tree;
}

// Each case's name becomes the test name, so names must be valid identifiers, hence no spaces.
INSTANTIATE_TEST_SUITE_P(
    StoppedMove, Recovery,
    ::testing::Values(
        StopCase{"NothingWasMoving", [](const PluginData& at) { make_tree(at.data(), kWhole); }, kWhole, false},
        StopCase{"DuringTheCopyAside",
                 [](const PluginData& at) {
                     // The truncated key under the partial name is thrown away; data keeps its
                     // whole copy, and the removal counts as a change.
                     make_tree(at.data(), kWhole);
                     make_tree(at.partial(), {{"bridge.key", "the o"}});
                 },
                 kWhole, true},
        StopCase{"AfterTheCopyAside",
                 [](const PluginData& at) {
                     // Two identical whole copies: the aside one is dropped.
                     make_tree(at.data(), kWhole);
                     make_tree(at.aside(), kWhole);
                 },
                 kWhole, true},
        StopCase{"DuringTheRemoval",
                 [](const PluginData& at) {
                     // The removal had taken bridge.key, so the whole aside copy replaces what is
                     // left of the data folder.
                     make_tree(at.data(), {{"pairings/phone.json", R"({"id":"phone"})"}});
                     make_tree(at.aside(), kWhole);
                 },
                 kWhole, true},
        StopCase{"AfterTheRemoval", [](const PluginData& at) { make_tree(at.aside(), kWhole); }, kWhole, true},
        StopCase{"AfterTheRemovalWithAnEmptyFolderMadeAgain",
                 [](const PluginData& at) {
                     // An empty data folder made again after the removal is replaced by the aside
                     // copy.
                     fs::create_directories(at.data());
                     make_tree(at.aside(), kWhole);
                 },
                 kWhole, true},
        StopCase{"DuringThePutBackBeforeTheCopyWentIn",
                 [](const PluginData& at) {
                     // The fresh start's files were moved out of the way, but the copy had not
                     // gone in yet. Recovery puts it in and merges calls.log from the fresh files.
                     make_tree(at.meanwhile(), kFresh);
                     make_tree(at.aside(), kWhole);
                 },
                 whole_with_calls(), true},
        StopCase{"DuringThePutBackAfterTheCopyWentIn",
                 [](const PluginData& at) {
                     // The copy is already back, and only the merge of the fresh files is left to
                     // do.
                     make_tree(at.data(), kWhole);
                     make_tree(at.meanwhile(), kFresh);
                 },
                 whole_with_calls(), true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// A data folder that is whole but different gives an error naming both paths, and neither folder
// is changed.
TEST_F(PluginData, TwoWholeCopiesThatDifferAreBothKeptAndTheUserToldWhatToDo) {
    make_tree(aside(), kWhole);
    make_tree(data(), {{"bridge.key", "a later key"}, {"pairings/laptop.json", "{}"}});
    // The second attempt gets the same error, so recovery does not pick a side on a retry.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto recovered = recover_plugin_data(config());
        ASSERT_FALSE(recovered.has_value());
        EXPECT_NE(recovered.error().find(aside().string()), std::string::npos) << recovered.error();
        EXPECT_NE(recovered.error().find(data().string()), std::string::npos) << recovered.error();
        EXPECT_NE(recovered.error().find("both are kept"), std::string::npos) << recovered.error();
        EXPECT_NE(recovered.error().find("delete the other"), std::string::npos) << recovered.error();
    }
    EXPECT_EQ(read_tree(aside()), kWhole);
    EXPECT_EQ(read_tree(data()), (Tree{{"bridge.key", "a later key"}, {"pairings/laptop.json", "{}"}}));
}

// The copy goes only under the aside name. The data folder stays in place and no partial name
// remains.
TEST_F(PluginData, SetAsideMakesAWholeCopyUnderTheAsideNameOnly) {
    make_tree(data(), kWhole);
    EXPECT_EQ(set_plugin_data_aside(config()), true);
    EXPECT_EQ(read_tree(aside()), kWhole);
    EXPECT_EQ(read_tree(data()), kWhole);
    EXPECT_FALSE(fs::exists(partial()));

    fs::remove_all(aside());
    fs::remove_all(data());
    // Without a data folder, nothing is copied and no side path is left.
    EXPECT_EQ(set_plugin_data_aside(config()), false);
    EXPECT_FALSE(plugin_data_leftovers(config()));
}

// The copy fails on a link to a folder. The error names the entry, no partial copy remains, and
// the link and files in data are untouched.
TEST_F(PluginData, CopyThatFailsLeavesNoCopyAndTheDataAsItWas) {
    make_tree(data(), kWhole);
    // A link to a folder cannot be copied.
    fs::create_directory_symlink(dir_.path, data() / "elsewhere");
    const auto aside_made = set_plugin_data_aside(config());
    ASSERT_FALSE(aside_made.has_value());
    EXPECT_NE(aside_made.error().find("elsewhere"), std::string::npos) << aside_made.error();
    EXPECT_FALSE(plugin_data_leftovers(config()));
    EXPECT_TRUE(fs::is_symlink(data() / "elsewhere"));
    EXPECT_EQ(read_file(data() / "bridge.key"), "the only key");
}

// Put back replaces a fresh start with the aside copy and keeps only files the copy lacks, then
// clears every side path.
TEST_F(PluginData, PutBackReplacesAFreshStartAndKeepsOnlyWhatTheCopyLacks) {
    make_tree(aside(), kWhole);
    make_tree(data(), kFresh);
    ASSERT_TRUE(put_plugin_data_back(config()).has_value());
    EXPECT_EQ(read_tree(data()), whole_with_calls());
    expect_no_leftovers();
}

// Root may write anywhere; a thread whose file-system user is another one may not. On Linux the
// file-system user is the thread's own, so the rest of the test program is untouched.
template <typename F>
auto as_nobody(F&& work) {
    // Runs work on a new thread and waits for it with get(), which is why capturing work by
    // reference holds up. Only root switches its file-system user, and it switches back before the
    // thread ends. A non-root run already lacks write rights in a 0555 folder.
    return std::async(std::launch::async, [&] {
        const bool root = ::geteuid() == 0;
        if (root) ::syscall(SYS_setfsuid, 65534);
        auto result = work();
        if (root) ::syscall(SYS_setfsuid, 0);
        return result;
    }).get();
}

// Under umask 022 a new folder would get 0755, so finding 0700 and 0600 shows modes are copied, in
// both the aside copy and the original.
TEST_F(PluginData, CopyAndPutBackKeepEveryModeWhateverTheUmask) {
    make_tree(data(), kWhole);
    ::chmod(data().c_str(), 0700);
    ::chmod((data() / "pairings").c_str(), 0700);
    ::chmod((data() / "bridge.key").c_str(), 0600);
    const mode_t umask_before = ::umask(022);
    ASSERT_EQ(set_plugin_data_aside(config()), true);
    ::umask(umask_before);
    // Uses lstat so a link is not followed. A failure gives 01, which matches none of the expected
    // modes.
    const auto mode = [](const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 01;
    };
    for (const fs::path& root : {aside(), data()}) {
        EXPECT_EQ(mode(root), 0700u) << root;
        EXPECT_EQ(mode(root / "pairings"), 0700u) << root;
        EXPECT_EQ(mode(root / "bridge.key"), 0600u) << root;
    }
    // Claude Code's removal takes the folder; the copy goes back as it was.
    fs::remove_all(data());
    ASSERT_TRUE(put_plugin_data_back(config()).has_value());
    EXPECT_EQ(mode(data()), 0700u);
    EXPECT_EQ(mode(data() / "pairings"), 0700u);
    EXPECT_EQ(read_tree(data()), kWhole);
}

// With no data folder, set aside reports false, put back succeeds without creating the folder, and
// nothing is left over.
TEST_F(PluginData, NoDataFolderMeansNothingToCopyAndNothingToPutBack) {
    EXPECT_EQ(set_plugin_data_aside(config()), false);
    const auto back = put_plugin_data_back(config());
    EXPECT_TRUE(back.has_value()) << back.error();
    EXPECT_FALSE(fs::exists(data()));
    expect_no_leftovers();
}

// The declaration rewritten to our address, and a stop before its add ended: the next start
// sets it back to what Claude Code records, unless that is our address or nothing.
TEST_F(PluginData, DeclarationJournalSetsTheSourceBackToClaudeCodesRecord) {
    // The address journal_declaration is given, which is also the url inside ours.
    const std::string url = "https://tovik.invalid/dl/marketplace.json";
    const std::string github = R"({"source":"github","repo":"tovik-devices/tovik"})";
    const std::string ours = R"({"source":"url","url":")" + url + R"("})";
    const std::string other = R"({"source":"git","url":"https://example.invalid/x.git"})";
    struct Case {
        const char* name;
        std::optional<std::string> recorded;  // the source Claude Code records; none: no record
        std::string declared;
        std::string declared_after;
    };
    const Case cases[] = {
        {"the add never completed", github, ours, github},
        {"the add completed", ours, ours, ours},
        {"nothing on record", std::nullopt, ours, ours},
        {"someone declared another source since", github, other, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty config folder.
        fs::remove_all(config());
        fs::create_directories(config() / "plugins");
        if (c.recorded) {
            // The record holds only this source when the case has one; otherwise no record file is
            // written.
            write_file(config() / kClaudeKnownMarketplacesFile,
                       R"({"tovik":{"source":)" + *c.recorded + R"(,"installLocation":"x"}})");
        }
        write_file(config() / kClaudeSettingsFile,
                   R"({"enabledPlugins":{"tovik@tovik":true},"extraKnownMarketplaces":{"tovik":{"source":)" +
                       c.declared + "}}}");
        // The journal counts as a leftover until recover_claude_state clears it.
        ASSERT_TRUE(journal_declaration(config(), url).has_value());
        EXPECT_TRUE(plugin_data_leftovers(config()));

        const auto recovered = recover_claude_state(config());
        ASSERT_TRUE(recovered.has_value()) << recovered.error();
        // A change is reported exactly when the declared source was set back.
        EXPECT_EQ(*recovered, c.declared_after != c.declared);
        const auto settings = parse_json(read_file(config() / kClaudeSettingsFile).value_or(""));
        ASSERT_TRUE(settings.has_value());
        // The sources are compared as parsed JSON, so spacing in the rewritten file does not
        // matter.
        EXPECT_EQ((*settings)["extraKnownMarketplaces"]["tovik"]["source"], *parse_json(c.declared_after));
        // The other settings survive the rewrite.
        EXPECT_EQ((*settings)["enabledPlugins"]["tovik@tovik"], true);
        EXPECT_FALSE(plugin_data_leftovers(config()));
    }
}

TEST_F(PluginData, PutBackThatFailsStopsWithWhyAndKeepsTheCopyWhole) {
    make_tree(aside(), kWhole);
    // Every folder from the data folder's parent up to the temporary folder gets 0755, so a thread
    // running as another user can pass through them.
    for (fs::path folder = data().parent_path(); folder != dir_.path.parent_path(); folder = folder.parent_path()) {
        ::chmod(folder.c_str(), 0755);
    }
    // The removal took the data folder; now nothing may be renamed in its folder.
    ::chmod(data().parent_path().c_str(), 0555);
    // As root, the rename would succeed despite 0555, so the work runs under another file-system
    // user.
    const auto back = as_nobody([&] { return put_plugin_data_back(config()); });
    ::chmod(data().parent_path().c_str(), 0755);
    // The error gives both where the data could not go and where the whole copy still is.
    ASSERT_FALSE(back.has_value());
    EXPECT_NE(back.error().find("could not be put back in " + data().string()), std::string::npos) << back.error();
    EXPECT_NE(back.error().find("kept whole in " + aside().string()), std::string::npos) << back.error();
    EXPECT_EQ(read_tree(aside()), kWhole);
    EXPECT_FALSE(fs::exists(data()));

    // The next try brings it home.
    EXPECT_EQ(recover_plugin_data(config()), true);
    // The next recovery succeeds once the folder is writable again, and leaves nothing behind.
    EXPECT_EQ(read_tree(data()), kWhole);
    expect_no_leftovers();
}

}  // namespace
}  // namespace tovik
