// The web interface built into the program: every file of the web build, Brotli-compressed,
// found by its absolute path. The table is generated at build time from ui/.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovik {

struct EmbeddedAsset {
    std::string_view path;                   // absolute, "/index.html", "/assets/…"
    std::span<const std::uint8_t> content;  // Brotli
};

using AssetTable = std::span<const EmbeddedAsset>;

// The table of this build.
AssetTable embedded_assets();

// The file's bytes, decompressed afresh: the path must match an entry exactly (case included,
// no normalisation, no query string). Nothing when no entry matches or the data is damaged.
std::optional<std::string> find_asset(AssetTable table, std::string_view path);

// The content type a file is served with, from its extension.
std::string_view asset_content_type(std::string_view path);

}  // namespace tovik
