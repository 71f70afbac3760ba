// Small files of the program's own (settings, markers, the last-run version): read and written
// without blocking, so a FIFO or a device put in a file's place cannot stall the caller.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The whole content of a regular file of at most max_bytes, or nothing; a symbolic link at the
// name is not followed and reads as nothing.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

// Replaces the file with a new one (mode 0600) holding bytes: written beside it under a fresh
// name, flushed to disk, then renamed over it, so a link at the name is replaced rather than
// followed. A failure leaves the old file as it was and nothing else behind; the error is the
// system's description.
std::expected<void, std::string> write_small_file(const std::filesystem::path& path, std::string_view bytes);

// Creates the folder and its missing parents.
std::expected<void, std::string> make_folder(const std::filesystem::path& folder);

// Whether anything is at the path, a dangling link included.
bool something_at(const std::filesystem::path& path);

// Removes whatever is at the path, a folder with everything in it; a failure is ignored.
void remove_everything_at(const std::filesystem::path& path);

}  // namespace tovik
