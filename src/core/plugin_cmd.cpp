/*
 * Gives plugin commands their field storage and typed access. Each command holds one FieldValue
 * per field of its variant's spec, in spec order, so a lookup by name finds the spec index and
 * reads the value at that same index. Construction fills absent values, set checks kind and
 * presence before storing, and the typed getters abort on an unknown field or wrong kind. The JSON
 * writer relies on the same pairing, and the long-run rule picks the time limit and grace period
 * from one field's value.
 */
#include "core/plugin_cmd.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tovik {

FieldValue absent_field_value(const FieldSpec& spec) {
    // An optional field starts as monostate whatever its kind; required and defaulted fields get
    // their kind's empty value, such as "" or false.
    if (spec.presence == Presence::optional) return std::monostate{};
    switch (spec.kind) {
        case FieldKind::text:
            return std::string();
        case FieldKind::flag:
            return false;
        case FieldKind::u32:
            return std::uint32_t{0};
        case FieldKind::texts:
            return std::vector<std::string>();
        case FieldKind::plus_set_switches:
            return std::vector<PlusSetSwitch>();
        case FieldKind::app_settings:
            return std::vector<AppSetting>();
        case FieldKind::install_expect:
            return InstallExpect();
    }
    // Reached only for a FieldKind value outside the listed enumerators.
    return std::monostate{};
}

namespace {

// The variant alternative that holds a value of each kind.
std::size_t alternative_of(FieldKind kind) {
    // These numbers must match the alternative order of FieldValue (monostate 0, std::string 1, …
    // InstallExpect 7); reordering either one breaks fits.
    switch (kind) {
        case FieldKind::text:
            return 1;
        case FieldKind::flag:
            return 2;
        case FieldKind::u32:
            return 3;
        case FieldKind::texts:
            return 4;
        case FieldKind::plus_set_switches:
            return 5;
        case FieldKind::app_settings:
            return 6;
        case FieldKind::install_expect:
            return 7;
    }
    return 0;
}

bool fits(const FieldSpec& spec, const FieldValue& value) {
    // Monostate fits only an optional field, so set(name, std::monostate{}) on a required or
    // defaulted field returns false.
    if (value.index() == 0) return spec.presence == Presence::optional;
    return value.index() == alternative_of(spec.kind);
}

// Prints the command's tag and the field name, then aborts without unwinding.
[[noreturn]] void misuse(const PluginCmd& cmd, std::string_view name) {
    std::fprintf(stderr, "tovik: plugin command %.*s has no field %.*s of that kind\n",
                 static_cast<int>(cmd.tag_text().size()), cmd.tag_text().data(),
                 static_cast<int>(name.size()), name.data());
    std::abort();
}

template <typename V>
const V* get_field(const PluginCmd& cmd, std::string_view name, bool optional) {
    // An unknown name aborts. For optional access, monostate returns null before the type check; a
    // non-optional getter that meets monostate fails get_if and aborts.
    const FieldValue* value = cmd.field(name);
    if (!value) misuse(cmd, name);
    if (optional && value->index() == 0) return nullptr;
    const V* typed = std::get_if<V>(value);
    if (!typed) misuse(cmd, name);
    return typed;
}

Json texts_json(const std::vector<std::string>& texts) {
    Json out = Json::array();
    for (const auto& t : texts) out.push_back(t);
    return out;
}

Json value_json(const FieldValue& value) {
    struct Visitor {
        Json operator()(std::monostate) const { return nullptr; }
        Json operator()(const std::string& v) const { return v; }
        Json operator()(bool v) const { return v; }
        Json operator()(std::uint32_t v) const { return v; }
        Json operator()(const std::vector<std::string>& v) const { return texts_json(v); }
        Json operator()(const std::vector<PlusSetSwitch>& v) const {
            Json out = Json::array();
            // Each switch becomes {"key": ..., "on": ...}, in list order.
            for (const auto& s : v) out.push_back(Json{{"key", s.key}, {"on", s.on}});
            return out;
        }
        Json operator()(const std::vector<AppSetting>& v) const {
            Json out = Json::array();
            for (const auto& s : v) out.push_back(Json{{"key", s.key}, {"value", s.value}});
            return out;
        }
        Json operator()(const InstallExpect& e) const {
            Json out = Json::object();
            out["version"] = e.version;
            out["hosts"] = texts_json(e.hosts);
            out["sessions"] = e.sessions;
            out["alerts"] = e.alerts;
            out["plans"] = e.plans;
            out["system"] = texts_json(e.system);
            // The C++ member names are written under camelCase JSON keys.
            out["networkFromSettings"] = texts_json(e.network_from_settings);
            out["probeFromSettings"] = texts_json(e.probe_from_settings);
            return out;
        }
    };
    return std::visit(Visitor{}, value);
}

// Whether the command's long-run condition holds.
bool long_run_applies(const PluginCmd& cmd) {
    const auto& long_run = cmd.spec().long_run;
    if (!long_run) return false;
    // A long-run field name the variant lacks means the condition never holds.
    const FieldValue* value = cmd.field(long_run->field);
    if (!value) return false;
    // With equals empty, only a bool true applies. Otherwise only a text exactly equal applies:
    // with equals "all", "all" applies and "All" does not.
    if (long_run->equals.empty()) {
        const bool* flag = std::get_if<bool>(value);
        return flag && *flag;
    }
    const std::string* text = std::get_if<std::string>(value);
    return text && *text == long_run->equals;
}

}  // namespace

