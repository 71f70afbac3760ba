/*
 * Fetches, authenticates and validates the plugin's release feed, then checks other inputs against
 * it. fetch_signed_release downloads the document and its detached signature and reads both with a
 * size bound. It hands them to check_signed_release, which refuses an oversized document, verifies
 * the Ed25519 signature and only then parses the JSON in read_release_info. Signature checking
 * first confirms with OpenSSL that the key decodes to a curve point, then runs libsodium's
 * verifier. The resulting ReleaseInfo feeds check_release_version, which gates on kMinRelease and
 * the installed version, and check_marketplace_copy, which demands that a marketplace.json points
 * at the same archive and digest.
 */
#include "install/release_info.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "common/base64.h"
#include "common/fd.h"
#include "common/json.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "install/download.h"

namespace tovik {

namespace {

constexpr std::string_view kBadKey = "bad release key";
constexpr std::string_view kMalformedSignature = "the feed's signature is malformed";
constexpr std::string_view kSignatureMismatch = "the feed's signature does not match";

// Trimmed and decoded key or signature text; none for invalid UTF-8, bad base64 or the wrong
// length.
std::optional<std::string> decode_base64_of_length(std::string_view text, std::size_t length) {
    // UTF-8 is checked before trimming, so trim_white only sees valid text; a decoded result of
    // any other length than the one asked, such as 31 or 33 bytes for a 32-byte key, is refused.
    if (!is_valid_utf8(text)) return std::nullopt;
    auto bytes = base64_decode(trim_white(text));
    if (!bytes || bytes->size() != length) return std::nullopt;
    return std::move(*bytes);
}

// Deleters for std::unique_ptr, so each OpenSSL number and context is freed on every early return
// of decodes_to_curve_point.
struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
struct BnCtxFree {
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Whether 32 bytes are the RFC 8032 encoding of a point of the curve: y below p, a square root
// for x, and no sign bit on x = 0. Small-order points pass here; the verifier refuses them.
bool decodes_to_curve_point(std::string_view key) {
    // The key is little-endian; reversing it gives the big-endian bytes BN_bin2bn expects, and the
    // top bit of the last key byte, now y_be[0], is the sign of x and is cleared before y is read.
    // Precondition: key holds at least 32 bytes, which verify_signature ensures by its length
    // check.
    std::array<unsigned char, 32> y_be{};
    for (std::size_t i = 0; i < 32; ++i) y_be[i] = static_cast<unsigned char>(key[31 - i]);
    const bool x_negative = (y_be[0] & 0x80) != 0;
    y_be[0] &= 0x7f;

    std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
    Bn p(BN_new()), y(BN_bin2bn(y_be.data(), static_cast<int>(y_be.size()), nullptr)), d(BN_new()), t(BN_new()),
        y2(BN_new()), u(BN_new()), v(BN_new()), w(BN_new()), e(BN_new()), one(BN_new());
    // Any allocation failure reads as "not a point", so the key is refused rather than half
    // checked.
    if (!ctx || !p || !y || !d || !t || !y2 || !u || !v || !w || !e || !one) return false;
    // p = 2^255 - 19; d = -121665 / 121666 mod p.
    if (!BN_set_word(one.get(), 1) || !BN_lshift(p.get(), one.get(), 255) || !BN_sub_word(p.get(), 19)) return false;
    // A y of p or above would be a second, non-canonical encoding of a smaller y, so it is
    // refused.
    if (BN_cmp(y.get(), p.get()) >= 0) return false;
    // d is formed in three steps: invert 121666, multiply by 121665, then subtract the product
    // from p to negate it.
    if (!BN_set_word(t.get(), 121666) || !BN_mod_inverse(d.get(), t.get(), p.get(), ctx.get())) return false;
    if (!BN_set_word(t.get(), 121665) || !BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get()) ||
        !BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get())) {
        return false;
    }
    // x^2 = (y^2 - 1) / (d y^2 + 1); the denominator is never 0 on this curve.
    if (!BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get()) ||
        !BN_mod_sub(u.get(), y2.get(), one.get(), p.get(), ctx.get()) ||
        !BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get()) ||
        !BN_mod_add(v.get(), v.get(), one.get(), p.get(), ctx.get())) {
        return false;
    }
    // u = 0 means y^2 = 1 and so x = 0; zero has no negative form, so a set sign bit makes the
    // encoding invalid.
    if (BN_is_zero(u.get())) return !x_negative;
    // w = u / v is the candidate x^2; it is not 0 here because u is not.
    if (!BN_mod_inverse(t.get(), v.get(), p.get(), ctx.get()) ||
        !BN_mod_mul(w.get(), u.get(), t.get(), p.get(), ctx.get())) {
        return false;
    }
    // Euler's criterion: w is a square exactly when w^((p-1)/2) is 1.
    if (!BN_sub(e.get(), p.get(), one.get()) || !BN_rshift1(e.get(), e.get()) ||
        !BN_mod_exp(t.get(), w.get(), e.get(), p.get(), ctx.get())) {
        return false;
    }
    // Only whether a root exists matters; the root itself is not computed, since for a nonzero x
    // either sign bit names a valid point.
    return BN_is_one(t.get());
}

