#include "install/marketplace_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kUrl = "https://tovik.invalid/dl/marketplace.json";
constexpr std::uint64_t kNow = 1'700'000'000;

std::uint64_t fixed_now() { return kNow; }

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

const std::string kMovedSource = R"({
        "source": "url",
        "url": "https://tovik.invalid/dl/marketplace.json"
      })";

TEST(MoveMarketplaceSource, RewritesOnlyTheOldTovikSource) {
    const struct {
        std::string name;
        std::string before;
        std::optional<std::string> after;  // none: false, the file untouched
    } cases[] = {
        {"source before another member, other keys around",
         R"({"model":"opus","extraKnownMarketplaces":{"tovik":{"source":{"source":"github","repo":"tovik-devices/tovik"},"autoUpdate":true},"other":{"source":{"source":"directory","path":"/x"}}},"permissions":{"allow":[],"deny":{}},"n":1.5})",
         R"({
  "model": "opus",
  "extraKnownMarketplaces": {
    "tovik": {
      "source": )" + kMovedSource + R"(,
      "autoUpdate": true
    },
    "other": {
      "source": {
        "source": "directory",
        "path": "/x"
      }
    }
  },
  "permissions": {
    "allow": [],
    "deny": {}
  },
  "n": 1.5
}
)"},
        {"the old path outside the source, no source at all",
         R"({"extraKnownMarketplaces":{"tovik":{"note":"was tovik-devices/tovik"}}})",
         R"({
  "extraKnownMarketplaces": {
    "tovik": {
      "note": "was tovik-devices/tovik",
      "source": )" + kMovedSource + R"(
    }
  }
}
)"},
        {"the old path written with an escaped slash",
         R"({"extraKnownMarketplaces":{"tovik":{"source":{"source":"git","url":"https://github.com/tovik-devices\/tovik.git"}}}})",
         R"({
  "extraKnownMarketplaces": {
    "tovik": {
      "source": )" + kMovedSource + R"(
    }
  }
}
)"},
        {"an empty file", "", std::nullopt},
        {"not JSON", "{\"extraKnownMarketplaces\": // tovik-devices/tovik\n}", std::nullopt},
        {"an array", R"([{"extraKnownMarketplaces":{"tovik":{"source":"tovik-devices/tovik"}}}])", std::nullopt},
        {"no marketplaces", R"({"model":"tovik-devices/tovik"})", std::nullopt},
        {"marketplaces not an object", R"({"extraKnownMarketplaces":["tovik-devices/tovik"]})", std::nullopt},
        {"tovik not an object", R"({"extraKnownMarketplaces":{"tovik":"tovik-devices/tovik"}})", std::nullopt},
        {"the new source already", R"({"extraKnownMarketplaces":{"tovik":{"source":{"source":"url","url":"https://x/m.json"}}}})",
         std::nullopt},
        {"the old path only in another entry",
         R"({"extraKnownMarketplaces":{"tovik":{"source":{"source":"url","url":"https://x/m.json"}},"old":{"source":{"source":"github","repo":"tovik-devices/tovik"}}}})",
         std::nullopt},
        {"another account's tovik", R"({"extraKnownMarketplaces":{"tovik":{"source":{"repo":"tovik-device/tovik"}}}})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        const TempDir dir("tovik-settings");
        const auto settings = dir.path / "settings.json";
        write_file(settings, c.before);
        const auto moved = move_marketplace_source(settings, kUrl, fixed_now);
        ASSERT_TRUE(moved) << c.name << ": " << moved.error();
        EXPECT_EQ(*moved, c.after.has_value()) << c.name;
        EXPECT_EQ(read_file(settings), c.after.value_or(c.before)) << c.name;
        if (c.after) {
            const std::string backup = "settings.json.tovik-backup-" + std::to_string(kNow);
            EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"settings.json", backup})) << c.name;
            EXPECT_EQ(read_file(dir.path / backup), c.before) << c.name;
        } else {
            EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"settings.json"}) << c.name;
        }
    }
}

TEST(MoveMarketplaceSource, NoFileIsNothingToChange) {
    const TempDir dir("tovik-settings");
    EXPECT_EQ(move_marketplace_source(dir.path / "settings.json", kUrl, fixed_now), false);
    EXPECT_TRUE(names_in(dir.path).empty());
}

class MoveOldSource : public ::testing::Test {
protected:
    MoveOldSource() { write_file(settings_, kOld); }

    std::expected<bool, std::string> move() { return move_marketplace_source(settings_, kUrl, fixed_now); }

