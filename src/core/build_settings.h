// Settings fixed by the build: the program's version, the web service's host and the key that
// signs the program's update feed and the plugin's releases. One place for each, so the shell,
// the status loop, the configuration and the update checks cannot disagree.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

inline constexpr std::string_view kProductName = "Tovik";

// The program's own version ("1.21.2"): what `shell` answers and the last-run-version file holds.
std::string_view program_version();

// "https://" and the web service's host (optionally with ":port").
std::string service_url();

// The web service's host, as the URL parser writes it (no port).
const std::string& service_host();

// The base64 text of the release-signing key, put together from the pieces the build holds
// (src/release_key.cpp: the one unit that differs in the tests-only program).
std::string release_signing_key();

}  // namespace tovik
