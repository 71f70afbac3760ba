/*
 * Tests the release checks: version parsing and printing, the download base taken from a
 * marketplace URL, Ed25519 signature checks, the size, signature and format checks of a signed
 * release document, the gate against older releases, and the match between the marketplace copy
 * and the signed release. The signature tests first confirm that the test helpers reproduce the
 * published RFC 8032 vectors. They then confirm, using OpenSSL and libsodium, that each forged
 * input really is accepted by a lax verifier before expecting verify_signature to refuse it. The
 * SignedRelease fixture signs every document with one suite-wide key, so its format cases reach
 * the parser.
 */
#include "install/release_info.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <functional>
#include <string>
#include <vector>

#include "common/base64.h"
#include "fakes/service/release_maker.h"
#include "release_test_support.h"

namespace tovik {
namespace {

using testing::make_test_key_pair;
using testing::release_document;
using testing::sign_base64;
using testing::TestKeyPair;

// Turns each pair of hex digits into one byte, so "0a10" gives bytes 10 and 16. A trailing odd
// digit is dropped, and std::stoi throws on a pair that is not hex.
std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Keys and signatures reach verify_signature as base64 text, so the hex test data is converted to
// that form.
std::string b64_hex(std::string_view hex) { return base64_encode(from_hex(hex)); }

// Only three dot-separated decimal parts with no leading zero, sign, space or suffix pass.
// 999999999 is accepted and 1000000000 refused, so the upper bound of a part lies between these
// two values.
TEST(ParseXyzVersion, TakesThreePlainNumbersOnly) {
    const struct {
        std::string text;
        std::optional<XyzVersion> parsed;
    } cases[] = {
        {"1.21.0", XyzVersion{1, 21, 0}},
        {"0.0.0", XyzVersion{0, 0, 0}},
        {"999999999.10.3", XyzVersion{999999999, 10, 3}},
        {"1.21", std::nullopt},
        {"1.21.0.1", std::nullopt},
        {"01.21.0", std::nullopt},
        {"1.21.0-rc1", std::nullopt},
        {"1.21.x", std::nullopt},
        {"1..0", std::nullopt},
        {"1.21.", std::nullopt},
        {"", std::nullopt},
        {"+1.2.3", std::nullopt},
        {" 1.2.3", std::nullopt},
        {"1000000000.0.0", std::nullopt},
    };
    // The streamed text names the failing case, which the loop would otherwise hide.
    for (const auto& c : cases) EXPECT_EQ(parse_xyz_version(c.text), c.parsed) << c.text;
    EXPECT_EQ(version_text({1, 21, 0}), "1.21.0");
}

// The base is the marketplace URL up to and including its last slash, and only lowercase https and
// file schemes pass. The error ends with the base it found, so "marketplace.json" gives an error
// ending in "address " with nothing after it.
TEST(ReleaseBase, TakesTheMarketplaceFolderOfAnAllowedScheme) {
    const struct {
        std::string marketplace_url;
        std::expected<std::string, std::string> base;
    } cases[] = {
        {"https://tovik.invalid/dl/marketplace.json", "https://tovik.invalid/dl/"},
        {"file:///some/folder/marketplace.json", "file:///some/folder/"},
        {"marketplace.json", std::unexpected("unexpected download address ")},
        {"http://tovik.invalid/dl/marketplace.json", std::unexpected("unexpected download address http://tovik.invalid/dl/")},
        {"HTTPS://tovik.invalid/marketplace.json", std::unexpected("unexpected download address HTTPS://tovik.invalid/")},
        {"ftp://h/m.json", std::unexpected("unexpected download address ftp://h/")},
    };
    for (const auto& c : cases) {
        const auto base = release_base(c.marketplace_url);
        if (c.base) {
            EXPECT_EQ(base, *c.base) << c.marketplace_url;
        } else {
            ASSERT_FALSE(base) << c.marketplace_url;
            EXPECT_EQ(base.error(), (StepError{StepKey::runtimeDownload, c.base.error()})) << c.marketplace_url;
        }
    }
    // Without any slash the base is empty, which explains the bare "address " error above.
    EXPECT_EQ(url_base("no-slash"), "");
}

// RFC 8032, section 7.1, tests 1 to 3: secret seed, public key, message, signature.
struct Rfc8032Vector {
    // All four fields are hex text; the first vector's message is empty.
    std::string_view seed, public_key, message, signature;
};
constexpr Rfc8032Vector kRfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
     "24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302a"
     "eeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed2"
     "8dc027beceea1ec40a"},
};

