/*
 * Makes a private folder under the system temporary folder with mkdtemp and owns it: destroying
 * the owner, or move-assigning onto it, removes the folder with its contents. A moved-from object
 * holds an empty path, which remove() takes as nothing to own.
 */
#include "common/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace tovik {

std::expected<TempFolder, std::string> TempFolder::make(std::string_view prefix) {
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
    if (error) return std::unexpected(error.message());
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp fills in the X's in place, so pattern becomes the new folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(std::error_code(errno, std::system_category()).message());
    }
    return TempFolder(std::filesystem::path(std::move(pattern)));
}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

TempFolder::~TempFolder() { remove(); }

void TempFolder::remove() noexcept {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

}  // namespace tovik
