// Signatures of the program's updater for tests: a throwaway key written as a minisign public-key
// file, and minisign signature files of the prehashed kind, both as the base64 texts the feed and
// the configuration carry.
#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

#include "common/base64.h"
#include "fakes/service/release_maker.h"

namespace tovik::testing {

// Minisign key ids are eight bytes, and this text is exactly eight characters long.
inline constexpr std::string_view kTestKeyId = "tovik-id";

// The decoded public key follows the "Ed" algorithm tag and the key id inside the base64 line; the
// whole file is base64-encoded again because the configuration carries it in that form.
inline std::string minisign_public_file(const TestKeyPair& keys, std::string_view key_id = kTestKeyId) {
    const std::string file = "untrusted comment: minisign public key for tests\n" +
                             base64_encode("Ed" + std::string(key_id) + *base64_decode(keys.public_key)) + "\n";
    return base64_encode(file);
}

// Signs a BLAKE2b-512 digest of the data rather than the data itself, which the "ED" tag declares.
inline std::string minisign_signature(std::string_view data, const TestKeyPair& keys, std::string_view trusted_comment,
                                      std::string_view key_id = kTestKeyId) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    // The secret key string is used as raw libsodium secret-key bytes, while the public key above
    // is base64-decoded first.
    const auto* secret = reinterpret_cast<const unsigned char*>(keys.secret_key.data());
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, digest, sizeof digest, secret);
    const std::string sig_text(reinterpret_cast<const char*>(sig), sizeof sig);
    // The global signature covers both the data signature and the trusted comment, so changing the
    // comment breaks verification.
    const std::string global_input = sig_text + std::string(trusted_comment);
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), secret);
    // The file has four lines: untrusted comment, tag with key id and signature, trusted comment,
    // and global signature.
    const std::string file = "untrusted comment: signature from a test key\n" +
                             base64_encode("ED" + std::string(key_id) + sig_text) + "\ntrusted comment: " +
                             std::string(trusted_comment) + "\n" +
                             base64_encode(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
    return base64_encode(file);
}

}  // namespace tovik::testing
