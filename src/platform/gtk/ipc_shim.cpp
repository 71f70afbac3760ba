#include "platform/gtk/ipc_shim.h"

#include <charconv>

#include "common/json.h"

namespace tovik {

namespace {

constexpr std::string_view kIdHead = R"({"id":)";
constexpr std::string_view kCommandHead = R"(,"cmd":)";
constexpr std::string_view kArgsHead = R"(,"args":)";

// The length of the JSON string literal at the start of text, quotes included; nothing when it
// does not close. Its content is read later, by the JSON reader.
std::optional<std::size_t> string_literal_size(std::string_view text) {
    if (!text.starts_with('"')) return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ShimCall> read_shim_call(std::string_view message) {
    if (!message.starts_with(kIdHead)) return std::nullopt;
    std::string_view rest = message.substr(kIdHead.size());
    ShimCall call;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), call.id);
    if (error != std::errc() || end == rest.data()) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    // Only a whole number is an id: 1.5 or 1e3 is none.
    if (!rest.starts_with(',') && !rest.starts_with('}')) return std::nullopt;

    if (!rest.starts_with(kCommandHead)) return call;
    rest.remove_prefix(kCommandHead.size());
    const auto literal = string_literal_size(rest);
    if (!literal) return call;
    auto command = parse_json(rest.substr(0, *literal));
    if (!command || !command->is_string()) return call;
    rest.remove_prefix(*literal);

    // The arguments run to the closing brace of the message; whether they are JSON is the
    // shell's to check.
    if (!rest.starts_with(kArgsHead) || !rest.ends_with('}')) return call;
    call.args = rest.substr(kArgsHead.size(), rest.size() - kArgsHead.size() - 1);
    call.command = std::move(command->get_ref<std::string&>());
    return call;
}

}  // namespace tovik
