// Hiding token values in the output of child processes, before anyone sees it.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// Replaces the value of every token=… / "token": "…" with [hidden].
std::string redact_tokens(std::string_view text);

// The same, in place; text that holds no token is left untouched without a copy.
void redact_tokens_in_place(std::string& text);

// False when the text surely holds nothing to hide: a quick test that passes over most lines.
bool may_hold_token(std::string_view text);

}  // namespace tovik
