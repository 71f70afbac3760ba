// SHA-256, HMAC-SHA256, system randomness and constant-time comparison (OpenSSL 3).
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tovik {

using Sha256Digest = std::array<unsigned char, 32>;

struct CryptoError {
    std::string message;
};

Sha256Digest sha256(std::string_view data);
Sha256Digest hmac_sha256(std::string_view key, std::string_view data);

// n bytes from the system's secure generator; a generator that cannot deliver is an error,
// never a short or predictable result.
std::expected<std::string, CryptoError> random_bytes(std::size_t n);

// Compares without stopping at the first difference. Different lengths are unequal; the
// length itself is not secret.
bool constant_time_equal(std::string_view a, std::string_view b);
bool constant_time_equal(std::span<const unsigned char> a, std::span<const unsigned char> b);

std::string hex_lower(std::span<const unsigned char> bytes);
std::string hex_lower(std::string_view bytes);

}  // namespace tovik
