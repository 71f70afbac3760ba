#include "config/app_config.h"
#include "core/build_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "config/app_icon.h"
#include "common/base64.h"
#include "config/permissions.h"
#include "hub/dispatcher.h"
#include "hub/startup.h"

namespace tovik {
namespace {

using ::testing::ElementsAre;

TEST(AppConfig, PolicyTextIsExact) {
    EXPECT_EQ(kContentSecurityPolicy,
              "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; img-src 'self' data:; style-src 'self' "
              "'unsafe-inline'; font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost");
    EXPECT_EQ(kContentSecurityPolicy.size(), 181u);
}

TEST(AppConfig, ContextHoldsTheOneHiddenMainWindowAndTheIdentity) {
    const AppContext context = build_app_context({}).value();
    ASSERT_EQ(context.config.windows.size(), 1u);
    const WindowSettings& main = context.main_window();
    EXPECT_EQ(main.window, (WindowOptions{.label = "main",
                                          .title = "Tovik Hub",
                                          .url = "tovik-app://localhost/index.html",
                                          .width = 720,
                                          .height = 520,
                                          .min_width = 600,
                                          .min_height = 460,
                                          .visible = false}));
    EXPECT_TRUE(main.center);
    EXPECT_EQ(context.config.product_name, "Tovik");
    EXPECT_EQ(context.config.csp, kContentSecurityPolicy);
    EXPECT_EQ(context.config.dev_url.href(), "http://localhost:1420/");
    EXPECT_EQ(context.package.version, (SemanticVersion{1, 21, 2}));
    EXPECT_EQ(context.package.description.size(), 92u);
    EXPECT_EQ(context.package.package_name, "tovik-installer");
    EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);
}

TEST(AppConfig, PluginSettingsKeepTheirKeyOrder) {
    const AppContext context = build_app_context({}).value();
    const Json& plugins = context.config.plugins;
    std::vector<std::string> keys, updater_keys;
    for (const auto& [key, value] : plugins.items()) keys.push_back(key);
    for (const auto& [key, value] : plugins["updater"].items()) updater_keys.push_back(key);
    EXPECT_THAT(keys, ElementsAre("deep-link", "updater"));
    EXPECT_THAT(updater_keys, ElementsAre("endpoints", "pubkey", "requireSignedVersion", "windows"));
    EXPECT_EQ(to_json_text(plugins["deep-link"]), R"({"desktop":{"schemes":["tovik"]}})");
    EXPECT_EQ(plugins["updater"]["endpoints"], Json::array({service_url() + "/dl/installers/app/latest.json"}));
    EXPECT_EQ(to_json_text(plugins["updater"]["windows"]), R"({"installMode":"passive"})");
}

TEST(AppConfig, UpdaterKeyIsATwoLineMinisignFileOfTheReleaseKey) {
    const std::string pubkey = updater_public_key();
    EXPECT_EQ(pubkey.size(), 152u);
    const std::string file = base64_decode(pubkey).value();
    const auto newline = file.find('\n');
    ASSERT_NE(newline, std::string::npos);
    ASSERT_EQ(file.back(), '\n');
    const std::string comment = file.substr(0, newline);
    const std::string key_line = file.substr(newline + 1, file.size() - newline - 2);
    EXPECT_TRUE(comment.starts_with("untrusted comment: minisign public key ")) << comment;
    const std::string key = base64_decode(key_line).value();
    ASSERT_EQ(key.size(), 42u);
    EXPECT_EQ(key.substr(0, 2), "Ed");
    EXPECT_EQ(key.substr(10), base64_decode(release_signing_key()).value());
    // The comment names the key id that the key line carries.
    const std::string raw_id = key.substr(2, 8);
    const std::string id(raw_id.rbegin(), raw_id.rend());
    std::string id_hex;
    for (unsigned char c : id) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        id_hex += kHex[c >> 4];
        id_hex += kHex[c & 15];
    }
    EXPECT_TRUE(comment.ends_with(id_hex)) << comment;
}

