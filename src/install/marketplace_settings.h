// The one value this program changes in Claude Code's settings file: the source of the "tovik"
// entry under "extraKnownMarketplaces", moved from the old repository (or any other source) to the
// signed marketplace.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace tovik {

// The owner/repository path the marketplace was first published under, before it moved to the
// signed web address. Claude Code may still fetch it from there.
inline constexpr std::string_view kOldMarketplaceRepo = "tovik-devices/tovik";

// Seconds since 1970-01-01 00:00 UTC of the wall clock, 0 when it is earlier: names the backups.
using UnixSecondsSource = std::function<std::uint64_t()>;
std::uint64_t system_unix_seconds();

// The settings text after the move: the entry's "source" value replaced in place, or added after
// its last member and spaced like it; every other byte stays as the user wrote it. None when
// nothing is to change (not JSON, no "tovik" entry, or an entry whose source is already the
// URL); where a name repeats, the last member counts, as for any reader. A message when
// the URL cannot be written. Pure.
std::expected<std::optional<std::string>, std::string> moved_settings_text(std::string_view text,
                                                                           std::string_view url);

// True when the file was changed; false when there was nothing to change (no file included).
// A message when the change was due but failed: the file is then unchanged. The file is
// replaced by a rename in the folder of its real path, after a backup copy beside it
// ("<name>.tovik-backup-<seconds>"). Blocking.
std::expected<bool, std::string> move_marketplace_source(const std::filesystem::path& settings, std::string_view url,
                                                         const UnixSecondsSource& now = system_unix_seconds);

// The settings text with the "tovik" entry's source, when it is the URL's, set back to recorded
// (the source Claude Code has on record), laid out like the entry; none when the entry declares
// anything else (or is missing, or the text is not JSON), as then there is nothing of ours to
// take back. Pure.
std::optional<std::string> declared_source_put_back_text(std::string_view text, std::string_view url,
                                                         const Json& recorded);

// The file through declared_source_put_back_text, replaced as move_marketplace_source replaces
// it. True when it was changed. Blocking.
std::expected<bool, std::string> put_declared_source_back(const std::filesystem::path& settings, std::string_view url,
                                                          const Json& recorded,
                                                          const UnixSecondsSource& now = system_unix_seconds);

}  // namespace tovik
