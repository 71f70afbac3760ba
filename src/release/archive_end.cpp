#include "release/archive_end.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace tovik {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;           // "PK\5\6"
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;  // "PK\6\7"
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;      // "PK\6\6"
constexpr std::uint32_t kEntrySignature = 0x02014b50;         // "PK\1\2"
constexpr std::uint64_t kEndBytes = 22;
constexpr std::uint64_t kLocatorBytes = 20;
constexpr std::uint64_t kZip64EndBytes = 56;
constexpr std::uint64_t kEntryHeaderBytes = 46;
constexpr std::uint64_t kMaxComment = 0xffff;
// The reader reads this much of the end and looks for end records after its first
// kLocatorBytes, so that a ZIP64 locator before the earliest still fits; a shorter archive it
// searches whole. Every record it could take is looked at here too.
constexpr std::uint64_t kReaderSearch = kEndBytes + kMaxComment + kLocatorBytes;

// An entry's share of the directory: its 46-byte header, then its name, extra fields and comment.
// Ours stay far inside: a name of 1,024 bytes is the longest path macOS takes, so no longer one
// could be written there; archivers write extra fields for times, owners and ZIP64 sizes, under
// 100 bytes, and no entry comments. The caps are on the whole directory and on all extra fields
// together, so one entry may take more where others take less. The reader holds the directory in
// memory whole: with 20,000 entries it stays under 32 MB.
constexpr std::uint64_t kMaxEntryName = 1'024;
constexpr std::uint64_t kMaxEntryExtra = 256;
constexpr std::uint64_t kMaxEntryComment = 256;
constexpr std::uint64_t kMaxDirectoryEntry =
    kEntryHeaderBytes + kMaxEntryName + kMaxEntryExtra + kMaxEntryComment;

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint64_t u16(std::string_view bytes, std::size_t at) { return little_endian(bytes, at, 2); }
std::uint64_t u32(std::string_view bytes, std::size_t at) { return little_endian(bytes, at, 4); }
std::uint64_t u64(std::string_view bytes, std::size_t at) { return little_endian(bytes, at, 8); }

// a × b, or the largest value when that does not fit.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    return b != 0 && a > kMost / b ? kMost : a * b;
}

std::string too_many_entries(std::uint64_t max_entries) {
    return "the archive holds more than " + std::to_string(max_entries) + " entries";
}

constexpr std::string_view kDirectoryMismatch =
    "the archive's central directory does not match its end record";

// One end record as the reader takes it.
struct EndRecord {
    ArchiveDirectory directory;
    std::uint64_t claimed_here = 0;  // entries on this disk, which the reader reads as well
    std::uint64_t comment = 0;
};

// Why a record is passed over, or with refuses set, why the archive is refused whatever else it holds.
struct EndFault {
    std::string text;
    bool refuses = false;
};

// The record at `at` in tail, which begins at base in the archive.
std::expected<EndRecord, EndFault> read_end_record(std::string_view tail, std::uint64_t base,
                                                   std::size_t at) {
    EndRecord record;
    record.claimed_here = u16(tail, at + 8);
    record.directory.entries = u16(tail, at + 10);
    record.directory.size = u32(tail, at + 12);
    record.directory.offset = u32(tail, at + 16);
    record.comment = u16(tail, at + 20);
    std::uint64_t directory_end = base + at;
    if (at >= kLocatorBytes && u32(tail, at - kLocatorBytes) == kZip64LocatorSignature) {
        const std::uint64_t locator = base + at - kLocatorBytes;
        const std::uint64_t zip64_end = u64(tail, at - kLocatorBytes + 8);
        const EndFault missing{"the archive's ZIP64 end record is missing"};
        if (locator < kZip64EndBytes || zip64_end > locator - kZip64EndBytes) return std::unexpected(missing);
        // The reader would read it from further back; a record there is never ours.
        if (zip64_end < base) {
            return std::unexpected(EndFault{"the archive's ZIP64 end record is too far from its end", true});
        }
        const auto z = static_cast<std::size_t>(zip64_end - base);
        if (u32(tail, z) != kZip64EndSignature) return std::unexpected(missing);
        record.claimed_here = u64(tail, z + 24);
        record.directory.entries = u64(tail, z + 32);
        record.directory.size = u64(tail, z + 40);
        record.directory.offset = u64(tail, z + 48);
        record.directory.zip64 = true;
        directory_end = zip64_end;
    }
    const ArchiveDirectory& directory = record.directory;
    if (directory.offset > directory_end || directory.size > directory_end - directory.offset) {
        return std::unexpected(EndFault{"the archive's central directory runs past its end record"});
    }
    return record;
}

}  // namespace

std::uint64_t max_directory_bytes(std::uint64_t max_entries) {
    return saturating_product(max_entries, kMaxDirectoryEntry);
}

