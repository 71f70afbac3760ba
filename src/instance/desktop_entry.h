// Registration of the "tovik:" link handler with the Linux desktop: a .desktop file that claims
// x-scheme-handler/tovik and the user's default-application line for it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

inline constexpr std::string_view kDesktopFileName = "tovik-hub.desktop";

// The program path as one quoted Exec argument, escaped for the Exec quoting rules and then
// for a desktop-file string value ("%" doubled, `"`, "`", "$" and "\" escaped).
std::string desktop_exec_argument(std::string_view exec_path);

// The whole .desktop file; Exec runs exec_path with the link as its one argument.
std::string desktop_entry_text(std::string_view exec_path);

// Sets "x-scheme-handler/tovik=tovik-hub.desktop" under [Default Applications] of a
// mimeapps.list text: replaces an older line for the scheme there, adds the section when
// missing, and keeps every other line as it was.
std::string merge_mimeapps(std::string_view existing);

// Writes "<data_home>/applications/tovik-hub.desktop" and updates
// "<config_home>/mimeapps.list", each by writing a temporary file and renaming it over.
std::expected<void, std::string> register_url_scheme(const std::filesystem::path& data_home,
                                                     const std::filesystem::path& config_home,
                                                     std::string_view exec_path);

// Launch at login: an XDG autostart entry, "<config_home>/autostart/tovik-hub.desktop", whose
// Exec starts exec_path with args, each quoted as desktop_exec_argument quotes.
std::string autostart_entry_text(std::string_view exec_path, const std::vector<std::string>& args);
std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home);
// Writes the entry by writing a temporary file and renaming it over.
std::expected<void, std::string> write_autostart_entry(const std::filesystem::path& config_home,
                                                       std::string_view exec_path,
                                                       const std::vector<std::string>& args);

}  // namespace tovik
