// Signed plugin releases for tests: throwaway Ed25519 keys, signatures, and a release folder as
// the maker's web service lays it out, with a switch per defect a client must refuse.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "install/release_info.h"

namespace tovik::testing {

struct TestKeyPair {
    std::string public_key;  // standard base64 of the 32-byte public key, as a build holds it
    std::string secret_key;  // the 64 raw bytes libsodium signs with
};

TestKeyPair make_test_key_pair();
// The key pair of a 32-byte seed.
TestKeyPair key_pair_from_seed(std::string_view seed);

// Standard base64 of the detached Ed25519 signature of data.
std::string sign_base64(std::string_view data, std::string_view secret_key);

// {"schema": 1, "product": "tovik", "version": ..., "assets": [{"kind": "plugin", "path": ...,
// "size": ..., "sha256": ...}]} for the release.
Json release_document(const ReleaseInfo& release);

enum class ReleaseDefect {
    bad_signature,          // latest.json.sig signs other bytes
    no_signature,           // no latest.json.sig
    no_release,             // no latest.json
    wrong_product,          // "product": "other" (signed)
    marketplace_other_version,
    marketplace_other_archive,  // another sha256 in the marketplace
    marketplace_elsewhere,      // the archive URL on another host's path
    marketplace_two_entries,    // a second "tovik" entry
    marketplace_no_owner,       // no "owner", which Claude Code requires
    no_archive,                 // no plugin/tovik-plugin-V.zip
};

struct ReleaseSpec {
    std::string version = "1.21.0";
    std::string secret_key;  // from make_test_key_pair
    std::string base_url;    // the folder's address, ending with "/"
    std::string archive = "PK\x05\x06 not yet a plugin archive";
    std::set<ReleaseDefect> defects;
};

// Writes releases/latest.json, releases/latest.json.sig, plugin/tovik-plugin-V.zip and
// marketplace.json into folder (created as needed) and gives the release as a client should
// read it. Throws std::runtime_error when a file cannot be written.
ReleaseInfo make_release(const std::filesystem::path& folder, const ReleaseSpec& spec);

// Reads a defect's name as written above ("bad_signature", ...).
std::optional<ReleaseDefect> release_defect_named(std::string_view name);

// One entry of a zip archive made for a test. A name ending with "/" is a folder.
struct ZipEntry {
    std::string name;
    std::string data;
    std::uint8_t host_system = 3;  // 3 Unix, 0 MS-DOS
    std::uint32_t attributes = 0;  // external attributes as stored; 0 leaves them out
    std::int32_t method = 8;       // 0 stored, 8 deflate, 12 bzip2
};

// The archive's bytes, entries in the order given. Throws std::runtime_error when libzip fails.
std::string make_zip(const std::vector<ZipEntry>& entries);

// The same archive with one byte of a stored entry's data changed, so that its CRC-32 fails.
// The entry's data must be unique in the archive's bytes.
std::string with_bad_crc(std::string archive, std::string_view stored_data);

// What a plugin archive may carry that the setup must refuse or correct.
enum class ArchiveDefect {
    unsafe_name,  // an entry "../evil" after the plugin's files
    odd_modes,    // bin/tovik-run made on Unix with mode 0104777; "README" MS-DOS read-only
    bad_crc,      // a stored entry whose data does not match its CRC-32
    bzip2_entry,  // an entry compressed with bzip2
    other_plugin_version,  // .claude-plugin/plugin.json names the version with "-rc.2" after it
};

// The stand-in plugin program of tests/fakes/plugin.
std::filesystem::path stand_in_plugin_root();

// The stand-in plugin packed as the release's archive: .claude-plugin/plugin.json (its name and
// version, which Claude Code records over the marketplace's), VERSION (the version) and the files
// of bin/ (mode 0755), deflated, under no common folder, plus what the defects add.
std::string plugin_archive(std::string_view version, const std::set<ArchiveDefect>& defects = {});

std::optional<ArchiveDefect> archive_defect_named(std::string_view name);

}  // namespace tovik::testing
