/*
 * Assembles what the window shell needs at start-up from build constants: helpers build the one
 * main window, the packaging settings and the plugin settings, and build_app_context gathers them
 * with the package identity, the command permissions, the embedded assets and the default icon
 * into one AppContext. parse_semantic_version checks the program version part by part.
 * updater_public_key wraps the release signing key in the text form the updater settings carry.
 * is_local_page_url decides whether an address is one of the program's own pages.
 */
#include "config/app_config.h"

#include <charconv>

#include "config/app_icon.h"
#include "common/base64.h"
#include "common/crypto.h"
#include "core/build_settings.h"
#include "core/deep_link.h"

namespace tovik {

namespace {

constexpr std::string_view kIdentifier = kBundleIdentifier;
constexpr std::string_view kAuthors = "Tovik Labs";
constexpr std::string_view kDescription =
    "Tovik: sets up Tovik through Claude Code, pairs the gadget and lives in the menu bar or tray";

WindowSettings main_window_settings() {
    return WindowSettings{
        .window =
            WindowOptions{
                .label = std::string(kMainWindow),
                .title = "Tovik Hub",
                .url = std::string(kMainPageUrl),
                .width = 720,
                .height = 520,
                .min_width = 600,
                .min_height = 460,
                .visible = false,  // start-up decides whether it shows
            },
        .center = true,
        .create = true,
    };
}

BundleSettings bundle_settings() {
    return BundleSettings{
        .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"},
        .minimum_macos_version = "10.13",
        .dmg_width = 660,
        .dmg_height = 400,
        .dmg_icon_positions = {{180, 170}, {480, 170}},
    };
}

Json plugin_settings() {
    Json plugins = Json::object();
    plugins["deep-link"] = Json{{"desktop", Json{{"schemes", Json::array({std::string(kDeepLinkScheme)})}}}};
    Json updater = Json::object();
    updater["endpoints"] = Json::array({service_url() + "/dl/installers/app/latest.json"});
    updater["pubkey"] = updater_public_key();
    updater["requireSignedVersion"] = true;
    updater["windows"] = Json{{"installMode", "passive"}};
    plugins["updater"] = std::move(updater);
    return plugins;
}

// Accepts one decimal part with no sign, no trailing text and no leading zero: "0" and "17" pass,
// while "", "07", "1a" and a value past the uint64 range fail (from_chars reports that range as an
// error).
std::expected<std::uint64_t, std::string> version_number(std::string_view part) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || (part.size() > 1 && part[0] == '0')) {
        return std::unexpected("not a version number: \"" + std::string(part) + "\"");
    }
    return value;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    std::array<std::uint64_t, 3> numbers{};
    std::string_view rest = text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto dot = i + 1 < numbers.size() ? rest.find('.') : std::string_view::npos;
        if (i + 1 < numbers.size() && dot == std::string_view::npos) {
            return std::unexpected("not a semantic version: \"" + std::string(text) + "\"");
        }
        auto number = version_number(rest.substr(0, dot));
        if (!number) return std::unexpected(number.error());
        numbers[i] = *number;
        rest.remove_prefix(dot == std::string_view::npos ? rest.size() : dot + 1);
    }
    return SemanticVersion{numbers[0], numbers[1], numbers[2]};
}

// The key id is the first eight bytes of the decoded key's SHA-256. The comment line shows those
// bytes reversed as upper-case hex, and the key line is base64 of "Ed", the id and the raw key;
// the whole two-line text is then base64-encoded again for the updater settings.
std::string updater_public_key() {
    const auto key = base64_decode(release_signing_key());
    // The build checks the key's form, so a bad one cannot get this far.
    const std::string public_key = key ? *key : std::string();
    const Sha256Digest digest = sha256(public_key);
    const std::string key_id(digest.begin(), digest.begin() + 8);
    std::string shown_id = key_id;
    std::reverse(shown_id.begin(), shown_id.end());  // shown as the little-endian number it is
    std::string id_hex = hex_lower(shown_id);
    for (char& c : id_hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string file = "untrusted comment: minisign public key " + id_hex + "\n" +
                             base64_encode("Ed" + key_id + public_key) + "\n";
    return base64_encode(file);
}

// Only scheme, host and port are compared, so any path passes. The asset scheme on localhost with
// no port counts in every build. The development server counts only when development_build is true
// and its scheme, host and port all equal those of kDevServerUrl.
bool is_local_page_url(std::string_view url, bool development_build) {
    const auto parsed = parse_url(url);
    if (!parsed) return false;
    if (parsed->scheme == kAssetScheme && parsed->host == "localhost" && !parsed->port) return true;
    if (!development_build) return false;
    const auto dev = parse_url(kDevServerUrl);
    return dev && parsed->scheme == dev->scheme && parsed->host == dev->host && parsed->port == dev->port;
}

// Stops at the first failure and returns its message: the development address must parse, and
// program_version() must be a plain MAJOR.MINOR.PATCH. The single element put in config.windows is
// what AppContext::main_window() reads with front().
std::expected<AppContext, std::string> build_app_context(AssetTable assets) {
    AppContext context;
    AppConfiguration& config = context.config;
    config.product_name = std::string(kProductName);
    config.version = std::string(program_version());
    config.identifier = std::string(kIdentifier);
    config.windows = {main_window_settings()};
    config.csp = std::string(kContentSecurityPolicy);
    auto dev_url = parse_url(kDevServerUrl);
    if (!dev_url) return std::unexpected("the development address does not parse");
    config.dev_url = std::move(*dev_url);
    config.frontend_dist = "../dist";
    config.bundle = bundle_settings();
    config.plugins = plugin_settings();

    auto version = parse_semantic_version(program_version());
    if (!version) return std::unexpected(version.error());
    context.package = PackageIdentity{
        .name = std::string(kProductName),
        .version = *version,
        .authors = std::string(kAuthors),
        .description = std::string(kDescription),
        .package_name = "tovik-installer",
    };
    context.permissions = build_command_permissions();
    context.assets = assets;
    context.default_window_icon = product_mark_image();
    return context;
}

}  // namespace tovik
