#include "fakes/service/release_maker.h"

#include <sodium.h>

#include <array>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "common/base64.h"
#include "common/crypto.h"

namespace tovik::testing {

namespace {

constexpr std::array<std::pair<std::string_view, ReleaseDefect>, 9> kDefectNames = {{
    {"bad_signature", ReleaseDefect::bad_signature},
    {"no_signature", ReleaseDefect::no_signature},
    {"no_release", ReleaseDefect::no_release},
    {"wrong_product", ReleaseDefect::wrong_product},
    {"marketplace_other_version", ReleaseDefect::marketplace_other_version},
    {"marketplace_other_archive", ReleaseDefect::marketplace_other_archive},
    {"marketplace_elsewhere", ReleaseDefect::marketplace_elsewhere},
    {"marketplace_two_entries", ReleaseDefect::marketplace_two_entries},
    {"no_archive", ReleaseDefect::no_archive},
}};

void ensure_sodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium does not start");
}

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

TestKeyPair make_test_key_pair() {
    ensure_sodium();
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    randombytes_buf(seed.data(), seed.size());
    return key_pair_from_seed({reinterpret_cast<const char*>(seed.data()), seed.size()});
}

TestKeyPair key_pair_from_seed(std::string_view seed) {
    ensure_sodium();
    if (seed.size() != crypto_sign_SEEDBYTES) throw std::runtime_error("a seed has 32 bytes");
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), reinterpret_cast<const unsigned char*>(seed.data()));
    return {base64_encode({reinterpret_cast<const char*>(public_key.data()), public_key.size()}),
            std::string(reinterpret_cast<const char*>(secret_key.data()), secret_key.size())};
}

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

ReleaseInfo make_release(const std::filesystem::path& folder, const ReleaseSpec& spec) {
    const auto has = [&](ReleaseDefect defect) { return spec.defects.contains(defect); };
    const ReleaseInfo release{spec.version, "plugin/tovik-plugin-" + spec.version + ".zip",
                              hex_lower(sha256(spec.archive)), spec.archive.size()};

    Json document = release_document(release);
    if (has(ReleaseDefect::wrong_product)) document["product"] = "other";
    const std::string text = document.dump(2) + "\n";
    if (!has(ReleaseDefect::no_release)) write_bytes(folder / "releases/latest.json", text);
    if (!has(ReleaseDefect::no_signature)) {
        const std::string signed_bytes = has(ReleaseDefect::bad_signature) ? text + " " : text;
        write_bytes(folder / "releases/latest.json.sig", sign_base64(signed_bytes, spec.secret_key) + "\n");
    }
    if (!has(ReleaseDefect::no_archive)) write_bytes(folder / release.path, spec.archive);

    ReleaseInfo listed = release;
    if (has(ReleaseDefect::marketplace_other_version)) listed.version = "9.9.9";
    if (has(ReleaseDefect::marketplace_other_archive)) listed.sha256 = std::string(64, '0');
    const std::string url = has(ReleaseDefect::marketplace_elsewhere) ? "https://elsewhere.invalid/" + release.path
                                                                      : spec.base_url + release.path;
    Json plugins = Json::array({marketplace_entry(listed, url)});
    if (has(ReleaseDefect::marketplace_two_entries)) plugins.push_back(marketplace_entry(listed, url));
    Json marketplace = Json::object();
    marketplace["name"] = "tovik";
    marketplace["plugins"] = std::move(plugins);
    write_bytes(folder / "marketplace.json", marketplace.dump(2) + "\n");
    return release;
}

std::optional<ReleaseDefect> release_defect_named(std::string_view name) {
    for (const auto& [text, defect] : kDefectNames) {
        if (text == name) return defect;
    }
    return std::nullopt;
}

}  // namespace tovik::testing
