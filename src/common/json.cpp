/*
 * Reads and writes JSON on top of the nlohmann library. parse_json refuses NUL bytes and a leading
 * byte-order mark itself. It then drives the library's SAX parser into a Builder that assembles
 * the value under a depth limit and a duplicate-key policy. append_json_string escapes text while
 * scanning eight bytes at a time. write_json_string_object and JsonObjectHead build flat objects
 * of string members, copying without checks when every string is plain ASCII. is_json_text is a
 * separate recursive-descent validator that builds nothing.
 */
#include "common/json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/utf8.h"

namespace tovik {
namespace {

// Builds the value from parser events. Members are appended straight to the object's
// vector with a hash index beside it: the ordered map's own insert searches linearly,
// which makes an object of many keys from outside quadratic to read.
class Builder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Keeps options by reference; parse_json owns both on its frame, so they live equally long.
    explicit Builder(const JsonReadOptions& options) : options_(options) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(number_integer_t v) { return put(v); }
    bool number_unsigned(number_unsigned_t v) { return put(v); }
    // The number's source text is ignored; only the parsed double is kept.
    bool number_float(number_float_t v, const string_t&) { return put(v); }
    bool string(string_t& v) { return put(std::move(v)); }
    bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }

    // The library's size hint is ignored.
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Called before each member's value. A new key appends the member with a null placeholder and
    // aims slot at it; the index maps the key to its position, so lookups stay constant time.
    bool key(string_t& k) {
        Frame& f = stack_.back();
        auto& members = static_cast<Json::object_t::Container&>(f.value->get_ref<Json::object_t&>());
        // try_emplace copies k into the index; k is moved into the member only afterwards.
        auto [it, fresh] = f.index.try_emplace(k, members.size());
        if (fresh) {
            members.emplace_back(std::move(k), nullptr);
            f.slot = &members.back().second;
            return true;
        }
        // A duplicate key is refused always under refuse_duplicate_keys, or when the callback says
        // so for this depth (the stack size) and key.
        if (options_.refuse_duplicate_keys || (options_.refuse_duplicate && options_.refuse_duplicate(stack_.size(), k))) {
            error_ = JsonError{JsonErrorKind::duplicate_key, "duplicate field `" + echo_text(k) + "`", k};
            return false;
        }
        // An accepted duplicate overwrites the first member in place, which keeps its position:
        // {"a":1,"a":2} reads as {"a":2}.
        f.slot = &members[it->second].second;
        return true;
    }

    // Returning false stops sax_parse, which then returns false, and parse_json hands back error_.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = JsonError{JsonErrorKind::syntax, json_library_message(ex.what()), {}};
        return false;
    }

    Json& root() { return root_; }
    JsonError& error() { return error_; }

private:
    struct Frame {
        Json* value;
        Json* slot = nullptr;  // where the next member's value goes
        std::unordered_map<std::string, std::size_t> index;
    };

    // Where the next value goes. Pointers stay valid: only the innermost open container grows.
    Json* place() {
        // The top-level value goes straight into root_.
        if (stack_.empty()) return &root_;
        Frame& f = stack_.back();
        // An array gets a new trailing element for each value.
        if (f.value->is_array()) {
            f.value->get_ref<Json::array_t&>().emplace_back();
            return &f.value->get_ref<Json::array_t&>().back();
        }
        // In an object, key() has just set slot.
        return f.slot;
    }

    bool put(Json&& v) {
        *place() = std::move(v);
        return true;
    }

    bool open(Json&& container) {
        // The stack's size counts open containers: with max_depth 2, [[1]] is read and [[[1]]] is
        // refused.
        if (stack_.size() >= options_.max_depth) {
            error_ = JsonError{JsonErrorKind::too_deep,
                               "nesting deeper than " + std::to_string(options_.max_depth) + " levels",
                               {}};
            return false;
        }
        // The container is written into its place before it is framed, so later values land inside
        // it.
        Json* p = place();
        *p = std::move(container);
        stack_.push_back(Frame{p});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    const JsonReadOptions& options_;
    Json root_;
    std::vector<Frame> stack_;
    // Filled only when a callback returns false.
    JsonError error_;
};

}  // namespace

