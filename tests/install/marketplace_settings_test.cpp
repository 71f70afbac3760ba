/*
 * Tests the rewrite of the tovik marketplace source in a settings file. move_marketplace_source
 * reads the file and gets the new text from moved_settings_text. It then writes a backup named
 * with the injected clock's seconds and goes through a temporary named with the process id before
 * the file changes. A table of JSON shapes checks that the result matches byte for byte, that text
 * with nothing to move or that is not accepted JSON gives false, and that unchanged files get no
 * backup. The MoveOldSource fixture starts each test from the old GitHub source and places
 * obstacles on the backup, temporary and settings paths.
 */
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

// The address written into the new source; kCompactSource spells out the same address, so the two
// must change together.
constexpr std::string_view kUrl = "https://tovik.invalid/dl/marketplace.json";
// The fixed clock value, so every backup here is named settings.json.tovik-backup-1700000000.
constexpr std::uint64_t kNow = 1'700'000'000;

// Passed as the clock so backup names do not depend on when the test runs.
std::uint64_t fixed_now() { return kNow; }

// Lists only the top level of the folder and sorts it, so comparisons with expected vectors do not
// depend on directory order.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits; if
// stat fails the check is recorded and the zeroed struct gives 0.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The old GitHub-form source, put wherever a test shape holds the placeholder OLD.
constexpr std::string_view kOldSource = R"({"source":"github","repo":"tovik-devices/tovik"})";
// The source the move writes into a file with no white space, and the text expected in place of
// kOldSource in compact cases.
constexpr std::string_view kCompactSource = R"({"source":"url","url":"https://tovik.invalid/dl/marketplace.json"})";

// text with its one occurrence of from replaced by to.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Searching again from at + 1 also catches an overlapping repeat: "aa" in "aaa" is found at 0
    // and again at 1. This keeps expected texts from being built by an ambiguous replacement.
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// Each shape must hold OLD exactly once, or replaced records a failure.
std::string with_old_source(std::string_view shape) { return replaced(std::string(shape), "OLD", kOldSource); }

