// Unpacking our archives: names kept inside the folder, modes, the reader's refusals, the caps
// on entries and bytes, and symbolic links.
#include "release/plugin_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fakes/service/release_maker.h"
#include "support/test_support.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::read_file;
using testing::TempDir;
using testing::ZipEntry;

// A regular file with mode 0644, placed in the upper 16 bits of the external attributes, where zip
// entries made on Unix keep their mode.
constexpr std::uint32_t kUnixFile = 0100644u << 16;
// A symbolic link (type bits 0120000) with 0777 permissions, placed the same way. The entry's data
// is the link target, as the link tests below show.
constexpr std::uint32_t kUnixLink = 0120777u << 16;

// Uses lstat so that a link's own mode is read, not its target's. Only the permission, setuid,
// setgid and sticky bits are kept.
std::uint32_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Everything under folder, as paths relative to it.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        // Folders get a trailing slash so that a folder can be told apart from a file. The list is
        // sorted because directory iteration order is unspecified.
        names.push_back(fs::relative(item.path(), folder).string() + (item.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct PathCase {
    const char* name;
    std::string entry;
    // The path the entry lands on, relative to the output folder, or none when the entry is
    // refused.
    std::optional<std::string> inside;
};

class EntryPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(EntryPath, StaysInsideTheFolderOrIsRefused) { EXPECT_EQ(archive_entry_path(GetParam().entry), GetParam().inside); }

// Dots resolve as long as the path stays at or below the top. Going above the top, an absolute
// path or a NUL byte refuses the entry. A backslash is an ordinary name character, so ..\x is a
// single name.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryPath,
    ::testing::Values(PathCase{"Plain", "bin/tovik-run", "bin/tovik-run"}, PathCase{"UpAndBack", "a/../b", "b"},
                      PathCase{"Dot", "./a", "a"}, PathCase{"Folder", "a/./b/", "a/b"},
                      PathCase{"Parent", "../evil", std::nullopt}, PathCase{"Absolute", "/etc/x", std::nullopt},
                      PathCase{"TooFarUp", "a/../../b", std::nullopt},
                      // An empty component is no level: "a//.." is back at the top.
                      PathCase{"EmptyComponent", "a//../../b", std::nullopt},
                      PathCase{"Nul", std::string("a\0b", 3), std::nullopt},
                      PathCase{"BackslashIsAName", "..\\x", "..\\x"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct ModeCase {
    const char* name;
    // The entry's host system byte, where zip uses 3 for Unix and 0 for DOS.
    std::uint8_t host;
    std::uint32_t attributes;
    std::optional<std::uint32_t> mode;
};

class EntryMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(EntryMode, ComesFromTheHostSystemsAttributes) {
    EXPECT_EQ(archive_entry_mode(GetParam().host, GetParam().attributes), GetParam().mode);
}

// Unix entries take the mode from the upper 16 bits, or none when those bits are zero. DOS entries
// map attribute bits to fixed modes: 0x20 to 0100664, 0x10 to 040775, 0x01 to 0444 and 0x11 to
// 0555. Any other host gives none.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryMode,
    ::testing::Values(ModeCase{"UnixUpperBits", 3, 0104777u << 16, 0104777u}, ModeCase{"NoAttributes", 3, 0, std::nullopt},
                      ModeCase{"DosFile", 0, 0x20, 0100664u}, ModeCase{"DosReadOnly", 0, 0x01, 0444u},
                      ModeCase{"DosFolder", 0, 0x10, 040775u}, ModeCase{"DosReadOnlyFolder", 0, 0x11, 0555u},
                      ModeCase{"OtherSystem", 11, 0x81ed0000u, std::nullopt}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct LinkCase {
    const char* name;
    std::string entry;
    std::string target;
    bool inside;
};

class LinkTarget : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTarget, StaysInsideItsTopFolder) {
    EXPECT_EQ(archive_link_stays_inside(GetParam().entry, GetParam().target), GetParam().inside);
}

// The target is resolved from the link's own folder and must stay within the entry's first
// component. For example, .. from App.app/Contents lands on App.app and passes, while ../y from
// App.app/x lands at the top and fails. A link at the top has no such folder, so it always fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkTarget,
    ::testing::Values(LinkCase{"Sibling", "App.app/F.framework/Versions/Current", "A", true},
                      LinkCase{"Down", "App.app/F.framework/F", "Versions/Current/F", true},
                      LinkCase{"UpToTheTopFolder", "App.app/Contents/x", "..", true},
                      LinkCase{"UpAndDown", "App.app/Contents/Frameworks/x", "../../Contents/MacOS/./tovik", true},
                      LinkCase{"OutOfTheTopFolder", "App.app/x", "../y", false},
                      LinkCase{"FarOut", "App.app/Contents/x", "../../../../etc", false},
                      LinkCase{"TopLevelLink", "x", "App.app", false},
                      LinkCase{"Absolute", "App.app/x", "/etc/passwd", false},
                      LinkCase{"Empty", "App.app/x", "", false},
                      LinkCase{"Nul", "App.app/x", std::string("a\0b", 3), false},
                      // "c" may itself be a link ("c" -> "."), so "c/.." is not what it reads as.
                      LinkCase{"ClimbAfterAName", "App.app/a/x", "c/../y", false}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

class Unpack : public ::testing::Test {
protected:
    // Builds the zip in memory from the entries and unpacks it into out_, with the default caps
    // and link handling unless options are given.
    std::expected<void, std::string> unpack(const std::vector<ZipEntry>& entries, const UnpackOptions& options = {}) {
        return unpack_plugin_archive_bytes(make_zip(entries), out_, options);
    }

    TempDir dir_{"tovik-unpack"};
    // out_ is a subfolder the fixture never creates, so listing(dir_.path) shows whether unpacking
    // made it.
    const fs::path out_ = dir_.path / "plugin";
};

TEST_F(Unpack, RefusesANameLeavingTheFolderAndKeepsWhatCameBefore) {
    // Each bad name is the middle of three entries. The first entry is written, then unpacking
    // stops, so the third never appears.
    for (const std::string name : {"../evil", "/etc/x", "a/../../b"}) {
        SCOPED_TRACE(name);
        fs::remove_all(out_);
        const auto result = unpack({{"first.txt", "one\n", 3, kUnixFile}, {name, "outside\n", 3, kUnixFile},
                                    {"later.txt", "never\n", 3, kUnixFile}});
        EXPECT_EQ(result, std::unexpected("unsafe path in the archive: " + name));
        EXPECT_EQ(listing(dir_.path), (std::vector<std::string>{"plugin/", "plugin/first.txt"}));
    }
}

TEST_F(Unpack, ResolvesDotsWithinTheFolder) {
    ASSERT_TRUE(unpack({{"a/../b", "b\n", 3, kUnixFile}, {"./c", "c\n", 3, kUnixFile}}));
    EXPECT_EQ(listing(out_), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(read_file(out_ / "b"), "b\n");
}

TEST_F(Unpack, FolderEntriesMakeFoldersAndFilesMakeTheirParents) {
    ASSERT_TRUE(unpack({{"empty/", "", 3, 040755u << 16}, {"bin/tovik-run", "#!/bin/sh\n", 3, 0100755u << 16}}));
    EXPECT_EQ(listing(out_), (std::vector<std::string>{"bin/", "bin/tovik-run", "empty/"}));
}

TEST_F(Unpack, SetsModesMaskedWith0755) {
    // umask can only be read by setting it, so it is set and restored at once to learn the mask
    // the plain entry is created under.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // Known modes are masked with 0755: 0104777 becomes 0755, DOS read-only 0444 stays 0444, and
    // DOS 0100664 becomes 0644.
    ASSERT_TRUE(unpack({{"setuid", "x", 3, 0104777u << 16},
                        {"read-only", "x", 0, 0x01},
                        {"dos", "x", 0, 0x20},
                        {"plain", "x", 3, 0}}));
    EXPECT_EQ(mode_of(out_ / "setuid"), 0755u);
    EXPECT_EQ(mode_of(out_ / "read-only"), 0444u);
    EXPECT_EQ(mode_of(out_ / "dos"), 0644u);
    // Without attributes nothing is set: the mode file creation gave.
    EXPECT_EQ(mode_of(out_ / "plain"), 0666u & ~static_cast<std::uint32_t>(mask));
}

TEST_F(Unpack, ReadsStoredAndDeflatedEntries) {
    const std::string big(100'000, 'z');
    // Method 0 stores and method 8 deflates, the two methods the reader accepts. The 100,000
    // repeated bytes go through the deflated path.
    ASSERT_TRUE(unpack({{"stored", "kept as it is", 3, kUnixFile, 0}, {"deflated", big, 3, kUnixFile, 8}}));
    EXPECT_EQ(read_file(out_ / "stored"), "kept as it is");
    EXPECT_EQ(read_file(out_ / "deflated"), big);
}

TEST_F(Unpack, ABadChecksumStopsTheUnpacking) {
    const std::string data = "stored bytes that will not match their CRC";
    const std::string archive = testing::with_bad_crc(make_zip({{"checked", data, 3, kUnixFile, 0}}), data);
    // The checksum error is the reader's own text, passed through unchanged.
    EXPECT_EQ(unpack_plugin_archive_bytes(archive, out_), std::unexpected(std::string("Invalid checksum")));
}

TEST_F(Unpack, RefusesOtherCompressionMethods) {
    const auto result = unpack({{"ok", "x", 3, kUnixFile}, {"packed", "bzip2 data\n", 3, kUnixFile, 12}});
    // The entry before the unsupported one stays written, and the refused entry is not created.
    EXPECT_EQ(result, std::unexpected(std::string("Compression method not supported")));
    EXPECT_FALSE(fs::exists(out_ / "packed"));
    EXPECT_TRUE(fs::exists(out_ / "ok"));
}

TEST_F(Unpack, NoArchiveGivesTheReadersText) {
    // The bytes form and the file form both pass the reader's error text through.
    EXPECT_EQ(unpack_plugin_archive_bytes("PK\x05\x06 not an archive", out_),
              std::unexpected(std::string("Not a zip archive")));
    EXPECT_EQ(unpack_plugin_archive(dir_.path / "missing.zip", out_), std::unexpected(std::string("No such file")));
}

TEST_F(Unpack, TheStandInPluginArchiveFromAFile) {
    const fs::path archive = dir_.path / "tovik-plugin-1.21.3.zip";
    testing::write_file(archive, testing::plugin_archive("1.21.3"));
    // The plugin_archive test archive for a version unpacks to a VERSION file, the launcher with
    // mode 0755, and a hook script.
    ASSERT_TRUE(unpack_plugin_archive(archive, out_));
    EXPECT_EQ(read_file(out_ / "VERSION"), "1.21.3\n");
    EXPECT_EQ(read_file(out_ / "bin/tovik-run"), read_file(testing::stand_in_plugin_root() / "bin/tovik-run"));
    EXPECT_EQ(mode_of(out_ / "bin/tovik-run"), 0755u);
    EXPECT_TRUE(fs::is_regular_file(out_ / "bin/hook.js"));
}

TEST_F(Unpack, AnArchivePastTheCapsIsRefusedBeforeAnythingIsWritten) {
    // The three entries add up to 400 + 0 + 400 = 800 unpacked bytes and 3 entries. So a cap of
    // 799 bytes or 2 entries is refused, while 800 bytes with 3 entries passes.
    const std::vector<ZipEntry> three{{"a", std::string(400, 'a')}, {"b/", ""}, {"b/c", std::string(400, 'c')}};
    EXPECT_EQ(unpack(three, {.max_entries = 2}), std::unexpected(std::string("the archive holds more than 2 entries")));
    // Counted by what the entries unpack to: a few bytes of deflated zeros claim a megabyte.
    EXPECT_EQ(unpack({{"zeros", std::string(1 << 20, '\0')}}, {.max_bytes = 1000}),
              std::unexpected(std::string("the archive unpacks to more than 1000 bytes")));
    EXPECT_EQ(unpack(three, {.max_bytes = 799}), std::unexpected(std::string("the archive unpacks to more than 799 bytes")));
    // The caps are checked before anything is written: after the three refusals, not even the
    // output folder exists.
    EXPECT_TRUE(listing(dir_.path).empty());
    ASSERT_TRUE(unpack(three, {.max_bytes = 800, .max_entries = 3}));
    EXPECT_EQ(listing(out_), (std::vector<std::string>{"a", "b/", "b/c"}));
}

// The archive's sizes as a forger would set them: both headers claim `claimed` bytes for the one
// entry, whatever its data unpacks to.
std::string with_claimed_size(std::string archive, std::uint32_t claimed) {
    // Writes claimed, least significant byte first, into the four bytes at the given offset past
    // the first match of a header signature. Offsets 22 and 24 are the uncompressed size fields of
    // the local and central directory headers.
    const auto patch = [&](std::string_view signature, std::size_t offset) {
        const auto at = archive.find(signature);
        ASSERT_NE(at, std::string::npos);
        for (int i = 0; i < 4; ++i) archive[at + offset + i] = static_cast<char>((claimed >> (8 * i)) & 0xff);
    };
    patch(std::string_view("PK\x03\x04", 4), 22);
    patch(std::string_view("PK\x01\x02", 4), 24);
    return archive;
}

TEST_F(Unpack, TheBytesAreCountedAsTheyComeNotAsClaimed) {
    // The headers claim 10 bytes for a megabyte of zeros, so only counting while inflating can hit
    // the 100,000-byte cap.
    const std::string archive = with_claimed_size(make_zip({{"zeros", std::string(1 << 20, '\0')}}), 10);
    // The later listing(out_) needs out_ to exist, so the folder itself is kept while it is left
    // empty.
    EXPECT_EQ(unpack_plugin_archive_bytes(archive, out_, {.max_bytes = 100'000}),
              std::unexpected(std::string("the archive unpacks to more than 100000 bytes")));
    // Stopped while streaming; what was written of the entry does not stay.
    EXPECT_TRUE(listing(out_).empty());
}

TEST_F(Unpack, ThePluginArchiveHoldsNoLinks) {
    // Without link handling in the options, any link entry refuses the archive, after the earlier
    // entries have been written.
    const auto result = unpack({{"bin/hook.js", "x", 3, kUnixFile}, {"bin/tovik-run", "hook.js", 3, kUnixLink}});
    EXPECT_EQ(result, std::unexpected(std::string("symbolic link in the archive: bin/tovik-run")));
    EXPECT_EQ(listing(out_), (std::vector<std::string>{"bin/", "bin/hook.js"}));
}

TEST_F(Unpack, ABundlesFrameworkLinksAreMadeAsLinks) {
    // With inside_top_folder, links are made as links. The library is read through the two-step
    // chain F to Versions/Current/F to Versions/A/F.
    ASSERT_TRUE(unpack({{"App.app/F.framework/Versions/A/F", "library", 3, kUnixFile},
                        {"App.app/F.framework/Versions/Current", "A", 3, kUnixLink},
                        {"App.app/F.framework/F", "Versions/Current/F", 3, kUnixLink}},
                       {.links = ArchiveLinks::inside_top_folder}));
    const fs::path framework = out_ / "App.app/F.framework";
    EXPECT_EQ(fs::read_symlink(framework / "Versions/Current"), "A");
    EXPECT_EQ(fs::read_symlink(framework / "F"), "Versions/Current/F");
    EXPECT_EQ(read_file(framework / "F"), "library");
}

TEST_F(Unpack, ALinkLeavingTheBundleRefusesTheArchive) {
    const auto result = unpack({{"App.app/ok", "x", 3, kUnixFile},
                                {"App.app/Contents/escape", "../../outside", 3, kUnixLink},
                                {"App.app/later", "x", 3, kUnixFile}},
                               {.links = ArchiveLinks::inside_top_folder});
    EXPECT_EQ(result, std::unexpected(std::string("unsafe symbolic link in the archive: App.app/Contents/escape")));
    // Entries before the bad link stay, including the Contents folder made for it, but neither the
    // link nor any later entry is written.
    EXPECT_EQ(listing(out_), (std::vector<std::string>{"App.app/", "App.app/Contents/", "App.app/ok"}));
}

TEST_F(Unpack, NothingIsWrittenThroughALinkMadeEarlier) {
    const struct {
        ZipEntry entry;
        std::string error;
    } cases[] = {
        {{"App.app/a/x", "through", 3, kUnixFile}, "unsafe path in the archive: App.app/a/x"},
        {{"App.app/a/deeper/x", "through", 3, kUnixFile}, "unsafe path in the archive: App.app/a/deeper/x"},
        {{"App.app/a/", ""}, "unsafe path in the archive: App.app/a/"},
        {{"App.app/a/link", "..", 3, kUnixLink}, "unsafe path in the archive: App.app/a/link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.name);
        fs::remove_all(out_);
        // App.app/a is a link to sub, made first. Any later entry under a, whether file, folder or
        // link, is refused; sub stays empty and the link is untouched.
        const auto result = unpack({{"App.app/sub/", ""}, {"App.app/a", "sub", 3, kUnixLink}, c.entry},
                                   {.links = ArchiveLinks::inside_top_folder});
        EXPECT_EQ(result, std::unexpected(c.error));
        EXPECT_EQ(listing(out_ / "App.app/sub"), std::vector<std::string>{});
        EXPECT_EQ(fs::read_symlink(out_ / "App.app/a"), "sub");
    }
}

}  // namespace
}  // namespace tovik
