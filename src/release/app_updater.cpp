/*
 * Handles the updater's side of an update in the minisign format using libsodium. It reads the
 * public key, verifies a prehashed signature and its trusted comment over a BLAKE2b digest, and
 * finds this platform's entry in the unsigned feed. updater_download_and_install streams the
 * archive to a temp folder while hashing it, and verifies only after the whole download. It then
 * unpacks beside the bundle and swaps bundles with two renames, moving the old one back if the
 * second rename fails.
 */
#include "release/app_updater.h"

#include <sodium.h>

#include <fstream>
#include <system_error>
#include <utility>

#include "common/base64.h"
#include "common/json.h"
#include "common/temp_folder.h"
#include "common/unicode.h"
#include "release/app_update_check.h"

namespace tovik {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
// The 2-byte algorithm prefix of a signature of the prehashed kind.
constexpr std::string_view kPrehashed = "ED";
// The 2-byte algorithm prefix of the public key.
constexpr std::string_view kKeyAlgorithm = "Ed";
// The key id that follows the 2-byte prefix in both the key and the signature.
constexpr std::size_t kKeyIdBytes = 8;
// The whole signature file is a few hundred bytes; the feed's texts are capped anyway.
constexpr std::size_t kMaxMinisignFile = 4'096;

// The lines of a small text, without their line ends ("\r\n" or "\n").
std::vector<std::string_view> text_lines(std::string_view text) {
    // A trailing "\n" adds no empty last line: "a\r\nb\n" gives "a" and "b", while "a\n\nb" gives
    // "a", "" and "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool is_version_char(char c) { return (c >= '0' && c <= '9') || c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The version as a word of its own: "1.22.0" names 1.22.0, "1.22.01" and "11.22.0" do not.
bool names_version(std::string_view comment, std::string_view version) {
    // The search goes on from at + 1, so a later occurrence can still match after a first one
    // fails.
    for (std::size_t at = comment.find(version); at != std::string_view::npos; at = comment.find(version, at + 1)) {
        const bool clean_start = at == 0 || !is_version_char(comment[at - 1]);
        const std::size_t after = at + version.size();
        const bool clean_end = after == comment.size() || !is_version_char(comment[after]) ||
                               (comment[after] == '.' && (after + 1 == comment.size() || !is_version_char(comment[after + 1])));
        if (clean_start && clean_end) return true;
    }
    return false;
}

bool sodium_ready() {
    // The static is initialised once; a failed sodium_init stays remembered and every check then
    // refuses.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

// The key is base64 of a minisign key file. Its second line decodes to the 2-byte algorithm, the
// 8-byte key id and the public key, which are split out at offsets 2 and 10.
std::expected<MinisignKey, std::string> read_minisign_key(std::string_view base64_file) {
    const auto file = base64_decode(trim_white(base64_file));
    const std::string bad = "the updater's public key is not valid";
    if (!file) return std::unexpected(bad);
    const auto lines = text_lines(*file);
    if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return std::unexpected(bad);
    const auto key = base64_decode(lines[1]);
    if (!key || key->size() != kKeyAlgorithm.size() + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES ||
        !std::string_view(*key).starts_with(kKeyAlgorithm)) {
        return std::unexpected(bad);
    }
    return MinisignKey{key->substr(2, kKeyIdBytes), key->substr(2 + kKeyIdBytes)};
}

std::expected<void, std::string> verify_minisign(std::string_view digest, std::string_view signature_base64,
                                                 const MinisignKey& key, std::string_view version) {
    const std::string malformed = "the update's signature is malformed";
    if (!sodium_ready()) return std::unexpected(std::string("the signature check is not available"));
    // The base64 text is bounded before decoding. Base64 is 4/3 of its data, so twice the file cap
    // leaves room for white space.
    if (signature_base64.size() > kMaxMinisignFile * 2) return std::unexpected(malformed);
    const auto file = base64_decode(trim_white(signature_base64));
    if (!file || file->size() > kMaxMinisignFile) return std::unexpected(malformed);
    const auto lines = text_lines(*file);
    // Four lines: untrusted comment, signature, trusted comment, global signature.
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return std::unexpected(malformed);
    }
    const auto signature = base64_decode(lines[1]);
    const auto global = base64_decode(lines[3]);
    if (!signature || signature->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global ||
        global->size() != crypto_sign_BYTES) {
        return std::unexpected(malformed);
    }
    if (!std::string_view(*signature).starts_with(kPrehashed)) {
        return std::unexpected(std::string("the update's signature is not of the prehashed kind"));
    }
    // The key id must match before any signature work.
    if (signature->substr(2, kKeyIdBytes) != key.key_id) {
        return std::unexpected(std::string("the update is signed with another key"));
    }
    const std::string_view sig = std::string_view(*signature).substr(2 + kKeyIdBytes);
    // The digest must be crypto_generichash_BYTES_MAX bytes, the length
    // updater_download_and_install produces.
    if (digest.size() != crypto_generichash_BYTES_MAX ||
        crypto_sign_verify_detached(bytes(sig), bytes(digest), digest.size(), bytes(key.public_key)) != 0) {
        return std::unexpected(std::string("the update's signature does not match"));
    }
    const std::string_view comment = lines[2].substr(kTrusted.size());
    // The global signature covers the signature bytes followed by the comment, so neither can be
    // replaced alone.
    const std::string signed_part = std::string(sig) + std::string(comment);
    if (crypto_sign_verify_detached(bytes(*global), bytes(signed_part), signed_part.size(), bytes(key.public_key)) != 0) {
        return std::unexpected(std::string("the update's trusted comment does not match its signature"));
    }
    // The trusted comment must name the version, which ties this signature to it: an archive
    // signed for another version is refused.
    if (!names_version(comment, version)) {
        return std::unexpected("the update's signature is not for version " + std::string(version));
    }
    return {};
}

// Only validates: the key must parse and the endpoint must be an allowed address, and the settings
// come back unchanged.
std::expected<UpdaterSettings, std::string> build_updater(UpdaterSettings settings) {
    if (auto key = read_minisign_key(settings.public_key); !key) return std::unexpected(std::move(key.error()));
    if (!allowed_feed_url(settings.allow_local, settings.endpoint)) {
        return std::unexpected(settings.endpoint + ": not an allowed address");
    }
    return settings;
}

// Nothing here is verified; run_check compares the answer with the signed feed. Gives no update
// when updates are not offered, the feed is not newer, or no entry fits the platform.
std::expected<std::optional<PendingUpdate>, std::string> updater_check(const UpdaterSettings& settings,
                                                                      std::string_view current) {
    // Without a bundle to swap there is nothing to offer.
    if (!settings.offers_updates) return std::nullopt;
    auto document = http_get(settings.endpoint, HttpGetOptions{.allow_local = settings.allow_local,
                                                               .deadline = settings.timeout,
                                                               .trust = settings.trust});
    if (!document) return std::unexpected(std::move(document.error()));
    auto feed = read_raw_feed(*document);
    if (!feed) return std::unexpected(std::move(feed.error()));
    const std::string version(trim_white(feed->version));
    if (!is_newer_version(version, current)) return std::nullopt;
    // The exact key first, then a key that adds a suffix to it.
    auto entry = feed->platforms.find(settings.platform_key);
    if (entry == feed->platforms.end()) {
        // The map iterates in key byte order, so with several suffixed keys the smallest one wins.
        for (auto it = feed->platforms.begin(); it != feed->platforms.end(); ++it) {
            if (it->first.starts_with(settings.platform_key + "-")) {
                entry = it;
                break;
            }
        }
    }
    if (entry == feed->platforms.end()) return std::nullopt;
    return PendingUpdate{version, entry->second.url, entry->second.signature};
}

std::optional<fs::path> bundle_of(std::string_view exe_path) {
    // Walks up to the nearest ".app" ancestor: "/A/X.app/Contents/MacOS/x" gives "/A/X.app". The
    // walk stops at the root, or at an empty parent for a relative path.
    for (fs::path path(exe_path); path.has_relative_path() && path != path.root_path(); path = path.parent_path()) {
        if (path.extension() == ".app") return path;
    }
    return std::nullopt;
}

std::expected<void, std::string> updater_download_and_install(const UpdaterSettings& settings,
                                                              const PendingUpdate& update, const fs::path& bundle,
                                                              const InstallChunk& on_chunk) {
    auto key = read_minisign_key(settings.public_key);
    if (!key) return std::unexpected(std::move(key.error()));
    if (!sodium_ready()) return std::unexpected(std::string("the signature check is not available"));
    auto folder = TempFolder::make("tovik-update-");
    if (!folder) return std::unexpected(std::move(folder.error()));

    const fs::path archive = folder->path() / "update.zip";
    std::ofstream out(archive, std::ios::binary);
    if (!out) return std::unexpected("cannot write " + archive.string());
    crypto_generichash_state hash;
    // The hash sees exactly the bytes written to the file, in order.
    crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
    auto got = http_get(update.url, HttpGetOptions{
                                        .allow_local = settings.allow_local,
                                        .deadline = settings.timeout,
                                        .max_bytes = kMaxUpdateArchive,
                                        .trust = settings.trust,
                                        .on_chunk =
                                            [&](std::string_view chunk, std::optional<std::uint64_t> total) {
                                                crypto_generichash_update(&hash, bytes(chunk), chunk.size());
                                                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                                if (on_chunk) on_chunk(chunk.size(), total);
                                                // Gives back the stream's state, so a failed write
                                                // is reported to http_get.
                                                return static_cast<bool>(out);
                                            },
                                    });
    // Closed before the stream is checked, so a failure to flush the last bytes is seen too.
    out.close();
    if (!got) return std::unexpected(std::move(got.error()));
    if (!out) return std::unexpected("cannot write " + archive.string());
    std::string digest(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash_final(&hash, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
    // Nothing is unpacked before the whole archive's digest has been verified.
    if (auto verified = verify_minisign(digest, update.signature, *key, update.version); !verified) {
        return std::unexpected(std::move(verified.error()));
    }

    // Unpacked beside the bundle, so the swap is two renames on one file system.
    const fs::path parent = bundle.parent_path();
    const std::string name = bundle.filename().string();
    // For "/A/X.app" these are "/A/.X.app.update" and "/A/.X.app.old".
    const fs::path staging = parent / ("." + name + ".update");
    const fs::path aside = parent / ("." + name + ".old");
    std::error_code error;
    // Unpacked into a fresh folder only: nothing of an earlier attempt may mix into the new bundle.
    fs::remove_all(staging, error);
    if (error) return std::unexpected("cannot clear " + staging.string() + ": " + error.message());
    // A leftover old copy is removed without checking the result.
    fs::remove_all(aside, error);
    const auto cleanup = [&] { fs::remove_all(staging, error); };
    if (auto unpacked = unpack_plugin_archive(archive, staging, settings.unpack); !unpacked) {
        cleanup();
        return std::unexpected(std::move(unpacked.error()));
    }
    // The archive must hold a folder with the bundle's own name at its top.
    const fs::path fresh = staging / name;
    if (!fs::is_directory(fresh, error)) {
        cleanup();
        return std::unexpected("the update holds no " + name);
    }
    // From this rename until the next succeeds, no bundle exists at the bundle's path.
    fs::rename(bundle, aside, error);
    if (error) {
        const std::string text = error.message();
        cleanup();
        return std::unexpected("cannot move the old version aside: " + text);
    }
    fs::rename(fresh, bundle, error);
    if (error) {
        const std::string text = error.message();
        std::error_code back;
        // Puts the old version back; the result of this rename is not checked.
        fs::rename(aside, bundle, back);
        cleanup();
        return std::unexpected("cannot put the new version in place: " + text);
    }
    // After the swap, errors while removing the old copy or the staging folder do not fail the
    // install.
    fs::remove_all(aside, error);
    cleanup();
    return {};
}

}  // namespace tovik
