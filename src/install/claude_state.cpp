/*
 * Reads what Claude Code reports about the Tovik plugin from two sources: the output of its plugin
 * list call, parsed as a JSON array, and the text of installed_plugins.json. Only user-scope
 * records count, with a missing or null scope taken as user, and the first match wins. JSON values
 * are compared through values_equal, which judges integers by sign and value rather than by how
 * the parser stored them, and ignores object member order. claude_tool_state_blocking combines a
 * version probe with the plugin list into the state that write_claude_tool_state serializes.
 */
#include "install/claude_state.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/unicode.h"
#include "core/app_state.h"
#include "install/claude_calls.h"
#include "install/claude_find.h"
#include "runner/run_process.h"

namespace tovik {

namespace {

// A missing or null scope counts as user. Any other non-string, such as a number, does not.
bool is_user_scope(const Json& entry) {
    const auto scope = entry.find("scope");
    if (scope == entry.end() || scope->is_null()) return true;
    return scope->is_string() && scope->get_ref<const std::string&>() == "user";
}

bool is_tovik_id(const Json& entry) {
    const auto id = entry.find("id");
    return id != entry.end() && id->is_string() && id->get_ref<const std::string&>() == kTovikPluginId;
}

// Gives null for non-objects as well as for absent keys, so callers can chain lookups without
// checking types first.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Integers are held as non-negative or negative; a float is neither.
enum class NumberKind { non_negative, negative, floating };

// An integer stored signed but non-negative (5 read as int64) is non_negative, just like an
// unsigned 5, so the two compare equal below.
NumberKind number_kind(const Json& n) {
    if (n.is_number_float()) return NumberKind::floating;
    if (n.is_number_unsigned()) return NumberKind::non_negative;
    return n.get<std::int64_t>() < 0 ? NumberKind::negative : NumberKind::non_negative;
}

// Different kinds never match. For example, 1 and 1.0 are unequal, because one is non_negative and
// the other floating.
bool numbers_equal(const Json& a, const Json& b) {
    const NumberKind kind = number_kind(a);
    if (kind != number_kind(b)) return false;
    switch (kind) {
        case NumberKind::floating:
            return a.get<double>() == b.get<double>();
        case NumberKind::negative:
            return a.get<std::int64_t>() == b.get<std::int64_t>();
        case NumberKind::non_negative:
            return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
    return false;
}

bool values_equal(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) return numbers_equal(a, b);
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::null:
            return true;
        case Json::value_t::boolean:
            return a.get<bool>() == b.get<bool>();
        case Json::value_t::string:
            return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
        case Json::value_t::array:
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), values_equal);
        case Json::value_t::object:
            // With equal sizes, finding every key of a in b with an equal value means b has no
            // extra keys. Member order does not matter.
            if (a.size() != b.size()) return false;
            for (const auto& [key, value] : a.items()) {
                const auto other = b.find(key);
                if (other == b.end() || !values_equal(value, *other)) return false;
            }
            return true;
        default:
            // Binary values never come from text.
            return a == b;
    }
}