// Each case compares the whole file after the move with an exact expected text, so any
// reformatting, reordering or lost byte fails the case.
TEST(MoveMarketplaceSource, ChangesOnlyTheSourceValueAndKeepsEveryOtherByte) {
    // The "other" marketplace with a directory source and the trailing members must come through
    // unchanged.
    const std::string compact_file = with_old_source(
        R"({"model":"opus","extraKnownMarketplaces":{"tovik":{"source":OLD,"autoUpdate":true},"other":{"source":{"source":"directory","path":"/x"}}},"permissions":{"allow":[],"deny":{}},"n":1.5})");
    // Numbers are never read, so none is rounded, reformatted or refused for its size.
    const std::string numbers_file = with_old_source(
        R"({"big":12345678901234567890,"bigger":123456789012345678901234567890,"huge":-1e400,"tiny":1e-400,"exact":0.10000000000000000555,"e":1E+2,"zero":-0.0,"extraKnownMarketplaces":{"tovik":{"source":OLD,"weight":1e400}}})");
    // A reader takes the last of repeated names: the earlier ones stay as they were.
    const std::string duplicates_file =
        R"({"a":1,"a":2,"extraKnownMarketplaces":{"tovik":{"source":"tovik-devices/tovik"}},"extraKnownMarketplaces":{"tovik":{"source":"tovik-devices/tovik"},"tovik":{"source":"first","x":0,"source":{"repo":"tovik-devices/tovik"}}}})";
    // Has a leading tab, CR LF, trailing blank lines and spaces around colons and commas; the
    // expected source copies the " : " and ", " spacing found around the old value.
    const std::string spaced_file =
        "\t{ \"extraKnownMarketplaces\" :\t{\"tovik\" : { \"source\" : \"tovik-devices/tovik\" , \"autoUpdate\":true } }\r\n}\n\n";
    const std::string escapes_file =
        R"({"n\u00e4me":"Zo\u00eb \ud83d\ude00 é ☃","extraKnown\u004darketplaces":{"tovi\u006b":{"sourc\u0065":{"repo":"tovik-devices\u002ftovik"},"label":"\u2028\/"}}})";
    // Indented by two spaces a level with CR LF line ends; the new members must keep both the CR
    // LF ends and the eight-space indent of the old ones.
    const std::string crlf_file =
        "{\r\n  \"model\": \"opus\",\r\n  \"extraKnownMarketplaces\": {\r\n    \"tovik\": {\r\n      \"source\": {\r\n"
        "        \"source\": \"github\",\r\n        \"repo\": \"tovik-devices/tovik\"\r\n      },\r\n"
        "      \"autoUpdate\": true\r\n    }\r\n  }\r\n}\r\n";
    // The source member sits at three tabs, so the members of the new object go one tab deeper, at
    // four.
    const std::string tabs_file =
        "{\n\t\"extraKnownMarketplaces\": {\n\t\t\"tovik\": {\n\t\t\t\"source\": \"tovik-devices/tovik\"\n\t\t}\n\t}\n}";
    // Only the entry is on one line, and the expected source stays on one line with the file's ",
    // " spacing.
    const std::string one_line_entry_file =
        "{\n  \"extraKnownMarketplaces\": {\n    \"tovik\": {\"source\": \"tovik-devices/tovik\"}\n  }\n}\n";
    // The entry has no source member, so the compact source is appended after its last member.
    const std::string absent_compact_file = R"({"extraKnownMarketplaces":{"tovik":{"note":"was tovik-devices/tovik"}}})";
    // With four spaces a level, the new source follows "repo" after an added comma, and its
    // members sit at sixteen spaces.
    const std::string absent_deep_file =
        "{\n    \"extraKnownMarketplaces\": {\n        \"tovik\": {\n            \"repo\": \"tovik-devices/tovik\"\n"
        "        }\n    },\n    \"after\": [1, 2]\n}\n";

    // Results to note: sources pointing to another address or another account's repository are
    // rewritten too. A source that already matches ours in either member order is left alone, as
    // is any old path hidden by a later duplicate or sitting in another entry. Text that is not
    // accepted JSON, including a byte-order mark, a lone surrogate or 128 nested arrays, gives
    // false rather than an error.
    const struct {
        std::string name;
        std::string before;
        std::optional<std::string> after;  // none: false, the file untouched
    } cases[] = {
        {"compact, source before another member", compact_file, replaced(compact_file, kOldSource, kCompactSource)},
        {"large and odd numbers", numbers_file, replaced(numbers_file, kOldSource, kCompactSource)},
        {"repeated names: only the last source of the last entry", duplicates_file,
         replaced(duplicates_file, R"({"repo":"tovik-devices/tovik"})", kCompactSource)},
        {"odd white space, spacing copied", spaced_file,
         replaced(spaced_file, R"("tovik-devices/tovik")",
                  R"({"source" : "url", "url" : "https://tovik.invalid/dl/marketplace.json"})")},
        {"escapes in names and values", escapes_file,
         replaced(escapes_file, R"({"repo":"tovik-devices\u002ftovik"})", kCompactSource)},
        {"line breaks CR LF, two blanks a level", crlf_file,
         replaced(crlf_file,
                  "{\r\n        \"source\": \"github\",\r\n        \"repo\": \"tovik-devices/tovik\"\r\n      }",
                  "{\r\n        \"source\": \"url\",\r\n        \"url\": \"https://tovik.invalid/dl/marketplace.json\"\r\n      }")},
        {"tabs", tabs_file,
         replaced(tabs_file, R"("tovik-devices/tovik")",
                  "{\n\t\t\t\t\"source\": \"url\",\n\t\t\t\t\"url\": \"https://tovik.invalid/dl/marketplace.json\"\n\t\t\t}")},
        {"an entry on one line in a file over many", one_line_entry_file,
         replaced(one_line_entry_file, R"("tovik-devices/tovik")",
                  R"({"source": "url", "url": "https://tovik.invalid/dl/marketplace.json"})")},
        {"no source, compact: added at the end", absent_compact_file,
         replaced(absent_compact_file, R"(tovik"})", R"(tovik","source":)" + std::string(kCompactSource) + "}")},
        {"no source, four blanks a level: added at the end", absent_deep_file,
         replaced(absent_deep_file, "\"tovik-devices/tovik\"\n",
                  "\"tovik-devices/tovik\",\n            \"source\": {\n                \"source\": \"url\",\n"
                  "                \"url\": \"https://tovik.invalid/dl/marketplace.json\"\n            }\n")},
        {"the old path written with an escaped slash",
         R"({"extraKnownMarketplaces":{"tovik":{"source":{"source":"git","url":"https://github.com/tovik-devices\/tovik.git"}}}})",
         std::string(R"({"extraKnownMarketplaces":{"tovik":{"source":)") + std::string(kCompactSource) + "}}}"},
        {"an empty file", "", std::nullopt},
        {"not JSON: a comment", "{\"extraKnownMarketplaces\": // tovik-devices/tovik\n}", std::nullopt},
        {"not JSON: a trailing comma", with_old_source(R"({"extraKnownMarketplaces":{"tovik":{"source":OLD,}}})"),
         std::nullopt},
        {"not JSON: a byte-order mark",
         "\xEF\xBB\xBF" + with_old_source(R"({"extraKnownMarketplaces":{"tovik":{"source":OLD}}})"), std::nullopt},
        {"not JSON: a lone surrogate",
         with_old_source(R"({"x":"\ud800","extraKnownMarketplaces":{"tovik":{"source":OLD}}})"), std::nullopt},
        {"not JSON: nested too deep",
         with_old_source(R"({"x":)" + std::string(128, '[') + std::string(128, ']') +
                         R"(,"extraKnownMarketplaces":{"tovik":{"source":OLD}}})"),
         std::nullopt},
        {"an array", R"([{"extraKnownMarketplaces":{"tovik":{"source":"tovik-devices/tovik"}}}])", std::nullopt},
        {"no marketplaces", R"({"model":"tovik-devices/tovik"})", std::nullopt},
        {"marketplaces not an object", R"({"extraKnownMarketplaces":["tovik-devices/tovik"]})", std::nullopt},
        {"the last marketplaces not an object",
         R"({"extraKnownMarketplaces":{"tovik":{"source":"tovik-devices/tovik"}},"extraKnownMarketplaces":null})",
         std::nullopt},
        {"tovik not an object", R"({"extraKnownMarketplaces":{"tovik":"tovik-devices/tovik"}})", std::nullopt},
        {"another address", R"({"extraKnownMarketplaces":{"tovik":{"source":{"source":"url","url":"https://x/m.json"}}}})",
         std::string(R"({"extraKnownMarketplaces":{"tovik":{"source":)") + std::string(kCompactSource) + "}}}"},
        {"another account's repository", R"({"extraKnownMarketplaces":{"tovik":{"source":{"repo":"tovik-device/tovik"}}}})",
         std::string(R"({"extraKnownMarketplaces":{"tovik":{"source":)") + std::string(kCompactSource) + "}}}"},
        {"an empty entry, spread over lines: the source added on one line",
         "{\"extraKnownMarketplaces\": {\n    \"tovik\": {\n         }\n  }\n}\n",
         "{\"extraKnownMarketplaces\": {\n    \"tovik\": {\"source\": {\"source\": \"url\", \"url\": "
         "\"https://tovik.invalid/dl/marketplace.json\"}}\n  }\n}\n"},
        {"ours already", R"({"extraKnownMarketplaces":{"tovik":{"source":)" + std::string(kCompactSource) + "}}}",
         std::nullopt},
        {"ours, members the other way round, the old path beside it",
         R"({"extraKnownMarketplaces":{"tovik":{"source":{"url":"https://tovik.invalid/dl/marketplace.json","source":"url"},"note":"tovik-devices/tovik"}}})",
         std::nullopt},
        {"the old path only in a source that a later one of ours hides",
         R"({"extraKnownMarketplaces":{"tovik":{"source":"tovik-devices/tovik","source":)" + std::string(kCompactSource) +
             "}}}",
         std::nullopt},
        {"the old path only in an entry that a later one of ours hides",
         R"({"extraKnownMarketplaces":{"tovik":{"source":"tovik-devices/tovik"},"tovik":{"source":)" +
             std::string(kCompactSource) + "}}}",
         std::nullopt},
        {"the old path only in another entry",
         R"({"extraKnownMarketplaces":{"tovik":{"source":)" + std::string(kCompactSource) +
             R"(},"old":{"source":{"source":"github","repo":"tovik-devices/tovik"}}}})",
         std::nullopt},
    };
    // Each case gets its own temporary folder, so one case's backup never shows up in another's
    // name list.
    for (const auto& c : cases) {
        const TempDir dir("tovik-settings");
        const auto settings = dir.path / "settings.json";
        write_file(settings, c.before);
        const auto moved = move_marketplace_source(settings, kUrl, fixed_now);
        // No case here expects an error, not even the texts that are not JSON; they count as
        // nothing to change.
        ASSERT_TRUE(moved) << c.name << ": " << moved.error();
        // The returned flag is true exactly when the case expects a new text.
        EXPECT_EQ(*moved, c.after.has_value()) << c.name;
        // Cases without an expected text must leave the file's bytes exactly as written.
        EXPECT_EQ(read_file(settings), c.after.value_or(c.before)) << c.name;
        if (c.after) {
            const std::string backup = "settings.json.tovik-backup-" + std::to_string(kNow);
            // Exactly two names, so the temporary file is gone once the move succeeds.
            EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"settings.json", backup})) << c.name;
            // The backup holds the original bytes, not a reformatted copy.
            EXPECT_EQ(read_file(dir.path / backup), c.before) << c.name;
            // A second move changes nothing.
            const auto again = moved_settings_text(*c.after, kUrl);
            // The rewrite must be repeatable on its own output.
            ASSERT_TRUE(again) << c.name;
            // An empty optional means nothing to change; value_or lets that case pass as well as a
            // text identical to the first result.
            EXPECT_EQ(again->value_or(*c.after), *c.after) << c.name;
        } else {
            // With nothing to change, neither a backup nor a temporary file is created.
            EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"settings.json"}) << c.name;
        }
    }
}

