// Which page may call which command. Fixed at build time: only the page of the window "main",
// served from the embedded assets, may call anything, and only the program's own commands and
// the few shell commands granted to it. The shell's gate asks command_allowed on every call.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

struct CommandGrant {
    bool local = true;  // the call must come from the program's own embedded pages
    std::vector<std::string> windows;   // glob patterns over window labels
    std::vector<std::string> webviews;  // glob patterns over web-view labels
};

struct CommandPermissions {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
};

// The program's own commands the page may call, in name order.
const std::vector<std::string_view>& own_command_names();

// The table of this program: every own command and the granted shell commands, each named
// "plugin:<group>|<command>", granted to "main" from a local page.
CommandPermissions build_command_permissions();

// The gate's decision: not denied, in the allowed table, and a grant whose context and window
// (or web-view) pattern match.
bool command_allowed(const CommandPermissions& permissions, std::string_view command, std::string_view window,
                     std::string_view webview, bool local_page);

// Glob match over a label: "*" any run, "?" one byte; everything else literal.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tovik
