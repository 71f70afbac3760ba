// Reading a PluginCmd from its object or array form. The reader works on a tree of its own that
// keeps every object entry, repeats included, so a field given twice is reported at its place
// with its name; a parsed Json (whose repeats are already merged) is read through the same tree.
#include <cstdio>
#include <optional>
#include <type_traits>
#include <utility>

#include "common/utf8.h"
#include "core/plugin_cmd.h"

namespace tovik {
namespace {

// Declared ahead so Raw can hold a vector of object entries.
struct RawMember;

// One node of the tree: kind says which of the fields below holds the value, and the rest keep
// their defaults. A non-negative integer is always stored as unsigned_int and only a value below
// zero as negative, whichever parser event or Json type produced it, so range checks look at one
// kind.
struct Raw {
    enum class Kind : std::uint8_t { null, boolean, negative, unsigned_int, floating, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t negative = 0;
    std::uint64_t unsigned_int = 0;
    double floating = 0;
    std::string text;
    std::vector<Raw> items;
    // A vector rather than a map, so entries keep their order and a repeated key stays an entry of
    // its own.
    std::vector<RawMember> members;
};

struct RawMember {
    std::string key;
    Raw value;
};

// Copies a parsed Json into the tree, recursing through arrays and objects; object entries come in
// the order the Json iterates them. Example: a number_integer 5 becomes unsigned_int 5, while -5
// becomes negative -5.
Raw from_json(const Json& value) {
    Raw raw;
    switch (value.type()) {
        case Json::value_t::boolean:
            raw.kind = Raw::Kind::boolean;
            raw.boolean = value.get<bool>();
            break;
        case Json::value_t::number_integer:
            if (value.get<std::int64_t>() < 0) {
                raw.kind = Raw::Kind::negative;
                raw.negative = value.get<std::int64_t>();
            } else {
                raw.kind = Raw::Kind::unsigned_int;
                raw.unsigned_int = value.get<std::uint64_t>();
            }
            break;
        case Json::value_t::number_unsigned:
            raw.kind = Raw::Kind::unsigned_int;
            raw.unsigned_int = value.get<std::uint64_t>();
            break;
        case Json::value_t::number_float:
            raw.kind = Raw::Kind::floating;
            raw.floating = value.get<double>();
            break;
        case Json::value_t::string:
            raw.kind = Raw::Kind::string;
            raw.text = value.get_ref<const std::string&>();
            break;
        case Json::value_t::array:
            raw.kind = Raw::Kind::array;
            for (const auto& item : value) raw.items.push_back(from_json(item));
            break;
        case Json::value_t::object:
            raw.kind = Raw::Kind::object;
            for (const auto& [key, item] : value.items())
                raw.members.push_back(RawMember{key, from_json(item)});
            break;
        default:  // null, and the binary and discarded values no JSON text makes
            break;
    }
    return raw;
}

// Builds the tree from parser events, keeping repeated keys as entries of their own.
class RawBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // open refuses a container when this many are already open, so the 129th nested bracket stops
    // the parse with a depth message.
    static constexpr std::size_t kMaxDepth = 128;

    bool null() { return put(Raw{}); }
    bool boolean(bool v) {
        Raw raw;
        raw.kind = Raw::Kind::boolean;
        raw.boolean = v;
        return put(std::move(raw));
    }
    bool number_integer(number_integer_t v) {
        Raw raw;
        if (v < 0) {
            raw.kind = Raw::Kind::negative;
            raw.negative = v;
        } else {
            raw.kind = Raw::Kind::unsigned_int;
            raw.unsigned_int = static_cast<std::uint64_t>(v);
        }
        return put(std::move(raw));
    }
    bool number_unsigned(number_unsigned_t v) {
        Raw raw;
        raw.kind = Raw::Kind::unsigned_int;
        raw.unsigned_int = v;
        return put(std::move(raw));
    }
    bool number_float(number_float_t v, const string_t&) {
        Raw raw;
        raw.kind = Raw::Kind::floating;
        raw.floating = v;
        return put(std::move(raw));
    }
    bool string(string_t& v) {
        Raw raw;
        raw.kind = Raw::Kind::string;
        raw.text = std::move(v);
        return put(std::move(raw));
    }
    // No JSON text yields binary; it is kept as null.
    bool binary(binary_t&) { return put(Raw{}); }

