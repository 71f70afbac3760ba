/*
 * Removes the setup-done file from a data folder and turns any other system error into its message
 * text.
 */
#include "core/setup_marker.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tovik {

std::expected<void, std::string> remove_setup_marker(const std::filesystem::path& data_folder) {
    const std::filesystem::path marker = data_folder / kSetupDoneMarker;
    // ENOTDIR means the folder path itself is no folder, so no marker can be there.
    if (::unlink(marker.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        return std::unexpected(std::error_code(errno, std::generic_category()).message());
    }
    return {};
}

}  // namespace tovik
