// Unpacking the plugin program's zip archive into a folder of the caller's: only stored and
// deflated entries, none encrypted, every name kept inside the folder, and no mode bits beyond
// 0755. Nothing but folders and regular files is ever made. Blocking.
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

// The entry's path inside the destination, as components joined by "/": "." and empty
// components dropped, each ".." taking back the component before it. None when the name holds a
// NUL, begins with "/", or has a ".." with nothing left to take back.
std::optional<std::string> archive_entry_path(std::string_view name);

// The mode to set on an unpacked file from the entry's host system and external attributes,
// before the 0755 mask: attributes 0 give none; Unix (3) the upper 16 bits; MS-DOS (0) 040775
// for a folder attribute, else 0100664, without write bits when read-only; other systems none.
std::optional<std::uint32_t> archive_entry_mode(std::uint8_t host_system, std::uint32_t attributes);

// Unpacks the archive file, or archive bytes already read and checked, into destination (made
// when missing). The first failure stops the unpacking and is the reader's or the system's text,
// or "unsafe path in the archive: NAME"; entries written before it stay.
std::expected<void, std::string> unpack_plugin_archive(const std::filesystem::path& archive,
                                                       const std::filesystem::path& destination);
std::expected<void, std::string> unpack_plugin_archive_bytes(std::string_view archive,
                                                             const std::filesystem::path& destination);

}  // namespace tovik
