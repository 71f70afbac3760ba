/*
 * Turns the plugin program's status answer into TypingSession values. status_sessions walks the
 * "sessions" array and hands each entry to read_session, which keeps an entry only when its id is
 * at most 64 bytes of is_session_text and its pid reads as an integer in range. Any fault drops
 * just that entry, and the rest keep their order. Optional members that are missing or of the
 * wrong type fall back to defaults instead of refusing the entry.
 */
#include "app_typing/session.h"

#include "common/unicode.h"
#include "common/utf8.h"

namespace tovik {

namespace {

constexpr std::size_t kMaxSessionIdBytes = 64;
constexpr std::size_t kMaxNameChars = 40;
constexpr std::uint64_t kMinPid = 2;
// One below the largest 32-bit value, so the cast at the end of read_pid never truncates.
constexpr std::uint64_t kMaxPid = 4294967294;

bool is_session_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '.' || c == '-';
}

// A JSON integer (never a float) from 2 to 4294967294.
std::optional<std::uint32_t> read_pid(const Json& value) {
    std::uint64_t pid = 0;
    // A non-negative JSON integer may be held as unsigned or as signed, so both kinds are read. A
    // float passes neither test: -5 is refused as a negative, and 3.0 falls to the else branch.
    if (value.is_number_unsigned()) {
        pid = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        const auto signed_pid = value.get<std::int64_t>();
        if (signed_pid < 0) return std::nullopt;
        pid = static_cast<std::uint64_t>(signed_pid);
    } else {
        return std::nullopt;
    }
    // 0, 1 and 4294967295 are refused; 2 and 4294967294 pass.
    if (pid < kMinPid || pid > kMaxPid) return std::nullopt;
    return static_cast<std::uint32_t>(pid);
}

std::optional<TypingSession> read_session(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_string()) return std::nullopt;
    const auto& id_text = id->get_ref<const std::string&>();
    // The byte limit is tested first, so an overlong id is refused without scanning its
    // characters.
    if (id_text.size() > kMaxSessionIdBytes || !is_session_text(id_text)) return std::nullopt;
    const auto pid_member = entry.find("pid");
    if (pid_member == entry.end()) return std::nullopt;
    const auto pid = read_pid(*pid_member);
    if (!pid) return std::nullopt;

    TypingSession session;
    session.id = id_text;
    session.pid = *pid;
    // A non-string "st" is ignored rather than refusing the entry, and st stays empty.
    if (const auto st = entry.find("st"); st != entry.end() && st->is_string()) {
        session.st = st->get<std::string>();
    }
    // Set before the lookup, so a missing or non-string harness leaves "claude".
    session.harness = "claude";
    if (const auto harness = entry.find("harness"); harness != entry.end() && harness->is_string()) {
        session.harness = harness->get<std::string>();
    }
    if (const auto name = entry.find("name"); name != entry.end() && name->is_string()) {
        session.name = without_control_chars(name->get_ref<const std::string&>(), kMaxNameChars);
    }
    return session;
}

}  // namespace

bool is_session_text(std::string_view text) {
    // Without this check an empty text would pass the loop below vacuously.
    if (text.empty()) return false;
    for (char c : text) {
        if (!is_session_char(c)) return false;
    }
    return true;
}

std::vector<TypingSession> status_sessions(const Json& status) {
    std::vector<TypingSession> sessions;
    if (!status.is_object()) return sessions;
    const auto list = status.find("sessions");
    if (list == status.end() || !list->is_array()) return sessions;
    for (const Json& entry : *list) {
        if (auto session = read_session(entry)) sessions.push_back(std::move(*session));
    }
    return sessions;
}

}  // namespace tovik
