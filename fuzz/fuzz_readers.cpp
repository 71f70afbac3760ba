// Fuzz targets for the readers of outside input. One source, one target per reader: the build
// defines TOVIK_FUZZ_TARGET to pick it.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "app_typing/typing_pass.h"
#include "bridge/transport.h"
#include "common/base64.h"
#include "common/json.h"
#include "common/unicode.h"
#include "common/url.h"
#include "common/utf8.h"
#include "install/claude_find.h"
#include "install/claude_flow.h"
#include "install/claude_state.h"
#include "install/marketplace_settings.h"
#include "platform/gtk/ipc_shim.h"
#include "plugin/plugin_cmd.h"
#include "release/release_info.h"
#include "tools/agents.h"
#include "tools/detection.h"

namespace {

std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = as_text(data, size);
#if TOVIK_FUZZ_TARGET == 1
    // The plugin command reader; what it accepts must read back the same from its JSON form.
    if (auto cmd = tovik::read_plugin_cmd_text(text)) {
        auto again = tovik::read_plugin_cmd(tovik::plugin_cmd_json(*cmd));
        if (!again || !(*again == *cmd)) __builtin_trap();
    }
#elif TOVIK_FUZZ_TARGET == 2
    // The JSON reader and the quick check agree on what is JSON (numbers out of a double's range
    // aside, which only the reader refuses).
    const bool quick = tovik::is_json_text(text);
    auto value = tovik::parse_json(text);
    if (value && !quick) __builtin_trap();
    (void)tovik::parse_json(text, {.refuse_duplicate_keys = true});
#elif TOVIK_FUZZ_TARGET == 3
    // A URL written back parses to the same text.
    if (auto url = tovik::parse_url(text)) {
        auto again = tovik::parse_url(url->href());
        if (!again || again->href() != url->href()) __builtin_trap();
    }
#elif TOVIK_FUZZ_TARGET == 4
    // Decoding is lossless on valid input and always yields valid UTF-8.
    const std::string decoded = tovik::decode_lossy(text);
    if (!tovik::is_valid_utf8(decoded)) __builtin_trap();
    if (tovik::is_valid_utf8(text) && decoded != text) __builtin_trap();
    if (auto bytes = tovik::base64_decode(text)) {
        if (tovik::base64_encode(*bytes) != text) __builtin_trap();
    }
#elif TOVIK_FUZZ_TARGET == 5
    // The bridge answer parser never gives a body past its cap.
    if (auto answer = tovik::parse_http_answer(text)) {
        if (answer->body.size() > tovik::kMaxAnswerBody) __builtin_trap();
    }
#elif TOVIK_FUZZ_TARGET == 6
    // A page message: a call read from it keeps its arguments inside the message, and a command
    // comes only with the arguments that follow it.
    if (auto call = tovik::read_shim_call(text)) {
        if (!call->args.empty() &&
            (call->args.data() < text.data() || call->args.data() + call->args.size() > text.data() + text.size())) {
            __builtin_trap();
        }
        if (call->command && !text.ends_with('}')) __builtin_trap();
    }
#elif TOVIK_FUZZ_TARGET == 13
    // The bridge status and take answers of phone-reply typing: nothing throws (a harness is any
    // member name, never a JSON pointer), and what is read stays within its bounds.
    if (auto value = tovik::parse_json(text)) {
        const auto requests = tovik::typing_requests(*value);
        if (requests.size() > tovik::kMaxTypingRequests) __builtin_trap();
        for (const auto& request : requests) {
            if (request.pid < 2 || !request.tty.starts_with("tty") || request.session.empty()) {
                __builtin_trap();
            }
        }
        (void)tovik::read_typing_request(*value);
        (void)tovik::replies_on(*value);
        (void)tovik::harness_types_replies(*value, text);
        if (const auto caps = value->find("capabilities"); value->is_object() && caps != value->end() &&
                                                           caps->is_object()) {
            for (const auto& item : caps->items()) (void)tovik::harness_types_replies(*value, item.key());
        }
        if (tovik::taken_replies(*value).size() > tovik::kMaxTakenReplies) __builtin_trap();
        (void)tovik::only_phone_name(*value);
    }
#elif TOVIK_FUZZ_TARGET == 7
    // Claude Code's plugin list: a picked entry is the user's Tovik object of that list, and so
    // also counts for the id.
    if (auto list = tovik::parse_json(text)) {
        const tovik::Json* entry = tovik::find_plugin_entry(*list);
        const bool has_id = tovik::has_plugin_id(*list);
        if (entry && (!has_id || !entry->is_object() || (*entry)["id"] != "tovik@tovik")) __builtin_trap();
        if (const auto copy = tovik::clone_json_value(entry); entry && !tovik::json_value_eq(entry, &*copy)) {
            __builtin_trap();
        }
    }
#elif TOVIK_FUZZ_TARGET == 8
    // installed_plugins.json: a version is found only in text that is JSON.
    if (tovik::claude_installed_plugin_version(text) && !tovik::parse_json(text)) __builtin_trap();
#elif TOVIK_FUZZ_TARGET == 9
    // Version texts: a leading version has three numbers or more, a folder name two or more, and
    // the check of age never contradicts the comparison.
    if (auto version = tovik::parse_leading_version(text)) {
        if (version->size() < 3) __builtin_trap();
        const auto minimum = tovik::parse_leading_version(tovik::kMinClaudeVersion);
        if (tovik::claude_version_too_old(text) != (*version < *minimum)) __builtin_trap();
    } else if (tovik::claude_version_too_old(text)) {
        __builtin_trap();
    }
    if (auto folder = tovik::parse_version_folder_name(text); folder && folder->size() < 2) __builtin_trap();
#elif TOVIK_FUZZ_TARGET == 10
    // The signed release information after its signature: what passes is a release as the
    // installer relies on it.
    if (auto release = tovik::read_release_info(text)) {
        if (!tovik::parse_xyz_version(release->version)) __builtin_trap();
        if (release->path != "plugin/tovik-plugin-" + release->version + ".zip") __builtin_trap();
        if (release->size < 1 || release->size > tovik::kMaxPluginArchive || release->sha256.size() != 64) {
            __builtin_trap();
        }
        (void)tovik::check_release_version(release->version, text);
    } else if (release.error().key != tovik::StepKey::runtimeCheck) {
        __builtin_trap();
    }
#elif TOVIK_FUZZ_TARGET == 11
    // A marketplace.json against a fixed release: a match is JSON within the bound.
    static const tovik::ReleaseInfo release{"1.21.0", "plugin/tovik-plugin-1.21.0.zip", std::string(64, 'a'), 1};
    if (tovik::check_marketplace_copy(text, release) &&
        (text.size() > tovik::kMaxReleaseDocument || !tovik::parse_json(text))) {
        __builtin_trap();
    }
#elif TOVIK_FUZZ_TARGET == 12
    // Claude Code's settings: a rewrite is JSON again, with the new source in the Tovik entry and
    // the top-level members in their old order.
    constexpr std::string_view url = "https://tovik.invalid/dl/marketplace.json";
    if (auto moved = tovik::moved_settings_text(text, url); moved && *moved) {
        const auto before = tovik::parse_json(text);
        const auto after = tovik::parse_json(**moved);
        if (!before || !after || !(*moved)->ends_with('\n')) __builtin_trap();
        const tovik::Json& source = after->at("extraKnownMarketplaces").at("tovik").at("source");
        if (source != tovik::Json{{"source", "url"}, {"url", url}}) __builtin_trap();
        if (before->size() != after->size()) __builtin_trap();
        for (auto b = before->begin(), a = after->begin(); b != before->end(); ++b, ++a) {
            if (b.key() != a.key()) __builtin_trap();
        }
    }
#elif TOVIK_FUZZ_TARGET == 15
    // The plugin's detection output and a tool's version line, both read as decoded output: a row
    // is a known id, once, with a trimmed label of 1 to 40 characters and no control character;
    // a version is a piece of the output that starts with a digit and holds a dot.
    const std::string output = tovik::decode_lossy(text);
    std::set<std::string> ids;
    for (const tovik::AgentInfo& agent : tovik::parse_agent_lines(output)) {
        const std::size_t chars = tovik::char_count(agent.label);
        if (!tovik::find_ai_tool(agent.id) || !ids.insert(agent.id).second) __builtin_trap();
        if (chars < 1 || chars > tovik::kMaxAgentLabelChars || tovik::trim_white(agent.label) != agent.label) {
            __builtin_trap();
        }
        for (std::size_t pos = 0; pos < agent.label.size();) {
            if (tovik::is_control_char(tovik::next_char(agent.label, pos))) __builtin_trap();
        }
    }
    if (const auto version = tovik::version_from_output(output)) {
        if (version->empty() || (*version)[0] < '0' || (*version)[0] > '9' ||
            version->find('.') == std::string::npos || output.find(*version) == std::string::npos) {
            __builtin_trap();
        }
    }
#elif TOVIK_FUZZ_TARGET == 14
    // Claude Code's marketplace list: the entry found is an object named "tovik", and the list
    // mentions a URL (the input's first line) only when that entry's text holds it quoted.
    const std::size_t cut = text.find('\n');
    const std::string_view url = cut == std::string_view::npos ? std::string_view() : text.substr(0, cut);
    const auto list = tovik::parse_json(cut == std::string_view::npos ? text : text.substr(cut + 1));
    if (list) {
        const tovik::Json* entry = tovik::find_marketplace_entry(*list);
        if (entry && (!entry->is_object() || !entry->contains("name") || (*entry)["name"] != "tovik")) {
            __builtin_trap();
        }
        if (tovik::marketplace_entry_mentions_url(*list, url) &&
            (!entry || tovik::to_json_text(*entry).find('"' + std::string(url) + '"') == std::string::npos)) {
            __builtin_trap();
        }
    }
#endif
    return 0;
}
