/*
 * Builds, at compile time, one table of the plugin program's runs that are not typed commands.
 * Each row holds its argument words, whether one caller-given operand follows them, whether it
 * goes straight to the launcher, and its time limit. A static_assert ties each row's position to
 * its enum value, so lookups simply index the table, and plugin_call_args turns a row into owned
 * argument strings.
 */
#include "install/plugin_calls.h"

#include <initializer_list>

namespace tovik {
namespace {

using P = PluginCall;

struct RowOptions {
    bool takes_operand = false;
    bool launcher_itself = false;
};

// Copies the word list into the fixed word_store and counts it; at most kMaxPluginCallWords words
// fit.
constexpr PluginCallSpec row(PluginCall id, std::uint32_t limit, std::initializer_list<std::string_view> words,
                             RowOptions options = {}) {
    PluginCallSpec spec;
    spec.id = id;
    for (std::string_view w : words) spec.word_store[spec.word_count++] = w;
    spec.takes_operand = options.takes_operand;
    spec.launcher_itself = options.launcher_itself;
    spec.limit_secs = limit;
    return spec;
}

constexpr std::array<PluginCallSpec, kPluginCallCount> kCalls = {{
    row(P::check, 300, {"--check", "--data"}, {.takes_operand = true, .launcher_itself = true}),
    row(P::appInstallZip, 120, {"app", "install", "--zip"}, {.takes_operand = true}),
    row(P::appInstall, 120, {"app", "install"}),
    row(P::uninstall, 120, {"uninstall"}),
    row(P::uninstallPurge, 120, {"uninstall", "--purge"}),
    row(P::autoUpdateUrl, 30, {"autoupdate", "--url"}, {.takes_operand = true}),
}};

// plugin_call indexes kCalls by the enum value, so a row out of place would silently answer for
// another call; this check turns that into a compile error.
constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < kCalls.size(); ++i) {
        if (static_cast<std::size_t>(kCalls[i].id) != i) return false;
    }
    return true;
}
static_assert(rows_in_order(), "plugin call rows follow the order of PluginCall");

}  // namespace

std::span<const PluginCallSpec, kPluginCallCount> plugin_calls() { return kCalls; }

const PluginCallSpec& plugin_call(PluginCall id) { return kCalls[static_cast<std::size_t>(id)]; }

// For example, autoUpdateUrl with operand "u" gives {"autoupdate", "--url", "u"}, while uninstall
// with "u" gives just {"uninstall"}.
std::vector<std::string> plugin_call_args(PluginCall id, std::string_view operand) {
    const PluginCallSpec& spec = plugin_call(id);
    std::vector<std::string> args(spec.words().begin(), spec.words().end());
    if (spec.takes_operand) args.emplace_back(operand);
    return args;
}

}  // namespace tovik