// The byte 0xff cannot appear in valid UTF-8, so the address is refused with an error instead of
// being written into the file.
TEST(MoveMarketplaceSource, AURLThatIsNotUTF8IsAMessage) {
    const auto moved = moved_settings_text(with_old_source(R"({"extraKnownMarketplaces":{"tovik":{"source":OLD}}})"),
                                           "https://x/\xff.json");
    EXPECT_FALSE(moved);
}

// A missing file is success with false, and nothing is created in the folder.
TEST(MoveMarketplaceSource, NoFileIsNothingToChange) {
    const TempDir dir("tovik-settings");
    EXPECT_EQ(move_marketplace_source(dir.path / "settings.json", kUrl, fixed_now), false);
    EXPECT_TRUE(names_in(dir.path).empty());
}

// Each test starts with settings.json holding kOld in a fresh temporary folder.
class MoveOldSource : public ::testing::Test {
protected:
    MoveOldSource() { write_file(settings_, kOld); }

    // Uses the fixed clock, so the backup name is backup_name_.
    std::expected<bool, std::string> move() { return move_marketplace_source(settings_, kUrl, fixed_now); }

    static inline const std::string kOld =
        R"({"extraKnownMarketplaces":{"tovik":{"source":{"source":"github","repo":"tovik-devices/tovik"}}}})";
    // Declared before settings_ because members are built in declaration order and settings_ reads
    // dir_.path.
    const TempDir dir_{"tovik-settings"};
    const fs::path settings_ = dir_.path / "settings.json";
    const std::string backup_name_ = "settings.json.tovik-backup-" + std::to_string(kNow);
    // The process id is part of the temporary's name, so tests can put an obstacle at the exact
    // path the move will use.
    const std::string temporary_name_ = ".settings.json.tovik-" + std::to_string(::getpid()) + ".tmp";
};

