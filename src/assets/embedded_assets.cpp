#include "assets/embedded_assets.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include <brotli/decode.h>

namespace tovik {
namespace {

// Decompresses one whole Brotli stream. A stream that ends early, is malformed, or is followed
// by stray bytes counts as damaged: serving a half file would be worse than serving none.
std::optional<std::string> decompress(std::span<const std::uint8_t> compressed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;

    std::string out;
    std::array<std::uint8_t, 16 * 1024> chunk{};
    const std::uint8_t* next_in = compressed.data();
    std::size_t available_in = compressed.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t* next_out = chunk.data();
        std::size_t available_out = chunk.size();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    }
    BrotliDecoderDestroyInstance(state);

    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::ranges::equal(text.substr(text.size() - suffix.size()), suffix,
                              [](char a, char b) {
                                  if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
                                  return a == b;
                              });
}

struct ContentType {
    std::string_view extension;
    std::string_view type;
};

// Module scripts and WebAssembly are refused by the web view without their exact types.
constexpr std::array content_types{
    ContentType{".html", "text/html; charset=utf-8"},
    ContentType{".js", "text/javascript; charset=utf-8"},
    ContentType{".css", "text/css; charset=utf-8"},
    ContentType{".wasm", "application/wasm"},
    ContentType{".svg", "image/svg+xml"},
    ContentType{".png", "image/png"},
    ContentType{".woff2", "font/woff2"},
    ContentType{".woff", "font/woff"},
    ContentType{".json", "application/json"},
};

}  // namespace

std::optional<std::string> find_asset(AssetTable table, std::string_view path) {
    const auto entry =
        std::ranges::find_if(table, [path](const EmbeddedAsset& asset) { return asset.path == path; });
    if (entry == table.end()) return std::nullopt;
    return decompress(entry->content);
}

std::string_view asset_content_type(std::string_view path) {
    // Only the last path segment has an extension: "/a.js/x" is not a script.
    const std::string_view name = path.substr(path.rfind('/') + 1);
    for (const ContentType& row : content_types) {
        if (ends_with_ignoring_case(name, row.extension)) return row.type;
    }
    return "application/octet-stream";
}

}  // namespace tovik
