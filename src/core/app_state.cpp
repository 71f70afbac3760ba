/*
 * Maps the platform code to the name the web interface is given, and builds AppState by moving the
 * environment and configuration groups into its const fields. It settles the search path when that
 * path is already known.
 */
#include "core/app_state.h"

#include <utility>

namespace tovik {

// Any code other than 0 or 1, such as 2 or 7, reads as "windows".
const char* platform_os_name(std::uint8_t platform_code) {
    switch (platform_code) {
        case 0:
            return "mac";
        case 1:
            return "linux";
        default:
            return "windows";
    }
}

// The fields are const, so they can be set only here in the initializer list; the groups arrive by
// value and their parts are moved out.
AppState::AppState(std::optional<std::string> search_path_value, EnvironmentGroup env, ConfigGroup config,
                   std::string data_home_value, ReleaseSource release)
    : home_dir(std::move(env.home_dir)),
      system_bin_dirs(std::move(env.system_bin_dirs)),
      claude_override(std::move(env.claude_override)),
      appdata_dir(std::move(env.appdata_dir)),
      local_appdata_dir(std::move(env.local_appdata_dir)),
      platform_code(env.platform_code),
      tools(std::move(env.tools)),
      tool_env(std::move(env.tool_env)),
      marketplace_url(std::move(config.marketplace_url)),
      claude_config_dir(std::move(config.claude_config_dir)),
      release_key(std::move(config.release_key)),
      release_base_override(std::move(config.release_base_override)),
      data_home(std::move(data_home_value)),
      app_release(std::move(release)) {
    // A path known now is settled at once, so readers never wait. Otherwise they wait until
    // settle_search_path is called.
    if (search_path_value) search_path_.settle(std::move(*search_path_value));
}

std::optional<std::string> AppState::child_path() const {
    const std::string& text = search_path();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace tovik
