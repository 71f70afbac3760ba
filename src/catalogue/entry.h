// One entry of the community app catalogue, checked and written afresh: known members only, in a
// fixed order, texts cleaned, lists bounded. Lenient: only a non-object or a bad id refuses an
// entry; any other bad member falls back to its default, so one bad field never hides an app.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace re2 {
class RE2;
}

namespace tovik {

// The written entry: an object whose members follow the order of catalogue_item_validate. The
// catalogue command appends "installed" after the last one.
using CatalogueEntry = Json;

// Hosts, feeds and setting keys an entry may list under "access", each list cut to this many.
inline constexpr std::size_t kAccessListMax = 16;

// The compiled patterns, built once on first use and shared read-only; always used whole
// (RE2::FullMatch).
// An app id: a lower-case letter or digit, then up to 47 of those or "-".
const re2::RE2& catalogue_id_pattern();
// An image path of the web service, /apps/<id>/media/(shot-N|icon).png with an optional "?r="
// revision; its one group is the app id.
const re2::RE2& media_pattern();

bool is_catalogue_id(std::string_view text);

// The app id a media path names, none when the text is not a media path.
std::optional<std::string> media_path_app_id(std::string_view text);

// The value of "shot" or "icon" when it is a media path of at most 160 bytes of the entry's own
// app; none otherwise, and always none when the entry's id is not a text (id_text none).
std::optional<std::string> entry_media_path(const Json* value, std::optional<std::string_view> id_text);

// The groups of a date the date pattern matched: month, day, hour, minute, second; none for a
// group that took no part in the match.
using DateGroups = std::array<std::optional<std::string_view>, 5>;

// The "updatedAt" text's groups, or none when it does not match the date pattern (whose digits
// are any Unicode decimal digits).
std::optional<DateGroups> match_catalogue_date(std::string_view text);

// Group number 1 to 5 of a match: none when it took no part; else its value read as ASCII decimal
// digits, 99 when it holds any other digit (which no range below admits).
std::optional<int> date_part(const DateGroups& match, std::size_t group);

// A date text whose groups lie in their ranges (month 1-12, day 1-31, hour 0-24, minute and second
// 0-59); nothing else is judged.
bool is_catalogue_date(std::string_view text);

// A walk over access "network": hosts in their order, each once, at most kAccessListMax of them.
struct AccessHostWalk {
    explicit AccessHostWalk(const Json& hosts) : list(hosts) {}
    const Json& list;
    std::size_t next = 0;
    std::vector<std::string_view> given;
    std::size_t left = kAccessListMax;
};

// The next host name (1 to 253 bytes, a host or a "*." wildcard, not given before), or none at
// the end of the list or once the count is spent. The view points into the list.
std::optional<std::string_view> next_access_host(AccessHostWalk& walk);

// A JSON array of the first n texts.
Json first_texts_as_json(const std::vector<std::string_view>& texts, std::size_t n);

// The key of one of the app's own settings: a lower-case letter, then up to 31 letters, digits
// or "_".
bool is_setting_key(std::string_view text);

// The written entry, or none when the entry is refused (not an object, or its id's text is no app
// id). Reads nothing but its argument.
std::optional<CatalogueEntry> catalogue_item_validate(const Json& entry);

}  // namespace tovik
