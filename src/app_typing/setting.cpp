/*
 * Reads the one-digit app-typing file from a folder. read_small_file caps the read at 4096 bytes,
 * and a read failure or invalid UTF-8 gives Unset.
 */
#include "app_typing/setting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "common/small_file.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace tovik {

namespace {

// The file holds one digit; anything this long is not a setting.
constexpr std::size_t kMaxSettingBytes = 4096;

}  // namespace

AppTypingSetting read_app_typing_setting(const std::string& folder) {
    const auto content = read_small_file(std::filesystem::path(folder) / "app-typing", kMaxSettingBytes);
    // For example, "1\n" trims to "1" and gives On, while "01" or "true" give Unset.
    if (!content || !is_valid_utf8(*content)) return AppTypingSetting::Unset;
    const std::string_view value = trim_white(*content);
    if (value == "1") return AppTypingSetting::On;
    if (value == "0") return AppTypingSetting::Off;
    return AppTypingSetting::Unset;
}

}  // namespace tovik
