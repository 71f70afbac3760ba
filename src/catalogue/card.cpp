/*
 * Checks a tool's card view and writes a normalized copy of it, or returns the name of the first
 * part that failed. validate_card_view bounds the raw card by its compact JSON size, checks the
 * version and item count, cleans the title and passes each item to normalize_card_item. It then
 * checks across items: at most one mesh, unique ids and the live-widget limits gathered by
 * tally_item, the icon, and the size again. Every displayed text goes through card_text_field,
 * which turns numbers into text, cleans it and refuses text imitating the gadget's own prompts.
 * Only members the code names are copied, so anything else in the input is dropped.
 */
#include "catalogue/card.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/mesh.h"
#include "catalogue/text.h"
#include "common/unicode.h"
#include "install/claude_state.h"

namespace tovik {
namespace {

constexpr std::size_t kMaxCardItems = 4;
constexpr std::size_t kMaxLiveWidgets = 2;
// Cap on the sum of hz × seconds over all live widgets of one card. Example: two widgets at 18 hz
// for 5 seconds give 90 + 90 = 180 and pass. One widget at 30 hz for 5 seconds gives 150, so a
// second such widget fails.
constexpr std::uint64_t kMaxLiveSamples = 180;
constexpr std::size_t kTitleChars = 24;
constexpr std::size_t kLabelChars = 16;
constexpr std::size_t kBigValueChars = 10;
constexpr std::size_t kTextValueChars = 40;
constexpr std::size_t kMinSparkValues = 2;
constexpr std::size_t kMaxSparkValues = 24;
// Largest speed an orbit effect may carry; 0 is allowed.
constexpr double kMaxOrbitSpeed = 360.0;

// Icons are a lower-case letter then up to 15 of a-z, 0-9 or '-', so 16 characters at most. Ids
// are 1 to 16 of a-z, 0-9, '_' or '-'.
const LazyPattern kIconPattern{"^[a-z][a-z0-9-]{0,15}$"};
const LazyPattern kIdPattern{"^[a-z0-9_-]{1,16}$"};

constexpr std::array<std::string_view, 6> kColors = {"amber", "blue", "green", "red", "white", "grey"};
constexpr std::array<std::string_view, 7> kKinds = {"big", "ring", "bar", "text", "spark", "row", "mesh"};

// Openings of the gadget's own prompts that a card text may not take.
constexpr std::array<std::string_view, 14> kPromptPrefixes = {
    "celular:", "phone:", "aprovado:", "approved:", "tarefa:", "task:",  "novo celular:",
    "new phone:", "permitir?", "allow?", "ligado:", "on:", "tovik:", "tovik+",
};

// The gadget's own prompts, three per language it speaks.
constexpr std::array<std::string_view, 21> kPromptPhrases = {
    "NEEDS YOU",       "Asked permission",       "Asked a question",
    "PRECISA DE VOCÊ", "Pediu permissão",        "Fez uma pergunta",
    "PRECISA DE SI",   "Pediu permissão",        "Fez uma pergunta",
    "TE NECESITA",     "Pidió permiso",          "Hizo una pregunta",
    "BESOIN DE VOUS",  "Demande une permission", "A posé une question",
    "TOCCA A TE",      "Chiede un permesso",     "Ha fatto una domanda",
    "BRAUCHT DICH",    "Fragt nach Erlaubnis",   "Hat eine Frage",
};

// Lower-cased once, on first use, so they compare against guard_form's lower-cased text. Prefixes
// must open the text, while these phrases may appear anywhere in it.
const std::vector<std::string>& lower_prompt_phrases() {
    static const std::vector<std::string> phrases = [] {
        std::vector<std::string> out;
        for (std::string_view phrase : kPromptPhrases) out.push_back(unicode_lower(phrase));
        return out;
    }();
    return phrases;
}

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view n : names) {
        if (n == name) return true;
    }
    return false;
}

// Reads a string without copying. Callers pass only values already known to be strings, as get_ref
// throws on any other type.
std::string_view text_of(const Json& value) { return value.get_ref<const std::string&>(); }

