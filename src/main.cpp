// Entry point of Tovik Hub: the GTK window shell, serving the embedded web interface, handed to
// the start-up.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded_assets.h"
#include "config/app_config.h"
#include "hub/startup.h"
#include "platform/gtk/gtk_shell.h"

int main(int argc, char** argv) {
    tovik::GtkShellOptions options;
    const tovik::AssetTable assets = tovik::embedded_assets();
    options.asset = [assets](std::string_view path) -> std::optional<std::pair<std::string, std::string>> {
        auto bytes = tovik::find_asset(assets, path);
        if (!bytes) return std::nullopt;
        return std::pair{std::move(*bytes), std::string(tovik::asset_content_type(path))};
    };
    options.csp = std::string(tovik::kContentSecurityPolicy);
    options.is_local_page = [](std::string_view uri) { return tovik::is_local_page_url(uri); };
    for (int i = 0; i < argc; ++i) {
        options.args.emplace_back(argv[i]);
        // Only the WebDriver starts the program with this flag, for end-to-end tests.
        if (std::string_view(argv[i]) == "--automation") options.automation = true;
    }

    auto shell = tovik::GtkShell::create(std::move(options));
    if (!shell) tovik::stop_unbuilt(shell.error());
    const int status = tovik::run(argc, argv, **shell, assets);
    // The background threads live until the process ends and hold the shell: end here, without
    // destructors that would pull things from under them.
    std::fflush(nullptr);
    std::_Exit(status);
}
