#include "common/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tovik {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The names in a folder, so a test can see that nothing was left beside the file.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(SmallFile, WriteReplacesWhateverIsAtTheNameAndNeverWritesThroughALink) {
    struct Case {
        const char* name;
        // Puts something at `file`, maybe pointing at `target`.
        std::function<void(const fs::path& file, const fs::path& target)> put;
        std::optional<std::string> target_after;  // of the target; nothing: it does not exist
    };
    const std::vector<Case> cases = {
        {"nothing", [](const fs::path&, const fs::path&) {}, std::nullopt},
        {"an older file", [](const fs::path& file, const fs::path&) { write_file(file, "older and longer"); },
         std::nullopt},
        {"a link to a file",
         [](const fs::path& file, const fs::path& target) {
             write_file(target, "someone else's");
             fs::create_symlink(target, file);
         },
         "someone else's"},
        {"a link to nothing", [](const fs::path& file, const fs::path& target) { fs::create_symlink(target, file); },
         std::nullopt},
        {"a FIFO", [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir elsewhere;
        const fs::path file = dir.path / "setting";
        const fs::path target = elsewhere.path / "target";
        c.put(file, target);

        auto written = write_small_file(file, "1");
        ASSERT_TRUE(written) << written.error();
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(read_small_file(file, 16), "1");
        EXPECT_EQ(read_file(target), c.target_after);
        EXPECT_EQ(names_in(dir.path), std::set<std::string>{"setting"});
    }
}

TEST(SmallFile, AFailedWriteKeepsWhatWasThereAndLeavesNothingBehind) {
    TempDir dir;
    // A folder at the name cannot be replaced by a file.
    fs::create_directory(dir.path / "taken");
    write_file(dir.path / "taken" / "inside", "kept");
    auto written = write_small_file(dir.path / "taken", "1");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Is a directory");
    EXPECT_EQ(read_file(dir.path / "taken" / "inside"), "kept");
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"taken"});

    written = write_small_file(dir.path / "missing" / "setting", "1");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "No such file or directory");
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"taken"});
}

TEST(SmallFile, ReadTakesOnlyARegularFileOfTheSizeAllowed) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file, const fs::path& target)> put;
        std::optional<std::string> content;
    };
    const std::vector<Case> cases = {
        {"a file", [](const fs::path& file, const fs::path&) { write_file(file, "1.21.2"); }, "1.21.2"},
        {"an empty file", [](const fs::path& file, const fs::path&) { write_file(file, ""); }, ""},
        {"a file of the largest size", [](const fs::path& file, const fs::path&) { write_file(file, "12345678"); },
         "12345678"},
        {"a file one byte too large", [](const fs::path& file, const fs::path&) { write_file(file, "123456789"); },
         std::nullopt},
        {"nothing", [](const fs::path&, const fs::path&) {}, std::nullopt},
        {"a link to a file",
         [](const fs::path& file, const fs::path& target) {
             write_file(target, "1");
             fs::create_symlink(target, file);
         },
         std::nullopt},
        {"a FIFO nobody writes", [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         std::nullopt},
        {"a folder", [](const fs::path& file, const fs::path&) { fs::create_directory(file); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path / "version";
        c.put(file, dir.path / "target");
        EXPECT_EQ(read_small_file(file, 8), c.content);
    }
}

}  // namespace
}  // namespace tovik