// Infinite and NaN values are not integral; 3.0 is, 2.5 is not.
bool is_integral(double x) { return std::isfinite(x) && std::floor(x) == x; }

// A number within [low, high]; NaN is outside every range.
bool is_number_within(const Json* value, double low, double high) {
    // A missing member and a JSON null both arrive as nullptr from card_member, so neither passes.
    if (!value || !value->is_number()) return false;
    const double x = value->get<double>();
    return x >= low && x <= high;
}

Json copy_of(const Json& value) { return *clone_json_value(&value); }

// The compared form of a cleaned text: the cleaning may leave a mark beside its base letter or
// two spaces beside each other where a removed character stood, so both are mended before the
// comparison (the written text is not changed).
std::string guard_form(std::string_view cleaned) {
    const std::string composed = to_nfc(cleaned);
    std::string single;
    single.reserve(composed.size());
    for (char c : composed) {
        // Only the ASCII space is collapsed: "Needs  You" becomes "needs you" and so matches the
        // phrase list.
        if (c == ' ' && !single.empty() && single.back() == ' ') continue;
        single += c;
    }
    return unicode_lower(single);
}

// Example: "Task: ship" is refused by the prefix "task:". "my task: ship" passes the prefix test.
// "she needs you now" is refused by the phrase "needs you".
bool poses_as_prompt(std::string_view cleaned) {
    const std::string lower = guard_form(cleaned);
    for (std::string_view prefix : kPromptPrefixes) {
        if (lower.starts_with(prefix)) return true;
    }
    for (const std::string& phrase : lower_prompt_phrases()) {
        if (lower.find(phrase) != std::string::npos) return true;
    }
    return false;
}

void append_number_text(std::string& out, double x) {
    // 0.0 and -0.0 both compare equal to zero and print as "0", so "-0" never appears.
    if (x == 0.0) {
        out += '0';
        return;
    }
    // Wide enough for the longest fixed form of a double (about 330 characters).
    std::array<char, 400> buffer{};
    // Fixed notation without a precision gives the shortest text that reads back to the same
    // double, never an exponent: 0.25 gives "0.25", 3.0 gives "3" and 1e21 gives
    // "1000000000000000000000".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::fixed);
    out.append(buffer.data(), result.ptr);
}

// Appends the compact text; false once out is longer than stop_after.
bool write_compact(std::string& out, const Json& value, std::size_t stop_after) {
    // Recurses in Json's own member order and checks the length after each value. An oversized
    // card therefore stops soon after passing stop_after instead of being written in full, though
    // out may overrun by the last value written.
    switch (value.type()) {
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer: {
            // 24 characters hold any 64-bit integer, which needs at most 20 including the sign.
            std::array<char, 24> buffer{};
            const auto result =
                std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.get<std::int64_t>());
            out.append(buffer.data(), result.ptr);
            break;
        }
        case Json::value_t::number_unsigned: {
            std::array<char, 24> buffer{};
            const auto result =
                std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.get<std::uint64_t>());
            out.append(buffer.data(), result.ptr);
            break;
        }
        case Json::value_t::number_float: {
            const double x = value.get<double>();
            // JSON has no text for infinity or NaN, so such floats print as null.
            if (std::isfinite(x)) {
                append_number_text(out, x);
            } else {
                out += "null";
            }
            break;
        }
        case Json::value_t::string:
            append_json_string(out, text_of(value));
            break;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value) {
                if (!first) out += ',';
                first = false;
                if (!write_compact(out, element, stop_after)) return false;
            }
            out += ']';
            break;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                append_json_string(out, key);
                out += ':';
                if (!write_compact(out, member, stop_after)) return false;
            }
            out += '}';
            break;
        }
        default:
            out += "null";
            break;
    }
    return out.size() <= stop_after;
}

// compact_json_text stops soon after passing the limit, so its text is longer than kMaxCardBytes
// exactly when the full text would be. A text of exactly kMaxCardBytes passes.
bool fits_card_limit(const Json& value) { return compact_json_text(value, kMaxCardBytes).size() <= kMaxCardBytes; }

