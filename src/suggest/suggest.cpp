/*
 * Turns what a gadget app's settings form asks for into one bridge GET and checks every value of
 * the answer. Suggestions go through suggest_path, bridge_call, read_suggest_answer and
 * write_suggestions, and any failure along the way ends in an empty JSON array. Places go through
 * place_path, bridge_call, read_place_answer and write_place, and failures end as one of the words
 * unreachable, bad_position or not_found. The command bodies copy their arguments into lambdas
 * handed to answer_from_pool.
 */
#include "suggest/suggest.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "core/checks.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "core/command_answer.h"
#include "core/deep_link.h"

namespace tovik {

namespace {

constexpr std::string_view kGet = "GET";

// Null for a non-object as well as for a missing member, so callers can pass a bridge body of any
// shape.
const Json* find_member(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(std::string(name));
    return it == object.end() ? nullptr : &*it;
}

bool is_unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// Integers are accepted through get<double>; NaN, infinities and values past limit in either sign
// are refused.
std::optional<double> degrees_within(const Json* value, double limit) {
    if (!value || !value->is_number()) return std::nullopt;
    const double degrees = value->get<double>();
    if (!std::isfinite(degrees) || std::fabs(degrees) > limit) return std::nullopt;
    return degrees;
}

}  // namespace

// ---- suggestions ----

std::optional<std::string> option_text(const Json& value, std::size_t max_chars) {
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    // UTF-8 is checked on the whole text first; the length and control-character limits then apply
    // to the trimmed text, counted by char_count rather than in bytes.
    if (!is_valid_utf8(text)) return std::nullopt;
    const std::string_view trimmed = trim_white(text);
    if (trimmed.empty() || char_count(trimmed) > max_chars || has_control_char(trimmed)) return std::nullopt;
    return std::string(trimmed);
}

std::string percent_encode_query(std::string_view text) {
    static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // High nibble, then low nibble: a space (0x20) becomes %20, and each byte of a
            // multi-byte character is encoded on its own.
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::optional<SuggestOption> read_suggestion(const Json& element) {
    if (!element.is_object()) return std::nullopt;
    const Json* value_member = find_member(element, "value");
    if (!value_member) return std::nullopt;
    // An unusable value refuses the whole element, while an unusable or missing label only falls
    // back to the value.
    auto value = option_text(*value_member, kMaxSuggestValueChars);
    if (!value) return std::nullopt;
    std::optional<std::string> label;
    if (const Json* label_member = find_member(element, "label")) {
        label = option_text(*label_member, kMaxSuggestLabelChars);
    }
    if (!label) label = *value;
    return SuggestOption{std::move(*value), std::move(*label)};
}

std::vector<SuggestOption> read_suggestions(const Json& options) {
    std::vector<SuggestOption> out;
    if (!options.is_array()) return out;
    // A refused element still uses up one of the ten places, so a long list cannot push
    // unchecked entries forward.
    const std::size_t looked_at = std::min(options.size(), kMaxSuggestions);
    for (std::size_t i = 0; i < looked_at; ++i) {
        if (auto option = read_suggestion(options[i])) out.push_back(std::move(*option));
    }
    return out;
}

std::vector<SuggestOption> read_suggest_answer(const std::optional<BridgeAnswer>& answer) {
    // A missing answer or any status other than 200 gives an empty list rather than an error.
    if (!answer || answer->status != 200) return {};
    const Json* options = find_member(answer->body, "options");
    if (!options || !options->is_array()) return {};
    return read_suggestions(*options);
}

std::optional<std::string> suggest_path(std::string_view id, std::string_view key, std::string_view q) {
    if (!is_valid_app_id(id) || !is_slug_name(key)) return std::nullopt;
    if (!is_valid_utf8(q)) return std::nullopt;
    // The limits apply to q as typed, white space included: a tab or a line break at the end
    // is refused, not trimmed away.
    if (char_count(q) > kMaxSuggestQueryChars || has_control_char(q)) return std::nullopt;
    const std::string_view trimmed = trim_white(q);
    // Trimmed only after the checks: " ab " passes as ab with 2 characters, while "a " trims to 1
    // and is refused.
    if (char_count(trimmed) < kMinSuggestQueryChars) return std::nullopt;
    std::string path = "/plus/apps/";
    // key is appended without encoding, so it depends on is_slug_name; only the trimmed q is
    // percent-encoded. Example: key city and q "a b" give
    // /plus/apps/<id>/suggest?key=city&q=a%20b.
    path.append(id).append("/suggest?key=").append(key).append("&q=").append(percent_encode_query(trimmed));
    return path;
}

Json write_suggestions(const std::vector<SuggestOption>& options) {
    Json list = Json::array();
    for (const SuggestOption& option : options) {
        Json entry = Json::object();
        entry["value"] = option.value;
        entry["label"] = option.label;
        list.push_back(std::move(entry));
    }
    return list;
}

Json fetch_suggestions(AppState& state, std::string_view id, std::string_view key, std::string_view q) {
    const auto endpoint = bridge_endpoint(state);
    // Without a bridge, or with a refused query, no request is sent; both give the same empty list
    // as a failed call.
    if (!endpoint) return Json::array();
    const auto path = suggest_path(id, key, q);
    if (!path) return Json::array();
    return write_suggestions(read_suggest_answer(bridge_call(*endpoint, kGet, *path, std::nullopt)));
}

// ---- places ----

std::string coordinate_text(double degrees) {
    // Not printf: the window toolkit sets the user's locale, whose decimal mark may be a comma.
    std::array<char, 384> buffer{};
    // 384 characters hold any finite double in fixed form: the largest has 309 integer digits,
    // plus sign, point and six decimals. Example: -8.05 gives -8.050000.
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), degrees, std::chars_format::fixed, 6);
    if (error != std::errc{}) return {};
    return std::string(buffer.data(), end);
}

