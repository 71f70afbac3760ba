// The program's own updater: its check of the update endpoint, and the download, signature check,
// unpacking and swap of the application bundle. Only a macOS build (code 0) has a bundle to swap;
// elsewhere the updater offers nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_update.h"
#include "release/feed_download.h"
#include "release/plugin_archive.h"

namespace tovik {

inline constexpr std::chrono::seconds kUpdaterTimeout{120};
// Largest update archive downloaded.
inline constexpr std::uint64_t kMaxUpdateArchive = 512ull * 1024 * 1024;

struct UpdaterSettings {
    std::string endpoint;
    std::string public_key;  // base64 of a minisign public-key file
    std::chrono::seconds timeout = kUpdaterTimeout;
    std::string platform_key;
    bool offers_updates = false;  // only a build with a bundle to swap
    bool allow_local = false;
    HttpsTrust trust;
    // A bundle's framework links are made, as long as each stays inside the bundle.
    UnpackOptions unpack{.links = ArchiveLinks::inside_top_folder};
};

// Checks the settings: the public key must read as a minisign Ed25519 key.
std::expected<UpdaterSettings, std::string> build_updater(UpdaterSettings settings);

// The endpoint's update for our platform key when it is newer than current; nothing otherwise.
std::expected<std::optional<PendingUpdate>, std::string> updater_check(const UpdaterSettings& settings,
                                                                      std::string_view current);

struct MinisignKey {
    std::string key_id;      // 8 bytes
    std::string public_key;  // 32 bytes
};

// Base64 of "untrusted comment: ...\n" and the key line.
std::expected<MinisignKey, std::string> read_minisign_key(std::string_view base64_file);

// Verifies base64 of a minisign signature file of the prehashed kind: the key id, the Ed25519
// signature of the data's BLAKE2b-512 digest, and the global signature over the trusted comment,
// which must name version. Gives nothing or why not.
std::expected<void, std::string> verify_minisign(std::string_view digest, std::string_view signature_base64,
                                                 const MinisignKey& key, std::string_view version);

// The ".app" folder that holds the executable ("/A/Tovik.app/Contents/MacOS/tovik" gives
// "/A/Tovik.app"); none when it sits in no bundle.
std::optional<std::filesystem::path> bundle_of(std::string_view exe_path);

using InstallChunk = std::function<void(std::uint64_t chunk_length, std::optional<std::uint64_t> total)>;

// Downloads the archive into a temporary folder, checks its signature, unpacks it beside the
// bundle and swaps it in: the old bundle aside, the new one in, the old removed; the old one
// is put back when the swap fails. Blocking.
std::expected<void, std::string> updater_download_and_install(const UpdaterSettings& settings,
                                                              const PendingUpdate& update,
                                                              const std::filesystem::path& bundle,
                                                              const InstallChunk& on_chunk);

}  // namespace tovik
