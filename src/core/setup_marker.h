// The setup-done marker: the file in the application data folder whose presence says that
// first-run setup has finished. Kept here so that the uninstall can forget the setup too.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovik {

inline constexpr std::string_view kSetupDoneMarker = "setup-done";

// Removes the marker from the data folder. unlink, not remove: a folder at the name is not ours
// to delete. A marker that is already gone (or a data folder that does not exist) is no error;
// anything else is the system's description.
std::expected<void, std::string> remove_setup_marker(const std::filesystem::path& data_folder);

}  // namespace tovik
