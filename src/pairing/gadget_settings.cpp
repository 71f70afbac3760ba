#include "pairing/gadget_settings.h"

#include <array>
#include <cstdint>
#include <expected>
#include <vector>

#include "core/checks.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "core/app_state.h"
#include "pairing/pair_text.h"
#include "runner/plugin_command_line.h"

namespace tovik {

namespace {

constexpr std::uint64_t kGadgetLimitSecs = 30;
constexpr std::size_t kMaxNameChars = 20;
constexpr std::size_t kBirthdayBytes = 5;
// A birthday has no year, so February always has 29 days.
constexpr std::array<std::uint32_t, 12> kDaysInMonth = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Digits with an optional single "+" before them, fitting in 32 bits.
std::optional<std::uint32_t> birthday_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    const auto value = pairing_detail::read_u64(text);
    if (!value || *value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

CommandOutcome run_gadget_command(const PluginLaunch& launch, const std::optional<std::string>& search_path,
                                  const std::vector<std::string>& args) {
    return command_result_from_run(run_plugin_program(launch, search_path, args, kGadgetLimitSecs));
}

// The cleaned name, or the message that refuses it. Control characters are dropped, as stray
// keystrokes; a format character is refused, as it changes how the name shows without showing
// itself (a bidirectional control turns what follows round). An argument starting with "-" would
// read as an option on the plugin's command line.
std::expected<std::string, std::string_view> checked_gadget_name(std::string_view name) {
    // With the control characters gone, what the set still finds is a format character.
    if (has_control_or_format_char(without_control_chars(name, std::string_view::npos))) {
        return std::unexpected(kInvisibleCharGadgetName);
    }
    auto cleaned = clean_gadget_name(name);
    if (!cleaned) return std::unexpected(kBadGadgetName);
    if (cleaned->front() == '-') return std::unexpected(kOptionLikeGadgetName);
    return std::move(*cleaned);
}

}  // namespace

std::optional<std::string> clean_gadget_name(std::string_view name) {
    std::string kept;
    kept.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        const char32_t c = next_char(name, pos);
        if (!is_control_char(c)) append_utf8(kept, c);
    }
    const std::string_view cleaned = trim_white(kept);
    if (cleaned.empty() || char_count(cleaned) > kMaxNameChars) return std::nullopt;
    return std::string(cleaned);
}

bool is_birthday(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return false;
    const auto day = birthday_number(text.substr(0, slash));
    const auto month = birthday_number(text.substr(slash + 1));
    if (!day || !month || text.size() != kBirthdayBytes) return false;
    return *month >= 1 && *month <= 12 && *day >= 1 && *day <= kDaysInMonth[*month - 1];
}

CommandOutcome owner_blocking(const PluginLaunch& launch, std::string_view id,
                              const std::optional<std::string>& name,
                              const std::optional<std::string>& birthday, AppState& state) {
    if (auto checked = check_gadget_id(id); !checked) return command_failure(checked.error());
    std::vector<std::string> args = {"owner", std::string(id)};
    if (name && !is_blank(*name)) {
        auto cleaned = checked_gadget_name(*name);
        if (!cleaned) return command_failure(cleaned.error());
        args.insert(args.end(), {"--name", std::move(*cleaned)});
    }
    if (birthday && !is_blank(*birthday)) {
        const std::string_view day_month = trim_white(*birthday);
        if (!is_birthday(day_month)) return command_failure(kBadBirthday);
        args.insert(args.end(), {"--birthday", std::string(day_month)});
    }
    if (args.size() == 2) return {true, ""};
    return run_gadget_command(launch, state.child_path(), args);
}

CommandOutcome rename_gadget(const PluginLaunch& launch, const std::optional<std::string>& search_path,
                             std::string_view id, std::string_view name) {
    auto cleaned = checked_gadget_name(name);
    if (!cleaned) return command_failure(cleaned.error());
    if (auto checked = check_gadget_id(id); !checked) return command_failure(checked.error());
    return run_gadget_command(launch, search_path, {"rename", std::string(id), std::move(*cleaned)});
}

CommandOutcome open_gadget_settings(const PluginLaunch& launch, const std::optional<std::string>& search_path,
                                    std::string_view id) {
    if (auto checked = check_gadget_id(id); !checked) return command_failure(checked.error());
    return run_gadget_command(launch, search_path, {"settings", std::string(id)});
}

}  // namespace tovik
