#include "localnet/disks.h"

#include <sys/stat.h>

#include <chrono>
#include <future>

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
using testing::MountedImage;
namespace fs = std::filesystem;

// The program's own bundle identifier. The listing tests expect only images whose app carries
// exactly this identifier to be listed.
const std::string kOwn(kBundleIdentifier);
// The PATH value handed to every list and eject call along with the hdiutil path.
const std::optional<std::string> kPath = "/usr/bin:/bin";

// ---- Info.plist ----

struct BundleCase {
    // name labels a failing case in the test output. expected is nullopt where the bytes must
    // yield no bundle info at all.
    const char* name;
    std::string bytes;
    std::optional<BundleInfo> expected;
};

// The table sets these rules. The identifier must be a string, or nothing is read. A short version
// of another type reads as absent and does not fail the read. A top-level array, text that is not
// a plist, a binary header with a broken body and empty input each give nothing.
TEST(BundleInfo, ReadsTheIdentifierAndShortVersionOfEitherForm) {
    const BundleCase cases[] = {
        {"xml", info_plist_xml(kOwn, "1.21.2"), BundleInfo{kOwn, "1.21.2"}},
        {"binary", info_plist_binary(kOwn, "1.21.2"), BundleInfo{kOwn, "1.21.2"}},
        {"xml without version", info_plist_xml("com.example.other", std::nullopt),
         BundleInfo{"com.example.other", std::nullopt}},
        {"binary without version", info_plist_binary(kOwn, std::nullopt), BundleInfo{kOwn, std::nullopt}},
        {"identifier not a string",
         "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><integer>3</integer></dict></plist>",
         std::nullopt},
        {"version not a string",
         "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>a.b</string>"
         "<key>CFBundleShortVersionString</key><real>2.5</real></dict></plist>",
         BundleInfo{"a.b", std::nullopt}},
        {"no identifier", "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>x</string></dict></plist>",
         std::nullopt},
        {"top level array", "<plist version=\"1.0\"><array><string>x</string></array></plist>", std::nullopt},
        {"not a property list", "CFBundleIdentifier = dev.tovik.hub", std::nullopt},
        {"binary magic, broken body", "bplist00\x01\x02garbage", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const BundleCase& c : cases) {
        EXPECT_EQ(bundle_info_from_plist(c.bytes), c.expected) << c.name;
    }
}

// read_bundle_info must give nothing, without blocking, for a FIFO and for a file over
// kInfoPlistMaxBytes, while a normal file in the same layout still reads.
TEST(BundleInfo, AFifoOrAHugeFileInPlaceOfInfoPlistReadsAsNothingAtOnce) {
    testing::TempDir dir;
    const fs::path fifo_app = dir.path / "fifo" / "Tovik.app";
    fs::create_directories(fifo_app / "Contents");
    // The FIFO sits exactly where read_bundle_info looks for the plist: Contents/Info.plist under
    // the app folder.
    ASSERT_EQ(::mkfifo((fifo_app / "Contents" / "Info.plist").c_str(), 0600), 0);
    // Nobody writes to the FIFO: a blocking open would never return.
    auto read = std::async(std::launch::async, [&] { return read_bundle_info(fifo_app); });
    // The read runs on its own thread; if it is still pending after 5 s, this assertion fails.
    ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(read.get(), std::nullopt);

    const fs::path huge_app = dir.path / "huge" / "Tovik.app";
    fs::create_directories(huge_app / "Contents");
    std::string huge = info_plist_xml(kOwn, "1.0.0");
    // The padding goes inside the dict, so the XML stays valid. Only its size can make the read
    // fail: the limit plus the plist's own bytes.
    huge.insert(huge.find("</dict>"), std::string(kInfoPlistMaxBytes, ' '));
    testing::write_file(huge_app / "Contents" / "Info.plist", huge);
    EXPECT_EQ(read_bundle_info(huge_app), std::nullopt);

    // The same layout with an ordinary file does read. So the two failures above come from the
    // FIFO and from the size, not from the folder shape.
    const fs::path fine_app = dir.path / "fine" / "Tovik.app";
    fs::create_directories(fine_app / "Contents");
    testing::write_file(fine_app / "Contents" / "Info.plist", info_plist_xml(kOwn, "1.0.0"));
    EXPECT_EQ(read_bundle_info(fine_app), (BundleInfo{kOwn, "1.0.0"}));
}

// ---- hdiutil's report ----

TEST(MountedImages, OneEntryPerMountPointOfEveryImage) {
    // Four images: one with two mount points, one mounted nowhere, one with an empty image path,
    // and one whose first mount point is relative.
    const std::string report = testing::hdiutil_info_xml({
        {"/Users/me/Downloads/Tovik.dmg", {"/Volumes/Tovik", "/Volumes/Tovik 1"}},
        {"/Users/me/Other.dmg", {}},
        {"", {"/Volumes/Nameless"}},
        {"/Users/me/Relative.dmg", {"Volumes/Relative", "/Volumes/Rel"}},
    });
    // One entry per absolute mount point, in report order. The empty-path image and the relative
    // mount point are dropped, but /Volumes/Rel, the same image's absolute mount point, is kept.
    EXPECT_EQ(mounted_images_from_plist(report), (std::vector<DiskImage>{
                                                     {"/Users/me/Downloads/Tovik.dmg", "/Volumes/Tovik"},
                                                     {"/Users/me/Downloads/Tovik.dmg", "/Volumes/Tovik 1"},
                                                     {"/Users/me/Relative.dmg", "/Volumes/Rel"},
                                                 }));
}

TEST(MountedImages, AnythingButTheExpectedShapeGivesNothingOrIsPassedOver) {
    // None of these texts has a top-level dict holding an images array, so each gives an empty
    // list rather than an error.
    const char* const nothing[] = {
        "",
        "not a plist",
        "<plist version=\"1.0\"><array/></plist>",
        "<plist version=\"1.0\"><dict><key>images</key><dict/></dict></plist>",
        "<plist version=\"1.0\"><dict><key>framework</key><string>1</string></dict></plist>",
    };
    for (const char* text : nothing) EXPECT_THAT(mounted_images_from_plist(text), ::testing::IsEmpty()) << text;

    // Elements of the wrong kind are passed over; the good one after them still counts.
    const std::string mixed =
        "<plist version=\"1.0\"><dict><key>images</key><array>"
        "<string>x</string>"
        "<dict><key>image-path</key><integer>1</integer><key>system-entities</key><array>"
        "<dict><key>mount-point</key><string>/Volumes/A</string></dict></array></dict>"
        "<dict><key>image-path</key><string>/b.dmg</string><key>system-entities</key><dict/></dict>"
        "<dict><key>image-path</key><string>/c.dmg</string><key>system-entities</key><array>"
        "<string>/Volumes/C</string><dict><key>mount-point</key><string></string></dict>"
        "<dict><key>mount-point</key><string>/Volumes/C</string></dict></array></dict>"
        "</array></dict></plist>";
    // Only /c.dmg counts. The string element, the integer image path and the dict in place of
    // system-entities are skipped. Inside /c.dmg, the bare string and the empty mount point are
    // skipped, which leaves one /Volumes/C.
    EXPECT_EQ(mounted_images_from_plist(mixed), (std::vector<DiskImage>{{"/c.dmg", "/Volumes/C"}}));
}

struct InsideCase {
    const char* path;
    const char* folder;
    bool inside;
};

// Matching is by whole components, and repeated or trailing slashes count as one separator.
// /Volumes/Tov therefore does not hold /Volumes/Tovik/..., a folder lies inside itself, a relative
// path is never inside an absolute folder, and / holds any absolute path.
TEST(LiesInside, ComparesWholeComponents) {
    const InsideCase cases[] = {
        {"/Volumes/Tovik/Tovik.app/Contents/MacOS/x", "/Volumes/Tovik", true},
        {"/Volumes/Tovik/Tovik.app/Contents/MacOS/x", "/Volumes/Tov", false},
        {"/Volumes/Tovik/Tovik.app/Contents/MacOS/x", "/Volumes/Tovik/", true},
        {"/Volumes/Tovik/Tovik.app/Contents/MacOS/x", "//Volumes//Tovik", true},
        {"/Volumes/Tovik//Tovik.app", "/Volumes/Tovik", true},
        {"/Volumes/Tovik", "/Volumes/Tovik", true},
        {"/Volumes/Tovik", "/Volumes/Tovik/Tovik.app", false},
        {"/Volumes/Tovik 2/Tovik.app", "/Volumes/Tovik", false},
        {"Volumes/Tovik/Tovik.app", "/Volumes/Tovik", false},
        {"/Applications/Tovik.app", "/", true},
    };
    for (const InsideCase& c : cases) EXPECT_EQ(lies_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

// ---- listing and ejecting through the stand-in ----

class DisksTest : public ::testing::Test {
protected:
    // volume_with_app returns a mount path whose app bundle holds the given Info.plist bytes.
    // volume returns one with no app at all.
    DiskStandIns disks;
    std::string own = disks.volume_with_app("Tovik", info_plist_xml(kOwn, "1.21.2"));
    // The same identifier in binary form and without a version; it is still listed, so a version
    // is not needed.
    std::string twice = disks.volume_with_app("Tovik 1", info_plist_binary(kOwn, std::nullopt));
    std::string empty = disks.volume("Photos");
    // Its identifier differs from kOwn, so the listing leaves this volume out.
    std::string other = disks.volume_with_app("Other", info_plist_xml("com.example.tovik", "9.0.0"));
    // Its mount path is a character prefix of .../Tovik but not a component prefix. The tests use
    // it as the image the program runs from.
    std::string running = disks.volume_with_app("Tov", info_plist_xml(kOwn, "1.21.2"));

    void SetUp() override {
        disks.images({
            {"/Users/me/Downloads/Tovik-1.21.2.dmg", {own, twice}},
            {"/Users/me/Photos.dmg", {empty}},
            {"/Users/me/Other.dmg", {other}},
            {"/Users/me/Tov.dmg", {running}},
        });
    }

    // The executable path inside a mount point's app bundle, passed as the running program's path.
    std::string exe_in(const std::string& mount) const { return mount + "/Tovik.app/Contents/MacOS/tovik-hub"; }
    std::optional<std::string> hdiutil() const { return disks.hdiutil(); }
};

TEST_F(DisksTest, ListsTheImagesThatHoldTheProgramButNotTheOneItRunsFrom) {
    // The program runs from the image mounted at .../Tov; .../Tovik shares its first letters only.
    EXPECT_EQ(list_tovik_disks(hdiutil(), kPath, exe_in(running)),
              (std::vector<DiskImage>{{"/Users/me/Downloads/Tovik-1.21.2.dmg", own},
                                      {"/Users/me/Downloads/Tovik-1.21.2.dmg", twice}}));
    // Exactly one run, the info report. The Info.plist files are read from disk, and listing never
    // detaches.
    EXPECT_EQ(disks.calls(), (std::vector<std::string>{"info -plist"}));
}

TEST_F(DisksTest, WithoutTheExecutablePathEveryImageOfTheProgramIsListed) {
    // With no executable path nothing is excluded, so the Tov image joins the two own mount
    // points. Photos stays out because it has no app, and Other because its identifier differs.
    EXPECT_EQ(list_tovik_disks(hdiutil(), kPath, std::nullopt),
              (std::vector<DiskImage>{{"/Users/me/Downloads/Tovik-1.21.2.dmg", own},
                                      {"/Users/me/Downloads/Tovik-1.21.2.dmg", twice},
                                      {"/Users/me/Tov.dmg", running}}));
}

TEST_F(DisksTest, NoHdiutilAFailedRunOrAnUnreadableReportListsNothing) {
    EXPECT_THAT(list_tovik_disks(std::nullopt, kPath, std::nullopt), ::testing::IsEmpty());
    // A path to a program that does not exist gives an empty list, as does output below that is
    // not a plist.
    EXPECT_THAT(list_tovik_disks((disks.dir() / "missing").string(), kPath, std::nullopt), ::testing::IsEmpty());
    disks.info_output("images: /Volumes/Tovik\n");
    EXPECT_THAT(list_tovik_disks(hdiutil(), kPath, std::nullopt), ::testing::IsEmpty());
    // A good report is set again first, so the empty result after info_fails comes from the failed
    // run alone.
    disks.images({{"/Users/me/Downloads/Tovik-1.21.2.dmg", {own}}});
    disks.info_fails();
    EXPECT_THAT(list_tovik_disks(hdiutil(), kPath, std::nullopt), ::testing::IsEmpty());
}

TEST_F(DisksTest, WriteDiskListKeepsOrderAndMemberOrder) {
    // Each entry is written as image, then mount, in list order, and the quote inside the image
    // path is escaped. An empty list writes [].
    EXPECT_EQ(to_json_text(write_disk_list({{"/a.dmg", "/Volumes/A"}, {"/b \"x\".dmg", "/Volumes/B"}})),
              R"([{"image":"/a.dmg","mount":"/Volumes/A"},{"image":"/b \"x\".dmg","mount":"/Volumes/B"}])");
    EXPECT_EQ(to_json_text(write_disk_list({})), "[]");
}

struct EjectCase {
    const char* name;
    std::string word;  // the stand-in's answer to detach
    bool ok;
    std::string message;  // "{mount}" stands for the mount point
};

TEST_F(DisksTest, EjectAnswersWithHdiutilsOwnText) {
    const EjectCase cases[] = {
        {"ok", "ok", true, "\"{mount}\" ejected."},
        {"busy", "busy", false, "hdiutil: couldn't unmount \"disk4\" - Resource busy"},
        {"hang", "hang", false, "(stopped: it took too long)"},
    };
    for (const EjectCase& c : cases) {
        DiskStandIns fresh;
        const std::string mount = fresh.volume_with_app("Tovik", info_plist_xml(kOwn, "1.21.2"));
        fresh.images({{"/Users/me/Downloads/Tovik.dmg", {mount}}});
        fresh.detach(c.word, mount);
        const auto started = std::chrono::steady_clock::now();
        const CommandOutcome outcome =
            eject_tovik_disk(fresh.hdiutil(), kPath, std::nullopt, mount, std::chrono::seconds(1));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << c.name;
        EXPECT_EQ(outcome.ok, c.ok) << c.name;
        // Replaces the first {mount} with the mount point; 7 is the length of "{mount}". For
        // example, "\"{mount}\" ejected." becomes the quoted mount path followed by " ejected.".
        const auto with_mount = [&](std::string text) {
            if (const auto at = text.find("{mount}"); at != std::string::npos) text.replace(at, 7, mount);
            return text;
        };
        EXPECT_EQ(outcome.message, with_mount(c.message)) << c.name;
        // Every case reads the report before the detach, the hang case included.
        EXPECT_EQ(fresh.calls(), (std::vector<std::string>{"info -plist", "detach " + mount})) << c.name;
    }
}

// Each refused mount point gets the same message and no detach call. The check is an exact match
// to a listed mount point, unlike lies_inside, so the own mount with a trailing slash is refused.
TEST_F(DisksTest, EjectRefusesEveryMountPointThatIsNotListedExactly) {
    const std::string refused[] = {
        running,         // the program runs from it
        own + "/",       // a trailing slash is not the listed mount point
        empty,           // no Tovik.app
        other,           // another application's Tovik.app
        "/Volumes/Nope", // not mounted at all
    };
    for (const std::string& mount : refused) {
        const CommandOutcome outcome = eject_tovik_disk(hdiutil(), kPath, exe_in(running), mount);
        EXPECT_EQ(outcome, (CommandOutcome{false, "That disk is not a mounted Tovik disk image."})) << mount;
        EXPECT_THAT(disks.calls(), ::testing::Not(::testing::Contains(::testing::StartsWith("detach")))) << mount;
    }
    // With no hdiutil, even the program's own mount point is refused with the same message.
    EXPECT_EQ(eject_tovik_disk(std::nullopt, kPath, std::nullopt, own),
              (CommandOutcome{false, "That disk is not a mounted Tovik disk image."}));
}

}  // namespace
}  // namespace tovik
