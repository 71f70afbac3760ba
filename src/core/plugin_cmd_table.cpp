// The variant table: declaration order, fields and time limits. Every reader, the writer and the
// limits walk these rows, so a variant is changed here and nowhere else.
#include <algorithm>
#include <initializer_list>

#include "core/plugin_cmd.h"

namespace tovik {
namespace {

using K = FieldKind;
using T = PluginTag;

// Presence rules as the reader enforces them: a required field must be given and not null; an
// optional field may be left out or given as null, both yielding the empty value; a defaulted
// field may be left out, getting absent_field_value, but null is rejected.
constexpr FieldSpec req(std::string_view name, FieldKind kind) { return {name, kind, Presence::required}; }
constexpr FieldSpec opt(std::string_view name, FieldKind kind) { return {name, kind, Presence::optional}; }
constexpr FieldSpec dflt(std::string_view name, FieldKind kind) { return {name, kind, Presence::defaulted}; }

// Copies each spec into field_store in the given order and counts them in field_count. That order
// is the position order of the array form, e.g. ["taskFolder", true, "/p"] sets add then path, and
// the order in which the reader returns values.
constexpr VariantSpec row(PluginTag id, std::string_view tag, std::uint32_t limit,
                          std::span<const FieldSpec> fields, std::optional<LongRun> long_run = {}) {
    VariantSpec spec;
    spec.id = id;
    spec.tag = tag;
    spec.limit_secs = limit;
    for (const FieldSpec& f : fields) spec.field_store[spec.field_count++] = f;
    spec.long_run = long_run;
    return spec;
}

// Lets rows list their fields inline in braces; row copies them, so the brace list may end with
// the call.
constexpr VariantSpec row(PluginTag id, std::string_view tag, std::uint32_t limit,
                          std::initializer_list<FieldSpec> fields = {},
                          std::optional<LongRun> long_run = {}) {
    return row(id, tag, limit, std::span<const FieldSpec>(fields.begin(), fields.size()), long_run);
}

// The common shapes of app commands.
constexpr FieldSpec kId[] = {req("id", K::text)};
constexpr FieldSpec kIdProvider[] = {req("id", K::text), req("provider", K::text)};
// later is defaulted, so an object may leave it out, but the array form still needs all three
// elements.
constexpr FieldSpec kIdOnLater[] = {req("id", K::text), req("on", K::flag), dflt("later", K::flag)};

// Indexed by PluginTag, one row per variant; the third argument fills limit_secs, e.g. 600 for
// updateSend. Tags are matched exactly, so the reader accepts only these spellings, and
// plugin_variant_name capitalizes the first letter for messages. Only voice and bridgeRefresh
// carry a LongRun.
constexpr std::array<VariantSpec, kPluginVariantCount> kVariants = {
    row(T::status, "status", 30),
    row(T::setupList, "setupList", 30),
    row(T::setup, "setup", 30, {req("id", K::text), req("remove", K::flag)}),
    row(T::phone, "phone", 30, {req("action", K::text)}),
    row(T::phoneStatus, "phoneStatus", 30),
    row(T::phoneList, "phoneList", 30),
    row(T::phoneRevoke, "phoneRevoke", 30, {req("id", K::text), dflt("account", K::flag)}),
    row(T::phonePending, "phonePending", 30),
    row(T::phoneDeny, "phoneDeny", 30, kId),
    row(T::accountLink, "accountLink", 60, {req("open", K::flag)}),
    row(T::plusStatus, "plusStatus", 30),
    row(T::permissions, "permissions", 30),
    row(T::tasks, "tasks", 60, {req("action", K::text)}),
    row(T::taskFolder, "taskFolder", 60, {req("add", K::flag), req("path", K::text)}),
    row(T::tasksOpen, "tasksOpen", 30, kId),
    row(T::remoteOff, "remoteOff", 30),
    row(T::plusSwitch, "plusSwitch", 60, {req("what", K::text), req("on", K::flag)}),
    row(T::plusTimeout, "plusTimeout", 60, {req("seconds", K::u32)}),
    row(T::plusRearm, "plusRearm", 60,
        {dflt("approvals", K::flag), dflt("replies", K::flag), dflt("tasks", K::flag),
         dflt("history", K::flag), dflt("permissive", K::flag), dflt("tasksauto", K::flag),
         dflt("viewfiles", K::flag), opt("timeout", K::u32), opt("taskmax", K::u32)}),
    row(T::autoUpdate, "autoUpdate", 30, {req("action", K::text)}),
    row(T::appStatus, "appStatus", 30),
    row(T::appAutoUpdate, "appAutoUpdate", 30, {req("on", K::flag)}),
    row(T::updateCheck, "updateCheck", 120),
    row(T::updatePlugin, "updatePlugin", 300),
    row(T::updateOpen, "updateOpen", 120, kId),
    row(T::updateSend, "updateSend", 600, {req("id", K::text), opt("code", K::text)}),
    row(T::forget, "forget", 30, kId),
    row(T::settingsUrl, "settingsUrl", 30, kId),
    row(T::meeting, "meeting", 30, {opt("minutes", K::u32), req("off", K::flag)}),
    row(T::say, "say", 30, {opt("text", K::text)}),
    row(T::timer, "timer", 30, {opt("minutes", K::u32)}),
    row(T::focus, "focus", 30, {opt("minutes", K::u32), req("stop", K::flag)}),
    row(T::find, "find", 30, {opt("id", K::text)}),
    row(T::statusline, "statusline", 30, {req("link", K::flag)}),
    row(T::plusConfirmStatus, "plusConfirmStatus", 30),
    row(T::plusConfirmCancel, "plusConfirmCancel", 30),
    row(T::plusConfirmLock, "plusConfirmLock", 30),
    row(T::accountUnlink, "accountUnlink", 60),
    row(T::accountConfirm, "accountConfirm", 60, {req("code", K::text)}),
    row(T::appsInstall, "appsInstall", 180, {req("id", K::text), opt("expect", K::install_expect)}),
    row(T::appsList, "appsList", 30),
    row(T::appsSearch, "appsSearch", 30, {dflt("q", K::text), opt("category", K::text), opt("page", K::u32)}),
    row(T::appsEnable, "appsEnable", 180, kId),
    row(T::appsDisable, "appsDisable", 30, kId),
    row(T::appsShow, "appsShow", 30, kId),
    row(T::appsScreen, "appsScreen", 30, {req("id", K::text), req("on", K::flag)}),
    row(T::appsPeek, "appsPeek", 30, kId),
    row(T::appsRemove, "appsRemove", 30, kId),
    row(T::appsDwell, "appsDwell", 30, {opt("id", K::text), opt("seconds", K::u32)}),
    row(T::appsOrder, "appsOrder", 30, {req("id", K::text), req("position", K::u32)}),
    row(T::appsSessionsBetween, "appsSessionsBetween", 30, {req("on", K::flag)}),
    row(T::appsWhen, "appsWhen", 30, {req("when", K::text), req("idleAfter", K::u32)}),
    row(T::appsPin, "appsPin", 30,
        {req("id", K::text), req("when", K::text), opt("afterMin", K::u32), opt("from", K::u32),
         opt("to", K::u32)}),
    row(T::appsUnpin, "appsUnpin", 30),
    row(T::limitsTop, "limitsTop", 30, {req("on", K::flag)}),
    row(T::appsStart, "appsStart", 30),
    row(T::panic, "panic", 30),
    row(T::panicClear, "panicClear", 30),
    row(T::appsLogs, "appsLogs", 30, kId),
    row(T::appsConfig, "appsConfig", 30, {req("id", K::text), req("values", K::app_settings)}),
    row(T::appsConnect, "appsConnect", 30, kIdProvider),
    row(T::appsDisconnect, "appsDisconnect", 30, kIdProvider),
    row(T::appsAlerts, "appsAlerts", 30, kIdOnLater),
    row(T::appsSessions, "appsSessions", 30, kIdOnLater),
    row(T::appsPlans, "appsPlans", 30, kIdOnLater),
    row(T::appsSystem, "appsSystem", 30,
        {req("group", K::text), req("id", K::text), req("on", K::flag), dflt("later", K::flag)}),
    row(T::appsAlertType, "appsAlertType", 30,
        {req("id", K::text), req("type", K::text), req("on", K::flag)}),
    row(T::appsAlertTest, "appsAlertTest", 30, {req("id", K::text), opt("type", K::text)}),
    row(T::appsAlertHistory, "appsAlertHistory", 30, kId),
    row(T::appsQuiet, "appsQuiet", 30, {req("on", K::flag), opt("from", K::text), opt("to", K::text)}),
    row(T::plusSet, "plusSet", 60, {req("switches", K::plus_set_switches)}),
    row(T::tasksMax, "tasksMax", 60, {req("minutes", K::u32)}),
    row(T::plusSecurity, "plusSecurity", 60, {req("level", K::text)}),
    row(T::plusAudit, "plusAudit", 30, {req("verify", K::flag)}),
    row(T::sdk, "sdk", 30, {req("action", K::text)}),
    row(T::screenStatus, "screenStatus", 30),
    row(T::screenClear, "screenClear", 60),
    row(T::mode, "mode", 30, {req("mode", K::text), opt("id", K::text)}),
    row(T::remind, "remind", 30,
        {req("kind", K::text), opt("minutes", K::u32), opt("time", K::text), opt("text", K::text),
         opt("n", K::u32)}),
    row(T::countdown, "countdown", 30, {opt("label", K::text), opt("date", K::text), req("off", K::flag)}),
    row(T::demo, "demo", 30, {opt("minutes", K::u32), req("stop", K::flag)}),
    row(T::updateRollback, "updateRollback", 300),
    row(T::serverStatus, "serverStatus", 30),
    row(T::serverSet, "serverSet", 60, {req("url", K::text)}),
    row(T::serverReset, "serverReset", 60),
    row(T::serverConfirm, "serverConfirm", 60, {req("code", K::text)}),
    // Setting up voice downloads a speech model: an hour, and a little time to clean up on cancel.
    row(T::voice, "voice", 120, {req("action", K::text)}, LongRun{"action", "setup", 3600, 5}),
    row(T::appsAdd, "appsAdd", 30, {req("command", K::text), req("cwd", K::text)}),
    // A waiting refresh outlasts the plugin's own 30-minute wait.
    row(T::bridgeRefresh, "bridgeRefresh", 60, {dflt("force", K::flag), dflt("wait", K::flag)},
        LongRun{"wait", "", 1860, 20}),
    row(T::termStatus, "termStatus", 30),
    row(T::termUse, "termUse", 180, {req("ai", K::text), req("on", K::flag)}),
    row(T::termHelperInstall, "termHelperInstall", 300),
    row(T::sessionsAway, "sessionsAway", 30),
    row(T::sessionsAwayDismiss, "sessionsAwayDismiss", 30, {opt("id", K::text)}),
    row(T::sessionsAwayOpen, "sessionsAwayOpen", 60, kId),
    row(T::plusSessionsWhere, "plusSessionsWhere", 60, {req("value", K::text)}),
};

// Checks that row i carries the tag numbered i, which the direct indexing in plugin_variant relies
// on; a moved or missing row fails to compile.
constexpr bool rows_in_declaration_order() {
    for (std::size_t i = 0; i < kVariants.size(); ++i) {
        if (static_cast<std::size_t>(kVariants[i].id) != i) return false;
    }
    return true;
}
static_assert(rows_in_declaration_order(), "the variant table must follow PluginTag");
// Requires kPluginVariantCount to be one past plusSessionsWhere, the tag of the last row.
static_assert(static_cast<std::size_t>(PluginTag::plusSessionsWhere) + 1 == kPluginVariantCount);

// The readers index record fields by position in these arrays: PlusSetSwitch takes 0 as key and 1
// as on, AppSetting 0 as key and 1 as value, so reordering here means changing those indexes too.
constexpr FieldSpec kPlusSetSwitch[] = {req("key", K::text), req("on", K::flag)};
constexpr FieldSpec kAppSetting[] = {req("key", K::text), req("value", K::text)};
// Only version is required; the rest may be left out of the object form, and read_value takes them
// at indexes 0 to 7 in this order.
constexpr FieldSpec kInstallExpect[] = {
    req("version", K::text),
    dflt("hosts", K::texts),
    dflt("sessions", K::flag),
    dflt("alerts", K::flag),
    dflt("plans", K::flag),
    dflt("system", K::texts),
    dflt("networkFromSettings", K::texts),
    dflt("probeFromSettings", K::texts),
};

}  // namespace

// The whole table in PluginTag order; all_tags walks it to build its message.
std::span<const VariantSpec, kPluginVariantCount> plugin_variants() { return kVariants; }

// Direct index with no check: tag must be one of the enumeration's named values.
const VariantSpec& plugin_variant(PluginTag tag) { return kVariants[static_cast<std::size_t>(tag)]; }

// Linear, exact and case-sensitive: "status" is found, while "Status" gives nullopt.
std::optional<PluginTag> find_plugin_tag(std::string_view tag) {
    auto it =
        std::find_if(kVariants.begin(), kVariants.end(), [&](const VariantSpec& v) { return v.tag == tag; });
    if (it == kVariants.end()) return std::nullopt;
    return it->id;
}

// Only an ASCII lowercase first letter is changed: "plusTimeout" gives "PlusTimeout", and an empty
// tag stays empty.
std::string plugin_variant_name(PluginTag tag) {
    std::string name(plugin_variant(tag).tag);
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

// Spans over static arrays, valid for the whole program.
std::span<const FieldSpec> plus_set_switch_fields() { return kPlusSetSwitch; }
std::span<const FieldSpec> app_setting_fields() { return kAppSetting; }
std::span<const FieldSpec> install_expect_fields() { return kInstallExpect; }

}  // namespace tovik