// Strips a leading "[...] " tag, then passes the quoted token through echo_text, so input text is
// not repeated raw. "[x] bad; last read: 'abc'" becomes "bad; last read: '" plus echo_text("abc")
// plus "'".
std::string json_library_message(std::string_view what) {
    if (const auto cut = what.find("] ");
        !what.empty() && what.front() == '[' && cut != std::string_view::npos) {
        what.remove_prefix(cut + 2);
    }
    // The library quotes the whole token it choked on ("; last read: '...'", perhaps followed by
    // "; expected ..."), which for an unterminated string is the rest of the input.
    constexpr std::string_view kLastRead = "; last read: '";
    const std::size_t start = what.find(kLastRead);
    if (start == std::string_view::npos) return std::string(what);
    const std::size_t token = start + kLastRead.size();
    std::size_t end = what.size();
    // end > token keeps a quote that directly follows "last read: '" from being taken as the
    // closing one.
    if (end > token && what.ends_with('\'')) --end;  // the closing quote, when nothing follows
    // The library's own suffix is short; a match further back lies inside the token.
    if (const std::size_t expected = what.rfind("'; expected ");
        expected != std::string_view::npos && expected >= token && what.size() - expected < 64) {
        end = expected;
    }
    std::string out(what.substr(0, token));
    // The text before and after the token stays as the library wrote it.
    out.append(echo_text(what.substr(token, end - token))).append(what.substr(end));
    return out;
}

// The position is 1-based: "a\0" reports position 2.
std::optional<std::string> nul_byte_error(std::string_view text) {
    const auto nul = text.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;
    return "syntax error: a NUL byte at position " + std::to_string(nul + 1);
}

std::expected<Json, JsonError> parse_json(std::string_view text, JsonReadOptions options) {
    if (auto nul = nul_byte_error(text)) return std::unexpected(JsonError{JsonErrorKind::syntax, *nul, {}});
    // The library skips a leading byte-order mark; no peer sends one, and the quick check
    // (is_json_text) refuses it, so the reader does too.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(
            JsonError{JsonErrorKind::syntax, "syntax error: a byte-order mark at the start", {}});
    }
    Builder builder(options);
    // Library exceptions that do not go through parse_error become syntax errors as well.
    try {
        // strict demands a single value with nothing but white space after it; comments are not
        // accepted.
        if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false)) {
            return std::unexpected(std::move(builder.error()));
        }
    } catch (const Json::exception& ex) {
        return std::unexpected(JsonError{JsonErrorKind::syntax, json_library_message(ex.what()), {}});
    }
    return std::move(builder.root());
}

std::string to_json_text(const Json& value) {
    // Compact output; invalid UTF-8 in a string is replaced instead of throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t load8(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// Nonzero exactly when some byte of v is zero; each zero byte's high bit is set.
std::uint64_t zero_bytes(std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; }

// Whether any of eight bytes is a control byte, a quote or a backslash: the bytes a JSON string
// cannot hold raw: not zero when there is one. Which bytes it marks is not exact, and no caller
// needs that.
std::uint64_t needs_escape(std::uint64_t word) {
    // Subtracting 0x20 from each byte borrows into the high bit of bytes below 0x20. XOR with a
    // repeated quote or backslash turns those bytes into zeros for zero_bytes.
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighBits;
    return below_space | zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\'));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // At least the text and its two quotes; escapes may add more.
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    const std::size_t n = text.size();
    // Unescaped bytes since run are copied with one append when an escape or the end is reached.
    std::size_t run = 0;  // start of the bytes that need no escape
    std::size_t i = 0;
    while (i < n) {
        // A clean eight-byte word is skipped whole without copying.
        if (i + 8 <= n && !needs_escape(load8(text.data() + i))) {
            i += 8;
            continue;
        }
        // Otherwise examines up to eight bytes one at a time; fewer at the tail.
        for (const std::size_t stop = std::min(i + 8, n); i < stop; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            // Bytes from 0x80 up pass through unchanged; whether they are valid UTF-8 is for the
            // caller to check.
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out.append(text, run, i - run);
            run = i + 1;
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
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                default:
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
            }
        }
    }
    out.append(text, run, n - run);
    out += '"';
}