// At least one character, all of them digits or dots: "1.2.3" passes, while "1.2.3-beta" and "" do
// not.
bool is_version_text(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace

const Json* find_plugin_entry(const Json& list) {
    if (!list.is_array()) return nullptr;
    for (const Json& entry : list) {
        // The returned pointer points into list and is valid only while list lives. Entries with
        // the Tovik id in another scope are passed over.
        if (entry.is_object() && is_tovik_id(entry) && is_user_scope(entry)) return &entry;
    }
    return nullptr;
}

// Unlike find_plugin_entry, an entry in any scope counts here.
bool has_plugin_id(const Json& list) {
    return list.is_array() &&
           std::any_of(list.begin(), list.end(), [](const Json& e) { return e.is_object() && is_tovik_id(e); });
}

std::optional<Json> claude_plugin_entry(const std::filesystem::path& claude, const std::optional<std::string>& path_value) {
    const ClaudeCallSpec& call = claude_call(ClaudeCall::pluginList);
    const auto run = run_process(path_value, claude.native(), claude_call_args(ClaudeCall::pluginList), call.limit());
    // A run that could not start, exited non-zero, timed out or was cancelled gives none, and so
    // does output that is not a JSON array.
    if (!run || run->code != 0 || run->timed_out || run->cancelled) return std::nullopt;
    const auto list = parse_json(run->stdout_text);
    if (!list || !list->is_array()) return std::nullopt;
    // The entry is copied out because the pointer refers into list, which ends here. No Tovik user
    // entry also gives none.
    return clone_json_value(find_plugin_entry(*list));
}

bool claude_plugin_enabled(const std::filesystem::path& claude, const std::optional<std::string>& path_value) {
    const auto entry = claude_plugin_entry(claude, path_value);
    if (!entry) return false;
    const Json disabled = false;
    // The plugin is enabled unless "enabled" is exactly false: a missing member, true or any other
    // value all count as enabled.
    return !json_value_eq(member(*entry, "enabled"), &disabled);
}

namespace {

// A text member of the first user record of "tovik@tovik" in installed_plugins.json.
std::optional<std::string> installed_user_text(std::string_view text, std::string_view name) {
    const auto root = parse_json(text);
    if (!root) return std::nullopt;
    const Json* plugins = member(*root, "plugins");
    // Records sit under "plugins" when that member is an object, and directly at the root
    // otherwise.
    const Json& container = plugins && plugins->is_object() ? *plugins : *root;
    const Json* records = member(container, kTovikPluginId);
    if (!records || !records->is_array() || records->empty()) return std::nullopt;
    // Only the first user-scope record is looked at. If it lacks the member or holds a non-string,
    // the answer is none, even when a later record has the value.
    for (const Json& record : *records) {
        if (!record.is_object() || !is_user_scope(record)) continue;
        const Json* value = member(record, name);
        if (value && value->is_string()) return value->get<std::string>();
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> claude_installed_plugin_version(std::string_view text) {
    return installed_user_text(text, "version");
}

std::optional<std::string> claude_installed_plugin_path(std::string_view text) {
    return installed_user_text(text, "installPath");
}

bool json_value_eq(const Json* a, const Json* b) {
    // Two nulls are equal. A null and a value are not.
    if (!a || !b) return !a && !b;
    return values_equal(*a, *b);
}

std::optional<Json> clone_json_value(const Json* value) {
    if (!value) return std::nullopt;
    return *value;
}

Json write_claude_tool_state(const ClaudeToolState& state) {
    Json out = Json::object();
    out["found"] = state.found;
    out["tooOld"] = state.too_old;
    out["connected"] = state.connected;
    out["pluginVersion"] = state.plugin_version ? Json(*state.plugin_version) : Json(nullptr);
    out["minVersion"] = kMinClaudeVersion;
    return out;
}

ClaudeToolState claude_tool_state_blocking(AppState& state) {
    const auto claude = claude_path(state);
    if (!claude) return {};
    const std::optional<std::string> path_value = state.child_path();

    ClaudeToolState answer;
    answer.found = true;
    const std::vector<std::string> words = split_white_space(claude_version_probe(path_value, *claude));
    // The first whitespace-separated word of the probe output is taken as the version. Empty
    // output passes an empty view.
    answer.too_old = claude_version_too_old(words.empty() ? std::string_view{} : std::string_view(words.front()));

    const auto entry = claude_plugin_entry(*claude, path_value);
    const Json disabled = false;
    // A missing or disabled entry leaves connected false and no plugin version, though found and
    // tooOld are already set.
    if (!entry || json_value_eq(member(*entry, "enabled"), &disabled)) return answer;
    answer.connected = true;
    const Json* version = member(*entry, "version");
    // A version with any character other than digits and dots is dropped, leaving connected true
    // with no plugin version.
    if (version && version->is_string() && is_version_text(version->get_ref<const std::string&>())) {
        answer.plugin_version = version->get<std::string>();
    }
    return answer;
}

}  // namespace tovik
