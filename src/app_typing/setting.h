// The app-typing setting file ("app-typing" in the application data folder).
#pragma once

#include <string>

namespace tovik {

enum class AppTypingSetting { On, Off, Unset };

// On for exactly "1", off for exactly "0" (white space at both ends ignored), unset otherwise,
// a missing or unreadable file included. Never fails.
AppTypingSetting read_app_typing_setting(const std::string& folder);

}  // namespace tovik
