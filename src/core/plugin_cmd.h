// The typed command handed to the plugin program: one table of its 96 variants (tag, fields,
// time limit), the command value, its JSON reader and writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"

namespace tovik {

// Variants in declaration order; the value is the variant's index in the table.
// clang-format off
enum class PluginTag : std::uint8_t {
    status, setupList, setup, phone, phoneStatus, phoneList, phoneRevoke, phonePending, phoneDeny,
    accountLink, plusStatus, permissions, tasks, taskFolder, tasksOpen, remoteOff, plusSwitch,
    plusTimeout, plusRearm, autoUpdate, appStatus, appAutoUpdate, updateCheck, updatePlugin,
    updateOpen, updateSend, forget, settingsUrl, meeting, say, timer, focus, find, statusline,
    plusConfirmStatus, plusConfirmCancel, plusConfirmLock, accountUnlink, accountConfirm,
    appsInstall, appsList, appsSearch, appsEnable, appsDisable, appsShow, appsScreen, appsPeek,
    appsRemove, appsDwell, appsOrder, appsSessionsBetween, appsWhen, appsPin, appsUnpin, limitsTop,
    appsStart, panic, panicClear, appsLogs, appsConfig, appsConnect, appsDisconnect, appsAlerts,
    appsSessions, appsPlans, appsSystem, appsAlertType, appsAlertTest, appsAlertHistory, appsQuiet,
    plusSet, tasksMax, plusSecurity, plusAudit, sdk, screenStatus, screenClear, mode, remind,
    countdown, demo, updateRollback, serverStatus, serverSet, serverReset, serverConfirm, voice,
    appsAdd, bridgeRefresh, termStatus, termUse, termHelperInstall, sessionsAway,
    sessionsAwayDismiss, sessionsAwayOpen, plusSessionsWhere,
};
// clang-format on
inline constexpr std::size_t kPluginVariantCount = 96;

// One entry of the switches of "plusSet".
struct PlusSetSwitch {
    std::string key;
    bool on = false;
    bool operator==(const PlusSetSwitch&) const = default;
};

// One entry of the values of "appsConfig".
struct AppSetting {
    std::string key;
    std::string value;
    bool operator==(const AppSetting&) const = default;
};

// The version and access the interface expects an app to ask for when it is installed.
struct InstallExpect {
    std::string version;
    std::vector<std::string> hosts;
    bool sessions = false;
    bool alerts = false;
    bool plans = false;
    std::vector<std::string> system;
    std::vector<std::string> network_from_settings;
    std::vector<std::string> probe_from_settings;
    bool operator==(const InstallExpect&) const = default;
};

enum class FieldKind : std::uint8_t {
    text,
    flag,
    u32,
    texts,
    plus_set_switches,
    app_settings,
    install_expect
};

// required: absent fails the reading; optional: absent or null is no value; defaulted: absent is
// false, the empty text or the empty list (null is refused).
enum class Presence : std::uint8_t { required, optional, defaulted };

struct FieldSpec {
    std::string_view name;  // the JSON key
    FieldKind kind = FieldKind::text;
    Presence presence = Presence::required;
};

// A longer limit, and a grace period for the job, when one field of the command holds a value:
// equals empty means "the flag is true", otherwise "the text is exactly equals".
struct LongRun {
    std::string_view field;
    std::string_view equals;
    std::uint32_t limit_secs = 0;
    std::uint32_t grace_secs = 0;
};

inline constexpr std::size_t kMaxPluginFields = 9;

struct VariantSpec {
    PluginTag id{};
    std::string_view tag;
    std::uint32_t limit_secs = 30;
    std::array<FieldSpec, kMaxPluginFields> field_store{};
    std::uint8_t field_count = 0;
    std::optional<LongRun> long_run;

    std::span<const FieldSpec> fields() const { return {field_store.data(), field_count}; }
};

// The 96 variants in declaration order.
std::span<const VariantSpec, kPluginVariantCount> plugin_variants();
const VariantSpec& plugin_variant(PluginTag tag);
std::optional<PluginTag> find_plugin_tag(std::string_view tag);
// The tag with its first letter in upper case: "Phone" for "phone".
std::string plugin_variant_name(PluginTag tag);

// The fields of the three records, in declaration order.
std::span<const FieldSpec> plus_set_switch_fields();
std::span<const FieldSpec> app_setting_fields();
std::span<const FieldSpec> install_expect_fields();

// One field's value; monostate is an optional field without value.
using FieldValue = std::variant<std::monostate, std::string, bool, std::uint32_t, std::vector<std::string>,
                                std::vector<PlusSetSwitch>, std::vector<AppSetting>, InstallExpect>;

// A field's value when its key is absent: no value when optional, else the empty value of its kind.
FieldValue absent_field_value(const FieldSpec& spec);

class PluginCmd {
public:
    // Every field at its empty value: required and defaulted ones false, 0, empty; optional ones
    // without value. Code that builds a command sets the fields it needs.
    explicit PluginCmd(PluginTag tag);
    // Values in the variant's declaration order, each of its field's kind.
    PluginCmd(PluginTag tag, std::vector<FieldValue> values);

    PluginTag tag() const { return tag_; }
    const VariantSpec& spec() const { return plugin_variant(tag_); }
    std::string_view tag_text() const { return spec().tag; }
    const std::vector<FieldValue>& values() const { return values_; }

    // False, leaving the command unchanged, when the variant has no such field or the value is
    // not of its kind (monostate only for an optional field).
    [[nodiscard]] bool set(std::string_view field, FieldValue value);

    // Null when the variant has no such field.
    const FieldValue* field(std::string_view name) const;

    // Typed access for the argument-list arms. Asking for a field the variant lacks, or with the
    // wrong kind, is a bug in the caller and stops the program.
    const std::string& text(std::string_view name) const;
    const std::string* opt_text(std::string_view name) const;
    bool flag(std::string_view name) const;
    std::uint32_t number(std::string_view name) const;
    std::optional<std::uint32_t> opt_number(std::string_view name) const;
    const std::vector<PlusSetSwitch>& switches(std::string_view name) const;
    const std::vector<AppSetting>& settings(std::string_view name) const;
    const InstallExpect* expect(std::string_view name) const;

    bool operator==(const PluginCmd&) const = default;

private:
    PluginTag tag_;
    std::vector<FieldValue> values_;
};

// Reads a command from a parsed value (object or array form). The message is the reader's own.
std::expected<PluginCmd, std::string> read_plugin_cmd(const Json& value);

// Reads a command from JSON text, seeing keys given twice (a parsed Json has merged them). A
// text that is not JSON fails with the JSON reader's message.
std::expected<PluginCmd, std::string> read_plugin_cmd_text(std::string_view text);

// The object form: "cmd" first, then the fields in declaration order; optional fields without
// value are left out.
Json plugin_cmd_json(const PluginCmd& cmd);

// Time limit of the run and the grace period it gives the job, if any.
std::uint32_t plugin_cmd_limit_secs(const PluginCmd& cmd);
std::optional<std::uint32_t> plugin_cmd_grace_secs(const PluginCmd& cmd);

}  // namespace tovik
