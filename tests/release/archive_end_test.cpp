// The archive's end, read before the zip reader opens it: the end records it would take, the
// caps on what they claim, and the directory's entry headers.
#include "release/archive_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fakes/service/release_maker.h"
#include "release/plugin_archive.h"
#include "support/test_support.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::TempDir;

constexpr std::size_t kEndBytes = 22;

std::string le(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

void write_le(std::string& archive, std::size_t at, std::uint64_t value, int bytes) {
    archive.replace(at, static_cast<std::size_t>(bytes), le(value, bytes));
}

std::uint64_t read_le(const std::string& archive, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(archive[at + static_cast<std::size_t>(i)]);
    return value;
}

// Archives made by make_zip carry no comment: the end record is their last 22 bytes.
std::size_t end_of(const std::string& archive) { return archive.size() - kEndBytes; }

// The directory of such an archive as found by its first entry header, not by its end record.
ArchiveDirectory directory_of(const std::string& archive, std::uint64_t entries) {
    const std::size_t offset = archive.find(std::string_view("PK\x01\x02", 4));
    return {offset, end_of(archive) - offset, entries, false};
}

// What a forged end record says in place of the true values.
struct Claim {
    std::optional<std::uint64_t> entries;
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> offset;
};

std::string with_claim(std::string archive, const Claim& claim) {
    const std::size_t end = end_of(archive);
    if (claim.entries) {
        write_le(archive, end + 8, *claim.entries, 2);
        write_le(archive, end + 10, *claim.entries, 2);
    }
    if (claim.size) write_le(archive, end + 12, *claim.size, 4);
    if (claim.offset) write_le(archive, end + 16, *claim.offset, 4);
    return archive;
}

std::string with_comment(std::string archive, std::string_view comment) {
    write_le(archive, end_of(archive) + 20, comment.size(), 2);
    return archive + std::string(comment);
}

// The archive in its ZIP64 form: a ZIP64 end record and its locator before the end record,
// whose own fields then say "see the ZIP64 record". The claim replaces the true values.
std::string as_zip64(std::string archive, const Claim& claim = {}) {
    const std::size_t end = end_of(archive);
    const std::uint64_t entries = claim.entries.value_or(read_le(archive, end + 10, 2));
    const std::string record = le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) +
                               le(entries, 8) + le(entries, 8) +
                               le(claim.size.value_or(read_le(archive, end + 12, 4)), 8) +
                               le(claim.offset.value_or(read_le(archive, end + 16, 4)), 8);
    const std::string locator = le(0x07064b50, 4) + le(0, 4) + le(end, 8) + le(1, 4);
    std::string classic = archive.substr(end);
    write_le(classic, 8, 0xffff, 2);
    write_le(classic, 10, 0xffff, 2);
    write_le(classic, 12, 0xffffffff, 4);
    write_le(classic, 16, 0xffffffff, 4);
    return archive.substr(0, end) + record + locator + classic;
}

// An end record of its own, as a forger would hide one in the archive's comment.
std::string end_record(std::uint64_t entries, std::uint64_t size, std::uint64_t offset) {
    return le(0x06054b50, 4) + le(0, 4) + le(entries, 2) + le(entries, 2) + le(size, 4) + le(offset, 4) +
           le(0, 2);
}

const std::string& three_entries() {
    static const std::string archive = make_zip({{"a.txt", "alpha\n"}, {"b/", ""}, {"b/c.txt", "gamma\n"}});
    return archive;
}

const std::string kTooMany = "the archive holds more than 20000 entries";
const std::string kRunsPast = "the archive's central directory runs past its end record";
const std::string kMismatch = "the archive's central directory does not match its end record";

struct EndCase {
    const char* name;
    std::string archive;
    std::expected<std::vector<ArchiveDirectory>, std::string> ends;
    std::uint64_t max_entries = kMaxArchiveEntries;
};

class ArchiveEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(ArchiveEnds, AreReadAsTheReaderWouldTakeThem) {
    const EndCase& c = GetParam();
    EXPECT_EQ(read_archive_ends(c.archive, c.archive.size(), c.max_entries), c.ends);
}

