// Everything this program asks of Claude Code: the runs of its `claude` program, with their
// argument lists and time limits, and the names of the files it reads under Claude Code's
// configuration folder. The install flows and the stand-in `claude` of the tests keep to these.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// The Tovik plugin as Claude Code names it, compared byte for byte, and its marketplace.
inline constexpr std::string_view kTovikPluginId = "tovik@tovik";
inline constexpr std::string_view kTovikMarketplace = "tovik";

// Under Claude Code's configuration folder.
inline constexpr std::string_view kClaudeSettingsFile = "settings.json";
inline constexpr std::string_view kClaudeInstalledPluginsFile = "plugins/installed_plugins.json";
inline constexpr std::string_view kClaudeKnownMarketplacesFile = "plugins/known_marketplaces.json";
inline constexpr std::string_view kClaudeMarketplaceFolder = "plugins/marketplaces/tovik";
inline constexpr std::string_view kClaudePluginDataFolder = "plugins/data/tovik-tovik";
inline constexpr std::string_view kClaudePluginCacheFolder = "plugins/cache/tovik/tovik";
// Left in a cached version folder that no installation uses any more.
inline constexpr std::string_view kClaudeOrphanedMark = ".orphaned_at";

// Under the home folder: the Claude application keeps versioned copies of `claude` here.
inline constexpr std::string_view kClaudeAppVersionsFolder = "Library/Application Support/Claude/claude-code";

// What the channel terminal's script starts `claude` with; it runs in a terminal, without limit.
inline constexpr std::array<std::string_view, 2> kClaudeChannelArgs = {"--dangerously-load-development-channels",
                                                                       "server:tovik-phone"};

enum class ClaudeCall : std::uint8_t {
    version,
    pluginList,
    marketplaceList,
    marketplaceAdd,     // the marketplace URL follows the words
    marketplaceUpdate,
    marketplaceRemove,
    pluginInstall,
    pluginUpdate,
    pluginEnable,
    uninstallKeepData,  // the install flow's undo of a copy that does not match
    removeKeepData,     // disconnecting, and the program's own uninstall without purge
    removeWithData,     // the program's own uninstall with purge
};
inline constexpr std::size_t kClaudeCallCount = 12;

inline constexpr std::size_t kMaxClaudeCallWords = 6;

struct ClaudeCallSpec {
    ClaudeCall id{};
    std::array<std::string_view, kMaxClaudeCallWords> word_store{};
    std::uint8_t word_count = 0;
    bool takes_operand = false;  // one caller-given argument after the words
    std::uint32_t limit_secs = 0;

    std::span<const std::string_view> words() const { return {word_store.data(), word_count}; }
    std::chrono::seconds limit() const { return std::chrono::seconds(limit_secs); }
};

// Every row, in the order of ClaudeCall.
std::span<const ClaudeCallSpec, kClaudeCallCount> claude_calls();
const ClaudeCallSpec& claude_call(ClaudeCall id);

// The argument list of a run: the row's words, then the operand for a row that takes one (as one
// argument, whatever it holds); the operand is ignored otherwise.
std::vector<std::string> claude_call_args(ClaudeCall id, std::string_view operand = {});

}  // namespace tovik
