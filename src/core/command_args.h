// Reading an IPC call's arguments: one JSON object, read by key into the kinds the command table
// names. Unknown keys are ignored. The first argument that cannot be read, in table order, ends
// the reading with "invalid args `{key}` for command `{command}`: {message}".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json.h"
#include "core/plugin_cmd.h"

namespace tovik {

enum class ArgKind : std::uint8_t {
    text,             // a JSON string
    optional_text,    // a JSON string; missing or null: none
    flag,             // true or false
    optional_flag,    // true or false; missing or null: none
    small_number,     // an integer 0..255
    optional_count,   // an integer 0..4294967295; missing or null: none
    optional_number,  // any JSON number, taken as a double; missing or null: none
    json_value,       // any JSON value, null included; must be present
    optional_json,    // any JSON value but null; missing or null: none
    plugin_command,   // a plugin command, read by its own reader from the argument's raw text
};

struct ArgDef {
    std::string_view key;
    ArgKind kind = ArgKind::text;
};

inline constexpr std::size_t kMaxCommandArgs = 3;

// A command's argument keys in reading order; fits in a constexpr table row.
class ArgList {
public:
    constexpr ArgList() = default;
    constexpr ArgList(std::initializer_list<ArgDef> list) {
        for (const ArgDef& def : list) items_[size_++] = def;
    }
    constexpr std::span<const ArgDef> defs() const { return {items_.data(), size_}; }

private:
    std::array<ArgDef, kMaxCommandArgs> items_{};
    std::size_t size_ = 0;
};

// One read argument; std::monostate is an optional kind's "none".
using ArgValue =
    std::variant<std::monostate, std::string, bool, std::uint8_t, std::uint32_t, double, Json, PluginCmd>;

// "missing field `lang`", "invalid type: integer `3`, expected a string",
// "invalid value: integer `300`, expected u8". value is null when the key is missing. A
// plugin_command argument comes back as its JSON value: read_command_args reads the command
// itself from the call's text, where repeated fields are still visible.
std::expected<ArgValue, std::string> read_arg(const Json* value, const ArgDef& def);

std::string invalid_args_error(std::string_view key, std::string_view command, std::string_view message);

// How a value is named in a reader's message: null, boolean `true`, integer `3`,
// floating point `1.5`, string "a", sequence, map.
std::string describe_json_value(const Json& value);

// The arguments of one call, read as its row declares them. A getter asked for a key or kind the
// command's row does not declare is a programming error and stops the program.
class CommandArgs {
public:
    const std::string& text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    bool flag(std::string_view key) const;
    std::optional<bool> optional_flag(std::string_view key) const;
    std::uint8_t small_number(std::string_view key) const;
    std::optional<std::uint32_t> optional_count(std::string_view key) const;
    std::optional<double> optional_number(std::string_view key) const;
    const Json& value(std::string_view key) const;
    std::optional<Json> optional_value(std::string_view key) const;
    const PluginCmd& plugin_cmd(std::string_view key) const;

private:
    friend std::expected<CommandArgs, std::string> read_command_args(std::string_view command,
                                                                     std::span<const ArgDef> defs,
                                                                     std::string_view args_json);
    const ArgValue& find(std::string_view key, ArgKind kind) const;

    std::vector<std::pair<ArgDef, ArgValue>> values_;
};

// The text of the last top-level member named key of a JSON object text (already known to be
// valid JSON), exactly as the caller wrote it; none when there is no such member.
std::optional<std::string_view> member_text(std::string_view object_json, std::string_view key);

// args_json must hold a JSON object; anything else is refused as the shell refuses it.
std::expected<CommandArgs, std::string> read_command_args(std::string_view command,
                                                          std::span<const ArgDef> defs,
                                                          std::string_view args_json);

}  // namespace tovik
