// The plugin's data folder (its bridge key, its pairings) while Claude Code's marketplace moves the
// long way. Claude Code deletes that folder when the marketplace is removed, so a whole copy waits
// aside meanwhile. The copy is the move's journal: whatever stops the program, the next start and
// every install flow bring it home before the plugin runs again, and nothing is left behind.
//
//   <data>.migrating.partial  a copy being made: never trusted, the data folder is still whole
//   <data>.migrating          a whole copy: the data folder may be gone
//   <data>.meanwhile          what some run made in the data folder while it was away
//   <data>.declared           the marketplace URL the flow is declaring in Claude Code's settings,
//                             from just before the rewrite until its add has ended
//
// Only the owner of Claude Code's state (claude_owner.h) may call what changes these.
// Renames do the work wherever the copy goes back, so a full disk cannot leave a truncated file.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string_view>
#include <string>

namespace tovik {

class PluginRunGate;

std::filesystem::path plugin_data_aside(const std::filesystem::path& config);
std::filesystem::path plugin_data_aside_partial(const std::filesystem::path& config);
std::filesystem::path plugin_data_meanwhile(const std::filesystem::path& config);

// Creates to with its parents and copies from into it, each folder and file with the permission
// bits of its original (the new folder is the owner's alone until its entries are in). Folders are judged without following
// links and copied by recursion; everything else is copied as a file through links, so a link to
// a folder (or anything that is no regular file) fails. The first failure ends the copy.
std::expected<void, std::string> copy_folder_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the data folder aside: under the partial name, written through to the disk, then renamed,
// so the aside name only ever holds a whole copy. False when there is no data folder. A failure
// leaves no copy and the data folder as it was.
std::expected<bool, std::string> set_plugin_data_aside(const std::filesystem::path& config);

// After Claude Code's removal: the aside copy takes the data folder's place. Whatever a run made
// there meanwhile gives way, and only the names the copy lacks are kept from it. A failure keeps
// the copy whole aside for the next try and says so.
std::expected<void, std::string> put_plugin_data_back(const std::filesystem::path& config);

// Brings home what a move that did not finish left. A partial copy goes; a whole copy goes back
// when the data folder is gone, empty or a remnant of it (nothing in it that the copy lacks), and
// goes away when the data folder holds all of it. When both hold something the other lacks, which
// matters cannot be told: both stay and the message tells the user what to do. True when
// something was brought home or cleared away.
std::expected<bool, std::string> recover_plugin_data(const std::filesystem::path& config);

// Whether anything of a move (the journal of the declaration included) lies beside the data folder.
bool plugin_data_leftovers(const std::filesystem::path& config);

// How long the move, or bringing home what an earlier one left, waits for plugin runs under way.
inline constexpr std::chrono::seconds kPluginRunsUnderWayBound{60};

std::filesystem::path declaration_journal(const std::filesystem::path& config);

// Written (through to the disk) before the flow rewrites the settings declaration to url, and
// cleared once the add that follows has ended and the declaration matches Claude Code's record.
std::expected<void, std::string> journal_declaration(const std::filesystem::path& config, std::string_view url);
void clear_declaration_journal(const std::filesystem::path& config);

// After a stop between the two: a declaration of the journalled URL is set back to the source
// Claude Code records, unless Claude Code records that URL (the add completed) or nothing. A
// declaration hiding Claude Code's record would leave the plugin unusable and the marketplace
// impossible to refresh. True when the settings were changed.
std::expected<bool, std::string> recover_declaration(const std::filesystem::path& config);

// recover_declaration, then recover_plugin_data.
std::expected<bool, std::string> recover_claude_state(const std::filesystem::path& config);

// recover_claude_state when something lies beside the data folder, with the plugin runs held back
// and those under way waited for (up to the bound), so none makes the folder again meanwhile.
// False at once when nothing lies there. The caller owns Claude Code's state. Blocking thread.
std::expected<bool, std::string> bring_plugin_data_home(const std::filesystem::path& config, PluginRunGate& runs);

}  // namespace tovik