// Each vector is first rebuilt with the test helpers: the seed gives the key, and signing gives
// the deterministic signature. A later failure therefore lies in verify_signature, not in the
// helpers. Appending one byte to the message must turn acceptance into the mismatch message.
TEST(VerifySignature, AcceptsTheRfc8032Vectors) {
    for (const auto& v : kRfc8032) {
        // The vectors themselves: the seed gives this key and this signature.
        const auto pair = testing::key_pair_from_seed(from_hex(v.seed));
        ASSERT_EQ(pair.public_key, b64_hex(v.public_key));
        ASSERT_EQ(sign_base64(from_hex(v.message), pair.secret_key), b64_hex(v.signature));

        EXPECT_TRUE(verify_signature(from_hex(v.message), b64_hex(v.signature), b64_hex(v.public_key)));
        // Surrounding white space of either text is not part of it.
        EXPECT_TRUE(verify_signature(from_hex(v.message), " " + b64_hex(v.signature) + "\n",
                                     "\t" + b64_hex(v.public_key) + "\r\n"));
        EXPECT_EQ(verify_signature(from_hex(v.message) + "x", b64_hex(v.signature), b64_hex(v.public_key)),
                  std::unexpected(std::string("the feed's signature does not match")));
    }
}

// Each case breaks only the key or only the signature. A bad key always gives "bad release key",
// and a bad signature gives "malformed". Line breaks inside the text and missing base64 padding
// are refused, while surrounding white space is not, as the previous test shows.
TEST(VerifySignature, RefusesKeysAndSignaturesOutOfShape) {
    const auto& v = kRfc8032[1];
    const std::string message = from_hex(v.message);
    const std::string key = b64_hex(v.public_key);
    const std::string signature = b64_hex(v.signature);
    const std::string bad_key = "bad release key";
    const std::string malformed = "the feed's signature is malformed";
    const struct {
        std::string name, signature, key, error;
    } cases[] = {
        {"31-byte key", signature, base64_encode(from_hex(v.public_key).substr(0, 31)), bad_key},
        {"33-byte key", signature, base64_encode(from_hex(v.public_key) + "x"), bad_key},
        {"key not base64", signature, "not a key!", bad_key},
        {"empty key", signature, "", bad_key},
        {"key with a line break inside", signature, key.substr(0, 20) + "\n" + key.substr(20), bad_key},
        // y = 2^255 - 1 is no field element, and x = 0 has no negative form.
        {"key with y above p", signature, b64_hex(std::string(62, 'f') + "7f"), bad_key},
        {"key of x = 0 signed", signature, b64_hex("01" + std::string(60, '0') + "80"), bad_key},
        {"63-byte signature", base64_encode(from_hex(v.signature).substr(0, 63)), key, malformed},
        {"empty signature", "", key, malformed},
        {"signature with a line break inside", signature.substr(0, 40) + "\n" + signature.substr(40), key, malformed},
        {"signature without padding", signature.substr(0, signature.size() - 2), key, malformed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verify_signature(message, c.signature, c.key), std::unexpected(c.error)) << c.name;
    }
}

// Accepts what the lax equation [S]B = R + [k]A accepts, as OpenSSL's Ed25519 does.
bool lax_verifier_accepts(std::string_view data, std::string_view signature, std::string_view key) {
    // Builds a raw Ed25519 key with OpenSSL; a key OpenSSL will not take counts as not accepted.
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(key.data()), key.size());
    if (!pkey) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The && chain stops early, so a failed context allocation or init gives false without calling
    // verify, and both objects are still freed below.
    const bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
                    EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

