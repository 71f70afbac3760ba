// Claude Code's own files that the install flow may have to put back as they were: saved whole
// before the flow changes anything, and written back through a rename in the folder of their real
// path, so that a linked file stays a link and an interrupted write never leaves half a file.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

struct SavedFile {
    std::filesystem::path path;
    bool readable = false;             // false: it could not be read, so it cannot be put back
    std::optional<std::string> bytes;  // none: there was no file
    std::optional<mode_t> mode;
};

SavedFile save_claude_file(const std::filesystem::path& path);

// Its bytes in place of what is there now, or no file when there was none. Nothing is done for a
// file that could not be read; the error is the system's description.
std::expected<void, std::string> restore_claude_file(const SavedFile& saved);

// Replaces the file at real (a path without links) by a new one holding bytes with the given
// permission bits: written beside it as ".<name>.tovik-<pid>.tmp", flushed, then renamed over it.
// A failure leaves the file as it was and no temporary file behind.
std::expected<void, std::string> replace_through_rename(const std::filesystem::path& real, std::string_view bytes,
                                                        std::optional<mode_t> mode);

// Creates path as a new file (0600, never through a link) holding bytes, flushed to disk, with
// mode; a stale file of that name is replaced. Nothing is left behind when a step fails.
std::expected<void, std::string> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                                                std::optional<mode_t> mode);

}  // namespace tovik
