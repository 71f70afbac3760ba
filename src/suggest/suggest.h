// Value suggestions and place names that the plugin program's bridge offers a gadget app's
// settings form. One read-only bridge request each; every value of the answer is checked before
// the page sees it. The work is blocking: the command bodies move it to the blocking pool.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/exchange.h"
#include "common/json.h"
#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"

namespace tovik {

class AppState;

inline constexpr std::size_t kMaxSuggestions = 10;
inline constexpr std::size_t kMaxSuggestValueChars = 100;
inline constexpr std::size_t kMaxSuggestLabelChars = 60;
inline constexpr std::size_t kMaxSuggestQueryChars = 60;
inline constexpr std::size_t kMinSuggestQueryChars = 2;

// ---- suggestions ----

struct SuggestOption {
    std::string value;
    std::string label;  // the value itself when the bridge gave no usable label
    bool operator==(const SuggestOption&) const = default;
};

// A JSON string trimmed of white space: non-empty, at most max_chars characters, no control
// character; else nothing.
std::optional<std::string> option_text(const Json& value, std::size_t max_chars);

// Each UTF-8 byte of text: A-Z a-z 0-9 - . _ ~ as they are, every other as %XX (upper case).
std::string percent_encode_query(std::string_view text);

// One element of "options", or nothing when its value is unusable.
std::optional<SuggestOption> read_suggestion(const Json& element);
// The accepted ones among the first ten elements; a refused element still takes its place.
std::vector<SuggestOption> read_suggestions(const Json& options);
// The options of a bridge answer: none unless status 200 with an object holding an array.
std::vector<SuggestOption> read_suggest_answer(const std::optional<BridgeAnswer>& answer);

// The bridge path for what the user typed, or nothing when id, key or q is refused.
std::optional<std::string> suggest_path(std::string_view id, std::string_view key, std::string_view q);

// [{"value", "label"}, ...]
Json write_suggestions(const std::vector<SuggestOption>& options);

// The `apps_suggest` command's work: the options, or an empty list for any refusal or bridge
// problem (the page has nothing to show for either).
Json fetch_suggestions(AppState& state, std::string_view id, std::string_view key, std::string_view q);

// ---- places ----

inline constexpr std::string_view kPlaceUnreachable = "unreachable";
inline constexpr std::string_view kPlaceBadPosition = "bad_position";
inline constexpr std::string_view kPlaceNotFound = "not_found";

struct Place {
    std::string name;
    std::string region;
    double lat = 0;
    double lon = 0;
    bool approx = true;
    bool operator==(const Place&) const = default;
};

struct Coordinates {
    double lat = 0;
    double lon = 0;
};

// Fixed-point with six decimals, "-" when negative; the same whatever the process's locale.
std::string coordinate_text(double degrees);

// The bridge path of a lookup: with coordinates when both are given and in range, else the
// approximate one; "bad_position" for given coordinates out of range or not finite.
std::expected<std::string, std::string_view> place_path(std::optional<double> lat, std::optional<double> lon,
                                                        std::string_view lang);

// The place of a bridge answer, or the word for what is wrong with it.
std::expected<Place, std::string_view> read_place_answer(const std::optional<BridgeAnswer>& answer);

// {"name", "region", "lat", "lon", "approx"}
Json write_place(const Place& place);

// The `apps_place` command's work: the place, or one of the three words.
std::expected<Json, std::string> lookup_place(AppState& state, std::optional<double> lat,
                                              std::optional<double> lon, std::string_view lang);

// ---- command bodies (arguments as the command table declares them) ----

void apps_suggest_body(App& app, const CommandArgs& args, const Responder& responder);
void apps_place_body(App& app, const CommandArgs& args, const Responder& responder);

}  // namespace tovik