    static inline const std::string kOld =
        R"({"extraKnownMarketplaces":{"tovik":{"source":{"source":"github","repo":"tovik-devices/tovik"}}}})";
    const TempDir dir_{"tovik-settings"};
    const fs::path settings_ = dir_.path / "settings.json";
    const std::string backup_name_ = "settings.json.tovik-backup-" + std::to_string(kNow);
    const std::string temporary_name_ = ".settings.json.tovik-" + std::to_string(::getpid()) + ".tmp";
};

TEST_F(MoveOldSource, ASecondRunFindsNothingToChangeAndMakesNoSecondBackup) {
    ASSERT_EQ(move(), true);
    const auto after = read_file(settings_);
    EXPECT_EQ(move_marketplace_source(settings_, kUrl, [] { return kNow + 60; }), false);
    EXPECT_EQ(read_file(settings_), after);
    EXPECT_EQ(names_in(dir_.path), (std::vector<std::string>{"settings.json", backup_name_}));
}

TEST_F(MoveOldSource, ALinkedFileStaysALinkAndItsTargetIsRewritten) {
    const TempDir elsewhere("tovik-settings-target");
    const auto target = elsewhere.path / "real.json";
    fs::rename(settings_, target);
    fs::create_symlink(target, settings_);

    ASSERT_EQ(move(), true);
    EXPECT_TRUE(fs::is_symlink(settings_));
    EXPECT_EQ(fs::read_symlink(settings_), target);
    EXPECT_NE(read_file(target)->find(kUrl), std::string::npos);
    EXPECT_EQ(names_in(dir_.path), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(names_in(elsewhere.path),
              (std::vector<std::string>{"real.json", "real.json.tovik-backup-" + std::to_string(kNow)}));
}

TEST_F(MoveOldSource, KeepsThePermissionBitsWhateverTheUmask) {
    for (const mode_t mode : {0600u, 0640u, 0644u}) {
        write_file(settings_, kOld);
        fs::remove(dir_.path / backup_name_);
        ASSERT_EQ(::chmod(settings_.c_str(), mode), 0);
        const mode_t old_umask = ::umask(077);
        const auto moved = move();
        ::umask(old_umask);
        ASSERT_EQ(moved, true) << std::oct << mode;
        EXPECT_EQ(mode_of(settings_), mode) << std::oct << mode;
        EXPECT_EQ(mode_of(dir_.path / backup_name_), mode) << std::oct << mode;
    }
}

TEST_F(MoveOldSource, ABackupThatCannotBeMadeStopsTheChange) {
    fs::create_directory(dir_.path / backup_name_);
    const auto moved = move();
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().starts_with("could not back up " + settings_.string() + ": ")) << moved.error();
    EXPECT_GT(moved.error().size(), ("could not back up " + settings_.string() + ": ").size());
    EXPECT_EQ(read_file(settings_), kOld);
    EXPECT_EQ(names_in(dir_.path), (std::vector<std::string>{"settings.json", backup_name_}));
}

TEST_F(MoveOldSource, ATemporaryThatCannotBeWrittenLeavesTheFileAndKeepsTheBackup) {
    fs::create_directory(dir_.path / temporary_name_);
    const auto moved = move();
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().starts_with("could not write " + settings_.string() + ": ")) << moved.error();
    EXPECT_EQ(read_file(settings_), kOld);
    EXPECT_EQ(read_file(dir_.path / backup_name_), kOld);
    // What stood in the way is not this program's to remove.
    EXPECT_TRUE(fs::is_directory(dir_.path / temporary_name_));
}

TEST_F(MoveOldSource, AStaleTemporaryFileIsReplaced) {
    write_file(dir_.path / temporary_name_, "left over");
    ASSERT_EQ(move(), true);
    EXPECT_EQ(names_in(dir_.path), (std::vector<std::string>{"settings.json", backup_name_}));
}

TEST_F(MoveOldSource, AnUnreadableFileIsAMessage) {
    fs::remove(settings_);
    fs::create_directory(settings_);
    EXPECT_EQ(move(), std::unexpected("could not read " + settings_.string() + ": Is a directory"));
    fs::remove(settings_);
    write_file(settings_, "{\"x\":\"\xff\"}");
    const auto moved = move();
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().starts_with("could not read " + settings_.string() + ": ")) << moved.error();
    EXPECT_EQ(names_in(dir_.path), std::vector<std::string>{"settings.json"});
}

TEST_F(MoveOldSource, AReadOnlyFolderStopsAtTheBackup) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_EQ(::chmod(dir_.path.c_str(), 0555), 0);
    const auto moved = move();
    ::chmod(dir_.path.c_str(), 0755);
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().starts_with("could not back up ")) << moved.error();
    EXPECT_EQ(read_file(settings_), kOld);
}

TEST(SystemUnixSeconds, ReadsTheWallClock) {
    const auto now = system_unix_seconds();
    EXPECT_GT(now, kNow);  // later than November 2023
}

}  // namespace
}  // namespace tovik
