/*
 * Reads a command's JSON arguments against its declared keys and kinds into typed values.
 * read_command_args parses the object, runs read_arg on each declaration in order and stores the
 * results in CommandArgs. A plugin-command argument is re-read from the raw text by a small
 * scanner so that repeated keys reach its reader. The getters look a key up with the kind they
 * expect and abort the process when the declaration disagrees.
 */
#include "core/command_args.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "common/utf8.h"

namespace tovik {

namespace {

// Example: "x" where a boolean is wanted gives: invalid type: string "x", expected a boolean;
// invalid_value is for a right type with an unacceptable value.
std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
    return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// For these five kinds a missing key or a JSON null reads as an empty value instead of failing.
bool is_optional(ArgKind kind) {
    switch (kind) {
        case ArgKind::optional_text:
        case ArgKind::optional_flag:
        case ArgKind::optional_count:
        case ArgKind::optional_number:
        case ArgKind::optional_json:
            return true;
        default:
            return false;
    }
}

template <typename T>
std::expected<ArgValue, std::string> read_unsigned(const Json& value, std::string_view expected) {
    // Example for u8: 200 passes and 300 fails as an invalid value; any other integer is an
    // invalid value, while a float, string or other type is an invalid type.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > std::numeric_limits<T>::max()) return std::unexpected(invalid_value(value, expected));
        return ArgValue(static_cast<T>(n));
    }
    if (value.is_number_integer()) return std::unexpected(invalid_value(value, expected));  // negative
    return std::unexpected(invalid_type(value, expected));
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_space(std::string_view text, std::size_t& i) {
    while (i < text.size() && is_json_space(text[i])) ++i;
}

// From the opening quote to just past the closing one.
void skip_string(std::string_view text, std::size_t& i) {
    // Starts on the opening quote; a backslash skips itself and the next byte, so an escaped quote
    // does not end the string, and the clamp keeps i within the text.
    ++i;
    while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    i = std::min(i + 1, text.size());
}

void skip_value(std::string_view text, std::size_t& i) {
    if (i >= text.size()) return;
    if (text[i] == '"') {
        skip_string(text, i);
        return;
    }
    if (text[i] == '{' || text[i] == '[') {
        // Counts brackets of both shapes and skips strings whole, so brackets inside strings are
        // ignored; an unclosed value runs to the end of the text.
        std::size_t depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                skip_string(text, i);
                continue;
            }
            ++i;
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return;
        }
        return;
    }
    // Scalars such as numbers, true or null run until white space, a comma or a closing bracket.
    while (i < text.size() && !is_json_space(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']')
        ++i;
}

// literal is a JSON string literal, quotes included.
bool key_equals(std::string_view literal, std::string_view key) {
    if (literal.size() < 2) return false;
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return inner == key;
    auto decoded = parse_json(literal);
    return decoded && decoded->is_string() && decoded->get_ref<const std::string&>() == key;
}

// Reading a key its command did not declare, or under another kind, prints the key and aborts
// rather than answering.
[[noreturn]] void undeclared(std::string_view key) {
    std::fprintf(stderr, "tovik: fatal: argument `%.*s` read but not declared for its command\n",
                 static_cast<int>(key.size()), key.data());
    std::abort();
}

}  // namespace

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            // Quoted as JSON after the cut, so a long text still reads as one closed string.
            return "string " + Json(echo_text(value.get_ref<const std::string&>()))
                                   .dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array:
            return "sequence";
        default:
            return "map";
    }
}

// Example: key "id", command "open" and message "missing field `id`" give "invalid args `id` for
// command `open`: missing field `id`".
std::string invalid_args_error(std::string_view key, std::string_view command, std::string_view message) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(message);
    return text;
}

std::expected<ArgValue, std::string> read_arg(const Json* value, const ArgDef& def) {
    // A null counts as absent only for optional kinds; a required text or flag then fails its type
    // test, while a required json_value accepts null as its value.
    if (!value || (value->is_null() && is_optional(def.kind))) {
        if (is_optional(def.kind)) return ArgValue{};
        return std::unexpected("missing field `" + std::string(def.key) + "`");
    }
    const Json& v = *value;
    switch (def.kind) {
        case ArgKind::text:
        case ArgKind::optional_text:
            if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
            return ArgValue(v.get<std::string>());
        case ArgKind::flag:
        case ArgKind::optional_flag:
            if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
            return ArgValue(v.get<bool>());
        case ArgKind::small_number:
            return read_unsigned<std::uint8_t>(v, "u8");
        case ArgKind::optional_count:
            return read_unsigned<std::uint32_t>(v, "u32");
        case ArgKind::optional_number:
            if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
            return ArgValue(v.get<double>());
        case ArgKind::json_value:
        case ArgKind::optional_json:
        case ArgKind::plugin_command:
            return ArgValue(v);
    }
    return std::unexpected(std::string("unknown argument kind"));
}

