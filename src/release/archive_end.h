// The end of a zip archive, read before the zip reader opens it. The reader takes the central
// directory into memory whole as it opens an archive, so an end record that claims millions of
// entries would cost gigabytes before any cap on the entries could refuse it. These read the end
// records and the directory's entry headers the way the reader will, and refuse an archive past
// the caps or one whose end does not hold together. Pure, over the archive's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// The zip reader's text for bytes that hold no end record.
inline constexpr std::string_view kNotAnArchive = "Not a zip archive";

// How much of the archive's end read_archive_ends needs: where the reader looks for end records
// (an end record of 22 bytes, its comment of up to 65,535 and a ZIP64 locator of 20 before it)
// and a ZIP64 end record of 56 bytes before the earliest of them.
inline constexpr std::uint64_t kArchiveTailBytes = 22 + 65'535 + 20 + 56;

// Where an end record places the central directory, and the entries it claims.
struct ArchiveDirectory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
    bool zip64 = false;
    bool operator==(const ArchiveDirectory&) const = default;
};

// The largest central directory taken for max_entries entries.
std::uint64_t max_directory_bytes(std::uint64_t max_entries);

// Every central directory that an end record in tail places in the archive, for each end record
// the reader would take. tail is the archive's last bytes: at least kArchiveTailBytes of them, or
// all of them. Refused: no end record ("Not a zip archive"); a record the reader would take that
// claims more than max_entries entries or a directory past max_directory_bytes; a ZIP64 end
// record too far from the end to be read here; a last record (the archive's own) that does not
// hold together, with what is wrong with it.
std::expected<std::vector<ArchiveDirectory>, std::string> read_archive_ends(std::string_view tail,
                                                                            std::uint64_t archive_size,
                                                                            std::uint64_t max_entries);

// Steps over the directory's entry headers as the reader will: they must fill it exactly and be
// as many as the end record claims (of a classic record, modulo 65,536: an archiver's way past
// its 16-bit count, which the reader follows). Refused past max_entries, at the first entry over,
// and past 256 bytes of extra fields an entry, all entries together.
std::expected<void, std::string> check_directory_entries(std::string_view directory,
                                                         const ArchiveDirectory& end,
                                                         std::uint64_t max_entries);

// Gives length bytes of the archive from offset, in buffer when they must be copied there.
using ArchiveReadAt = std::function<std::expected<std::string_view, std::string>(
    std::uint64_t offset, std::size_t length, std::string& buffer)>;

// Both checks over an archive of archive_size bytes, read through read_at, which is only asked for
// bytes inside it: the end, the first header of each directory the end records place, and the
// whole directory that holds entries (at most max_directory_bytes). More than one such directory
// is refused: the reader would read each.
std::expected<void, std::string> check_archive_end(std::uint64_t archive_size, const ArchiveReadAt& read_at,
                                                   std::uint64_t max_entries);

}  // namespace tovik