// "hz" or "seconds" of a live widget: absent gives the default; otherwise an integral number from 1
// to maximum.
std::optional<std::int64_t> live_rate_field(const Json* value, std::int64_t fallback, std::int64_t maximum) {
    // A missing or null field takes the default. Example with hz (default 10, maximum 30): absent
    // gives 10, 30 passes, and 31, 2.5 or "10" fail.
    if (!value) return fallback;
    if (!value->is_number()) return std::nullopt;
    const double x = value->get<double>();
    if (!is_integral(x) || x < 1.0 || x > static_cast<double>(maximum)) return std::nullopt;
    return static_cast<std::int64_t>(x);
}

bool write_label(const Json& item, std::string_view position, Json& written) {
    const auto label = card_text_field(card_member(item, "label"), position, kLabelChars, false);
    if (!label) return false;
    // An empty cleaned label is left out rather than written as "".
    if (!label->empty()) written["label"] = *label;
    return true;
}

bool write_color(const Json& item, Json& written) {
    const Json* color = card_member(item, "color");
    if (!color) return true;
    if (!color->is_string() || !is_one_of(kColors, text_of(*color))) return false;
    written["color"] = *color;
    return true;
}

// A two-number range whose second is strictly above its first.
bool is_range(const Json& range) {
    // Example: [0, 100] passes, while [5, 5] and [10, 0] fail. A NaN bound fails because every
    // comparison with it is false.
    if (!range.is_array() || range.size() != 2 || !range[0].is_number() || !range[1].is_number()) return false;
    return range[1].get<double>() > range[0].get<double>();
}

bool is_spark_values(const Json& values) {
    if (!values.is_array() || values.size() < kMinSparkValues || values.size() > kMaxSparkValues) return false;
    for (const Json& v : values) {
        if (!v.is_number() || !std::isfinite(v.get<double>())) return false;
    }
    return true;
}

// The ids, live count, sample sum and window of the items seen so far.
struct LiveTally {
    // Ids seen anywhere in the card, row children included; a failed insert is the duplicate
    // error.
    std::set<std::string, std::less<>> ids;
    std::size_t live = 0;
    std::uint64_t samples = 0;
    // The seconds of the first live widget seen; every later one must match it.
    std::optional<std::int64_t> seconds;
};

std::expected<void, std::string> tally_item(const Json& item, LiveTally& tally) {
    // Runs only on normalized items, so "t", "items", "id", "live", "hz" and "seconds" hold the
    // types normalize_card_item gave them. A row adds nothing itself; its two children are tallied
    // in order.
    if (text_of(item["t"]) == "row") {
        for (const Json& child : item["items"]) {
            if (auto ok = tally_item(child, tally); !ok) return ok;
        }
        return {};
    }
    if (const auto id = item.find("id"); id != item.end()) {
        // Ids must be unique across the whole card, live or not: the second item carrying "a"
        // fails with "id".
        if (!tally.ids.insert(id->get<std::string>()).second) return std::unexpected(std::string("id"));
    }
    if (const auto live = item.find("live"); live != item.end()) {
        const auto hz = (*live)["hz"].get<std::int64_t>();
        const auto seconds = (*live)["seconds"].get<std::int64_t>();
        ++tally.live;
        // hz is at most 30 and seconds at most 5, so each product is at most 150.
        tally.samples += static_cast<std::uint64_t>(hz * seconds);
        // All live widgets share one window: a 3 followed by a 5 fails with "live.seconds".
        if (tally.seconds && *tally.seconds != seconds) return std::unexpected(std::string("live.seconds"));
        tally.seconds = seconds;
    }
    return {};
}

}  // namespace

// A present but null member counts as absent, so "x": null is handled like a missing "x". A
// non-object gives nothing.
const Json* card_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string number_text(double x) {
    std::string out;
    append_number_text(out, x);
    return out;
}

// The text may stop mid-value once past stop_after; fits_card_limit only compares its length with
// the limit.
std::string compact_json_text(const Json& value, std::size_t stop_after) {
    std::string out;
    (void)write_compact(out, value, stop_after);
    return out;
}

