// Fuzz targets for the readers of outside input. One source, one target per reader: the build
// defines TOVIK_FUZZ_TARGET to pick it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/transport.h"
#include "common/base64.h"
#include "common/json.h"
#include "common/url.h"
#include "common/utf8.h"
#include "platform/gtk/ipc_shim.h"
#include "plugin/plugin_cmd.h"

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
#endif
    return 0;
}
