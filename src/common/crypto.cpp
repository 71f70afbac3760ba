/*
 * Wraps OpenSSL for hashing, HMAC, randomness, constant-time comparison and hex output. Digest and
 * HMAC failures abort the program. random_bytes instead returns its failure as an error. The ptr
 * helper gives every OpenSSL call a valid pointer, even for empty input.
 */
#include "common/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace tovik {
namespace {

// OpenSSL wants a non-null pointer even for zero bytes.
const unsigned char* ptr(std::string_view s) {
    static const unsigned char empty = 0;
    return s.empty() ? &empty : reinterpret_cast<const unsigned char*>(s.data());
}

// Takes the oldest queued error, formats it into 256 bytes, then clears the queue so a later call
// does not report a stale error.
std::string openssl_error_text() {
    const unsigned long code = ERR_get_error();
    if (code == 0) return "unknown OpenSSL error";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    ERR_clear_error();
    return buf;
}

}  // namespace

// A digest that cannot be computed means a broken crypto library; carrying on with a
// made-up digest could make a check pass, so these stop the program instead.
Sha256Digest sha256(std::string_view data) {
    Sha256Digest out{};
    unsigned int len = 0;
    // EVP_Digest returns 1 on success; the length check protects the fixed 32-byte array.
    if (EVP_Digest(ptr(data), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 ||
        len != out.size()) {
        std::abort();
    }
    return out;
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view data) {
    Sha256Digest out{};
    unsigned int len = 0;
    // HMAC takes the key length as an int, so a key above INT_MAX is refused before the cast could
    // wrap.
    if (key.size() > INT_MAX ||
        HMAC(EVP_sha256(), ptr(key), static_cast<int>(key.size()), ptr(data), data.size(), out.data(),
             &len) == nullptr ||
        len != out.size()) {
        std::abort();
    }
    return out;
}

std::expected<std::string, CryptoError> random_bytes(std::size_t n) {
    std::string out(n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    for (std::size_t done = 0; done < n;) {
        // RAND_bytes takes an int count, so a large n is drawn in pieces of at most INT_MAX bytes.
        const std::size_t chunk = std::min<std::size_t>(n - done, INT_MAX);
        if (RAND_bytes(p + done, static_cast<int>(chunk)) != 1) {
            // Wipes whatever part was already filled before the error is returned.
            OPENSSL_cleanse(p, n);
            return std::unexpected(CryptoError{"random bytes unavailable: " + openssl_error_text()});
        }
        done += chunk;
    }
    return out;
}

bool constant_time_equal(std::span<const unsigned char> a, std::span<const unsigned char> b) {
    if (a.size() != b.size()) return false;
    // Two empty inputs are equal without calling CRYPTO_memcmp.
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    return constant_time_equal(std::span(ptr(a), a.size()), std::span(ptr(b), b.size()));
}

std::string hex_lower(std::span<const unsigned char> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // High nibble first: byte 0xA5 becomes "a5".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::string hex_lower(std::string_view bytes) { return hex_lower(std::span(ptr(bytes), bytes.size())); }

}  // namespace tovik
