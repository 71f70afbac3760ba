// The gadget's owner, its name and its settings page: strict input checks in front of one plugin
// run each (30 s), answered as {ok, message}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/plugin_launch.h"
#include "plugin/commands.h"

namespace tovik {

class AppState;

inline constexpr std::string_view kBadGadgetName = "Use 1 to 20 characters.";
// A name that would reach the plugin program looking like an option.
inline constexpr std::string_view kOptionLikeGadgetName = "Write a name.";
// A name holding a format character: a bidirectional control, a zero-width or another invisible
// one, which would make the name show other than it reads.
inline constexpr std::string_view kInvisibleCharGadgetName = "Use visible characters only.";
inline constexpr std::string_view kBadBirthday = "Write the birthday as DD/MM.";

// Control characters (C0, DEL, C1) dropped, white space trimmed; none when nothing is left or
// more than 20 characters (scalar values) are.
std::optional<std::string> clean_gadget_name(std::string_view name);

// DD/MM as five bytes: each side digits with an optional "+", month 1-12, day within the month
// (February has 29). The text is expected trimmed.
bool is_birthday(std::string_view text);

// "owner", id, then "--name" and "--birthday" for what is given and not blank; the id is tested
// first, and a name that holds a format character, or begins with "-" once cleaned, is refused.
// Nothing to send answers ok with an empty message and runs nothing. Blocking.
CommandOutcome owner_blocking(const PluginLaunch& launch, std::string_view id,
                              const std::optional<std::string>& name,
                              const std::optional<std::string>& birthday, AppState& state);

// "rename", id, cleaned name; the name is tested before the id, and refused when it holds a format
// character or begins with "-" once cleaned. Runs under the calling thread's job. Blocking.
CommandOutcome rename_gadget(const PluginLaunch& launch, const std::optional<std::string>& search_path,
                             std::string_view id, std::string_view name);

// "settings", id. Blocking.
CommandOutcome open_gadget_settings(const PluginLaunch& launch, const std::optional<std::string>& search_path,
                                    std::string_view id);

}  // namespace tovik