// With the neutral key and R = [S]B for a random S, the forgery satisfies the lax equation for any
// message, and the ASSERT proves OpenSSL takes it. verify_signature must answer with the mismatch
// message, not the bad-key one.
TEST(VerifySignature, RefusesAForgeryUnderASmallOrderKey) {
    // libsodium must be initialised before its random scalar and point functions are used.
    ASSERT_GE(sodium_init(), 0);
    // The neutral point as the key: [k]A vanishes, so R = [S]B signs every message.
    const std::string key = from_hex("01" + std::string(62, '0'));
    unsigned char scalar[32];
    unsigned char r[32];
    crypto_core_ed25519_scalar_random(scalar);
    // The noclamp variant multiplies by the scalar exactly as given; clamping would alter it, and
    // R would then no longer match S.
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(r, scalar), 0);
    // Ed25519 signature layout: the 32 bytes of R, then the 32 bytes of S.
    const std::string signature = std::string(reinterpret_cast<const char*>(r), 32) +
                                  std::string(reinterpret_cast<const char*>(scalar), 32);
    const std::string message = "schema 1, product tovik, whatever the forger likes";
    ASSERT_TRUE(lax_verifier_accepts(message, signature, key)) << "the forgery is not one";

    EXPECT_EQ(verify_signature(message, base64_encode(signature), base64_encode(key)),
              std::unexpected(std::string("the feed's signature does not match")));
}

// Replaces S with S + L, a second encoding of the same scalar, so only a check that S is below L
// can tell the two apart.
TEST(VerifySignature, RefusesANonCanonicalScalar) {
    const auto& v = kRfc8032[0];
    std::string signature = from_hex(v.signature);
    // S + L, with L the group order: the same value modulo L, written another way.
    const std::string order = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    // S sits little-endian in bytes 32 to 63, so the addition runs from the lowest byte with a
    // carry.
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = static_cast<unsigned char>(signature[32 + i]) + static_cast<unsigned char>(order[i]) + carry;
        signature[32 + i] = static_cast<char>(sum & 0xff);
        carry = sum >> 8;
    }
    // A carry out would mean S + L no longer fits in 32 bytes, and the case would not test what it
    // claims.
    ASSERT_EQ(carry, 0u);
    // Keeping the top bit clear means a refusal cannot come from a check of that bit alone.
    ASSERT_EQ(static_cast<unsigned char>(signature[63]) & 0x80, 0) << "top bit must stay clear";
    EXPECT_EQ(verify_signature(from_hex(v.message), base64_encode(signature), b64_hex(v.public_key)),
              std::unexpected(std::string("the feed's signature does not match")));
}

class SignedRelease : public ::testing::Test {
protected:
    // One key pair serves the whole suite; it is created once here and deleted and reset to null
    // in TearDownTestSuite.
    static void SetUpTestSuite() { keys_ = new TestKeyPair(make_test_key_pair()); }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }

    // The baseline release: version 1.21.0, a path naming that version, 64 lowercase hex digits
    // and size 1000.
    static ReleaseInfo release() { return {"1.21.0", "plugin/tovik-plugin-1.21.0.zip", std::string(64, 'a'), 1000}; }

    // Signs exactly the text being checked, so the signature always holds and any failure comes
    // from the format checks.
    std::expected<ReleaseInfo, StepError> check(const std::string& document) const {
        return check_signed_release(document, sign_base64(document, keys_->secret_key), keys_->public_key);
    }

    static inline TestKeyPair* keys_ = nullptr;
};

// The word in parentheses names the first format check that failed.
StepError format(std::string_view word) {
    return {StepKey::runtimeCheck, "the signed release information is not in the expected format (" + std::string(word) + ")"};
}