std::expected<std::string, std::string_view> place_path(std::optional<double> lat, std::optional<double> lon,
                                                        std::string_view lang) {
    // Any language other than en is sent as pt.
    const std::string_view language = lang == "en" ? "en" : "pt";
    // With either coordinate missing, the lookup is the approximate one, and a lone given
    // coordinate is ignored.
    if (!lat || !lon) return "/plus/apps/place?lang=" + std::string(language);
    if (!std::isfinite(*lat) || std::fabs(*lat) > 90 || !std::isfinite(*lon) || std::fabs(*lon) > 180) {
        return std::unexpected(kPlaceBadPosition);
    }
    // Example: lat -23.5, lon -46.6 and lang de give
    // /plus/apps/place?lat=-23.500000&lon=-46.600000&lang=pt.
    return "/plus/apps/place?lat=" + coordinate_text(*lat) + "&lon=" + coordinate_text(*lon) +
           "&lang=" + std::string(language);
}

std::expected<Place, std::string_view> read_place_answer(const std::optional<BridgeAnswer>& answer) {
    // A missing answer, another non-200 status or a missing place member gives unreachable; a 404
    // or an unusable name, lat or lon gives not_found.
    if (!answer) return std::unexpected(kPlaceUnreachable);
    if (answer->status == 404) return std::unexpected(kPlaceNotFound);
    if (answer->status != 200) return std::unexpected(kPlaceUnreachable);
    const Json* place = find_member(answer->body, "place");
    if (!place) return std::unexpected(kPlaceUnreachable);

    auto name = json_short_text(*place, "name");
    if (!name || name->empty()) return std::unexpected(kPlaceNotFound);
    const auto lat = degrees_within(find_member(*place, "lat"), 90);
    if (!lat) return std::unexpected(kPlaceNotFound);
    const auto lon = degrees_within(find_member(*place, "lon"), 180);
    if (!lon) return std::unexpected(kPlaceNotFound);
    // The region alone is optional: unlike the name, its absence does not refuse the place.
    std::string region = json_short_text(*place, "region").value_or("");
    const Json* approx = find_member(*place, "approx");
    // Only an explicit false claims precision; anything else is taken as approximate.
    const bool approximate = !(approx && approx->is_boolean() && !approx->get<bool>());
    return Place{std::move(*name), std::move(region), *lat, *lon, approximate};
}

Json write_place(const Place& place) {
    Json out = Json::object();
    out["name"] = place.name;
    out["region"] = place.region;
    out["lat"] = place.lat;
    out["lon"] = place.lon;
    out["approx"] = place.approx;
    return out;
}

std::expected<Json, std::string> lookup_place(AppState& state, std::optional<double> lat,
                                              std::optional<double> lon, std::string_view lang) {
    // The bridge is looked for before the arguments: without it nothing else matters.
    const auto endpoint = bridge_endpoint(state);
    if (!endpoint) return std::unexpected(std::string(kPlaceUnreachable));
    const auto path = place_path(lat, lon, lang);
    // The string_view errors refer to constants and are copied into the std::string error channel.
    if (!path) return std::unexpected(std::string(path.error()));
    const auto place = read_place_answer(bridge_call(*endpoint, kGet, *path, std::nullopt));
    if (!place) return std::unexpected(std::string(place.error()));
    return write_place(*place);
}

// ---- command bodies ----

void apps_suggest_body(App& app, const CommandArgs& args, const Responder& responder) {
    answer_from_pool(
        responder,
        [state = app.state, id = args.text("id"), key = args.text("key"),
         q = args.text("q")]() -> Outcome<Json> { return fetch_suggestions(*state, id, key, q); });
}

void apps_place_body(App& app, const CommandArgs& args, const Responder& responder) {
    // The lambda returns std::expected<Json, std::string>, the same type as Outcome<Json>, so its
    // error words reach answer_from_pool in Outcome's error channel.
    answer_from_pool(responder,
                     [state = app.state, lat = args.optional_number("lat"), lon = args.optional_number("lon"),
                      lang = args.text("lang")] { return lookup_place(*state, lat, lon, lang); });
}

}  // namespace tovik
