#include "jobs/progress.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "common/byte_scan.h"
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
constexpr std::size_t kKeptBufferBytes = 64 * 1024;

bool is_id_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Appends text without its ESC "[" {digit ; ?}* letter sequences; other escapes are left to the
// control character rule.
void append_without_terminal_sequences(std::string& out, std::string_view text) {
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
}

// What one pass over a line finds: the scans for control bytes, for a possible token and for
// JSON-plain text read the same bytes, so they share the reading.
struct LineScan {
    bool controls = false;      // a byte below 0x20, DEL, or the lead byte of U+0080..U+00BF
    bool may_be_token = false;  // "k" in any case, or the lead byte of the Kelvin sign
    bool plain = false;         // printable ASCII without a quote or a backslash
};

LineScan scan_line(std::string_view text) {
    Mask16 controls{};
    Mask16 k{};
    Mask16 unplain{};
    // Padded with a letter that none of the questions asks about.
    for_each_block16(text, 'a', [&](Bytes16 v) {
        controls |= (v < 0x20) | (v == 0x7F) | (v == 0xC2);
        k |= ((v | 0x20) == 'k') | (v == 0xE2);
        unplain |= (v >= 0x80) | (v == '"') | (v == '\\');
    });
    const bool has_controls = any_lane(controls);
    // A control byte is not plain either: unplain leaves it out.
    return {has_controls, any_lane(k), !has_controls && !any_lane(unplain)};
}

struct CleanLine {
    std::string_view text;
    bool plain = false;  // text is printable ASCII without a quote or a backslash
};

// The cleaning of clean_job_line. The result points into raw when the line needs no change
// beyond trimming (most do), else into scratch, which the caller keeps from line to line so that
// a stream of lines allocates nothing. None when nothing printable is left.
std::optional<CleanLine> clean_job_line_view(std::string_view raw, std::string& scratch) {
    std::string_view line = trim_white_end(raw);
    if (const void* cr = line.empty() ? nullptr : ::memrchr(line.data(), '\r', line.size())) {
        line.remove_prefix(static_cast<std::size_t>(static_cast<const char*>(cr) - line.data()) + 1);
    }
    const LineScan scan = scan_line(line);
    // ESC is a control byte, so a line without control bytes has no sequence to strip either.
    const bool controls = scan.controls;
    std::string_view text = line;
    bool plain = scan.plain;
    if (controls || (scan.may_be_token && may_hold_token(line))) {
        scratch.clear();
        if (controls) {
            append_without_terminal_sequences(scratch, line);
        } else {
            scratch.assign(line);
        }
        redact_tokens_in_place(scratch);
        if (controls && may_hold_control_chars(scratch)) {
            scratch = without_control_chars(scratch, std::string::npos);
        }
        text = scratch;
        plain = false;  // not known for the changed text
    }
    const std::string_view kept = trim_white(text);
    if (kept.empty()) return std::nullopt;
    // A character takes at least one byte: a short line needs no count.
    if (kept.size() > kMaxLineChars && char_count(kept) > kMaxLineChars) {
        scratch = truncate_chars(kept, kMaxLineChars - 1) + "\u2026";
        return CleanLine{scratch, false};
    }
    // Trimming a plain line keeps it plain.
    return CleanLine{kept, plain};
}

constexpr EventName kJobProgressEvent = "job-progress";

// The events gathered on this thread while a ProgressBatch is alive, with the shell of each. The
// texts are written over from batch to batch, so a steady stream allocates nothing.
struct HeldEvents {
    static constexpr std::size_t kSpareTexts = 8192;

    int depth = 0;
    std::vector<Shell*> shells;
    std::vector<JsonText> payloads;  // the first shells.size() are held

    JsonText& next_slot() {
        if (shells.size() == payloads.size()) payloads.emplace_back();
        return payloads[shells.size()];
    }

    void send() {
        const std::span<JsonText> held(payloads.data(), shells.size());
        std::size_t from = 0;
        for (std::size_t i = 1; i <= shells.size(); ++i) {
            if (i < shells.size() && shells[i] == shells[from]) continue;
            (void)shells[from]->emit(kJobProgressEvent, held.subspan(from, i - from));
            from = i;
        }
        shells.clear();
        if (payloads.size() > kSpareTexts) payloads.resize(kSpareTexts);
    }
};

thread_local HeldEvents held_events;

// ASCII letters only: a Kelvin sign or a dotted capital I must not turn into a phrase's letter.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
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
    std::string scratch;
    const auto line = clean_job_line_view(raw, scratch);
    if (!line) return std::nullopt;
    return std::string(line->text);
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
    const std::string lower = ascii_lower(text);
    return std::any_of(kTransientPhrases.begin(), kTransientPhrases.end(),
                       [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; });
}

namespace {

// The payload {"job": id, "line": line} from the head written once for the job; line is known
// plain or checked here.
void emit_line_payload(Shell& shell, const JsonObjectHead& head, std::string_view line, bool plain) {
    if (held_events.depth > 0) {
        JsonText& slot = held_events.next_slot();
        if (plain) {
            head.write_plain(slot, line);
        } else if (!head.write(slot, line)) {
            return;
        }
        held_events.shells.push_back(&shell);
        return;
    }
    JsonText payload;
    if (plain) {
        head.write_plain(payload, line);
    } else if (!head.write(payload, line)) {
        return;
    }
    (void)shell.emit(kJobProgressEvent, std::move(payload));
}

std::optional<JsonObjectHead> job_progress_head(std::string_view id) {
    return JsonObjectHead::make({{"job", id}}, "line");
}

}  // namespace

void emit_job_progress(Shell& shell, std::string_view id, std::string_view line) {
    if (const auto head = job_progress_head(id)) emit_line_payload(shell, *head, line, false);
}

ProgressBatch::ProgressBatch() { ++held_events.depth; }

ProgressBatch::~ProgressBatch() {
    if (--held_events.depth == 0 && !held_events.shells.empty()) held_events.send();
}

LineCallback job_progress_callback(Shell& shell, std::string id) {
    // An id that is not valid UTF-8 cannot go into a payload: every line of its job is dropped.
    return [&shell, head = job_progress_head(id)](std::string_view raw) {
        // Both reader threads of a run call this at once: each cleans into its own buffer.
        thread_local std::string scratch;
        if (!head) return;
        if (const auto line = clean_job_line_view(raw, scratch)) {
            emit_line_payload(shell, *head, line->text, line->plain);
        }
        if (scratch.capacity() > kKeptBufferBytes) std::string().swap(scratch);  // after a giant line
    };
}

}  // namespace tovik