// Shows the order of checks. A wrong product with a wrong version still reports "schema", so
// schema and product come before version, then the plugin asset, path, size and digest. Size must
// be a JSON integer from 1 to 33,554,432 (32 MiB), since 1000.0 fails. Version 0.0.0 passes here;
// the minimum is enforced only by check_release_version. Unknown keys are ignored.
TEST_F(SignedRelease, ChecksTheFormatInOrder) {
    // The first asset is the plugin entry that release_document writes.
    const auto plugin = [](Json& doc) -> Json& { return doc["assets"][0]; };
    const struct {
        std::string name;
        std::function<void(Json&)> change;
        std::string word;  // empty: the release passes
    } cases[] = {
        {"as made", [](Json&) {}, ""},
        {"schema 2", [](Json& d) { d["schema"] = 2; }, "schema"},
        {"schema 1.0", [](Json& d) { d["schema"] = 1.0; }, "schema"},
        {"schema \"1\"", [](Json& d) { d["schema"] = "1"; }, "schema"},
        {"no schema", [](Json& d) { d.erase("schema"); }, "schema"},
        {"another product", [](Json& d) { d["product"] = "other"; }, "schema"},
        {"no product", [](Json& d) { d.erase("product"); }, "schema"},
        {"the product wrong and the version too", [](Json& d) { d["product"] = "x";
             d["version"] = "1"; }, "schema"},
        {"version 1.21", [](Json& d) { d["version"] = "1.21"; }, "version"},
        {"version 1.21.0.1", [](Json& d) { d["version"] = "1.21.0.1"; }, "version"},
        {"version 01.21.0", [](Json& d) { d["version"] = "01.21.0"; }, "version"},
        {"version 1.21.0-rc1", [](Json& d) { d["version"] = "1.21.0-rc1"; }, "version"},
        {"version 1.21.x", [](Json& d) { d["version"] = "1.21.x"; }, "version"},
        {"version a number", [](Json& d) { d["version"] = 1; }, "version"},
        {"version 0.0.0",
         [&](Json& d) { d["version"] = "0.0.0";
             // The plugin path must name the same version, so both change together.
             plugin(d)["path"] = "plugin/tovik-plugin-0.0.0.zip"; }, ""},
        {"no assets", [](Json& d) { d.erase("assets"); }, "no plugin"},
        {"assets empty", [](Json& d) { d["assets"] = Json::array(); }, "no plugin"},
        {"assets of strings", [](Json& d) { d["assets"] = Json::array({"plugin"}); }, "no plugin"},
        {"assets an object",
         [&](Json& d) {
             // The asset is copied first; assigning d["assets"] destroys the element a reference
             // would point into.
             const Json asset = plugin(d);
             d["assets"] = asset;
         },
         "no plugin"},
        {"kind runtime only", [&](Json& d) { plugin(d)["kind"] = "runtime"; }, "no plugin"},
        {"path of another version", [&](Json& d) { plugin(d)["path"] = "plugin/tovik-plugin-1.20.0.zip"; }, "plugin path"},
        {"no path", [&](Json& d) { plugin(d).erase("path"); }, "plugin path"},
        {"path a number", [&](Json& d) { plugin(d)["path"] = 7; }, "plugin path"},
        {"size 0", [&](Json& d) { plugin(d)["size"] = 0; }, "plugin size"},
        {"size 1", [&](Json& d) { plugin(d)["size"] = 1; }, ""},
        {"size 33,554,432", [&](Json& d) { plugin(d)["size"] = 33554432; }, ""},
        {"size 33,554,433", [&](Json& d) { plugin(d)["size"] = 33554433; }, "plugin size"},
        {"size -5", [&](Json& d) { plugin(d)["size"] = -5; }, "plugin size"},
        {"size 1.5", [&](Json& d) { plugin(d)["size"] = 1.5; }, "plugin size"},
        {"size 1000.0", [&](Json& d) { plugin(d)["size"] = 1000.0; }, "plugin size"},
        {"size \"1000\"", [&](Json& d) { plugin(d)["size"] = "1000"; }, "plugin size"},
        {"no size", [&](Json& d) { plugin(d).erase("size"); }, "plugin size"},
        {"digest in capitals", [&](Json& d) { plugin(d)["sha256"] = std::string(64, 'A'); }, "plugin SHA-256"},
        {"digest of 63", [&](Json& d) { plugin(d)["sha256"] = std::string(63, 'a'); }, "plugin SHA-256"},
        {"digest of 65", [&](Json& d) { plugin(d)["sha256"] = std::string(65, 'a'); }, "plugin SHA-256"},
        {"digest with a g", [&](Json& d) { plugin(d)["sha256"] = std::string(63, 'a') + "g"; }, "plugin SHA-256"},
        {"no digest", [&](Json& d) { plugin(d).erase("sha256"); }, "plugin SHA-256"},
        {"unknown keys", [&](Json& d) { d["notes"] = "x";
             plugin(d)["extra"] = Json::array(); }, ""},
    };
    for (const auto& c : cases) {
        // A fresh document for each case keeps changes from piling up.
        Json document = release_document(release());
        c.change(document);
        const auto result = check(document.dump());
        if (c.word.empty()) {
            // On success the returned version is the document's own, which for the 0.0.0 case is
            // 0.0.0.
            ASSERT_TRUE(result) << c.name << ": " << result.error().details;
            EXPECT_EQ(result->version, document["version"]) << c.name;
        } else {
            EXPECT_EQ(result, std::unexpected(format(c.word))) << c.name;
        }
    }
}