namespace {

// True when every byte is printable ASCII other than a quote or a backslash: such text is valid
// UTF-8 and goes into a JSON string as it is.
bool is_plain_json_string(std::string_view text) {
    const std::size_t n = text.size();
    // A plain word has no high bit set (nothing beyond ASCII) and no control byte, quote or
    // backslash.
    auto plain = [](std::uint64_t word) { return ((word & kHighBits) | needs_escape(word)) == 0; };
    if (n < 8) {
        // Short text as one word of its own bytes, some repeated: harmless when asking whether
        // any byte is of a kind.
        if (n == 0) return true;
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        std::uint64_t word;
        if (n >= 4) {
            std::uint32_t lo, hi;
            std::memcpy(&lo, p, 4);
            // For 4 to 7 bytes, the first four and the last four overlap and together cover every
            // byte.
            std::memcpy(&hi, p + n - 4, 4);
            word = lo | (std::uint64_t{hi} << 32);
        } else {
            // For 1 to 3 bytes, the first, middle and last bytes cover them all; the shifts repeat
            // them to fill the word, so every lane holds a text byte.
            word = p[0] | (std::uint64_t{p[n / 2]} << 8) | (std::uint64_t{p[n - 1]} << 16);
            word |= (word << 24) | (word << 48);
        }
        return plain(word);
    }
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        if (!plain(load8(text.data() + i))) return false;
    }
    // The overlap rechecks some bytes, which is harmless.
    return plain(load8(text.data() + n - 8));  // the last few bytes, overlapping the words before
}

}  // namespace

std::optional<JsonText> json_string_object(JsonStringMembers members) {
    JsonText out;
    if (!write_json_string_object(out, members)) return std::nullopt;
    return out;
}

// Works in two passes. The first checks every string and sizes the output. The second either
// copies plain pieces into a presized buffer or escapes them. Returns false if any key or value is
// not valid UTF-8.
bool write_json_string_object(JsonText& out, JsonStringMembers members) {
    bool plain = true;
    // Size of the plain form: two braces, a comma between members, and for each member the key,
    // the value, four quotes and a colon (the 5). {"a":"b"} comes to 2 + 0 + 1 + 1 + 5 = 9.
    std::size_t size = 2 + (members.size() > 0 ? members.size() - 1 : 0);
    for (const auto& [key, value] : members) {
        if (!is_plain_json_string(key) || !is_plain_json_string(value)) {
            plain = false;
            // A string that is not plain must still be valid UTF-8; escaping covers only quotes,
            // backslashes and control bytes.
            if (!is_valid_utf8(key) || !is_valid_utf8(value)) return false;
        }
        size += key.size() + value.size() + 5;
    }
    std::string& text = out.text_;
    if (plain) {
        // Every piece is copied as it is, so the size is known up front and nothing is checked.
        text.resize(size);
        char* p = text.data();
        auto put = [&p](std::string_view piece) {
            std::memcpy(p, piece.data(), piece.size());
            p += piece.size();
        };
        *p++ = '{';
        bool first = true;
        for (const auto& [key, value] : members) {
            if (!first) *p++ = ',';
            first = false;
            *p++ = '"';
            put(key);
            put("\":\"");
            put(value);
            *p++ = '"';
        }
        *p = '}';
        return true;
    }
    // On the escaping path the size is only a reserve hint.
    text.clear();
    text.reserve(size);
    text += '{';
    for (const auto& [key, value] : members) {
        // Right after '{' the size is 1; anything larger means a member is already written.
        if (text.size() > 1) text += ',';
        append_json_string(text, key);
        text += ':';
        append_json_string(text, value);
    }
    text += '}';
    return true;
}

// Precomputes the object up to the last member's value: the fixed members, a comma, the quoted
// last key and ':'. write then adds only the value and '}'. Returns nullopt when a fixed string or
// last_key is not valid UTF-8.
std::optional<JsonObjectHead> JsonObjectHead::make(JsonStringMembers fixed, std::string_view last_key) {
    JsonText object;
    if (!write_json_string_object(object, fixed) || !is_valid_utf8(last_key)) return std::nullopt;
    JsonObjectHead head;
    head.head_ = std::move(object).take();
    head.head_.pop_back();  // the closing brace
    // With no fixed members the head is just "{" and gets no comma, so it becomes {"k":.
    if (fixed.size() > 0) head.head_ += ',';
    append_json_string(head.head_, last_key);
    head.head_ += ':';
    return head;
}

bool JsonObjectHead::write(JsonText& out, std::string_view value) const {
    // Plain values are copied without escaping.
    if (is_plain_json_string(value)) {
        write_plain(out, value);
        return true;
    }
    if (!is_valid_utf8(value)) return false;
    std::string& text = out.text_;
    text.clear();
    text.reserve(head_.size() + value.size() + 3);
    text += head_;
    append_json_string(text, value);
    text += '}';
    return true;
}

void JsonObjectHead::write_plain(JsonText& out, std::string_view value) const {
    const std::size_t size = head_.size() + value.size() + 3;
    // Writes every byte of the new size directly: the head, the value in two quotes, and the
    // brace.
    out.text_.resize_and_overwrite(size, [&](char* p, std::size_t) {
        std::memcpy(p, head_.data(), head_.size());
        p += head_.size();
        *p++ = '"';
        std::memcpy(p, value.data(), value.size());
        p += value.size();
        *p++ = '"';
        *p = '}';
        return size;
    });
}

