#include "jobs/redact.h"

#include <re2/re2.h>

#include "common/abort_with.h"
#include "common/byte_scan.h"
#include "common/unicode.h"

namespace tovik {

namespace {

// A value ends at any Unicode white space, which RE2's \s does not cover.
const RE2& token_pattern() {
    static const RE2 pattern = [] {
        const std::string ws = white_space_class_items();
        return "(?i)(\"?token\"?[" + ws + "]*[:=][" + ws + "]*\"?)[^" + ws + "\",}]+";
    }();
    if (!pattern.ok()) abort_with("the token pattern does not compile");
    return pattern;
}

// Whether the text holds a "k" or "K" or the lead byte of the Kelvin sign, eight bytes at a time:
// without one it cannot hold the word, and most lines are rejected here.
bool may_hold_k(std::string_view text) {
    return any_byte(text, 'a', [](Bytes16 v) { return ((v | 0x20) == 'k') | (v == 0xE2); });
}

// Whether the pattern could match at all: "token" in any letter case, where k may also be the
// Kelvin sign (the one other character that folds to it). Most lines have neither, and this scan
// is far cheaper than a search.
}  // namespace

bool may_hold_token(std::string_view text) {
    if (!may_hold_k(text)) return false;
    if (text.find("\xE2\x84\xAA") != std::string_view::npos) return true;
    static constexpr std::string_view kWord = "token";
    for (std::size_t i = 0; i + kWord.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < kWord.size() && (text[i + j] | 0x20) == kWord[j]) ++j;
        if (j == kWord.size()) return true;
    }
    return false;
}

std::string redact_tokens(std::string_view text) {
    std::string out(text);
    redact_tokens_in_place(out);
    return out;
}

void redact_tokens_in_place(std::string& text) {
    if (may_hold_token(text)) RE2::GlobalReplace(&text, token_pattern(), "\\1[hidden]");
}

}  // namespace tovik