// Non-objects and runtime assets are skipped, and of the two plugin assets the earlier, changed
// one wins: digest of 'c' and size 77.
TEST_F(SignedRelease, TakesTheFirstPluginAsset) {
    Json document = release_document(release());
    Json runtime = {{"kind", "runtime"}, {"path", "runtime.zip"}, {"size", 5}, {"sha256", std::string(64, 'b')}};
    Json second = document["assets"][0];
    second["sha256"] = std::string(64, 'c');
    second["size"] = 77;
    document["assets"] = Json::array({"not an asset", runtime, second, document["assets"][0]});
    EXPECT_EQ(check(document.dump()),
              (ReleaseInfo{"1.21.0", "plugin/tovik-plugin-1.21.0.zip", std::string(64, 'c'), 77}));
}

// The text is parsed only after the signature holds, and every parse failure, including nesting
// too deep, maps to "not JSON".
TEST_F(SignedRelease, RefusesWhatIsNoJsonOnlyOnceSigned) {
    EXPECT_EQ(check("not json"), std::unexpected(format("not JSON")));
    EXPECT_EQ(check(""), std::unexpected(format("not JSON")));
    // Nested deeper than the reader goes: refused, not a crash.
    EXPECT_EQ(check(std::string(100'000, '[') + std::string(100'000, ']')), std::unexpected(format("not JSON")));
    // 128 brackets inside one object already make a depth of 129, which the reader refuses.
    EXPECT_EQ(check("{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}"), std::unexpected(format("not JSON")));
    // An unsigned document is never read: the signature message, not the format one.
    EXPECT_EQ(check_signed_release("not json", sign_base64("other", keys_->secret_key), keys_->public_key),
              std::unexpected(StepError{StepKey::runtimeCheck, std::string(kReleaseSignatureMismatch)}));
}

// The size check comes before the signature. Padding with spaces keeps the JSON valid, so exactly
// 262,144 bytes pass and one more byte fails, even with a garbage signature.
TEST_F(SignedRelease, RefusesTooBigBeforeTheSignature) {
    const std::string body = release_document(release()).dump();
    const std::string exact = body + std::string(kMaxReleaseDocument - body.size(), ' ');
    ASSERT_EQ(exact.size(), 262'144u);
    EXPECT_EQ(check(exact), release());
    const std::string over = exact + " ";
    EXPECT_EQ(check(over), std::unexpected(StepError{StepKey::runtimeCheck, "the release information is too big"}));
    EXPECT_EQ(check_signed_release(over, "garbage", keys_->public_key),
              std::unexpected(StepError{StepKey::runtimeCheck, "the release information is too big"}));
}

// Unlike verify_signature's separate messages, every key or signature fault here gives the one
// mismatch message. A trailing newline on the signature is still accepted.
TEST_F(SignedRelease, AnyKeyOrSignatureFaultIsTheOneSignatureMessage) {
    const std::string document = release_document(release()).dump();
    const std::string signature = sign_base64(document, keys_->secret_key);
    const std::string other_key = make_test_key_pair().public_key;
    const StepError mismatch{StepKey::runtimeCheck, std::string(kReleaseSignatureMismatch)};
    EXPECT_EQ(check_signed_release(document, signature + "\n", keys_->public_key), release());
    EXPECT_EQ(check_signed_release(document, signature, other_key), std::unexpected(mismatch));
    EXPECT_EQ(check_signed_release(document, "", keys_->public_key), std::unexpected(mismatch));
    EXPECT_EQ(check_signed_release(document, signature.substr(0, 30) + "\n" + signature.substr(30), keys_->public_key),
              std::unexpected(mismatch));
    EXPECT_EQ(check_signed_release(document, signature, "short"), std::unexpected(mismatch));
}

// With nothing installed, or an installed text that is not X.Y.Z ("2.0", "unknown"), the result is
// false. It is true only when the trimmed installed version equals the release, and an error when
// the installed version is newer. The 1.21.0 minimum applies whatever is installed. Comparison is
// numeric per part: 2.0.0 is older than 10.0.0, and 1.100.0 is newer than 1.99.0.
TEST(CheckReleaseVersion, GatesOlderReleases) {
    const struct {
        std::string release;
        std::optional<std::string> installed;
        std::expected<bool, std::string> result;
    } cases[] = {
        {"1.21.0", std::nullopt, false},
        {"1.21.0", "1.21.0", true},
        {"1.21.0", "  1.21.0  ", true},
        {"1.21.0", "1.21.0\n", true},
        {"1.21.0", "1.20.5", false},
        {"1.21.0", "1.22.0",
         std::unexpected("the signed release 1.21.0 is older than the installed Tovik 1.22.0; not going back")},
        {"1.21.0", "1.21.1",
         std::unexpected("the signed release 1.21.0 is older than the installed Tovik 1.21.1; not going back")},
        {"1.21.0", "2.0", false},
        {"1.21.0", "unknown", false},
        {"2.0.0", "10.0.0", std::unexpected("the signed release 2.0.0 is older than the installed Tovik 10.0.0; not going back")},
        {"1.20.9", std::nullopt,
         std::unexpected("the signed release 1.20.9 is older than 1.21.0, the oldest this app installs")},
        {"1.20.9", "1.0.0", std::unexpected("the signed release 1.20.9 is older than 1.21.0, the oldest this app installs")},
        {"0.0.0", std::nullopt, std::unexpected("the signed release 0.0.0 is older than 1.21.0, the oldest this app installs")},
        {"1.21", std::nullopt, std::unexpected("the signed release has no X.Y.Z version")},
        {"1.100.0", "1.99.0", false},
    };
    for (const auto& c : cases) {
        // The string_view points into c.installed, which lives until the loop ends.
        const std::optional<std::string_view> installed =
            c.installed ? std::optional<std::string_view>(*c.installed) : std::nullopt;
        EXPECT_EQ(check_release_version(c.release, installed), c.result)
            << c.release << " over " << c.installed.value_or("nothing");
    }
}

// For a match, the document must be an object with a name and an owner object, and exactly one
// plugin named tovik. That plugin needs the same version, an archive source with the same
// lowercase digest, and an https URL ending in "/" plus the signed path, free of spaces and
// U+0085. The host is not compared.
TEST(CheckMarketplaceCopy, NamesExactlyTheSignedArchive) {
    const ReleaseInfo release{"1.21.0", "plugin/tovik-plugin-1.21.0.zip", std::string(64, 'a'), 1000};
    const std::string good_url = "https://tovik.invalid/dl/plugin/tovik-plugin-1.21.0.zip";
    const auto entry = [&](const std::string& url) {
        return Json{{"name", "tovik"},
                    {"version", "1.21.0"},
                    {"source", {{"source", "archive"}, {"sha256", std::string(64, 'a')}, {"url", url}}}};
    };
    // Builds a passing document with another plugin first, applies one change, and returns its
    // text.
    const auto with = [&](std::function<void(Json&)> change) {
        Json doc = {{"name", "tovik"},
                    {"owner", {{"name", "Tovik"}}},
                    {"plugins", Json::array({Json{{"name", "other"}}, entry(good_url)})}};
        change(doc);
        return doc.dump();
    };
    // The tovik entry sits at index 1, after "other".
    const auto tovik = [](Json& doc) -> Json& { return doc["plugins"][1]; };
    const struct {
        std::string name;
        std::string content;
        std::string reason;  // empty: a match
    } cases[] = {
        {"a match", with([](Json&) {}), ""},
        {"too big", with([](Json&) {}) + std::string(262'144, ' '), "too big"},
        {"not JSON", "{", "not JSON"},
        {"empty", "", "not JSON"},
        {"no owner", with([](Json& d) { d.erase("owner"); }), "no name or owner"},
        {"owner a string", with([](Json& d) { d["owner"] = "Tovik"; }), "no name or owner"},
        {"no name", with([](Json& d) { d.erase("name"); }), "no name or owner"},
        {"an array", "[]", "no name or owner"},
        {"no plugins", R"({"name":"tovik","owner":{"name":"Tovik"}})", "not exactly one tovik plugin"},
        {"plugins an object", R"({"name":"tovik","owner":{},"plugins":{"name":"tovik"}})",
         "not exactly one tovik plugin"},
        {"no tovik", with([&](Json& d) { tovik(d)["name"] = "tovik2"; }), "not exactly one tovik plugin"},
        {"two tovik entries", with([&](Json& d) { d["plugins"].push_back(tovik(d)); }), "not exactly one tovik plugin"},
        {"another version", with([&](Json& d) { tovik(d)["version"] = "1.21.1"; }), "another version"},
        {"no version", with([&](Json& d) { tovik(d).erase("version"); }), "another version"},
        {"a git source", with([&](Json& d) { tovik(d)["source"]["source"] = "git"; }), "another archive"},
        {"another digest", with([&](Json& d) { tovik(d)["source"]["sha256"] = std::string(64, 'b'); }), "another archive"},
        {"digest in capitals", with([&](Json& d) { tovik(d)["source"]["sha256"] = std::string(64, 'A'); }),
         "another archive"},
        {"source a string", with([&](Json& d) { tovik(d)["source"] = "archive"; }), "another archive"},
        {"http", with([&](Json& d) { tovik(d)["source"]["url"] = "http://tovik.invalid/dl/plugin/tovik-plugin-1.21.0.zip"; }),
         "the archive elsewhere"},
        {"a space inside",
         with([&](Json& d) { tovik(d)["source"]["url"] = "https://tovik.invalid/d l/plugin/tovik-plugin-1.21.0.zip"; }),
         "the archive elsewhere"},
        {"a next-line character inside",
         with([&](Json& d) { tovik(d)["source"]["url"] = "https://tovik.invalid/\u0085/plugin/tovik-plugin-1.21.0.zip"; }),
         "the archive elsewhere"},
        {"no slash before the path",
         with([&](Json& d) { tovik(d)["source"]["url"] = "https://tovik.invalid/dlplugin/tovik-plugin-1.21.0.zip"; }),
         "the archive elsewhere"},
        {"another archive name",
         with([&](Json& d) { tovik(d)["source"]["url"] = "https://tovik.invalid/dl/plugin/tovik-plugin-1.21.1.zip"; }),
         "the archive elsewhere"},
        {"no url", with([&](Json& d) { tovik(d)["source"].erase("url"); }), "the archive elsewhere"},
        {"right under another host",
         with([&](Json& d) { tovik(d)["source"]["url"] = "https://127.0.0.1:8443/x/plugin/tovik-plugin-1.21.0.zip"; }), ""},
    };
    for (const auto& c : cases) {
        const auto result = check_marketplace_copy(c.content, release);
        if (c.reason.empty()) {
            EXPECT_TRUE(result) << c.name << ": " << result.error();
        } else {
            // Every failure shares one message naming the release version, and the reason appears
            // in parentheses.
            EXPECT_EQ(result, std::unexpected("the Tovik marketplace does not match the signed release 1.21.0 (" +
                                              c.reason + ")"))
                << c.name;
        }
    }
}

}  // namespace
}  // namespace tovik
