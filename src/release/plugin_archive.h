// Unpacking a zip archive of ours into a folder of the caller's: the plugin program's archive and
// the program's own update. Only stored and deflated entries, none encrypted, every name kept
// inside the folder, no mode bits beyond 0755, each entry streamed to its file, and a cap on the
// entries and their unpacked bytes. Symbolic links are refused, or for an application bundle made
// only when they stay inside it. Blocking.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The text of a data error of the entry reader (libzip calls it a CRC error).
inline constexpr std::string_view kInvalidChecksum = "Invalid checksum";

// Far above any real release, far below what would fill a disk or take minutes to write.
inline constexpr std::uint64_t kMaxUnpackedBytes = 1ull << 30;
inline constexpr std::uint64_t kMaxArchiveEntries = 20'000;

enum class ArchiveLinks {
    refuse,             // the plugin program carries none
    inside_top_folder,  // an application bundle's framework links, each kept inside the bundle
};

struct UnpackOptions {
    std::uint64_t max_bytes = kMaxUnpackedBytes;  // all entries' data together
    std::uint64_t max_entries = kMaxArchiveEntries;
    ArchiveLinks links = ArchiveLinks::refuse;
};

// The entry's path inside the destination, as components joined by "/": "." and empty
// components dropped, each ".." taking back the component before it. None when the name holds a
// NUL, begins with "/", or has a ".." with nothing left to take back.
std::optional<std::string> archive_entry_path(std::string_view name);

// The mode to set on an unpacked file from the entry's host system and external attributes,
// before the 0755 mask: attributes 0 give none; Unix (3) the upper 16 bits; MS-DOS (0) 040775
// for a folder attribute, else 0100664, without write bits when read-only; other systems none.
std::optional<std::uint32_t> archive_entry_mode(std::uint8_t host_system, std::uint32_t attributes);

// Whether a link at entry_path (as archive_entry_path gives it) to target stays inside the top
// folder it sits in, read lexically from the link's own folder. Only leading ".." components are
// taken: one after a name could climb out of a folder that is itself a link.
bool archive_link_stays_inside(std::string_view entry_path, std::string_view target);

// Unpacks the archive file, or archive bytes already read and checked, into destination (made
// when missing). An archive past the options' caps is refused before anything is written, and
// its end records and directory (archive_end.h) before the reader opens it. The
// first failure stops the unpacking and is the reader's or the system's text, or one of ours
// ("unsafe path in the archive: NAME", "symbolic link in the archive: NAME", ...); entries
// written before it stay, the failed one does not.
std::expected<void, std::string> unpack_plugin_archive(const std::filesystem::path& archive,
                                                       const std::filesystem::path& destination,
                                                       const UnpackOptions& options = {});
std::expected<void, std::string> unpack_plugin_archive_bytes(std::string_view archive,
                                                             const std::filesystem::path& destination,
                                                             const UnpackOptions& options = {});

}  // namespace tovik