std::expected<std::string, std::string> card_text_field(const Json* value, std::string_view error,
                                                        std::size_t max, bool required) {
    std::expected<std::string, std::string> cleaned;
    // A finite number is first written as text, so 42 becomes "42" and 0.5 becomes "0.5", and is
    // then cleaned like any string. Other values go to clean_display_text as they are.
    if (value && value->is_number() && std::isfinite(value->get<double>())) {
        const Json text = number_text(value->get<double>());
        cleaned = clean_display_text(&text, error, max, required, false);
    } else {
        cleaned = clean_display_text(value, error, max, required, false);
    }
    // A non-empty cleaned text that poses as a prompt fails with the given error text.
    if (cleaned && !cleaned->empty() && poses_as_prompt(*cleaned)) return std::unexpected(std::string(error));
    return cleaned;
}

std::expected<Json, std::string> normalize_card_item(const Json& item, std::string_view position, bool in_row) {
    // Failures report the position string, such as "items[2]". Row children reuse their row's
    // position, and mesh failures pass on the mesh code's own error.
    const auto fail = [&] { return std::unexpected(std::string(position)); };
    const Json* kind_value = card_member(item, "t");
    if (!kind_value || !kind_value->is_string() || !is_one_of(kKinds, text_of(*kind_value))) return fail();
    const std::string_view kind = text_of(*kind_value);
    Json written = Json::object();
    written["t"] = *kind_value;

    const Json* live = card_member(item, "live");
    const Json* id = card_member(item, "id");
    const Json* range = card_member(item, "range");
    const bool is_live = live != nullptr;
    if (live || id || range) {
        // id, range and live are allowed only on spark, ring and bar items.
        if (kind != "spark" && kind != "ring" && kind != "bar") return fail();
        if (id) {
            if (!id->is_string() || !full_match(kIdPattern, text_of(*id))) return fail();
            written["id"] = *id;
        }
        if (range) {
            if (!is_range(*range)) return fail();
            written["range"] = copy_of(*range);
        }
        if (live) {
            // A live widget needs an id and an object for its settings. Without a range, ring and
            // bar get [0, 1], while a spark must give one.
            if (!live->is_object() || !id) return fail();
            if (!range) {
                if (kind == "spark") return fail();
                written["range"] = Json::array({0, 1});
            }
            // hz defaults to 10 and may be 1 to 30; seconds defaults to 3 and may be 1 to 5. Both
            // are always written, so tally_item can read them.
            const auto hz = live_rate_field(card_member(*live, "hz"), 10, 30);
            const auto seconds = live_rate_field(card_member(*live, "seconds"), 3, 5);
            if (!hz || !seconds) return fail();
            written["live"] = Json::object({{"hz", *hz}, {"seconds", *seconds}});
        }
    }

    // big values hold up to 10 characters and text values up to 40, and both are required. Only
    // big items keep a label, so a label on a text item is dropped unread.
    if (kind == "big" || kind == "text") {
        const auto value = card_text_field(card_member(item, "value"), position,
                                           kind == "big" ? kBigValueChars : kTextValueChars, true);
        if (!value) return fail();
        written["value"] = *value;
        if (kind == "big" && !write_label(item, position, written)) return fail();
        if (!write_color(item, written)) return fail();
    } else if (kind == "ring" || kind == "bar") {
        const Json* value = card_member(item, "value");
        // A live ring or bar may omit its value and starts at 0. Otherwise the value must be a
        // number from 0 to 1.
        if (is_live && !value) {
            written["value"] = 0;
        } else {
            if (!is_number_within(value, 0.0, 1.0)) return fail();
            written["value"] = *value;
        }
        if (!write_label(item, position, written) || !write_color(item, written)) return fail();
    } else if (kind == "spark") {
        const Json* values = card_member(item, "values");
        // A live spark may omit values or give an empty array, and then no values are written.
        // Every other spark needs 2 to 24 finite numbers.
        if (!(is_live && (!values || (values->is_array() && values->empty())))) {
            if (!values || !is_spark_values(*values)) return fail();
            written["values"] = copy_of(*values);
        }
        if (!write_label(item, position, written) || !write_color(item, written)) return fail();
    } else if (kind == "row") {
        // Rows cannot nest: children are normalized with in_row set, which also refuses a mesh
        // inside a row.
        if (in_row) return fail();
        const Json* items = card_member(item, "items");
        if (!items || !items->is_array() || items->size() != 2) return fail();
        Json children = Json::array();
        for (const Json& child : *items) {
            auto done = normalize_card_item(child, position, true);
            if (!done) return fail();
            children.push_back(std::move(*done));
        }
        written["items"] = std::move(children);
    } else {  // mesh
        if (in_row) return fail();
        auto model = normalize_mesh_model(card_member(item, "mesh"), position);
        if (!model) return std::unexpected(std::move(model).error());
        // The model has triangles when it is a string or holds an "f" member. mesh_item_options is
        // told this and writes its own fields into written.
        const bool has_triangles = model->is_string() || model->contains("f");
        written["mesh"] = std::move(*model);
        if (auto options = mesh_item_options(item, position, has_triangles, written); !options) {
            return std::unexpected(std::move(options).error());
        }
        if (!write_color(item, written)) return fail();
        // A mesh returns here, before the effect step below.
        return written;
    }

    // A live widget's motion is its value: any effect it names is dropped unread.
    const Json* fx = card_member(item, "fx");
    if (fx && !is_live) {
        // effect_allowed decides which effects each kind may use. Only "orbit" reads a speed,
        // which is optional and runs from 0 to 360.
        if (!fx->is_string() || !effect_allowed(text_of(*fx), kind)) return fail();
        written["fx"] = *fx;
        if (text_of(*fx) == "orbit") {
            if (const Json* speed = card_member(item, "speed")) {
                if (!is_number_within(speed, 0.0, kMaxOrbitSpeed)) return fail();
                written["speed"] = *speed;
            }
        }
    }
    return written;
}

