#include "fakes/service/release_maker.h"

#include <sodium.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

#include "common/base64.h"
#include "common/crypto.h"

namespace tovik::testing {

namespace {

// Searched in order by release_defect_named. The count in the type must grow with each added row,
// since more rows than the count do not compile.
constexpr std::array<std::pair<std::string_view, ReleaseDefect>, 10> kDefectNames = {{
    {"bad_signature", ReleaseDefect::bad_signature},
    {"no_signature", ReleaseDefect::no_signature},
    {"no_release", ReleaseDefect::no_release},
    {"wrong_product", ReleaseDefect::wrong_product},
    {"marketplace_other_version", ReleaseDefect::marketplace_other_version},
    {"marketplace_other_archive", ReleaseDefect::marketplace_other_archive},
    {"marketplace_elsewhere", ReleaseDefect::marketplace_elsewhere},
    {"marketplace_two_entries", ReleaseDefect::marketplace_two_entries},
    {"marketplace_no_owner", ReleaseDefect::marketplace_no_owner},
    {"no_archive", ReleaseDefect::no_archive},
}};

// Searched by archive_defect_named in the same way; the count must match the rows.
constexpr std::array<std::pair<std::string_view, ArchiveDefect>, 5> kArchiveDefectNames = {{
    {"unsafe_name", ArchiveDefect::unsafe_name},
    {"odd_modes", ArchiveDefect::odd_modes},
    {"bad_crc", ArchiveDefect::bad_crc},
    {"bzip2_entry", ArchiveDefect::bzip2_entry},
    {"other_plugin_version", ArchiveDefect::other_plugin_version},
}};

// The bad_crc entry's data. It is stored uncompressed, so this text appears unchanged in the
// archive bytes where with_bad_crc finds it. It must occur nowhere else in those bytes.
constexpr std::string_view kCrcMarker = "stored data whose CRC-32 is checked";

[[noreturn]] void zip_failed(std::string_view what, zip_error_t* error) {
    throw std::runtime_error(std::string(what) + ": " + zip_error_strerror(error));
}

std::string read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// sodium_init returns 1 when libsodium is already set up, so calling this before every use only
// costs a check.
void ensure_sodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium does not start");
}

// Truncates an existing file, so a later release overwrites the earlier one's files. Checking the
// stream after the write catches both a failed open and a failed write.
void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Json marketplace_entry(const ReleaseInfo& release, std::string_view url) {
    Json source = Json::object();
    source["source"] = "archive";
    source["sha256"] = release.sha256;
    source["url"] = std::string(url);
    Json entry = Json::object();
    entry["name"] = "tovik";
    entry["version"] = release.version;
    entry["source"] = std::move(source);
    return entry;
}

}  // namespace

// A fresh random seed, so each call gives a new key pair; the key derivation itself is shared with
// key_pair_from_seed.
TestKeyPair make_test_key_pair() {
    ensure_sodium();
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    randombytes_buf(seed.data(), seed.size());
    return key_pair_from_seed({reinterpret_cast<const char*>(seed.data()), seed.size()});
}

// The same seed always gives the same pair, which lets a key file hold only the 32-byte seed.
TestKeyPair key_pair_from_seed(std::string_view seed) {
    ensure_sodium();
    if (seed.size() != crypto_sign_SEEDBYTES) throw std::runtime_error("a seed has 32 bytes");
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), reinterpret_cast<const unsigned char*>(seed.data()));
    return {base64_encode({reinterpret_cast<const char*>(public_key.data()), public_key.size()}),
            std::string(reinterpret_cast<const char*>(secret_key.data()), secret_key.size())};
}

// Only the 64-byte libsodium secret key is accepted, not a seed. The 64-byte signature encodes to
// 88 base64 characters.
std::string sign_base64(std::string_view data, std::string_view secret_key) {
    ensure_sodium();
    if (secret_key.size() != crypto_sign_SECRETKEYBYTES) throw std::runtime_error("a secret key has 64 bytes");
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         reinterpret_cast<const unsigned char*>(secret_key.data()));
    return base64_encode({reinterpret_cast<const char*>(signature.data()), signature.size()});
}