PluginCmd::PluginCmd(PluginTag tag) : tag_(tag) {
    // One absent value per spec field keeps values_ index-aligned with fields().
    for (const FieldSpec& f : spec().fields()) values_.push_back(absent_field_value(f));
}

// No check against the spec happens here; field and plugin_cmd_json stop at the shorter of the two
// lengths.
PluginCmd::PluginCmd(PluginTag tag, std::vector<FieldValue> values) : tag_(tag), values_(std::move(values)) {}

bool PluginCmd::set(std::string_view name, FieldValue value) {
    const auto fields = spec().fields();
    // Linear search by name; the first spec entry with that name decides.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != name) continue;
        if (!fits(fields[i], value)) return false;
        // Stores the value at the spec entry's index, replacing the previous value.
        values_[i] = std::move(value);
        return true;
    }
    return false;
}

const FieldValue* PluginCmd::field(std::string_view name) const {
    const auto fields = spec().fields();
    for (std::size_t i = 0; i < fields.size() && i < values_.size(); ++i) {
        if (fields[i].name == name) return &values_[i];
    }
    return nullptr;
}

const std::string& PluginCmd::text(std::string_view name) const {
    return *get_field<std::string>(*this, name, false);
}
const std::string* PluginCmd::opt_text(std::string_view name) const {
    return get_field<std::string>(*this, name, true);
}
bool PluginCmd::flag(std::string_view name) const { return *get_field<bool>(*this, name, false); }
std::uint32_t PluginCmd::number(std::string_view name) const {
    return *get_field<std::uint32_t>(*this, name, false);
}
// Converts the pointer into an optional copy; an optional field without value gives nullopt.
std::optional<std::uint32_t> PluginCmd::opt_number(std::string_view name) const {
    const std::uint32_t* n = get_field<std::uint32_t>(*this, name, true);
    if (!n) return std::nullopt;
    return *n;
}
const std::vector<PlusSetSwitch>& PluginCmd::switches(std::string_view name) const {
    return *get_field<std::vector<PlusSetSwitch>>(*this, name, false);
}
const std::vector<AppSetting>& PluginCmd::settings(std::string_view name) const {
    return *get_field<std::vector<AppSetting>>(*this, name, false);
}
// Null when the optional field holds no value.
const InstallExpect* PluginCmd::expect(std::string_view name) const {
    return get_field<InstallExpect>(*this, name, true);
}

Json plugin_cmd_json(const PluginCmd& cmd) {
    Json out = Json::object();
    out["cmd"] = std::string(cmd.tag_text());
    const auto fields = cmd.spec().fields();
    for (std::size_t i = 0; i < fields.size() && i < cmd.values().size(); ++i) {
        // Optional fields without value are left out, not written as null.
        if (cmd.values()[i].index() == 0) continue;
        out[std::string(fields[i].name)] = value_json(cmd.values()[i]);
    }
    return out;
}

std::uint32_t plugin_cmd_limit_secs(const PluginCmd& cmd) {
    // With a spec limit of 30 and a long-run limit of 600, this gives 600 when the condition holds
    // and 30 otherwise.
    return long_run_applies(cmd) ? cmd.spec().long_run->limit_secs : cmd.spec().limit_secs;
}

std::optional<std::uint32_t> plugin_cmd_grace_secs(const PluginCmd& cmd) {
    // A grace period exists only while the long-run condition holds.
    if (!long_run_applies(cmd)) return std::nullopt;
    return cmd.spec().long_run->grace_secs;
}

}  // namespace tovik
