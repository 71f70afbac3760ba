/*
 * Holds a fixed table of every `claude` run, built at compile time by row with one row per
 * ClaudeCall. claude_call looks a row up by the enum's value, and claude_call_args turns the row
 * into an argument list.
 */
#include "install/claude_calls.h"

#include <initializer_list>

namespace tovik {
namespace {

using C = ClaudeCall;

// Copies the words into the fixed store in order and counts them. A row holds at most
// kMaxClaudeCallWords (6) words, which the uninstall rows use fully.
constexpr ClaudeCallSpec row(ClaudeCall id, std::uint32_t limit, std::initializer_list<std::string_view> words,
                             bool takes_operand = false) {
    ClaudeCallSpec spec;
    spec.id = id;
    for (std::string_view w : words) spec.word_store[spec.word_count++] = w;
    spec.takes_operand = takes_operand;
    spec.limit_secs = limit;
    return spec;
}

// Limits are in seconds. Longer ones go to runs that may fetch or change the plugin.
constexpr std::array<ClaudeCallSpec, kClaudeCallCount> kCalls = {{
    row(C::version, 20, {"--version"}),
    row(C::pluginList, 60, {"plugin", "list", "--json"}),
    row(C::marketplaceList, 60, {"plugin", "marketplace", "list", "--json"}),
    row(C::marketplaceAdd, 240, {"plugin", "marketplace", "add"}, true),
    row(C::marketplaceUpdate, 240, {"plugin", "marketplace", "update", "tovik"}),
    row(C::marketplaceRemove, 240, {"plugin", "marketplace", "remove", "tovik"}),
    row(C::pluginInstall, 240, {"plugin", "install", "--scope", "user", "tovik@tovik"}),
    row(C::pluginUpdate, 240, {"plugin", "update", "--scope", "user", "tovik@tovik"}),
    row(C::pluginEnable, 60, {"plugin", "enable", "tovik@tovik"}),
    row(C::uninstallKeepData, 240, {"plugin", "uninstall", "--scope", "user", "--keep-data", "tovik@tovik"}),
    row(C::removeKeepData, 120, {"plugin", "uninstall", "--scope", "user", "--keep-data", "tovik@tovik"}),
    row(C::removeWithData, 120, {"plugin", "uninstall", "--scope", "user", "tovik@tovik"}),
}};

// claude_call indexes by the enum's value, so rows must stand in enum order. A row left out leaves
// a default spec with id version in its place, which fails this check at compile time.
constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < kCalls.size(); ++i) {
        if (static_cast<std::size_t>(kCalls[i].id) != i) return false;
    }
    return true;
}
static_assert(rows_in_order(), "claude call rows follow the order of ClaudeCall");

}  // namespace

std::span<const ClaudeCallSpec, kClaudeCallCount> claude_calls() { return kCalls; }

const ClaudeCallSpec& claude_call(ClaudeCall id) { return kCalls[static_cast<std::size_t>(id)]; }

// Example: marketplaceAdd with a URL gives "plugin", "marketplace", "add", then the URL as the
// fourth argument.
std::vector<std::string> claude_call_args(ClaudeCall id, std::string_view operand) {
    const ClaudeCallSpec& spec = claude_call(id);
    std::vector<std::string> args(spec.words().begin(), spec.words().end());
    if (spec.takes_operand) args.emplace_back(operand);
    return args;
}

}  // namespace tovik
