// Small readers the code request and the pairing share. Internal to this folder.
#pragma once

#include <re2/re2.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovik::pairing_detail {

// ASCII decimal digits as an unsigned 64-bit number; none when they do not fit.
inline std::optional<std::uint64_t> read_u64(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The first group of the first match in text, or none.
inline std::optional<std::string_view> first_group(std::string_view text, const RE2& pattern) {
    re2::StringPiece group;
    if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, &group)) return std::nullopt;
    return std::string_view(group.data(), group.size());
}

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace tovik::pairing_detail
