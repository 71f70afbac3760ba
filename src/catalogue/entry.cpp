/*
 * Checks one raw entry of the community catalogue and writes it afresh; it also holds the id,
 * media-path, date and access-host helpers the catalogue commands share. catalogue_item_validate
 * refuses an entry only when it is not an object or its id fails the id pattern. Every other field
 * is cleaned, cut to its limit, or replaced by null, an empty list or false. The card goes through
 * validate_card_view with the entry's name as its tool. The access lists are filtered against
 * fixed tables and RE2 patterns that are compiled lazily on first use.
 */
#include "catalogue/entry.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "catalogue/card.h"
#include "catalogue/text.h"
#include "install/claude_state.h"

namespace tovik {

namespace {

// One to 48 characters: a lowercase letter or digit first, then lowercase letters, digits or '-'.
// "my-app" passes; "-app" and "My" fail.
constinit LazyPattern id_pattern_text{"[a-z0-9][a-z0-9-]{0,47}"};
// Group 1 captures the app id. "/apps/my-app/media/shot-3.png?r=abc" passes with id "my-app";
// "shot-100.png" fails because a shot number has at most two digits.
constinit LazyPattern media_pattern_text{
    R"(/apps/([a-z0-9][a-z0-9-]{0,47})/media/(?:shot-[0-9]{1,2}|icon)\.png(?:\?r=[A-Za-z0-9_]{1,64})?)"};
// RE2's \d is ASCII only; the service's dates may carry any decimal digit in the year.
constinit LazyPattern date_pattern_text{
    R"((?:[+-]\p{Nd}{6}|\p{Nd}{4})(?:-(\p{Nd}{2})(?:-(\p{Nd}{2}))?)?)"
    R"((?:T(\p{Nd}{2}):(\p{Nd}{2})(?::(\p{Nd}{2})(?:\.\p{Nd}{1,9})?)?(?:Z|[+-]\p{Nd}{2}:\p{Nd}{2})?)?)"};
// Two or more dot-separated labels, each 1 to 63 characters, lowercase only, with no '-' at either
// end. "a.example" passes; "localhost" (no dot) and "A.example" fail.
constinit LazyPattern host_pattern_text{
    R"([a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)+)"};
// Exactly one label after "*." and then a final label of 2 to 63 letters. "*.b.example" passes;
// "*.a.b.example" fails.
constinit LazyPattern wildcard_pattern_text{R"(\*\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.[a-z]{2,63})"};
// A lowercase letter first, then up to 31 letters, digits or '_'.
constinit LazyPattern setting_key_pattern_text{"[a-z][a-zA-Z0-9_]{0,31}"};

constexpr std::string_view kCategories[] = {"computer", "money", "daily", "news-dev", "sport", "delights", "other"};

// Claude Code's own tools: a card may not pass itself off as one of them.
constexpr std::string_view kReservedToolNames[] = {"Edit", "MultiEdit", "Write",     "NotebookEdit", "Read",
                                                   "Grep", "Glob",      "WebFetch",  "WebSearch",    "Task",
                                                   "Agent", "Bash",     "AskUserQuestion"};

// The only texts kept in access.system.
constexpr std::string_view kFeedNames[] = {"cpu",        "memory", "battery",     "network",    "gpu",
                                           "processes",  "containers", "tcpProbe", "disk",       "temperature",
                                           "nowPlaying", "notifications", "calendar"};

// The only keys read from "names"; any other language there is dropped.
constexpr std::string_view kEntryLanguages[] = {"pt", "en"};

// Names and authors share kNameChars. The name, version and tool limits count characters; the
// media-path and host limits count bytes.
constexpr std::size_t kNameChars = 40;
constexpr std::size_t kVersionChars = 20;
constexpr std::size_t kToolChars = 20;
constexpr std::size_t kMediaPathBytes = 160;
constexpr std::size_t kHostBytes = 253;

template <std::size_t N>
bool is_one_of(std::string_view text, const std::string_view (&table)[N]) {
    return std::find(std::begin(table), std::end(table), text) != std::end(table);
}

re2::StringPiece piece(std::string_view text) { return {text.data(), text.size()}; }

// Unlike card_member, a member that holds JSON null is returned as a pointer to that null. Callers
// therefore see it as present but of the wrong type.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const std::string* text_of(const Json* value) { return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr; }

// Only a real boolean counts: "true", 1 or null is neither true nor false, so such a flag keeps
// its default.
bool is_true(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }
bool is_false(const Json* value) { return value && value->is_boolean() && !value->get<bool>(); }

// The card without "bg", which is the web page's alone and neither measured nor written. Copied
// only when there is one: most cards go to the check as they came.
Json card_less_bg(const Json& card) {
    Json copy = Json::object();
    for (const auto& [key, value] : card.items()) {
        if (key != "bg") copy[key] = value;
    }
    return copy;
}

Json entry_card(const Json* card, const Json* name) {
    // Any failure gives a null card, and the entry itself is still kept. The tool text is the
    // entry's name, cleaned and cut to 20 characters. Claude Code's tool names and any text
    // starting with '_' are refused.
    if (!card || !card->is_object() || !name) return nullptr;
    const auto tool = clean_display_text(name, "tool", kToolChars, true, true);
    if (!tool || is_one_of(*tool, kReservedToolNames) || tool->starts_with('_')) return nullptr;
    auto written = card->contains("bg") ? validate_card_view(card_less_bg(*card), *tool)
                                        : validate_card_view(*card, *tool);
    if (!written) return nullptr;
    return std::move(*written);
}

Json entry_rating(const Json* rating) {
    if (!rating || !rating->is_object()) return nullptr;
    const std::uint64_t count = json_safe_count(member(*rating, "count"));
    const Json* avg_value = member(*rating, "avg");
    // A rating needs at least one vote and a finite numeric average from 0 to 5; otherwise the
    // entry's rating is null.
    if (count < 1 || !avg_value || !avg_value->is_number()) return nullptr;
    const double avg = avg_value->get<double>();
    if (!std::isfinite(avg) || avg < 0 || avg > 5) return nullptr;
    Json out = Json::object();
    // Rounded half up to one decimal: 4.26 gives floor(43.1)/10 = 4.3, and 4.24 gives
    // floor(42.9)/10 = 4.2.
    out["avg"] = json_number_from(std::floor(avg * 10 + 0.5) / 10);
    out["count"] = count;
    return out;
}

Json entry_api(const Json* api) {
    if (!api || !api->is_number()) return nullptr;
    const double value = api->get<double>();
    // Only a finite whole number is kept: 2 and 2.0 pass, while 2.5, the string "2" or infinity
    // give null.
    if (!std::isfinite(value) || value != std::trunc(value)) return nullptr;
    return json_number_from(value);
}

// Sorted by bytes, each once, cut to the limit; written only when something is left.
void add_text_list(Json& out, std::string_view key, std::vector<std::string_view> texts) {
    if (texts.empty()) return;
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    // Example: ["disk","cpu","disk"] becomes ["cpu","disk"]. After sorting, only the first
    // kAccessListMax texts are written.
    out[std::string(key)] = first_texts_as_json(texts, kAccessListMax);
}

template <typename Keep>
std::vector<std::string_view> kept_texts(const Json* list, Keep keep) {
    std::vector<std::string_view> kept;
    if (!list || !list->is_array()) return kept;
    for (const Json& element : *list) {
        if (const std::string* text = text_of(&element); text && keep(*text)) kept.emplace_back(*text);
    }
    return kept;
}

Json entry_access(const Json* access) {
    const Json* a = access && access->is_object() ? access : nullptr;
    auto field = [&](std::string_view key) { return a ? member(*a, key) : nullptr; };

    // network, sessions and alerts are always written, even when access is missing or not an
    // object. plans appears only when true, and the three lists only when something survives.
    Json network = Json::array();
    if (const Json* list = field("network"); list && list->is_array()) {
        // Hosts keep their given order, unsorted. emplace_back copies each view as soon as it is
        // handed out.
        AccessHostWalk walk(*list);
        while (const auto host = next_access_host(walk)) network.emplace_back(*host);
    }
    Json out = Json::object();
    out["network"] = std::move(network);
    out["sessions"] = is_true(field("sessions"));
    out["alerts"] = is_true(field("alerts"));
    if (is_true(field("plans"))) out["plans"] = true;
    add_text_list(out, "system",
                  kept_texts(field("system"), [](std::string_view text) { return is_one_of(text, kFeedNames); }));
    add_text_list(out, "networkFromSettings", kept_texts(field("networkFromSettings"), is_setting_key));
    add_text_list(out, "probeFromSettings", kept_texts(field("probeFromSettings"), is_setting_key));
    return out;
}

Json entry_description(const Json* description) {
    const Json* d = description && description->is_object() ? description : nullptr;
    Json out = Json::object();
    // Both languages are always written, whatever clean_description gives for a missing one.
    out["pt"] = clean_description(d ? member(*d, "pt") : nullptr);
    out["en"] = clean_description(d ? member(*d, "en") : nullptr);
    return out;
}

}  // namespace

const re2::RE2& catalogue_id_pattern() { return compile_lazy_pattern(id_pattern_text); }

const re2::RE2& media_pattern() { return compile_lazy_pattern(media_pattern_text); }

bool is_catalogue_id(std::string_view text) { return full_match(id_pattern_text, text); }

// The captured group is the id between /apps/ and /media/; it is checked again against the id
// pattern before it is returned.
std::optional<std::string> media_path_app_id(std::string_view text) {
    re2::StringPiece id;
    if (!RE2::FullMatch(piece(text), media_pattern(), &id)) return std::nullopt;
    std::string app_id(id.data(), id.size());
    if (!is_catalogue_id(app_id)) return std::nullopt;
    return app_id;
}

// The path must name the entry's own id, so an entry cannot show another app's images. When the id
// was not a JSON string, id_text is empty and both shot and icon come out null.
std::optional<std::string> entry_media_path(const Json* value, std::optional<std::string_view> id_text) {
    const std::string* path = text_of(value);
    if (!id_text || !path || path->size() > kMediaPathBytes) return std::nullopt;
    const auto app_id = media_path_app_id(*path);
    if (!app_id || *app_id != *id_text) return std::nullopt;
    return *path;
}

std::optional<DateGroups> match_catalogue_date(std::string_view text) {
    // Five groups: month, day, hour, minute and second. The year, the fraction and the offset are
    // matched but not captured.
    std::array<re2::StringPiece, 5> found;
    if (!RE2::FullMatch(piece(text), compile_lazy_pattern(date_pattern_text), &found[0], &found[1], &found[2],
                        &found[3], &found[4])) {
        return std::nullopt;
    }
    DateGroups groups;
    for (std::size_t i = 0; i < found.size(); ++i) {
        // RE2 leaves a group that took no part without data; every group here holds two digits.
        if (found[i].data()) groups[i] = std::string_view(found[i].data(), found[i].size());
    }
    return groups;
}

std::optional<int> date_part(const DateGroups& match, std::size_t group) {
    // A group number outside 1 to 5, or a group that took no part, gives none, so an absent part
    // is not range-checked.
    if (group < 1 || group > match.size() || !match[group - 1]) return std::nullopt;
    const std::string_view digits = *match[group - 1];
    // The pattern lets any decimal digit through; only ASCII ones are read as a number.
    int value = 0;
    for (const char c : digits) {
        // A non-ASCII decimal digit gives 99, which is above every range in is_catalogue_date, so
        // such a date is refused.
        if (c < '0' || c > '9') return 99;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool is_catalogue_date(std::string_view text) {
    const auto match = match_catalogue_date(text);
    if (!match) return false;
    struct Range {
        int low;
        int high;
    };
    // Ranges for month, day, hour, minute and second; the hour allows 24. A month of 13 or a
    // minute of 60 refuses the text, and a text with only a year and month checks the month alone.
    constexpr Range ranges[] = {{1, 12}, {1, 31}, {0, 24}, {0, 59}, {0, 59}};
    for (std::size_t group = 1; group <= 5; ++group) {
        const auto part = date_part(*match, group);
        if (part && (*part < ranges[group - 1].low || *part > ranges[group - 1].high)) return false;
    }
    return true;
}

std::optional<std::string_view> next_access_host(AccessHostWalk& walk) {
    if (!walk.list.is_array()) return std::nullopt;
    // walk.left caps how many hosts are handed out, and walk.given remembers them for the
    // duplicate check. Example, with room for two: ["a.example", 7, "A.example", "a.example",
    // "*.b.example"] gives "a.example" and then "*.b.example".
    while (walk.left > 0 && walk.next < walk.list.size()) {
        const std::string* host = text_of(&walk.list[walk.next++]);
        if (!host || host->empty() || host->size() > kHostBytes) continue;
        if (!full_match(host_pattern_text, *host) && !full_match(wildcard_pattern_text, *host)) continue;
        if (std::find(walk.given.begin(), walk.given.end(), *host) != walk.given.end()) continue;
        walk.given.emplace_back(*host);
        --walk.left;
        // The view points into walk.list, so it is valid only while that list lives.
        return std::string_view(*host);
    }
    return std::nullopt;
}

Json first_texts_as_json(const std::vector<std::string_view>& texts, std::size_t n) {
    Json out = Json::array();
    for (std::size_t i = 0; i < texts.size() && i < n; ++i) out.emplace_back(texts[i]);
    return out;
}

bool is_setting_key(std::string_view text) { return full_match(setting_key_pattern_text, text); }

std::optional<CatalogueEntry> catalogue_item_validate(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const Json* id_value = member(entry, "id");
    // The id's text the way the web page would read it: a number, null, a bool or an array may
    // pass, and the entry then keeps that value as it was.
    const std::string* id_string = text_of(id_value);
    // An id that is not a string passes when its text form matches the id pattern. id_text then
    // stays empty, so the media paths are dropped and the installed mark is never looked up.
    if (id_string ? !is_catalogue_id(*id_string) : !is_catalogue_id(json_value_text(id_value))) return std::nullopt;
    const std::optional<std::string_view> id_text =
        id_string ? std::optional<std::string_view>(*id_string) : std::nullopt;

    std::optional<Json> name;
    // A name that cleans to empty falls back to the id's own value, which may be a number or other
    // non-text.
    if (std::string cleaned = clean_entry_text(member(entry, "name"), kNameChars); !cleaned.empty()) {
        name = Json(std::move(cleaned));
    } else {
        name = clone_json_value(id_value);
    }

    Json out = Json::object();
    if (id_value) out["id"] = *clone_json_value(id_value);
    if (name) out["name"] = *name;

    const Json* category = member(entry, "category");
    const std::string* category_text = text_of(category);
    // Only an exact, case-sensitive category name is kept; "Sport" or a number gives null.
    out["category"] = category_text && is_one_of(*category_text, kCategories) ? Json(*category_text) : Json(nullptr);
    out["description"] = entry_description(member(entry, "description"));
    // Unlike author, an empty version is written as an empty text, not as null.
    out["version"] = clean_entry_text(member(entry, "version"), kVersionChars);
    std::string author = clean_entry_text(member(entry, "author"), kNameChars);
    out["author"] = author.empty() ? Json(nullptr) : Json(std::move(author));
    out["installs"] = json_safe_count(member(entry, "installs"));
    out["rating"] = entry_rating(member(entry, "rating"));
    // The card's tool is the written name, so it follows the same fallback to the id.
    out["card"] = entry_card(member(entry, "card"), name ? &*name : nullptr);
    for (const char* key : {"shot", "icon"}) {
        const auto path = entry_media_path(member(entry, key), id_text);
        out[key] = path ? Json(*path) : Json(nullptr);
    }
    const std::string* date = text_of(member(entry, "updatedAt"));
    out["updatedAt"] = date && is_catalogue_date(*date) ? Json(*date) : Json(nullptr);
    out["api"] = entry_api(member(entry, "api"));
    out["access"] = entry_access(member(entry, "access"));

    // Only pt and en are read, each cleaned to 40 characters; names is written only when at least
    // one of them is not empty.
    if (const Json* names = member(entry, "names"); names && names->is_object()) {
        Json written = Json::object();
        for (const std::string_view language : kEntryLanguages) {
            std::string text = clean_entry_text(member(*names, language), kNameChars);
            if (!text.empty()) written[std::string(language)] = std::move(text);
        }
        if (!written.empty()) out["names"] = std::move(written);
    }
    // The two flags are written only when they differ from their defaults: firstParty only when
    // true, listed only when false.
    if (is_true(member(entry, "firstParty"))) out["firstParty"] = true;
    if (is_false(member(entry, "listed"))) out["listed"] = false;
    return out;
}

}  // namespace tovik
