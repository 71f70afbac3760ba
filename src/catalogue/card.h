// An app's card: the small layout the gadget draws. The check is all-or-nothing: a card that
// passes is written afresh with only the known keys, in a fixed order, its texts cleaned; one
// that fails gives a short error text ("card", "v", "items", "title", "icon", "id",
// "live.seconds" or an item's position text "items[N]").
#pragma once

#include <cstddef>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

#include "common/json.h"

namespace tovik {

// The compact text of a card, before and after the rewrite, is at most this many bytes.
inline constexpr std::size_t kMaxCardBytes = 1024;

// The card object (less "bg") and the tool text the entry check has accepted; the written card
// {"v", "tool", "title"?, "items", "icon"?} or an error text.
std::expected<Json, std::string> validate_card_view(const Json& card, std::string_view tool);

// One item, top level or inside a row; every failure gives the position text.
std::expected<Json, std::string> normalize_card_item(const Json& item, std::string_view position, bool in_row);

// A title, label or value: a finite number becomes its text, then the display cleaning with the
// text cut to max characters; a text that passes itself off as one of the gadget's own prompts
// is refused. The error is the given error text.
std::expected<std::string, std::string> card_text_field(const Json* value, std::string_view error,
                                                        std::size_t max, bool required);

// A double as text without exponent and without locale: integral values below 10^21 as their
// digits, others as the shortest text that reads back the same; -0 gives "0".
std::string number_text(double x);

// JSON without white space, numbers as integers or by number_text, in the value's member order;
// its length in bytes is what the card limit measures. Writing may stop once the text is longer
// than stop_after bytes: the result is then only known to be too long.
std::string compact_json_text(const Json& value,
                              std::size_t stop_after = std::numeric_limits<std::size_t>::max());

// The member of an object, with null taken as absent; none for a non-object.
const Json* card_member(const Json& object, std::string_view key);

}  // namespace tovik