std::vector<EndCase> end_cases() {
    const std::string& a = three_entries();
    const ArchiveDirectory dir = directory_of(a, 3);
    ArchiveDirectory dir64 = dir;
    dir64.zip64 = true;
    const std::string long_name = make_zip({{std::string(2'000, 'n'), "x"}});
    const auto refused = [](std::string text) { return std::unexpected(std::move(text)); };
    std::string bad_zip64 = as_zip64(a);
    bad_zip64[end_of(a)] = 'X';  // the ZIP64 record's signature
    std::string comment_past_end = a;
    write_le(comment_past_end, end_of(a) + 20, 5, 2);
    return {
        {"Plain", a, std::vector{dir}},
        // Found before its comment, as a reader looking back from the end finds it.
        {"WithComment", with_comment(a, "Tovik 1.21.3, built 2024-05-02"), std::vector{dir}},
        {"Zip64", as_zip64(a), std::vector{dir64}},
        {"EmptyArchive", end_record(0, 0, 0), std::vector{ArchiveDirectory{}}},
        {"ClassicClaimsTooMany", with_claim(a, {.entries = 20'001}), refused(kTooMany)},
        {"Zip64ClaimsThreeMillion", as_zip64(a, {.entries = 3'000'000}), refused(kTooMany)},
        {"Zip64ClaimsAHugeDirectory", as_zip64(a, {.size = 40'000'000'000, .offset = 0}), refused(kRunsPast)},
        // One entry, but its name takes more than one entry's share of the directory.
        {"DirectoryPastItsCap", long_name,
         refused("the archive's central directory takes more than 1582 bytes"), 1},
        {"Zip64DirectoryPastItsCap", as_zip64(long_name),
         refused("the archive's central directory takes more than 1582 bytes"), 1},
        // The reader takes every record it finds, not only the last: one in the comment counts too.
        {"RecordHiddenInTheComment", with_comment(a, end_record(0xffff, dir.size, dir.offset)),
         refused(kTooMany)},
        {"DirectoryPastTheEndRecord", with_claim(a, {.offset = dir.offset + 1}), refused(kRunsPast)},
        {"Zip64DirectoryPastTheEnd", as_zip64(a, {.offset = 0xffff'ffff'ffff'fff0}), refused(kRunsPast)},
        {"CommentPastTheEnd", comment_past_end, refused("the archive's comment runs past its end")},
        {"Zip64RecordMissing", bad_zip64, refused("the archive's ZIP64 end record is missing")},
        {"Truncated", a.substr(0, a.size() - 1), refused(std::string(kNotAnArchive))},
        {"Empty", "", refused(std::string(kNotAnArchive))},
        {"NoArchive", "PK\x05\x06 not an archive", refused(std::string(kNotAnArchive))},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveEnds, ::testing::ValuesIn(end_cases()),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// Made by the archiver itself, not forged: the count is read right.
TEST(ArchiveEnd, AnArchiveOfOneEntryPastTheCapIsRefused) {
    std::vector<testing::ZipEntry> entries;
    for (std::uint64_t i = 0; i <= kMaxArchiveEntries; ++i)
        entries.push_back({"f" + std::to_string(i), "", 3, 0, 0});
    const std::string archive = make_zip(entries);
    EXPECT_EQ(read_archive_ends(archive, archive.size(), kMaxArchiveEntries), std::unexpected(kTooMany));
    entries.pop_back();
    const std::string at_the_cap = make_zip(entries);
    EXPECT_EQ(read_archive_ends(at_the_cap, at_the_cap.size(), kMaxArchiveEntries),
              (std::vector{directory_of(at_the_cap, kMaxArchiveEntries)}));
}

// A ZIP64 record the reader would fetch from beyond the bytes looked at is not taken on trust.
TEST(ArchiveEnd, AZip64RecordFarFromTheEndIsRefused) {
    const std::string archive = as_zip64(make_zip({{"big", std::string(80'000, 'b'), 3, 0, 0}}));
    std::string moved = archive;
    write_le(moved, moved.size() - kEndBytes - 20 + 8, 0, 8);  // the locator now points at the first byte
    const std::string_view tail = std::string_view(moved).substr(moved.size() - kArchiveTailBytes);
    EXPECT_EQ(read_archive_ends(tail, moved.size(), kMaxArchiveEntries),
              std::unexpected(std::string("the archive's ZIP64 end record is too far from its end")));
    const std::string_view whole_tail = std::string_view(archive).substr(archive.size() - kArchiveTailBytes);
    ASSERT_TRUE(read_archive_ends(whole_tail, archive.size(), kMaxArchiveEntries));
}

struct DirectoryCase {
    const char* name;
    std::string archive;
    std::uint64_t max_entries;
    std::optional<std::string> error;
};

class ArchiveDirectoryCheck : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(ArchiveDirectoryCheck, HoldsWhatTheEndRecordSays) {
    const DirectoryCase& c = GetParam();
    const std::string_view archive = c.archive;
    const auto read_at = [&](std::uint64_t offset, std::size_t length, std::string&) {
        return std::expected<std::string_view, std::string>(archive.substr(offset, length));
    };
    const auto checked = check_archive_end(archive.size(), read_at, c.max_entries);
    EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), c.error);
}

std::vector<DirectoryCase> directory_cases() {
    const std::string& a = three_entries();
    const ArchiveDirectory dir = directory_of(a, 3);
    return {
        {"Plain", a, kMaxArchiveEntries, std::nullopt},
        {"Zip64", as_zip64(a), kMaxArchiveEntries, std::nullopt},
        {"EmptyArchive", end_record(0, 0, 0), kMaxArchiveEntries, std::nullopt},
        // The reader reads on past a classic record's count while headers follow.
        {"MoreEntriesThanClaimed", with_claim(a, {.entries = 1}), 2, "the archive holds more than 2 entries"},
        {"FewerEntriesThanClaimed", with_claim(a, {.entries = 4}), kMaxArchiveEntries, kMismatch},
        {"Zip64MoreEntriesThanClaimed", as_zip64(a, {.entries = 2}), kMaxArchiveEntries, kMismatch},
        // The last entry runs past the directory's end, where the reader would read on.
        {"EntryPastTheDirectory", with_claim(a, {.size = dir.size - 1}), kMaxArchiveEntries, kMismatch},
        {"NoEntryWhereItSays", with_claim(a, {.size = dir.size - 1, .offset = dir.offset + 1}),
         kMaxArchiveEntries, kMismatch},
        {"TwoDirectories", with_comment(a, end_record(3, dir.size, dir.offset)), kMaxArchiveEntries,
         "the archive holds more than one central directory"},
        // One whose first bytes are no entry is passed over by the reader, as here.
        {"RecordPointingAtNoEntry", with_comment(a, end_record(1, 46, 0)), kMaxArchiveEntries, std::nullopt},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveDirectoryCheck, ::testing::ValuesIn(directory_cases()),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// An archiver past 65,535 entries without ZIP64 writes the count modulo 65,536; the reader reads
// on while headers follow.
TEST(ArchiveEnd, AClassicCountIsTheEntriesModulo65536) {
    std::string directory;
    for (int i = 0; i < 0x10001; ++i) directory += le(0x02014b50, 4) + std::string(42, '\0');
    EXPECT_TRUE(check_directory_entries(directory, {0, directory.size(), 1, false}, 100'000));
    EXPECT_EQ(check_directory_entries(directory, {0, directory.size(), 2, false}, 100'000),
              std::unexpected(kMismatch));
    EXPECT_EQ(check_directory_entries(directory, {0, directory.size(), 1, false}, 20'000),
              std::unexpected(kTooMany));
}

std::string outcome(const std::expected<void, std::string>& result) {
    return result ? "unpacked" : result.error();
}

// A directory of entries with no name and extra fields of the given lengths.
std::string directory_with_extras(const std::vector<std::uint64_t>& extras) {
    std::string directory;
    for (const std::uint64_t extra : extras) {
        directory += le(0x02014b50, 4) + std::string(24, '\0') + le(0, 2) + le(extra, 2) +
                     std::string(14, '\0') + std::string(extra, '\0');
    }
    return directory;
}

// Each extra field costs the reader a record of its own: empty ones fill memory several times
// faster than the directory's bytes. They share 256 bytes an entry, however they are spread.
TEST(ArchiveEnd, ExtraFieldsArePastTheirCapTogether) {
    const auto check = [](const std::string& directory) {
        const auto checked = check_directory_entries(directory, {0, directory.size(), 2, false}, 2);
        return checked ? std::string("taken") : checked.error();
    };
    EXPECT_EQ(check(directory_with_extras({0, 512})), "taken");
    EXPECT_EQ(check(directory_with_extras({256, 256})), "taken");
    EXPECT_EQ(check(directory_with_extras({0, 513})),
              "the archive's entries carry more than 512 bytes of extra fields");
}

class UnpackEnd : public ::testing::Test {
protected:
    // The outcomes of unpacking both ways: from the bytes and from a file.
    std::vector<std::string> unpack_both(const std::string& archive, const UnpackOptions& options = {}) {
        const fs::path file = dir_.path / "archive.zip";
        testing::write_file(file, archive);
        const std::string from_bytes = outcome(unpack_plugin_archive_bytes(archive, out_, options));
        return {from_bytes, outcome(unpack_plugin_archive(file, out_, options))};
    }

    TempDir dir_{"tovik-archive-end"};
    const fs::path out_ = dir_.path / "plugin";
};

// The fault: the reader took the claimed entries into memory before the cap on entries was
// asked. The refusal now comes before the reader opens the archive (it gave "Zip archive
// inconsistent" for this one, after making room for three million entries) and writes nothing.
TEST_F(UnpackEnd, AClaimOfMillionsIsRefusedBeforeTheReaderOpensTheArchive) {
    EXPECT_EQ(unpack_both(as_zip64(three_entries(), {.entries = 3'000'000})),
              (std::vector{kTooMany, kTooMany}));
    EXPECT_FALSE(fs::exists(out_));
    // The same archive in its ZIP64 form with its true count unpacks.
    EXPECT_EQ(unpack_both(as_zip64(three_entries())), (std::vector<std::string>{"unpacked", "unpacked"}));
    EXPECT_EQ(testing::read_file(out_ / "b/c.txt"), "gamma\n");
}

// Headers past a classic record's count are read too: they count against the cap before the
// reader takes them.
TEST_F(UnpackEnd, EntriesBeyondTheClaimAreCountedBeforeTheReaderOpensTheArchive) {
    const std::string refusal = "the archive holds more than 2 entries";
    EXPECT_EQ(unpack_both(with_claim(three_entries(), {.entries = 1}), {.max_entries = 2}),
              (std::vector{refusal, refusal}));
    EXPECT_FALSE(fs::exists(out_));
}

}  // namespace
}  // namespace tovik
