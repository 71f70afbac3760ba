#include "jobs/progress.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "common/json.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "platform/shell.h"
#include "runner/run_process.h"

namespace tovik {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxJobIdBytes = 64;
constexpr std::size_t kMaxLineChars = 160;
constexpr auto kCancelStep = 50ms;

bool is_id_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Removes every ESC "[" {digit ; ?}* letter sequence; other escapes are left to the control
// character rule.
std::string strip_terminal_sequences(std::string_view text) {
    if (text.find('\x1b') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < text.size() &&
                   ((text[j] >= '0' && text[j] <= '9') || text[j] == ';' || text[j] == '?'))
                ++j;
            if (j < text.size() && is_ascii_letter(text[j])) {
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::string unicode_lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

constexpr std::array<std::string_view, 22> kTransientPhrases = {
    "404",
    "http 500",
    "http 502",
    "http 503",
    "http 504",
    "returned error: 5",
    "could not resolve host",
    "enotfound",
    "eai_again",
    "etimedout",
    "econnreset",
    "econnrefused",
    "socket hang up",
    "network is unreachable",
    "timed out",
    "took too long",
    "curl: (6)",
    "curl: (7)",
    "curl: (28)",
    "curl: (35)",
    "curl: (56)",
    "temporary failure in name resolution",
};

}  // namespace

bool is_usable_job_id(std::string_view id) {
    return !id.empty() && id.size() <= kMaxJobIdBytes && std::all_of(id.begin(), id.end(), is_id_byte);
}

std::optional<std::string> clean_job_line(std::string_view raw) {
    std::string_view line = trim_white_end(raw);
    if (auto cr = line.rfind('\r'); cr != std::string_view::npos) line.remove_prefix(cr + 1);
    std::string text = strip_terminal_sequences(line);
    redact_tokens_in_place(text);
    if (std::any_of(text.begin(), text.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b < 0x20 || b == 0x7F || b == 0xC2;
        })) {
        text = without_control_chars(text, std::string::npos);
    }
    const std::string_view kept = trim_white(text);
    if (kept.empty()) return std::nullopt;
    if (char_count(kept) > kMaxLineChars) return truncate_chars(kept, kMaxLineChars - 1) + "\u2026";
    if (kept.size() != text.size()) return std::string(kept);
    return text;
}

bool job_cancelled() {
    JobRef job = current_job();
    return job && job->cancelled();
}

void sleep_unless_cancelled(std::chrono::nanoseconds duration, Clock& clock) {
    if (duration <= std::chrono::nanoseconds::zero()) return;
    const JobRef job = current_job();
    const auto deadline = clock.now() + duration;
    while (true) {
        if (job && job->cancelled()) return;
        const auto now = clock.now();
        if (now >= deadline) return;
        clock.sleep_until(std::min<Clock::time_point>(deadline, now + kCancelStep));
    }
}

bool is_transient_failure(std::string_view text) {
    const std::string lower = unicode_lower(text);
    return std::any_of(kTransientPhrases.begin(), kTransientPhrases.end(),
                       [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; });
}

void emit_job_progress(Shell& shell, std::string_view id, std::string_view line) {
    std::string payload = "{\"job\":";
    append_json_string(payload, id);
    payload += ",\"line\":";
    append_json_string(payload, line);
    payload += '}';
    (void)shell.emit("job-progress", std::move(payload));
}

LineCallback job_progress_callback(Shell& shell, std::string id) {
    return [&shell, id = std::move(id)](std::string_view raw) {
        if (auto line = clean_job_line(raw)) emit_job_progress(shell, id, *line);
    };
}

}  // namespace tovik
