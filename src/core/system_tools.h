// Where the macOS system programs are: ps, osascript, hdiutil and open. A build for macOS knows
// their fixed places; other builds have none of them, and a tool without a path is a program
// that cannot be started. Tests put stand-ins here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovik {

struct SystemTools {
    std::optional<std::string> ps;
    std::optional<std::string> osascript;
    std::optional<std::string> hdiutil;
    std::optional<std::string> open;
    bool operator==(const SystemTools&) const = default;
};

// The system's own tools for a platform code: the four fixed macOS paths for 0, none otherwise.
inline SystemTools system_tools_for(std::uint8_t platform_code) {
    if (platform_code != 0) return {};
    return {"/bin/ps", "/usr/bin/osascript", "/usr/bin/hdiutil", "/usr/bin/open"};
}

}  // namespace tovik