Json release_document(const ReleaseInfo& release) {
    Json asset = Json::object();
    asset["kind"] = "plugin";
    asset["path"] = release.path;
    asset["size"] = release.size;
    asset["sha256"] = release.sha256;
    Json document = Json::object();
    document["schema"] = 1;
    document["product"] = "tovik";
    document["version"] = release.version;
    document["assets"] = Json::array({std::move(asset)});
    return document;
}

// Example: version "1.21.0" gives the path "plugin/tovik-plugin-1.21.0.zip", the archive's
// lowercase hex SHA-256 and its byte size.
ReleaseInfo make_release(const std::filesystem::path& folder, const ReleaseSpec& spec) {
    const auto has = [&](ReleaseDefect defect) { return spec.defects.contains(defect); };
    const ReleaseInfo release{spec.version, "plugin/tovik-plugin-" + spec.version + ".zip",
                              hex_lower(sha256(spec.archive)), spec.archive.size()};

    Json document = release_document(release);
    // Changed before the text is dumped and signed, so the signature still verifies and only the
    // product check can reject it.
    if (has(ReleaseDefect::wrong_product)) document["product"] = "other";
    const std::string text = document.dump(2) + "\n";
    if (!has(ReleaseDefect::no_release)) write_bytes(folder / "releases/latest.json", text);
    if (!has(ReleaseDefect::no_signature)) {
        // The signature covers the text plus one trailing space, so it never matches the bytes
        // written to latest.json.
        const std::string signed_bytes = has(ReleaseDefect::bad_signature) ? text + " " : text;
        write_bytes(folder / "releases/latest.json.sig", sign_base64(signed_bytes, spec.secret_key) + "\n");
    }
    if (!has(ReleaseDefect::no_archive)) write_bytes(folder / release.path, spec.archive);

    // Marketplace defects change only this copy; the returned release keeps the true version, path
    // and hash.
    ReleaseInfo listed = release;
    if (has(ReleaseDefect::marketplace_other_version)) listed.version = "9.9.9";
    // Sixty-four zeros have the form of a SHA-256 hex digest but do not name this archive.
    if (has(ReleaseDefect::marketplace_other_archive)) listed.sha256 = std::string(64, '0');
    // The .invalid top-level domain never resolves, so a client that follows this URL fails.
    const std::string url = has(ReleaseDefect::marketplace_elsewhere) ? "https://elsewhere.invalid/" + release.path
                                                                      : spec.base_url + release.path;
    Json plugins = Json::array({marketplace_entry(listed, url)});
    // An identical second entry, so the marketplace lists the plugin twice.
    if (has(ReleaseDefect::marketplace_two_entries)) plugins.push_back(marketplace_entry(listed, url));
    Json marketplace = Json::object();
    marketplace["name"] = "tovik";
    if (!has(ReleaseDefect::marketplace_no_owner)) marketplace["owner"] = Json{{"name", "Tovik"}};
    marketplace["plugins"] = std::move(plugins);
    // Written whatever the defects, so a client always finds a marketplace.
    write_bytes(folder / "marketplace.json", marketplace.dump(2) + "\n");
    return release;
}

std::optional<ReleaseDefect> release_defect_named(std::string_view name) {
    for (const auto& [text, defect] : kDefectNames) {
        if (text == name) return defect;
    }
    return std::nullopt;
}

// Builds the archive in a memory buffer. ZIP_TRUNCATE starts it empty.
std::string make_zip(const std::vector<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) zip_failed("zip buffer", &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        zip_failed("zip open", &error);
    }
    // Adds a reference so the buffer survives zip_close or zip_discard. Every path below then
    // frees it exactly once.
    zip_source_keep(buffer);  // read back after zip_close
    for (const ZipEntry& entry : entries) {
        zip_int64_t index = -1;
        if (entry.name.ends_with('/')) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // With freep 0, libzip reads entry.data without owning it. The data must stay valid
            // until zip_close, which holds because entries outlives it.
            zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
            if (data) index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // A source that zip_file_add did not take is still ours to free; on success the
            // archive owns it.
            if (index < 0 && data) zip_source_free(data);
            if (index >= 0 &&
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.method, 0) != 0) {
                index = -1;
            }
        }
        if (index < 0 || zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                                          entry.host_system, entry.attributes) != 0) {
            // The message is copied before zip_discard frees the archive and its error.
            const std::string text = zip_error_strerror(zip_get_error(archive));
            zip_discard(archive);
            zip_source_free(buffer);
            throw std::runtime_error("zip entry " + entry.name + ": " + text);
        }
    }
    if (zip_close(archive) != 0) {
        zip_error_t* failure = zip_get_error(archive);
        const std::string text = zip_error_strerror(failure);
        zip_discard(archive);
        zip_source_free(buffer);
        throw std::runtime_error("zip close: " + text);
    }
    std::string bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Reads the closed buffer back whole. A short read shrinks the result, and a failed read
    // leaves it empty, which the check below turns into an error.
    if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
        bytes.resize(static_cast<std::size_t>(stat.size));
        const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
        zip_source_close(buffer);
        bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    }
    zip_source_free(buffer);
    if (bytes.empty()) throw std::runtime_error("zip: nothing written");
    return bytes;
}

