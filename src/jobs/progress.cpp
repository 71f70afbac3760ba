#include "jobs/progress.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "common/byte_scan.h"
#include "common/json.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "jobs/redact.h"
#include "platform/shell.h"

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

// Inlined: a small struct of flags returned through memory stalls the load that reads it back.
[[gnu::always_inline]] inline LineScan scan_line(std::string_view text) {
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

// The scan of the common line, with fewer questions: none of its bytes is outside printable
// ASCII (as a signed byte, each of those is below the space) or a quote or a backslash. For any
// other line only plain (false) is told.
[[gnu::always_inline]] inline LineScan scan_plain_line(std::string_view text) {
    Mask16 unplain{};
    Mask16 k{};
    for_each_block16(text, 'a', [&](Bytes16 v) {
        const Mask16 s = reinterpret_cast<Mask16>(v);
        unplain |= (s < 0x20) | (s == 0x7F) | (s == '"') | (s == '\\');
        k |= ((v | 0x20) == 'k');
    });
    if (any_lane(unplain)) return {};
    return {false, any_lane(k), true};
}

struct CleanLine {
    std::string_view text;
    bool plain = false;  // text is printable ASCII without a quote or a backslash
};

// The cleaning of clean_job_line. The result points into raw when the line needs no change
// beyond trimming (most do), else into scratch, which the caller keeps from line to line so that
// a stream of lines allocates nothing. None when nothing printable is left.
std::optional<CleanLine> clean_job_line_view(std::string_view raw, std::string& scratch) {
    // Most lines are plain but for their newline. Found so by one scan, such a line has no white
    // space but the space and no CR, so the general trims and the search for a CR can be skipped:
    // trimming its spaces gives the same text, whose scan is the same.
    std::string_view line = raw;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    LineScan scan = scan_plain_line(line);
    if (scan.plain) {
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    } else {
        line = trim_white_end(raw);
        if (const void* cr = line.empty() ? nullptr : ::memrchr(line.data(), '\r', line.size())) {
            line.remove_prefix(static_cast<std::size_t>(static_cast<const char*>(cr) - line.data()) + 1);
        }
        scan = scan_line(line);
    }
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
    std::string_view kept = text;
    if (plain) {
        while (!kept.empty() && kept.front() == ' ') kept.remove_prefix(1);  // the end is trimmed
    } else {
        kept = trim_white(text);
    }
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

// The events gathered on this thread while a ProgressBatch is alive, packed in one run for the
// shell they go to (events for another shell send the run first, so the order holds). Each
// payload is written into one reused text, then packed; the run's buffers are swapped with the
// shell's queue, so a steady stream allocates nothing.
struct HeldEvents {
    int depth = 0;
    Shell* shell = nullptr;
    JsonTextRun run;
    JsonText slot;

    JsonText& next_slot(Shell& to) {
        if (shell != &to) {
            send();
            shell = &to;
        }
        return slot;
    }

    void hold() { run.append(slot); }

    void send() {
        if (shell && !run.empty()) (void)shell->emit(kJobProgressEvent, run);
        run.clear();
        shell = nullptr;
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
    if (HeldEvents& held = held_events; held.depth > 0) {
        JsonText& slot = held.next_slot(shell);
        if (plain) {
            head.write_plain(slot, line);
        } else if (!head.write(slot, line)) {
            return;
        }
        held.hold();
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
    if (--held_events.depth == 0) held_events.send();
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
