// Base64 with the standard alphabet and padding, read strictly: every text has one form.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tovik {

struct Base64Error {
    std::string message;
};

std::string base64_encode(std::string_view bytes);

// Refuses white space, characters outside the alphabet, missing or misplaced '=' padding,
// and set bits in the unused low part of the last symbol.
std::expected<std::string, Base64Error> base64_decode(std::string_view text);

}  // namespace tovik
