// JSON values that keep member order and integers apart from floats, one reader for outside
// JSON text and a writer that never fails.
#pragma once

#include <cstddef>
#include <cstring>
#include <expected>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovik {

using Json = nlohmann::ordered_json;

struct JsonReadOptions {
    // When false a repeated key keeps its first place and takes the last value.
    bool refuse_duplicate_keys = false;
    // Open arrays and objects allowed at once.
    std::size_t max_depth = 128;
    // A narrower refusal when refuse_duplicate_keys is false: a repeated key is refused when this
    // answers true for it and the depth of its object (1 for the outermost).
    std::function<bool(std::size_t depth, std::string_view key)> refuse_duplicate;
};

enum class JsonErrorKind { syntax, too_deep, duplicate_key };

struct JsonError {
    JsonErrorKind kind = JsonErrorKind::syntax;
    // For a duplicate: "duplicate field `name`".
    std::string message;
    // The repeated key, for duplicate_key.
    std::string key;
};

// The JSON library's lexer takes a NUL byte for the end of its input and would ignore what
// follows; every reader built on it refuses such text first, with this message.
std::optional<std::string> nul_byte_error(std::string_view text);

// The JSON library's message without its "[json.exception.parse_error.101] " tag, the token it
// quotes cut as echo_text cuts.
std::string json_library_message(std::string_view what);

// Reads exactly one JSON document (surrounding JSON white space allowed, nothing else).
// Strings must be valid UTF-8 and escapes must pair surrogates; comments and a leading
// byte-order mark are refused.
std::expected<Json, JsonError> parse_json(std::string_view text, JsonReadOptions options = {});

// Whether text is exactly one JSON value (RFC 8259, surrounding white space allowed) with valid
// UTF-8 strings and at most max_depth nested arrays and objects. Builds nothing: a quick check
// for text that crosses to the web page.
bool is_json_text(std::string_view text, std::size_t max_depth = 128);

// Appends text (valid UTF-8) as a JSON string literal, quotes included: the fast path for
// payloads written many times a second.
void append_json_string(std::string& out, std::string_view text);

class JsonText;

using JsonStringMembers = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// {"key":"value",...} from string members, in the order given; none when a key or a value is not
// valid UTF-8.
std::optional<JsonText> json_string_object(JsonStringMembers members);

// The same written over out, reusing its buffer; false, with out unchanged, when a key or a value
// is not valid UTF-8.
bool write_json_string_object(JsonText& out, JsonStringMembers members);

// The start of objects that differ only in their last string member, {"key":"value",...,"last":
// written and checked once, so that a stream of such objects costs each only its last value.
class JsonObjectHead {
public:
    // None when a key or a value is not valid UTF-8.
    static std::optional<JsonObjectHead> make(JsonStringMembers fixed, std::string_view last_key);

    // The object with value as its last member written over out, reusing its buffer; false, with
    // out unchanged, when value is not valid UTF-8.
    bool write(JsonText& out, std::string_view value) const;
    // The same for a value the caller has already found to be printable ASCII without a quote or
    // a backslash: it is copied as it is, unread.
    void write_plain(JsonText& out, std::string_view value) const;

private:
    std::string head_;
};

// JSON text well-formed by construction, so that what sends it on need not read it again. Only
// the writers above make one; a new one holds null.
class JsonText {
public:
    JsonText() : text_("null") {}
    const std::string& text() const& { return text_; }
    std::string take() && { return std::move(text_); }
    // Hands the text over to a queue that keeps it as a string: out gets the text and this keeps
    // out's old buffer, holding null again, for the next write to fill without allocating.
    void swap_into(std::string& out) & {
        out.swap(text_);
        text_.resize_and_overwrite(4, [](char* p, std::size_t) {
            std::memcpy(p, "null", 4);
            return std::size_t{4};
        });
    }

private:
    friend bool write_json_string_object(JsonText& out, JsonStringMembers members);
    friend class JsonObjectHead;

    std::string text_;
};

// Compact text; invalid UTF-8 inside strings is written as U+FFFD instead of failing.
std::string to_json_text(const Json& value);

}  // namespace tovik
