// What the window shell knows of the program before it starts: identity, the one window, the
// content security policy, packaging, the deep-link and updater settings, the embedded assets
// and the command permissions. Constants of the build, assembled once by build_app_context.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded_assets.h"
#include "common/json.h"
#include "common/url.h"
#include "config/permissions.h"
#include "platform/shell.h"

namespace tovik {

// One line, applied to every page served from the embedded assets.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost";

// The program's own scheme for its embedded pages (not the deep-link scheme).
inline constexpr std::string_view kAssetScheme = "tovik-app";
inline constexpr std::string_view kMainPageUrl = "tovik-app://localhost/index.html";
// Where a development build serves the web interface live.
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420/";

// The identifier the program is built with: also how its copy on a disk image is recognised.
inline constexpr std::string_view kBundleIdentifier = "dev.tovik.hub";

#ifdef TOVIK_DEV_BUILD
inline constexpr bool kDevelopmentBuild = true;
#else
inline constexpr bool kDevelopmentBuild = false;
#endif

struct WindowSettings {
    WindowOptions window;  // label, title, url, sizes, visibility
    bool center = false;
    bool create = true;
};

struct BundleSettings {
    std::vector<std::string> icons;
    std::string minimum_macos_version;
    std::uint32_t dmg_width = 0;
    std::uint32_t dmg_height = 0;
    std::vector<std::pair<int, int>> dmg_icon_positions;  // the application, then the Applications link
};

struct AppConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    Url dev_url;
    std::string frontend_dist;
    std::vector<WindowSettings> windows;
    std::string csp;
    BundleSettings bundle;
    Json plugins;  // plugin name -> settings, in their fixed order
};

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "MAJOR.MINOR.PATCH" of decimal numbers without leading zeros; no pre-release or build part.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct PackageIdentity {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    AppConfiguration config;
    AssetTable assets;
    TrayImage default_window_icon;
    PackageIdentity package;
    CommandPermissions permissions;

    const WindowSettings& main_window() const { return config.windows.front(); }
};

std::expected<AppContext, std::string> build_app_context(AssetTable assets);

// The updater's public key: base64 of a two-line minisign public-key file (comment line, key
// line) that carries the release signing key of this build.
std::string updater_public_key();

// Whether a page address counts as the program's own: its asset scheme on host localhost, and
// in a development build also the live development server.
bool is_local_page_url(std::string_view url, bool development_build = kDevelopmentBuild);

}  // namespace tovik
