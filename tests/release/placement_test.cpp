/*
 * Tests four placement helpers. They parse a short version string, decide whether an executable
 * path lies in an Applications folder, and read the version of this program's copy on a mounted
 * volume. The fourth, tidy_installer_images, detaches mounted images that hold this program at a
 * version no newer than the running one. The tidy tests run against DiskStandIns, whose disk tool
 * records every call, and read the detached volumes back from that record. Other paths, and the
 * second state built in the last test, leave the tool uncalled.
 */
#include "release/placement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "support/disk_images.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using testing::DiskStandIns;
using testing::info_plist_binary;
using testing::info_plist_xml;
using ::testing::ElementsAre;

// The program's own bundle identifier, kept as a string for building the property lists placed on
// test volumes.
const std::string kOwn(kBundleIdentifier);

struct ShortVersionCase {
    const char* text;
    std::optional<ShortVersion> parsed;
};

TEST(ShortVersion, OneToThreeDottedNumbersWithMissingPartsZero) {
    // Surrounding white space, Unicode spaces included, is trimmed, and leading zeros are allowed.
    // A ten-digit part, an empty part, a sign, a letter, a non-ASCII digit or a fourth part
    // refuses the whole text.
    const ShortVersionCase cases[] = {
        {"2", ShortVersion{2, 0, 0}},
        {"1.21", ShortVersion{1, 21, 0}},
        {"1.21.2", ShortVersion{1, 21, 2}},
        {" 1.21.2\n", ShortVersion{1, 21, 2}},
        {"\u00a01.2\u2003", ShortVersion{1, 2, 0}},
        {"007.0.999999999", ShortVersion{7, 0, 999999999}},
        {"1.2.3.4", std::nullopt},
        {"1.2.a", std::nullopt},
        {"1.2.3b", std::nullopt},
        {"+1.2", std::nullopt},
        {"1.-2", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {".1", std::nullopt},
        {"1.1234567890", std::nullopt},
        {"1. 2", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"\u0661.2", std::nullopt},  // an Arabic-Indic digit is not an ASCII one
    };
    for (const ShortVersionCase& c : cases) EXPECT_EQ(parse_short_version(c.text), c.parsed) << c.text;
    // Missing parts count as zero and parts compare in order, so 1.99.99 sorts below 2 and 2
    // equals 2.0.0.
    EXPECT_LT(*parse_short_version("1.99.99"), *parse_short_version("2"));
    EXPECT_EQ(*parse_short_version("2"), *parse_short_version("2.0.0"));
}

struct PlaceCase {
    const char* exe;
    bool installed;
};

TEST(Placement, OnlyTheApplicationsFoldersCount) {
    // A path counts only when it lies strictly below /Applications, or below an Applications
    // folder directly inside a folder under /Users. Repeated slashes are tolerated; the folder
    // itself and relative paths are not.
    const PlaceCase cases[] = {
        {"/Applications/Tovik.app/Contents/MacOS/tovik-hub", true},
        {"/Applications/tovik-hub", true},
        {"/Applications", false},
        {"//Applications//Tovik.app/", true},
        {"/Users/ana/Applications/Tovik.app/Contents/MacOS/tovik-hub", true},
        {"/Users/ana/Applications/x", true},
        {"/Users/ana/Applications", false},
        {"/Users/ana/Desktop/Tovik.app/Contents/MacOS/tovik-hub", false},
        {"/Users/ana/Downloads/Applications/Tovik.app", false},
        {"/opt/Applications/Tovik.app", false},
        {"Applications/Tovik.app/x", false},
    };
    for (const PlaceCase& c : cases) EXPECT_EQ(runs_from_applications(c.exe), c.installed) << c.exe;
}

TEST(Placement, InstalledCopyVersionNeedsTheOwnIdentifier) {
    DiskStandIns disks;
    // A version is read from XML and binary property lists alike, but only when the identifier
    // matches exactly. A suffixed identifier, a missing version or a volume without the app gives
    // none.
    EXPECT_EQ(installed_copy_version(disks.volume_with_app("A", info_plist_xml(kOwn, "1.2.3"))), "1.2.3");
    EXPECT_EQ(installed_copy_version(disks.volume_with_app("B", info_plist_binary(kOwn, "4"))), "4");
    EXPECT_EQ(installed_copy_version(disks.volume_with_app("C", info_plist_xml(kOwn, std::nullopt))), std::nullopt);
    EXPECT_EQ(installed_copy_version(disks.volume_with_app("D", info_plist_xml(kOwn + ".beta", "1.2.3"))),
              std::nullopt);
    EXPECT_EQ(installed_copy_version(disks.volume("E")), std::nullopt);
}

class PlacementTest : public ::testing::Test {
protected:
    // disks is declared before state because state's initializer calls tools(), which reads
    // disks.hdiutil(), and members are built in declaration order.
    DiskStandIns disks;
    std::shared_ptr<AppState> state = testing::make_test_state(0, "/usr/bin:/bin", tools());

    SystemTools tools() const {
        SystemTools t;
        t.hdiutil = disks.hdiutil();
        return t;
    }

    // Strips the seven-character detach prefix from each recorded tool call, giving the detached
    // volumes in call order.
    std::vector<std::string> detaches() const {
        std::vector<std::string> found;
        for (const std::string& call : disks.calls()) {
            if (call.starts_with("detach ")) found.push_back(call.substr(7));
        }
        return found;
    }
};

TEST_F(PlacementTest, DetachesEveryImageOfTheProgramThatIsNotNewer) {
    const std::string same = disks.volume_with_app("Same", info_plist_xml(kOwn, "2.0.0"));
    const std::string one_part = disks.volume_with_app("One part", info_plist_binary(kOwn, "2"));
    const std::string older = disks.volume_with_app("Older", info_plist_xml(kOwn, "1.99.9"));
    const std::string newer = disks.volume_with_app("Newer", info_plist_xml(kOwn, "2.0.1"));
    const std::string foreign = disks.volume_with_app("Foreign", info_plist_xml("com.example.hub", "1.0.0"));
    const std::string four = disks.volume_with_app("Four", info_plist_xml(kOwn, "1.0.0.0"));
    const std::string letter = disks.volume_with_app("Letter", info_plist_xml(kOwn, "1.0b"));
    const std::string none = disks.volume_with_app("None", info_plist_xml(kOwn, std::nullopt));
    const std::string empty = disks.volume("Empty");
    // With 2.0.0 running, only same, one_part (2 equals 2.0.0) and older are detached. Newer, the
    // other identifier, the unparsable versions, the missing version and the empty volume are left
    // alone. The detach order follows the image list, which puts older last.
    disks.images({{"/d/same.dmg", {same}},
                  {"/d/one.dmg", {one_part}},
                  {"/d/newer.dmg", {newer}},
                  {"/d/foreign.dmg", {foreign}},
                  {"/d/four.dmg", {four}},
                  {"/d/letter.dmg", {letter}},
                  {"/d/none.dmg", {none}},
                  {"/d/empty.dmg", {empty}},
                  {"/d/older.dmg", {older}}});
    tidy_installer_images("2.0.0", *state, "/Applications/Tovik.app/Contents/MacOS/tovik-hub");
    EXPECT_THAT(detaches(), ElementsAre(same, one_part, older));
}

TEST_F(PlacementTest, ABusyOrStuckDetachOnlyMovesOnToTheNextImage) {
    const std::string busy = disks.volume_with_app("Busy", info_plist_xml(kOwn, "1.0.0"));
    const std::string stuck = disks.volume_with_app("Stuck", info_plist_xml(kOwn, "1.0.0"));
    const std::string fine = disks.volume_with_app("Fine", info_plist_xml(kOwn, "1.0.0"));
    disks.images({{"/d/a.dmg", {busy, stuck, fine}}});
    // DiskStandIns is told to report one volume as busy and to hang on another. With a 500 ms
    // limit passed in, tidying still tries all three volumes in turn.
    disks.detach("busy", busy);
    disks.detach("hang", stuck);
    tidy_installer_images("1.0.0", *state, "/Users/ana/Applications/Tovik.app/Contents/MacOS/tovik-hub",
                          std::chrono::milliseconds(500));
    EXPECT_THAT(detaches(), ElementsAre(busy, stuck, fine));
}

TEST_F(PlacementTest, NothingHappensOutsideTheApplicationsFoldersOrOffMacOS) {
    const std::string same = disks.volume_with_app("Tovik", info_plist_xml(kOwn, "1.0.0"));
    disks.images({{"/d/a.dmg", {same}}});
    // A desktop copy, a copy on a mounted volume and translocated copies, even one under
    // /Applications, are all left alone.
    const char* const elsewhere[] = {
        "/Users/ana/Desktop/Tovik.app/Contents/MacOS/tovik-hub",
        "/Volumes/Tovik/Tovik.app/Contents/MacOS/tovik-hub",
        "/Applications/x/AppTranslocation/ab12/d/Tovik.app/Contents/MacOS/tovik-hub",
        "/private/var/folders/x/AppTranslocation/ab12/d/Tovik.app/Contents/MacOS/tovik-hub",
    };
    for (const char* exe : elsewhere) tidy_installer_images("1.0.0", *state, exe);
    // The second state, made with a different first argument, leaves the tool uncalled even for an
    // /Applications path.
    auto linux_state = testing::make_test_state(1, "/usr/bin:/bin", tools());
    tidy_installer_images("1.0.0", *linux_state, "/Applications/Tovik.app/Contents/MacOS/tovik-hub");
    EXPECT_THAT(disks.calls(), ::testing::IsEmpty());

    // The same image is detached once the program runs from an Applications folder.
    tidy_installer_images("1.0.0", *state, "/Applications/Tovik.app/Contents/MacOS/tovik-hub");
    EXPECT_THAT(detaches(), ElementsAre(same));
}

}  // namespace
}  // namespace tovik