// Flips bit 0x20 of the first byte of stored_data, so 's' (0x73) becomes 'S' (0x53). The stored
// CRC-32 is left as it was. Empty data is refused because find would match it at offset 0.
std::string with_bad_crc(std::string archive, std::string_view stored_data) {
    const std::size_t at = archive.find(stored_data);
    if (at == std::string::npos || stored_data.empty()) throw std::runtime_error("stored data not in the archive");
    // Only the first match changes, which is why the data must be unique in the archive.
    archive[at] = static_cast<char>(archive[at] ^ 0x20);
    return archive;
}

std::filesystem::path stand_in_plugin_root() { return TOVIK_STAND_IN_PLUGIN_DIR; }

std::string plugin_archive(std::string_view version, const std::set<ArchiveDefect>& defects) {
    const auto has = [&](ArchiveDefect defect) { return defects.contains(defect); };
    // The upper 16 bits of external attributes hold the Unix mode. 0100644 is a regular file with
    // rw-r--r--, and 0100755 is one with rwxr-xr-x.
    constexpr std::uint32_t kUnixFile = 0100644u << 16;
    constexpr std::uint32_t kUnixProgram = 0100755u << 16;
    Json manifest = Json::object();
    manifest["name"] = "tovik";
    manifest["version"] = std::string(version) + (has(ArchiveDefect::other_plugin_version) ? "-rc.2" : "");
    std::vector<ZipEntry> entries;
    entries.push_back({".claude-plugin/plugin.json", manifest.dump(2) + "\n", 3, kUnixFile});
    entries.push_back({"VERSION", std::string(version) + "\n", 3, kUnixFile});
    std::vector<std::filesystem::path> files;
    // Only regular files are packed. Sorting makes the entry order, and so the archive hash,
    // independent of directory listing order.
    for (const auto& item : std::filesystem::directory_iterator(stand_in_plugin_root() / "bin")) {
        if (item.is_regular_file()) files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::uint32_t mode = kUnixProgram;
        // 0104777 adds the setuid bit to rwxrwxrwx.
        if (has(ArchiveDefect::odd_modes) && file.filename() == "tovik-run") mode = 0104777u << 16;
        entries.push_back({"bin/" + file.filename().string(), read_file_bytes(file), 3, mode});
    }
    // Host 0 is MS-DOS, where attribute bit 0x01 marks a read-only file. The method keeps its
    // default of deflate.
    if (has(ArchiveDefect::odd_modes)) entries.push_back({"README", "read me\n", 0, 0x01});
    if (has(ArchiveDefect::bzip2_entry)) entries.push_back({"notes.txt", "packed with bzip2\n", 3, kUnixFile, ZIP_CM_BZIP2});
    if (has(ArchiveDefect::bad_crc)) entries.push_back({"checked.txt", std::string(kCrcMarker), 3, kUnixFile, ZIP_CM_STORE});
    // Added last, after all of the plugin's real files.
    if (has(ArchiveDefect::unsafe_name)) entries.push_back({"../evil", "outside\n", 3, kUnixFile});
    std::string archive = make_zip(entries);
    // The corruption happens after packing, because libzip writes the correct CRC when it stores
    // the entry.
    return has(ArchiveDefect::bad_crc) ? with_bad_crc(std::move(archive), kCrcMarker) : archive;
}

std::optional<ArchiveDefect> archive_defect_named(std::string_view name) {
    for (const auto& [text, defect] : kArchiveDefectNames) {
        if (text == name) return defect;
    }
    return std::nullopt;
}

}  // namespace tovik::testing