// If the second run wrote anything, its backup would carry a name 60 seconds later, so the name
// list proves no second backup was made.
TEST_F(MoveOldSource, ASecondRunFindsNothingToChangeAndMakesNoSecondBackup) {
    ASSERT_EQ(move(), true);
    const auto after = read_file(settings_);
    EXPECT_EQ(move_marketplace_source(settings_, kUrl, [] { return kNow + 60; }), false);
    EXPECT_EQ(read_file(settings_), after);
    EXPECT_EQ(names_in(dir_.path), (std::vector<std::string>{"settings.json", backup_name_}));
}

// The link itself is not replaced. Its target is rewritten, and the backup is made beside the
// target, not beside the link.
TEST_F(MoveOldSource, ALinkedFileStaysALinkAndItsTargetIsRewritten) {
    const TempDir elsewhere("tovik-settings-target");
    const auto target = elsewhere.path / "real.json";
    // The real file moves to another folder and a link takes its place.
    fs::rename(settings_, target);
    fs::create_symlink(target, settings_);

    ASSERT_EQ(move(), true);
    EXPECT_TRUE(fs::is_symlink(settings_));
    EXPECT_EQ(fs::read_symlink(settings_), target);
    EXPECT_NE(read_file(target)->find(kUrl), std::string::npos);
    // Nothing is created next to the link.
    EXPECT_EQ(names_in(dir_.path), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(names_in(elsewhere.path),
              (std::vector<std::string>{"real.json", "real.json.tovik-backup-" + std::to_string(kNow)}));
}

// Under umask 077, newly created files would lose their group and other bits, so 0640 and 0644
// surviving shows the modes are copied from the original.
TEST_F(MoveOldSource, KeepsThePermissionBitsWhateverTheUmask) {
    for (const mode_t mode : {0600u, 0640u, 0644u}) {
        // The file is reset and the previous round's backup removed, because the fixed clock gives
        // every round the same backup name, and an existing backup stops the move.
        write_file(settings_, kOld);
        fs::remove(dir_.path / backup_name_);
        ASSERT_EQ(::chmod(settings_.c_str(), mode), 0);
        // The umask is put back right after the move and before any assertion, so a failed
        // assertion cannot leave the process at 077.
        const mode_t old_umask = ::umask(077);
        const auto moved = move();
        ::umask(old_umask);
        ASSERT_EQ(moved, true) << std::oct << mode;
        EXPECT_EQ(mode_of(settings_), mode) << std::oct << mode;
        // The backup gets the original mode as well.
        EXPECT_EQ(mode_of(dir_.path / backup_name_), mode) << std::oct << mode;
    }
}

// A folder at the backup's name makes the backup impossible. The move then fails before the
// settings file is touched.
TEST_F(MoveOldSource, ABackupThatCannotBeMadeStopsTheChange) {
    fs::create_directory(dir_.path / backup_name_);
    const auto moved = move();
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().starts_with("could not back up " + settings_.string() + ": ")) << moved.error();
    // The prefix is followed by a non-empty reason.
    EXPECT_GT(moved.error().size(), ("could not back up " + settings_.string() + ": ").size());
    EXPECT_EQ(read_file(settings_), kOld);
    EXPECT_EQ(names_in(dir_.path), (std::vector<std::string>{"settings.json", backup_name_}));
}