namespace {

// A recursive-descent check of the JSON grammar; pos advances past what it accepted.
class JsonChecker {
public:
    JsonChecker(std::string_view text, std::size_t max_depth) : t_(text), max_depth_(max_depth) {}

    // The input must be a single value with only JSON white space around it, and pos_ must reach
    // the end.
    bool whole() {
        skip_space();
        if (!value(0)) return false;
        skip_space();
        return pos_ == t_.size();
    }

private:
    bool at(char c) const { return pos_ < t_.size() && t_[pos_] == c; }
    bool eat(char c) {
        if (!at(c)) return false;
        ++pos_;
        return true;
    }
    void skip_space() {
        while (pos_ < t_.size() &&
               (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r'))
            ++pos_;
    }
    // substr stops at the end of the text, so a truncated "tru" compares unequal.
    bool literal(std::string_view word) {
        if (t_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    bool digits() {
        const std::size_t start = pos_;
        while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }
    // Optional minus, then either a single 0 or digits, then an optional fraction that needs
    // digits, then an optional signed exponent. "01" accepts only the "0", so whole() fails on the
    // leftover 1; "+1" fails at once.
    bool number() {
        eat('-');
        if (!eat('0') && !digits()) return false;
        if (eat('.') && !digits()) return false;
        if (at('e') || at('E')) {
            ++pos_;
            if (!eat('+')) eat('-');
            if (!digits()) return false;
        }
        return true;
    }
    // Reads exactly four hex digits of either case into out; fails when fewer remain.
    bool hex4(unsigned& out) {
        if (pos_ + 4 > t_.size()) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = t_[pos_++];
            unsigned v;
            if (c >= '0' && c <= '9')
                v = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v = unsigned(c - 'A' + 10);
            else
                return false;
            out = out * 16 + v;
        }
        return true;
    }
    // Escapes are ASCII, so the raw bytes between the quotes are valid UTF-8 exactly when the
    // string's content is.
    bool string() {
        if (!eat('"')) return false;
        const std::size_t start = pos_;
        std::uint64_t high = 0;  // any byte above ASCII, which only then needs the UTF-8 check
        while (pos_ < t_.size()) {
            if (pos_ + 8 <= t_.size()) {
                const std::uint64_t word = load8(t_.data() + pos_);
                // Eight bytes with no quote, backslash or control byte are skipped at once, and
                // their high bits are noted.
                if (!needs_escape(word)) {
                    high |= word & kHighBits;
                    pos_ += 8;
                    continue;
                }
            }
            const auto c = static_cast<unsigned char>(t_[pos_]);
            if (c == '"') {
                const std::string_view content = t_.substr(start, pos_++ - start);
                // UTF-8 is checked only when some byte was 0x80 or above.
                return high == 0 || is_valid_utf8(content);
            }
            // A raw control byte inside a string is refused.
            if (c < 0x20) return false;
            high |= static_cast<std::uint64_t>(c & 0x80);
            ++pos_;
            if (c != '\\') continue;
            if (pos_ >= t_.size()) return false;
            const char e = t_[pos_++];
            if (e == 'u') {
                unsigned unit;
                if (!hex4(unit) || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    unsigned low;
                    if (!eat('\\') || !eat('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                }
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        // The input ended before a closing quote.
        return false;
    }
    bool value(std::size_t depth) {
        if (pos_ >= t_.size()) return false;
        switch (t_[pos_]) {
            case '{': {
                // Counts open containers: with max_depth 0 any object or array is refused, but a
                // bare scalar still passes.
                if (depth >= max_depth_) return false;
                ++pos_;
                skip_space();
                if (eat('}')) return true;
                do {
                    skip_space();
                    if (!string()) return false;
                    skip_space();
                    if (!eat(':')) return false;
                    skip_space();
                    if (!value(depth + 1)) return false;
                    skip_space();
                } while (eat(','));
                return eat('}');
            }
            case '[': {
                if (depth >= max_depth_) return false;
                ++pos_;
                skip_space();
                if (eat(']')) return true;
                do {
                    skip_space();
                    if (!value(depth + 1)) return false;
                    skip_space();
                } while (eat(','));
                return eat(']');
            }
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    std::string_view t_;
    std::size_t max_depth_;
    std::size_t pos_ = 0;
};

}  // namespace

bool is_json_text(std::string_view text, std::size_t max_depth) {
    return JsonChecker(text, max_depth).whole();
}

}  // namespace tovik