std::optional<std::string_view> member_text(std::string_view object_json, std::string_view key) {
    std::size_t i = 0;
    skip_space(object_json, i);
    // Only a text whose first non-space byte is "{" is scanned; anything else gives none.
    if (i >= object_json.size() || object_json[i] != '{') return std::nullopt;
    ++i;
    // A repeated key counts by its last value, as the parsed arguments do.
    std::optional<std::string_view> found;
    // Walks top-level members only, since skip_value jumps over nested values whole, and stops at
    // the first break in the key, colon, value, comma pattern, keeping what it found. Example:
    // {"c":1,"c":2} gives the text 2.
    while (true) {
        skip_space(object_json, i);
        if (i >= object_json.size() || object_json[i] != '"') break;
        const std::size_t key_start = i;
        skip_string(object_json, i);
        const std::string_view literal = object_json.substr(key_start, i - key_start);
        skip_space(object_json, i);
        if (i >= object_json.size() || object_json[i] != ':') break;
        ++i;
        skip_space(object_json, i);
        const std::size_t value_start = i;
        skip_value(object_json, i);
        if (key_equals(literal, key)) found = object_json.substr(value_start, i - value_start);
        skip_space(object_json, i);
        if (i >= object_json.size() || object_json[i] != ',') break;
        ++i;
    }
    return found;
}

std::expected<CommandArgs, std::string> read_command_args(std::string_view command,
                                                          std::span<const ArgDef> defs,
                                                          std::string_view args_json) {
    auto parsed = parse_json(args_json);
    // Text that does not parse and any non-object, such as an array, fail with the same message.
    if (!parsed || !parsed->is_object()) {
        return std::unexpected("invalid args for command `" + std::string(command) +
                               "`: expected a JSON object");
    }
    CommandArgs args;
    // Keys no declaration names are ignored; the first failing declaration ends the call, its key
    // and the command named in the message.
    for (const ArgDef& def : defs) {
        const auto it = parsed->find(def.key);
        auto value = read_arg(it == parsed->end() ? nullptr : &*it, def);
        // plugin_command is not optional, so value succeeds only when the key was present and it
        // then points at a member.
        if (value && def.kind == ArgKind::plugin_command) {
            // The parsed arguments have merged repeated keys; the command's reader must see them.
            const auto raw = member_text(args_json, def.key);
            // When the raw scan finds nothing, the parsed member is read instead.
            auto cmd = raw ? read_plugin_cmd_text(*raw) : read_plugin_cmd(*it);
            if (!cmd) {
                value = std::unexpected(std::move(cmd.error()));
            } else {
                value = ArgValue(std::move(*cmd));
            }
        }
        if (!value) return std::unexpected(invalid_args_error(def.key, command, value.error()));
        args.values_.emplace_back(def, std::move(*value));
    }
    return args;
}

const ArgValue& CommandArgs::find(std::string_view key, ArgKind kind) const {
    // Linear search: the first declaration with the key decides, and a kind other than the one
    // asked for ends in undeclared.
    for (const auto& [def, value] : values_) {
        if (def.key == key) {
            if (def.kind != kind) break;
            return value;
        }
    }
    undeclared(key);
}

const std::string& CommandArgs::text(std::string_view key) const {
    // Required kinds always hold their own type after read_command_args, so std::get finds the
    // alternative it names.
    return std::get<std::string>(find(key, ArgKind::text));
}

std::optional<std::string> CommandArgs::optional_text(std::string_view key) const {
    // An absent or null optional is stored as an empty ArgValue, which holds no string and gives
    // none.
    const ArgValue& v = find(key, ArgKind::optional_text);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return std::nullopt;
}

bool CommandArgs::flag(std::string_view key) const { return std::get<bool>(find(key, ArgKind::flag)); }

std::optional<bool> CommandArgs::optional_flag(std::string_view key) const {
    const ArgValue& v = find(key, ArgKind::optional_flag);
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    return std::nullopt;
}

std::uint8_t CommandArgs::small_number(std::string_view key) const {
    return std::get<std::uint8_t>(find(key, ArgKind::small_number));
}

std::optional<std::uint32_t> CommandArgs::optional_count(std::string_view key) const {
    const ArgValue& v = find(key, ArgKind::optional_count);
    if (const auto* n = std::get_if<std::uint32_t>(&v)) return *n;
    return std::nullopt;
}

std::optional<double> CommandArgs::optional_number(std::string_view key) const {
    const ArgValue& v = find(key, ArgKind::optional_number);
    if (const auto* n = std::get_if<double>(&v)) return *n;
    return std::nullopt;
}

const Json& CommandArgs::value(std::string_view key) const {
    // A required json_value may be JSON null, returned as it stands.
    return std::get<Json>(find(key, ArgKind::json_value));
}

std::optional<Json> CommandArgs::optional_value(std::string_view key) const {
    const ArgValue& v = find(key, ArgKind::optional_json);
    if (const auto* json = std::get_if<Json>(&v)) return *json;
    return std::nullopt;
}

const PluginCmd& CommandArgs::plugin_cmd(std::string_view key) const {
    return std::get<PluginCmd>(find(key, ArgKind::plugin_command));
}

}  // namespace tovik
