/*
 * Tests the embedded asset table and its lookup. The build folder named by TOVIK_WEB_BUILD_DIR is
 * walked, and each of its files must appear in embedded_assets() with identical decompressed
 * bytes, with nothing extra in the table. Other tests build small tables by hand from Brotli
 * streams made by compress(). These check that find_asset matches paths exactly, decodes whole
 * files and gives nothing for damaged streams. asset_content_type is checked against a table of
 * extensions.
 */
#include "assets/embedded_assets.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode so no line endings are translated; if the file cannot be opened
// the iterators meet at once and the result is an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> compress(const std::string& data) {
    // BrotliEncoderMaxCompressedSize bounds the worst case, so the one-shot encoder never runs out
    // of room; size goes in as the capacity and comes back as the bytes written, which the resize
    // below trims to.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
    std::size_t size = out.size();
    const bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                          data.size(), reinterpret_cast<const std::uint8_t*>(data.data()),
                                          &size, out.data());
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_TRUE(ok);
    out.resize(size);
    return out;
}

TEST(EmbeddedAssets, TableHoldsEveryBuiltFileByteForByte) {
    const fs::path root = TOVIK_WEB_BUILD_DIR;
    std::set<std::string> built;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        // Turns root/assets/x.js into "/assets/x.js": generic_string uses forward slashes on every
        // platform, and the leading slash gives the form the table keys use.
        const std::string path = "/" + entry.path().lexically_relative(root).generic_string();
        built.insert(path);
        const auto found = find_asset(embedded_assets(), path);
        ASSERT_TRUE(found.has_value()) << path;
        EXPECT_TRUE(*found == read_file(entry.path())) << path << " differs from the build";
    }
    // Without this an empty or wrong build folder would let the loop above pass having checked
    // nothing.
    ASSERT_TRUE(built.contains("/index.html"));

    std::set<std::string> listed;
    for (const EmbeddedAsset& asset : embedded_assets()) listed.insert(std::string(asset.path));
    // Comparing sets catches table entries with no built file; because a set drops duplicates, the
    // size check on the next line is what catches a path listed twice.
    EXPECT_EQ(listed, built) << "the table and the build folder hold different files";
    EXPECT_EQ(listed.size(), embedded_assets().size()) << "a path appears twice in the table";
}

TEST(EmbeddedAssets, PathsMatchExactly) {
    ASSERT_TRUE(find_asset(embedded_assets(), "/index.html").has_value());
    // Each string differs from "/index.html" only by case, a query, a fragment, an extra or
    // missing slash, a dot segment or a percent escape, so any normalising or decoding in
    // find_asset would make one of them resolve.
    for (const std::string_view path :
         {"/", "", "index.html", "/Index.html", "/INDEX.HTML", "/index.html?x=1", "/index.html#top",
          "/index.html/", "//index.html", "/./index.html", "/assets/../index.html", "/%69ndex.html",
          "/assets/", "/assets"}) {
        EXPECT_FALSE(find_asset(embedded_assets(), path).has_value()) << '"' << path << '"';
    }
}

TEST(EmbeddedAssets, LookupDecompressesWholeFiles) {
    // Larger than any single read of the decoder, and not trivially compressible.
    std::string big;
    std::uint32_t x = 12345;
    for (int i = 0; i < 200000; ++i) {
        // Each step takes the upper bits modulo 7 to pick a letter from 'a' to 'g', giving 200000
        // varied bytes that do not shrink to a tiny stream.
        x = x * 1103515245u + 12345u;
        big.push_back(static_cast<char>('a' + (x >> 16) % 7));
    }
    const std::string empty;
    const auto big_packed = compress(big);
    const auto empty_packed = compress(empty);
    const EmbeddedAsset table[] = {{"/big.txt", big_packed}, {"/empty.txt", empty_packed}};

    const auto found_big = find_asset(table, "/big.txt");
    ASSERT_TRUE(found_big.has_value());
    EXPECT_TRUE(*found_big == big);
    // An empty file must come back as an engaged empty string, which is distinct from the nullopt
    // that means not found or undecodable.
    EXPECT_EQ(find_asset(table, "/empty.txt"), std::optional<std::string>(""));
}

TEST(EmbeddedAssets, DamagedEntryGivesNothing) {
    const std::string text(5000, 'z');
    const std::vector<std::uint8_t> good = compress(text + "end");
    // With more than four bytes, half the stream and the stream minus its last byte are distinct,
    // non-empty cuts.
    ASSERT_GT(good.size(), 4u);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> content;
    };
    std::vector<std::uint8_t> trailing = good;
    // A complete stream followed by one zero byte, so trailing data after the end must also be
    // refused.
    trailing.push_back(0);
    const std::vector<Case> cases{
        {"empty", {}},
        {"cut short", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)}},
        {"last byte missing", {good.begin(), good.end() - 1}},
        {"stray byte after the end", trailing},
        {"not Brotli", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
    };
    for (const Case& c : cases) {
        const EmbeddedAsset table[] = {{"/a.txt", c.content}};
        // Every damaged form must give nullopt, never the part of the text that did decode.
        EXPECT_FALSE(find_asset(table, "/a.txt").has_value()) << c.name;
    }
    const EmbeddedAsset intact[] = {{"/a.txt", good}};
    // Control case: the same bytes undamaged decode to the full text, so the refusals above come
    // from the damage alone.
    EXPECT_EQ(find_asset(intact, "/a.txt"), std::optional<std::string>(text + "end"));
}

TEST(EmbeddedAssets, ContentTypeFollowsTheExtension) {
    struct Case {
        std::string_view path;
        std::string_view type;
    };
    const Case cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-AB12CD34.js", "text/javascript; charset=utf-8"},
        {"/assets/index-AB12CD34.css", "text/css; charset=utf-8"},
        {"/assets/screen-AB12CD34.wasm", "application/wasm"},
        {"/assets/qr-AB12CD34.svg", "image/svg+xml"},
        {"/assets/cat-AB12CD34.png", "image/png"},
        {"/assets/font-latin-400-normal-AB12CD34.woff2", "font/woff2"},
        {"/assets/font-latin-400-normal-AB12CD34.woff", "font/woff"},
        {"/data.json", "application/json"},
        {"/INDEX.HTML", "text/html; charset=utf-8"},
        {"/assets/x.js.map", "application/octet-stream"},
        {"/assets.js/readme", "application/octet-stream"},
        {"/assets/x.jsx", "application/octet-stream"},
        {"/assets/x.woff3", "application/octet-stream"},
        {"/", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    // The cases show the type follows the last extension, matched case-insensitively
    // ("/INDEX.HTML") but only as a whole (".jsx", ".woff3" and ".js.map" fall back) and only in
    // the last segment ("/assets.js/readme"); anything unknown gives application/octet-stream.
    for (const Case& c : cases) EXPECT_EQ(asset_content_type(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace tovik