// A folder at the temporary's path makes the write fail after the backup was made. The original
// stays, the backup stays, and the folder is not removed.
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

// A regular file at the temporary's path is overwritten and does not remain afterwards.
TEST_F(MoveOldSource, AStaleTemporaryFileIsReplaced) {
    write_file(dir_.path / temporary_name_, "left over");
    ASSERT_EQ(move(), true);
    EXPECT_EQ(names_in(dir_.path), (std::vector<std::string>{"settings.json", backup_name_}));
}

// A folder at the settings path is reported with the system's reason text.
TEST_F(MoveOldSource, AnUnreadableFileIsAMessage) {
    fs::remove(settings_);
    fs::create_directory(settings_);
    // The whole message is compared, so the reason must be exactly the system's text for this
    // case.
    EXPECT_EQ(move(), std::unexpected("could not read " + settings_.string() + ": Is a directory"));
    fs::remove(settings_);
    // A string byte that is not valid UTF-8 is a read error, unlike malformed JSON, which the
    // table shows gives false.
    write_file(settings_, "{\"x\":\"\xff\"}");
    const auto moved = move();
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().starts_with("could not read " + settings_.string() + ": ")) << moved.error();
    // A failed read makes no backup.
    EXPECT_EQ(names_in(dir_.path), std::vector<std::string>{"settings.json"});
}

// Making the backup is the first write, so a read-only folder stops the move there. Root ignores
// the folder's mode, so the test is skipped for it.
TEST_F(MoveOldSource, AReadOnlyFolderStopsAtTheBackup) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_EQ(::chmod(dir_.path.c_str(), 0555), 0);
    const auto moved = move();
    ::chmod(dir_.path.c_str(), 0755);
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().starts_with("could not back up ")) << moved.error();
    EXPECT_EQ(read_file(settings_), kOld);
}

// Reads the real clock, which must be past the fixed test clock.
TEST(SystemUnixSeconds, ReadsTheWallClock) {
    const auto now = system_unix_seconds();
    EXPECT_GT(now, kNow);  // later than November 2023
}

}  // namespace
}  // namespace tovik
