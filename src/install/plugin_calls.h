// The runs of the plugin program that are no typed plugin command: its launcher's check mode and
// the commands of the setup, uninstall and auto-update flows, with their time limits. Apart from
// the check, each goes after the launch prefix of the plugin command line.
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

enum class PluginCall : std::uint8_t {
    check,           // the launcher itself: "--check", "--data", then the data folder
    appInstallZip,   // the archive's path follows the words
    appInstall,
    uninstall,
    uninstallPurge,
    autoUpdateUrl,   // the marketplace URL follows the words
};
inline constexpr std::size_t kPluginCallCount = 6;

inline constexpr std::size_t kMaxPluginCallWords = 3;

struct PluginCallSpec {
    PluginCall id{};
    std::array<std::string_view, kMaxPluginCallWords> word_store{};
    std::uint8_t word_count = 0;
    bool takes_operand = false;     // one caller-given argument after the words
    bool launcher_itself = false;   // given straight to the launcher, without the launch prefix
    std::uint32_t limit_secs = 0;

    std::span<const std::string_view> words() const { return {word_store.data(), word_count}; }
    std::chrono::seconds limit() const { return std::chrono::seconds(limit_secs); }
};

// Every row, in the order of PluginCall.
std::span<const PluginCallSpec, kPluginCallCount> plugin_calls();
const PluginCallSpec& plugin_call(PluginCall id);

// The row's words, then the operand for a row that takes one (as one argument); the operand is
// ignored otherwise.
std::vector<std::string> plugin_call_args(PluginCall id, std::string_view operand = {});

}  // namespace tovik