std::expected<std::vector<ArchiveDirectory>, std::string> read_archive_ends(std::string_view tail,
                                                                            std::uint64_t archive_size,
                                                                            std::uint64_t max_entries) {
    if (tail.size() > archive_size) tail.remove_prefix(tail.size() - static_cast<std::size_t>(archive_size));
    const std::uint64_t base = archive_size - tail.size();
    const std::uint64_t first =
        std::max(base, archive_size < kReaderSearch ? 0 : archive_size - kReaderSearch + kLocatorBytes);
    std::vector<ArchiveDirectory> directories;
    std::optional<std::string> failure;
    bool found = false;
    // In the reader's order: it reads every record it can take, not only the last.
    for (std::uint64_t at = first; at + kEndBytes <= archive_size; ++at) {
        const auto index = static_cast<std::size_t>(at - base);
        if (u32(tail, index) != kEndSignature) continue;
        found = true;
        auto record = read_end_record(tail, base, index);
        if (!record) {
            if (record.error().refuses) return std::unexpected(std::move(record.error().text));
            failure = std::move(record.error().text);
            continue;
        }
        // The reader has made room for the claimed entries by now, whatever it finds next.
        if (std::max(record->claimed_here, record->directory.entries) > max_entries) {
            return std::unexpected(too_many_entries(max_entries));
        }
        if (record->directory.size > max_directory_bytes(max_entries)) {
            return std::unexpected("the archive's central directory takes more than " +
                                   std::to_string(max_directory_bytes(max_entries)) + " bytes");
        }
        if (record->comment > archive_size - at - kEndBytes) {
            failure = "the archive's comment runs past its end";
            continue;
        }
        failure.reset();
        directories.push_back(record->directory);
    }
    if (!found) return std::unexpected(std::string(kNotAnArchive));
    // The record nearest the end is the archive's own: it must hold together.
    if (failure) return std::unexpected(std::move(*failure));
    return directories;
}

std::expected<void, std::string> check_directory_entries(std::string_view directory,
                                                         const ArchiveDirectory& end,
                                                         std::uint64_t max_entries) {
    // The reader keeps each extra field as a record of its own, several times the 4 bytes of an
    // empty one (32 MB of them took 250 MB): extra fields get their own share, not the whole.
    const std::uint64_t max_extra = saturating_product(max_entries, kMaxEntryExtra);
    std::uint64_t entries = 0;
    std::uint64_t extra = 0;
    std::uint64_t at = 0;
    while (at < directory.size()) {
        if (directory.size() - at < kEntryHeaderBytes || u32(directory, at) != kEntrySignature) {
            return std::unexpected(std::string(kDirectoryMismatch));
        }
        if (++entries > max_entries) return std::unexpected(too_many_entries(max_entries));
        const auto index = static_cast<std::size_t>(at);
        extra += u16(directory, index + 30);
        if (extra > max_extra) {
            return std::unexpected("the archive's entries carry more than " + std::to_string(max_extra) +
                                   " bytes of extra fields");
        }
        at += kEntryHeaderBytes + u16(directory, index + 28) + u16(directory, index + 30) +
              u16(directory, index + 32);
    }
    // An entry running past the end would have the reader read on from there.
    const bool claimed = end.zip64 ? entries == end.entries : entries % 0x10000 == end.entries;
    if (at != directory.size() || !claimed) return std::unexpected(std::string(kDirectoryMismatch));
    return {};
}

std::expected<void, std::string> check_archive_end(std::uint64_t archive_size, const ArchiveReadAt& read_at,
                                                   std::uint64_t max_entries) {
    std::string buffer;
    const std::uint64_t tail_size = std::min(archive_size, kArchiveTailBytes);
    const auto tail = read_at(archive_size - tail_size, static_cast<std::size_t>(tail_size), buffer);
    if (!tail) return std::unexpected(tail.error());
    const auto ends = read_archive_ends(*tail, archive_size, max_entries);
    if (!ends) return std::unexpected(ends.error());

    // A directory that does not begin with an entry header is one the reader gives up on at once.
    std::optional<ArchiveDirectory> holding;
    for (const ArchiveDirectory& end : *ends) {
        if (end.size < kEntryHeaderBytes) continue;
        std::string head_buffer;
        const auto head = read_at(end.offset, 4, head_buffer);
        if (!head) return std::unexpected(head.error());
        if (u32(*head, 0) != kEntrySignature) continue;
        if (holding) return std::unexpected("the archive holds more than one central directory");
        holding = end;
    }
    if (!holding) {
        // Nothing to read is an empty archive only when its record says so.
        const ArchiveDirectory& last = ends->back();
        if (last.size == 0 && last.entries == 0) return {};
        return std::unexpected(std::string(kDirectoryMismatch));
    }
    const auto directory = read_at(holding->offset, static_cast<std::size_t>(holding->size), buffer);
    if (!directory) return std::unexpected(directory.error());
    return check_directory_entries(*directory, *holding, max_entries);
}

}  // namespace tovik
