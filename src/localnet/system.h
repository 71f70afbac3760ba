// Small facts about the system that several commands need.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tovik {

// The path of the running program, or the system's description of why it is not known.
std::expected<std::string, std::string> current_exe_path();

// A whole dotted IPv4 address, each part at most 255, optionally with a port 1..65535.
bool is_ipv4_address(std::string_view text);

}  // namespace tovik