TEST(AppConfig, SemanticVersionTable) {
    struct Case {
        std::string_view text;
        std::optional<SemanticVersion> version;
    };
    const Case cases[] = {
        {"1.21.2", SemanticVersion{1, 21, 2}}, {"0.0.0", SemanticVersion{0, 0, 0}},
        {"1.21", std::nullopt},                {"1.21.2.3", std::nullopt},
        {"01.2.3", std::nullopt},              {"1.2.3-beta", std::nullopt},
        {"1..3", std::nullopt},                {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_semantic_version(c.text);
        EXPECT_EQ(parsed ? std::optional(*parsed) : std::nullopt, c.version) << c.text;
    }
}

TEST(AppConfig, LocalPageTable) {
    struct Case {
        std::string_view url;
        bool release, development;
    };
    const Case cases[] = {
        {"tovik-app://localhost/index.html", true, true},
        {"tovik-app://localhost/assets/x.js?v=1", true, true},
        {"tovik-app://evil/index.html", false, false},
        {"tovik-app://localhost:8080/index.html", false, false},
        {"http://localhost:1420/", false, true},
        {"http://localhost:1420/index.html", false, true},
        {"http://localhost:1421/", false, false},
        {"http://localhost.evil:1420/", false, false},
        {"https://localhost:1420/", false, false},
        {"tovik://apps/install/x", false, false},
        {"not a url", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_local_page_url(c.url, false), c.release) << c.url;
        EXPECT_EQ(is_local_page_url(c.url, true), c.development) << c.url;
    }
}

TEST(CommandGate, DecisionTable) {
    const CommandPermissions permissions = build_command_permissions();
    struct Case {
        std::string_view command, window;
        bool local_page, allowed;
    };
    const Case cases[] = {
        {"discover", "main", true, true},
        {"shell", "main", true, true},
        {"plugin:event|listen", "main", true, true},
        {"plugin:event|unlisten", "main", true, true},
        {"plugin:window|set_size", "main", true, true},
        {"plugin:window|set_min_size", "main", true, true},
        {"plugin:window|center", "main", true, true},
        {"plugin:window|set_position", "main", true, false},
        {"plugin:window|set_title", "main", true, false},
        {"plugin:dialog|open", "main", true, false},
        {"plugin:opener|open_url", "main", true, false},
        {"plugin:updater|check", "main", true, false},
        {"no_such_command", "main", true, false},
        {"", "main", true, false},
        {"Shell", "main", true, false},
        {"shell", "gadget-192-168-1-20", true, false},
        {"plugin:event|listen", "gadget-192-168-1-20", true, false},
        {"shell", "mainx", true, false},
        {"shell", "main", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(command_allowed(permissions, c.command, c.window, c.window, c.local_page), c.allowed)
            << c.command << " from " << c.window << (c.local_page ? "" : " (remote page)");
    }
}

TEST(CommandGate, OwnCommandsAreExactlyTheDispatchersAndEveryNameHasOneGrant) {
    std::set<std::string_view> dispatched;
    for (const CommandRow& row : command_table()) dispatched.insert(row.name);
    const std::set<std::string_view> granted(own_command_names().begin(), own_command_names().end());
    EXPECT_EQ(granted, dispatched);

    const CommandPermissions permissions = build_command_permissions();
    EXPECT_TRUE(permissions.denied.empty());
    for (const auto& [name, grants] : permissions.allowed) {
        ASSERT_EQ(grants.size(), 1u) << name;
        EXPECT_THAT(grants[0].windows, ElementsAre("main")) << name;
        EXPECT_TRUE(grants[0].webviews.empty()) << name;
    }
    // 54 own commands and 99 of the shell's.
    EXPECT_EQ(permissions.allowed.size(), 153u);
}

TEST(CommandGate, GlobTable) {
    struct Case {
        std::string_view pattern, text;
        bool match;
    };
    const Case cases[] = {
        {"main", "main", true},       {"main", "mai", false},        {"main", "main2", false},
        {"gadget-*", "gadget-1", true}, {"gadget-*", "gadget-", true}, {"*", "", true},
        {"m?in", "main", true},       {"m?in", "min", false},        {"*-*-x", "a-b-c-x", true},
        {"a*b", "axxbxxc", false},    {"", "", true},                {"", "x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(ProductMark, CornersAreTransparentAndTheFaceIsDrawn) {
    const TrayImage image = product_mark_image();
    ASSERT_EQ(image.width, 32u);
    ASSERT_EQ(image.height, 32u);
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t at = (y * image.width + x) * 4;
        return std::vector<std::uint8_t>(image.rgba.begin() + static_cast<std::ptrdiff_t>(at),
                                         image.rgba.begin() + static_cast<std::ptrdiff_t>(at + 4));
    };
    for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) EXPECT_EQ(pixel(x, y)[3], 0) << x;
    // The two eyes are the same colour and differ from the screen between them.
    EXPECT_EQ(pixel(12, 15), pixel(19, 15));
    EXPECT_NE(pixel(12, 15), pixel(16, 15));
    EXPECT_EQ(pixel(16, 15)[3], 255);
}

}  // namespace
}  // namespace tovik