    // The size hints are ignored.
    bool start_object(std::size_t) { return open(Raw::Kind::object); }
    bool start_array(std::size_t) { return open(Raw::Kind::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Adds the entry with an empty value; the value event that follows fills it through place(),
    // which takes the last member. The parser sends keys only inside objects, so the top of the
    // stack is an object here.
    bool key(string_t& k) {
        stack_.back()->members.push_back(RawMember{std::move(k), Raw{}});
        return true;
    }

    // Keeps the library's message and returns false, which makes sax_parse stop and return false,
    // so read_plugin_cmd_text reports error_.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = json_library_message(ex.what());
        return false;
    }

    Raw& root() { return root_; }
    // Mutable so the caller can move the message out.
    std::string& error() { return error_; }

private:
    // Pointers stay valid: only the innermost open container grows.
    Raw* place() {
        // Nothing open: the value is the whole document.
        if (stack_.empty()) return &root_;
        Raw* top = stack_.back();
        // Inside an array each value is a new element.
        if (top->kind == Raw::Kind::array) return &top->items.emplace_back();
        // Inside an object the value belongs to the entry key() just appended.
        return &top->members.back().value;
    }

    bool put(Raw&& v) {
        *place() = std::move(v);
        return true;
    }

    // Places the container like any value, then makes it the innermost open one; the depth check
    // comes first, so nothing is added when it fails.
    bool open(Raw::Kind kind) {
        if (stack_.size() >= kMaxDepth) {
            error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        Raw* p = place();
        p->kind = kind;
        stack_.push_back(p);
        return true;
    }

    // Parser events are balanced, so each close matches an earlier open.
    bool close() {
        stack_.pop_back();
        return true;
    }

    Raw root_;
    std::vector<Raw*> stack_;
    std::string error_;
};

// The quoted text as it appears in messages: quotes, backslashes and control characters escaped.
std::string quote_text(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

// What was found, for the invalid-type and invalid-value messages.
std::string found(const Raw& v) {
    // Gives the type with the value itself for scalars, e.g. integer `-1` or boolean `true`, and
    // only the type for containers.
    switch (v.kind) {
        case Raw::Kind::null:
            return "null";
        case Raw::Kind::boolean:
            return v.boolean ? "boolean `true`" : "boolean `false`";
        case Raw::Kind::negative:
            return "integer `" + std::to_string(v.negative) + "`";
        case Raw::Kind::unsigned_int:
            return "integer `" + std::to_string(v.unsigned_int) + "`";
        case Raw::Kind::floating:
            // Json's own dump formats the number, e.g. 1.5 as 1.5.
            return "floating point `" + Json(v.floating).dump() + "`";
        case Raw::Kind::string:
            return "string " + quote_text(echo_text(v.text));
        case Raw::Kind::array:
            return "sequence";
        case Raw::Kind::object:
            return "map";
    }
    // Reached only if kind holds a value outside the enumeration.
    return "null";
}

using Fail = std::unexpected<std::string>;

// invalid_type is for a value of the wrong type; invalid_value is for the right type with an
// unusable value, e.g. "invalid value: integer `-1`, expected u32".
Fail invalid_type(const Raw& v, std::string_view expected) {
    return Fail("invalid type: " + found(v) + ", expected " + std::string(expected));
}
Fail invalid_value(const Raw& v, std::string_view expected) {
    return Fail("invalid value: " + found(v) + ", expected " + std::string(expected));
}
Fail missing_field(std::string_view name) { return Fail("missing field `" + std::string(name) + "`"); }
Fail duplicate_field(std::string_view name) { return Fail("duplicate field `" + std::string(name) + "`"); }

// Example: 1 gives "1 element"; 0 and 3 give "0 elements" and "3 elements".
std::string elements(std::size_t n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); }

// The phrase after "expected" when a field's value has the wrong type or range.
std::string_view kind_expectation(FieldKind kind) {
    switch (kind) {
        case FieldKind::text:
            return "a string";
        case FieldKind::flag:
            return "a boolean";
        case FieldKind::u32:
            return "u32";
        case FieldKind::texts:
        case FieldKind::plus_set_switches:
        case FieldKind::app_settings:
            return "a sequence";
        case FieldKind::install_expect:
            return "struct InstallExpect";
    }
    return "";
}

using Values = std::vector<FieldValue>;
// Declared ahead because the record readers below call back into it for each field.
std::expected<FieldValue, std::string> read_value(const Raw& v, const FieldSpec& spec);

// A record or a variant's fields, from an object by key.
std::expected<Values, std::string> read_entries(const std::vector<RawMember>& members,
                                                std::span<const FieldSpec> specs) {
    // One slot per spec, filled at most once; a slot holding a value, even the empty one an
    // optional null yields, marks the field as seen.
    std::vector<std::optional<FieldValue>> read(specs.size());
    for (const RawMember& m : members) {
        std::size_t i = 0;
        while (i < specs.size() && specs[i].name != m.key) ++i;
        if (i == specs.size()) continue;  // not a field: ignored with its value
        // The second entry for a field fails before its value is read.
        if (read[i]) return duplicate_field(m.key);
        // A bad value fails at once, so its error comes before any missing-field error.
        auto value = read_value(m.value, specs[i]);
        if (!value) return Fail(std::move(value.error()));
        read[i] = std::move(*value);
    }
    Values out;
    out.reserve(specs.size());
    // Output follows spec order, not entry order. Example: specs id, on, later with
    // {"on":true,"id":"a"} give "a", true and the absent value for later; without "id" the result
    // is missing field `id`. Only the first missing required field in spec order is named.
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (read[i]) {
            out.push_back(std::move(*read[i]));
        } else if (specs[i].presence == Presence::required) {
            return missing_field(specs[i].name);
        } else {
            out.push_back(absent_field_value(specs[i]));
        }
    }
    return out;
}

// A record or a variant's fields, from array elements by position starting at first.
std::expected<Values, std::string> read_positions(const std::vector<Raw>& items, std::size_t first,
                                                  std::span<const FieldSpec> specs,
                                                  const std::string& expectation) {
    // Every spec needs an element, optional and defaulted ones included; nothing absent is filled
    // in here, though an optional field may be given as null.
    Values out;
    out.reserve(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // Elements before the shortfall are read first, so a bad earlier element is reported
        // instead of the length. Example: setup's two fields with ["setup","x"] and first 1 give
        // "invalid length 1, expected struct variant PluginCmd::Setup with 2 elements".
        if (first + i >= items.size()) {
            return Fail("invalid length " + std::to_string(i) + ", expected " + expectation + " with " +
                        elements(specs.size()));
        }
        auto value = read_value(items[first + i], specs[i]);
        if (!value) return Fail(std::move(value.error()));
        out.push_back(std::move(*value));
    }
    // Neither caller passes first beyond items.size(), so this does not wrap. Example: three
    // elements after first for two specs give "invalid length 3, expected 2 elements in sequence".
    const std::size_t given = items.size() - first;
    if (given > specs.size()) {
        return Fail("invalid length " + std::to_string(given) + ", expected " + elements(specs.size()) +
                    " in sequence");
    }
    return out;
}

// A record is accepted as an object by key or an array by position; anything else is an invalid
// type, expected struct <name>.
std::expected<Values, std::string> read_record(const Raw& v, std::span<const FieldSpec> specs,
                                               std::string_view name) {
    const std::string expectation = "struct " + std::string(name);
    if (v.kind == Raw::Kind::object) return read_entries(v.members, specs);
    if (v.kind == Raw::Kind::array) return read_positions(v.items, 0, specs, expectation);
    return invalid_type(v, expectation);
}

// std::get throws std::bad_variant_access if v holds another alternative; callers use these only
// on fields whose kind stores that type.
std::vector<std::string> take_texts(FieldValue& v) {
    return std::move(std::get<std::vector<std::string>>(v));
}
std::string take_text(FieldValue& v) { return std::move(std::get<std::string>(v)); }

// Each element is read as a record; indexes 0 and 1 follow the key/on and key/value order of the
// record field tables.
template <typename Record>
std::expected<std::vector<Record>, std::string> read_record_list(const Raw& v,
                                                                 std::span<const FieldSpec> specs,
                                                                 std::string_view name) {
    if (v.kind != Raw::Kind::array) return invalid_type(v, "a sequence");
    std::vector<Record> out;
    out.reserve(v.items.size());
    for (const Raw& item : v.items) {
        auto fields = read_record(item, specs, name);
        if (!fields) return Fail(std::move(fields.error()));
        if constexpr (std::is_same_v<Record, PlusSetSwitch>) {
            out.push_back(PlusSetSwitch{take_text((*fields)[0]), std::get<bool>((*fields)[1])});
        } else {
            out.push_back(AppSetting{take_text((*fields)[0]), take_text((*fields)[1])});
        }
    }
    return out;
}

std::expected<FieldValue, std::string> read_value(const Raw& v, const FieldSpec& spec) {
    // Only an optional field accepts null, as the empty FieldValue; for required and defaulted
    // fields null falls through and fails the type check, e.g. "invalid type: null, expected a
    // string".
    if (v.kind == Raw::Kind::null && spec.presence == Presence::optional) return FieldValue{};
    const std::string_view expectation = kind_expectation(spec.kind);
    switch (spec.kind) {
        case FieldKind::text:
            if (v.kind != Raw::Kind::string) return invalid_type(v, expectation);
            return FieldValue{v.text};
        case FieldKind::flag:
            if (v.kind != Raw::Kind::boolean) return invalid_type(v, expectation);
            return FieldValue{v.boolean};
        case FieldKind::u32:
            // A negative integer has the right type but is out of range, so it is an invalid
            // value; a float such as 1.0 is an invalid type.
            if (v.kind == Raw::Kind::negative) return invalid_value(v, expectation);
            if (v.kind != Raw::Kind::unsigned_int) return invalid_type(v, expectation);
            // Example: 4294967295 is accepted, 4294967296 is an invalid value.
            if (v.unsigned_int > 0xFFFFFFFFu) return invalid_value(v, expectation);
            return FieldValue{static_cast<std::uint32_t>(v.unsigned_int)};
        case FieldKind::texts: {
            if (v.kind != Raw::Kind::array) return invalid_type(v, expectation);
            std::vector<std::string> texts;
            texts.reserve(v.items.size());
            for (const Raw& item : v.items) {
                // A wrong element is reported on its own, expected "a string".
                if (item.kind != Raw::Kind::string) return invalid_type(item, "a string");
                texts.push_back(item.text);
            }
            return FieldValue{std::move(texts)};
        }
        case FieldKind::plus_set_switches: {
            auto list = read_record_list<PlusSetSwitch>(v, plus_set_switch_fields(), "PlusSetSwitch");
            if (!list) return Fail(std::move(list.error()));
            return FieldValue{std::move(*list)};
        }
        case FieldKind::app_settings: {
            auto list = read_record_list<AppSetting>(v, app_setting_fields(), "AppSetting");
            if (!list) return Fail(std::move(list.error()));
            return FieldValue{std::move(*list)};
        }
        case FieldKind::install_expect: {
            auto f = read_record(v, install_expect_fields(), "InstallExpect");
            if (!f) return Fail(std::move(f.error()));
            InstallExpect e;
            // Indexes follow kInstallExpect: version, hosts, sessions, alerts, plans, system,
            // networkFromSettings, probeFromSettings.
            e.version = take_text((*f)[0]);
            e.hosts = take_texts((*f)[1]);
            e.sessions = std::get<bool>((*f)[2]);
            e.alerts = std::get<bool>((*f)[3]);
            e.plans = std::get<bool>((*f)[4]);
            e.system = take_texts((*f)[5]);
            e.network_from_settings = take_texts((*f)[6]);
            e.probe_from_settings = take_texts((*f)[7]);
            return FieldValue{std::move(e)};
        }
    }
    // Reached only if spec.kind holds a value outside the enumeration.
    return invalid_type(v, expectation);
}

const std::string& all_tags() {
    // Built once on first call and reused afterwards.
    static const std::string text = [] {
        std::string out = "one of ";
        for (const VariantSpec& v : plugin_variants()) {
            // "one of " is seven characters, so the separator goes before every tag but the first,
            // e.g. "one of `status`, `setupList`, ...".
            if (out.size() > 7) out += ", ";
            out += "`" + std::string(v.tag) + "`";
        }
        return out;
    }();
    return text;
}

std::expected<PluginTag, std::string> read_tag(const Raw& v) {
    if (v.kind != Raw::Kind::string) return invalid_type(v, "variant identifier");
    // The tag must match a table entry exactly, case included.
    if (auto tag = find_plugin_tag(v.text)) return *tag;
    return Fail("unknown variant `" + echo_text(v.text) + "`, expected " + all_tags());
}

std::string variant_expectation(PluginTag tag) {
    // Example: the setup tag gives "struct variant PluginCmd::Setup".
    return "struct variant PluginCmd::" + plugin_variant_name(tag);
}

std::expected<PluginCmd, std::string> read_raw(const Raw& v) {
    // Array form: the tag first, then every field of the variant by position. Example:
    // ["plusTimeout", 90] gives seconds 90.
    if (v.kind == Raw::Kind::array) {
        if (v.items.empty()) return missing_field("cmd");
        auto tag = read_tag(v.items[0]);
        if (!tag) return Fail(std::move(tag.error()));
        auto values = read_positions(v.items, 1, plugin_variant(*tag).fields(), variant_expectation(*tag));
        if (!values) return Fail(std::move(values.error()));
        return PluginCmd(*tag, std::move(*values));
    }
    if (v.kind != Raw::Kind::object) return invalid_type(v, "internally tagged enum PluginCmd");

    // Every entry is scanned for "cmd" wherever it stands, so the tag and a repeated "cmd" are
    // settled before any field is read.
    std::optional<PluginTag> tag;
    for (const RawMember& m : v.members) {
        if (m.key != "cmd") continue;
        if (tag) return duplicate_field("cmd");
        auto read = read_tag(m.value);
        if (!read) return Fail(std::move(read.error()));
        tag = *read;
    }
    if (!tag) return missing_field("cmd");
    const auto fields = plugin_variant(*tag).fields();
    // Entries other than "cmd" are ignored here, as read_entries would also do.
    if (fields.empty()) return PluginCmd(*tag);
    // "cmd" names no field of any variant, so the field reader passes over it.
    auto values = read_entries(v.members, fields);
    if (!values) return Fail(std::move(values.error()));
    return PluginCmd(*tag, std::move(*values));
}

}  // namespace

// Same rules as the text form, except that the parse has already merged repeated keys.
std::expected<PluginCmd, std::string> read_plugin_cmd(const Json& value) {
    return read_raw(from_json(value));
}

std::expected<PluginCmd, std::string> read_plugin_cmd_text(std::string_view text) {
    // Text that nul_byte_error flags is rejected before parsing.
    if (auto nul = nul_byte_error(text)) return Fail(std::move(*nul));
    RawBuilder builder;
    try {
        // Strict parsing makes anything after the single value an error, and comments are not
        // allowed; a false result carries the message set by parse_error or by the depth limit.
        if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false)) {
            return Fail(std::move(builder.error()));
        }
    } catch (const Json::exception& ex) {
        // A library exception thrown during the parse is turned into a message the same way as in
        // parse_error.
        return Fail(json_library_message(ex.what()));
    }
    return read_raw(builder.root());
}

}  // namespace tovik