// The function-local static runs sodium_init once, even under concurrent first calls, and caches
// the result; a failed init stays failed and makes every verification a mismatch.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Every format refusal shares StepKey::runtimeCheck and one message, with word naming the check
// that failed, such as "plugin size".
StepError format_error(std::string_view word) {
    return {StepKey::runtimeCheck,
            "the signed release information is not in the expected format (" + std::string(word) + ")"};
}

// Only exactly 64 lower-case hex characters pass, so an upper-case digest is refused rather than
// normalised and can later be compared byte for byte with a marketplace's sha256.
bool is_lower_hex_digest(const Json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A missing, negative or fractional size reads as 0.
std::uint64_t asset_size(const Json& asset) {
    // Unsigned is tested first so a value above the int64 range is returned whole; a negative
    // integer gives 0 and a non-integer such as 12.5 falls through to 0, both then refused by the
    // size check in read_release_info.
    const auto it = asset.find("size");
    if (it == asset.end()) return 0;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) {
        const auto n = it->get<std::int64_t>();
        return n > 0 ? static_cast<std::uint64_t>(n) : 0;
    }
    return 0;
}

bool is_string_equal(const Json& object, std::string_view key, std::string_view expected) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

// Unlike is_string_equal, this also refuses an empty string.
bool has_string(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

bool has_object(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_object();
}

// Up to limit + 1 bytes of a file: one byte more than allowed tells a file that is too big
// without reading it whole.
std::expected<std::string, std::string> read_bounded(const std::filesystem::path& path, std::size_t limit) {
    // O_CLOEXEC keeps the descriptor from leaking into programs this process starts.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(std::error_code(errno, std::system_category()).message());
    std::string bytes;
    // Example: limit 4096 gives a 4097-byte buffer; a 10000-byte file stops after 4097 bytes, and
    // the caller, seeing a size above the limit, refuses it.
    bytes.resize(limit + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            // A read interrupted by a signal is retried; 0 means end of file, so a shorter file
            // ends the loop early and the buffer is cut to what was read.
            if (errno == EINTR) continue;
            return std::unexpected(std::error_code(errno, std::system_category()).message());
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

std::optional<XyzVersion> parse_xyz_version(std::string_view text) {
    XyzVersion version{};
    std::size_t piece = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        const auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Nine digits cap each piece at 999,999,999, so the accumulation below never overflows 64
        // bits.
        if (piece >= version.size() || part.empty() || part.size() > 9) return std::nullopt;
        if (part.size() > 1 && part.front() == '0') return std::nullopt;
        std::uint64_t value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        version[piece++] = value;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (piece != version.size()) return std::nullopt;
    return version;
}

std::string version_text(const XyzVersion& version) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
}

std::string_view url_base(std::string_view url) {
    const auto slash = url.rfind('/');
    if (slash == std::string_view::npos) return {};
    return url.substr(0, slash + 1);
}

std::expected<std::string, StepError> release_base(std::string_view marketplace_url) {
    const auto base = url_base(marketplace_url);
    // The scheme is checked on the base, so a URL without any "/" gives an empty base and is
    // refused here too.
    if (!base.starts_with("https://") && !base.starts_with("file://")) {
        return std::unexpected(StepError{StepKey::runtimeDownload, "unexpected download address " + std::string(base)});
    }
    return std::string(base);
}

std::expected<void, std::string> verify_signature(std::string_view data, std::string_view signature_text,
                                                  std::string_view key_text) {
    // The key is checked first, so a bad key is reported as such even when the signature is also
    // broken.
    const auto key = decode_base64_of_length(key_text, crypto_sign_PUBLICKEYBYTES);
    // Refusing a key that is not a curve point here keeps a broken key from being reported as a
    // mere signature mismatch.
    if (!key || !decodes_to_curve_point(*key)) return std::unexpected(std::string(kBadKey));
    const auto signature = decode_base64_of_length(signature_text, crypto_sign_BYTES);
    if (!signature) return std::unexpected(std::string(kMalformedSignature));
    // libsodium's verifier is the strict one: canonical S, R and the key not of small order.
    if (!sodium_ready() ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                    reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                    reinterpret_cast<const unsigned char*>(key->data())) != 0) {
        return std::unexpected(std::string(kSignatureMismatch));
    }
    return {};
}

// Checks run in a fixed order and stop at the first failure, whose message word names the check;
// fields not looked at are ignored.
std::expected<ReleaseInfo, StepError> read_release_info(std::string_view document) {
    const auto parsed = parse_json(document);
    if (!parsed) return std::unexpected(format_error("not JSON"));
    const Json& doc = *parsed;

    if (!doc.is_object()) return std::unexpected(format_error("schema"));
    const auto schema = doc.find("schema");
    // The schema must be an integer equal to 1 and product exactly "tovik"; either failure reports
    // "schema".
    if (schema == doc.end() || !schema->is_number_integer() || *schema != 1 || !is_string_equal(doc, "product", "tovik")) {
        return std::unexpected(format_error("schema"));
    }

    const auto version = doc.find("version");
    if (version == doc.end() || !version->is_string() || !parse_xyz_version(version->get_ref<const std::string&>())) {
        return std::unexpected(format_error("version"));
    }
    const auto& version_text_value = version->get_ref<const std::string&>();

    const Json* asset = nullptr;
    // Only the first array element whose kind is "plugin" is used; later ones are ignored, and a
    // missing or non-array assets reports "no plugin".
    if (const auto assets = doc.find("assets"); assets != doc.end() && assets->is_array()) {
        const auto found = std::find_if(assets->begin(), assets->end(), [](const Json& element) {
            return element.is_object() && is_string_equal(element, "kind", "plugin");
        });
        if (found != assets->end()) asset = &*found;
    }
    if (!asset) return std::unexpected(format_error("no plugin"));

    // The path is fixed by the version: "1.21.0" demands exactly "plugin/tovik-plugin-1.21.0.zip",
    // so a signed document cannot point the archive anywhere else.
    const std::string path = "plugin/tovik-plugin-" + version_text_value + ".zip";
    if (!is_string_equal(*asset, "path", path)) return std::unexpected(format_error("plugin path"));

    const std::uint64_t size = asset_size(*asset);
    // Size 0, which also covers a missing or invalid size, and anything above kMaxPluginArchive
    // are refused.
    if (size < 1 || size > kMaxPluginArchive) return std::unexpected(format_error("plugin size"));

    const auto digest = asset->find("sha256");
    if (digest == asset->end() || !is_lower_hex_digest(*digest)) return std::unexpected(format_error("plugin SHA-256"));

    return ReleaseInfo{version_text_value, path, digest->get<std::string>(), size};
}

std::expected<ReleaseInfo, StepError> check_signed_release(std::string_view document, std::string_view signature_text,
                                                           std::string_view key_text) {
    // fetch_signed_release reads up to one byte past kMaxReleaseDocument, so a file that is too
    // big arrives here with that extra byte and is refused.
    if (document.size() > kMaxReleaseDocument) {
        return std::unexpected(StepError{StepKey::runtimeCheck, std::string(kReleaseTooBig)});
    }
    // Every failure of verify_signature becomes the one kReleaseSignatureMismatch error; its
    // detailed message is dropped.
    if (!verify_signature(document, signature_text, key_text)) {
        return std::unexpected(StepError{StepKey::runtimeCheck, std::string(kReleaseSignatureMismatch)});
    }
    return read_release_info(document);
}

std::expected<ReleaseInfo, StepError> fetch_signed_release(const std::optional<std::string>& path_env,
                                                           std::string_view base, const std::filesystem::path& folder,
                                                           std::string_view key_text,
                                                           const ProgressCallback& progress) {
    const auto document_path = folder / "latest.json";
    const auto signature_path = folder / "latest.json.sig";
    const std::string document_url = std::string(base) + "releases/latest.json";
    // Both downloads must succeed before either file is read; the first failure is returned
    // unchanged.
    if (auto got = curl_download(path_env, document_url, document_path, progress); !got) {
        return std::unexpected(std::move(got.error()));
    }
    // The signature comes from the document's own URL plus ".sig".
    if (auto got = curl_download(path_env, document_url + ".sig", signature_path, progress); !got) {
        return std::unexpected(std::move(got.error()));
    }

    const auto document = read_bounded(document_path, kMaxReleaseDocument);
    if (!document) return std::unexpected(StepError{StepKey::runtimeDownload, document.error()});

    // Unreadable, oversized or non-UTF-8 signature text is no signature.
    std::string signature;
    // An empty signature cannot decode to crypto_sign_BYTES bytes, so each of these cases ends as
    // a signature mismatch rather than a read error; the size test catches the extra byte
    // read_bounded may return.
    if (auto text = read_bounded(signature_path, kMaxSignatureFile);
        text && text->size() <= kMaxSignatureFile && is_valid_utf8(*text)) {
        signature = std::move(*text);
    }
    return check_signed_release(*document, signature, key_text);
}

std::expected<bool, std::string> check_release_version(std::string_view version,
                                                       std::optional<std::string_view> installed) {
    const auto release = parse_xyz_version(version);
    if (!release) return std::unexpected(std::string("the signed release has no X.Y.Z version"));
    // The dereference relies on kMinRelease being a valid X.Y.Z.
    const auto minimum = *parse_xyz_version(kMinRelease);
    // XyzVersion is a std::array, so < compares piece by piece: 1.9.0 is below 1.21.0 because 9 <
    // 21.
    if (*release < minimum) {
        return std::unexpected("the signed release " + version_text(*release) + " is older than " + version_text(minimum) +
                               ", the oldest this app installs");
    }
    // An installed version that is absent, not UTF-8 or not X.Y.Z counts as nothing installed, so
    // any release at or above kMinRelease proceeds as new.
    if (!installed || !is_valid_utf8(*installed)) return false;
    const auto current = parse_xyz_version(trim_white(*installed));
    if (!current) return false;
    // Example: release 1.21.0 with installed 1.22.3 is refused as a downgrade; installed 1.21.0
    // gives true and 1.20.9 gives false.
    if (*release < *current) {
        return std::unexpected("the signed release " + version_text(*release) + " is older than the installed Tovik " +
                               version_text(*current) + "; not going back");
    }
    return *release == *current;
}

std::expected<void, std::string> check_marketplace_copy(std::string_view content, const ReleaseInfo& release) {
    // Each refusal names the signed version and a short reason; the checks stop at the first
    // failure.
    const auto fail = [&](std::string_view reason) {
        return std::unexpected(
            "the Tovik marketplace does not match the signed release " + release.version + " (" + std::string(reason) + ")");
    };
    if (content.size() > kMaxReleaseDocument) return fail("too big");
    const auto parsed = parse_json(content);
    if (!parsed) return fail("not JSON");
    // Claude Code refuses a marketplace without these, so such a copy could never be installed from.
    if (!parsed->is_object() || !has_string(*parsed, "name") || !has_object(*parsed, "owner")) {
        return fail("no name or owner");
    }

    // All plugins named "tovik" are counted, so two entries, even identical ones, are refused just
    // as none is.
    const Json* entry = nullptr;
    std::size_t entries = 0;
    if (parsed->is_object()) {
        if (const auto plugins = parsed->find("plugins"); plugins != parsed->end() && plugins->is_array()) {
            for (const Json& element : *plugins) {
                if (element.is_object() && is_string_equal(element, "name", "tovik")) {
                    entry = &element;
                    ++entries;
                }
            }
        }
    }
    if (entries != 1) return fail("not exactly one tovik plugin");

    // Version and digest must equal the signed values byte for byte; read_release_info only
    // accepts lower-case digests.
    if (!is_string_equal(*entry, "version", release.version)) return fail("another version");

    const auto source = entry->find("source");
    if (source == entry->end() || !source->is_object() || !is_string_equal(*source, "source", "archive") ||
        !is_string_equal(*source, "sha256", release.sha256)) {
        return fail("another archive");
    }

    const auto url = source->find("url");
    if (url == source->end() || !url->is_string()) return fail("the archive elsewhere");
    const auto& text = url->get_ref<const std::string&>();
    bool clean = true;
    // Every character is decoded, so the loop relies on next_char moving pos forward; white space
    // or a control character anywhere marks the URL.
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = next_char(text, pos);
        if (is_white_space(c) || is_control_char(c)) clean = false;
    }
    // The URL must start with https and end in "/" plus the signed path: for 1.21.0 it must end in
    // "/plugin/tovik-plugin-1.21.0.zip".
    if (!clean || text.size() < 8 || !text.starts_with("https://") || !text.ends_with("/" + release.path)) {
        return fail("the archive elsewhere");
    }
    return {};
}

}  // namespace tovik