std::expected<Json, std::string> validate_card_view(const Json& card, std::string_view tool) {
    const auto fail = [](const char* text) { return std::unexpected(std::string(text)); };
    // The raw card is size-checked before anything else, which bounds the work of every later
    // step.
    if (!card.is_object() || !fits_card_limit(card)) return fail("card");
    const Json* v = card_member(card, "v");
    // v must be the number 1: 1 and 1.0 pass, "1" does not.
    if (!v || !v->is_number() || v->get<double>() != 1.0) return fail("v");
    const Json* items = card_member(card, "items");
    if (!items || !items->is_array() || items->empty() || items->size() > kMaxCardItems) return fail("items");

    Json written = Json::object();
    written["v"] = 1;
    // tool comes from the caller; a "tool" member in the card itself is not copied.
    written["tool"] = tool;
    const auto title = card_text_field(card_member(card, "title"), "title", kTitleChars, false);
    if (!title) return fail("title");
    if (!title->empty()) written["title"] = *title;

    Json out_items = Json::array();
    std::size_t index = 0;
    for (const Json& element : *items) {
        // Items are normalized in order, and the first failure's error is returned.
        auto item = normalize_card_item(element, "items[" + std::to_string(index) + "]", false);
        if (!item) return std::unexpected(std::move(item).error());
        out_items.push_back(std::move(*item));
        ++index;
    }

    std::size_t meshes = 0;
    for (const Json& item : out_items) {
        if (text_of(item["t"]) == "mesh") ++meshes;
    }
    // Counting top-level items is enough, since rows cannot hold a mesh.
    if (meshes > 1) return fail("items");

    LiveTally tally;
    for (const Json& item : out_items) {
        if (auto ok = tally_item(item, tally); !ok) return std::unexpected(std::move(ok).error());
    }
    // Example: three live widgets fail even when their samples total 180 or less.
    if (tally.live > kMaxLiveWidgets || tally.samples > kMaxLiveSamples) return fail("items");

    written["items"] = std::move(out_items);
    if (const Json* icon = card_member(card, "icon")) {
        if (!icon->is_string() || !full_match(kIconPattern, text_of(*icon))) return fail("icon");
        written["icon"] = *icon;
    }
    // Checked again on the written card, which can be larger than the input. It gains "tool",
    // default ranges, and hz and seconds for live widgets, and numbers may have become quoted
    // text.
    if (!fits_card_limit(written)) return fail("card");
    return written;
}

}  // namespace tovik
