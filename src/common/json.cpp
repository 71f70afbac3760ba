#include "common/json.h"

#include <unordered_map>
#include <utility>
#include <vector>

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

    explicit Builder(const JsonReadOptions& options) : options_(options) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(number_integer_t v) { return put(v); }
    bool number_unsigned(number_unsigned_t v) { return put(v); }
    bool number_float(number_float_t v, const string_t&) { return put(v); }
    bool string(string_t& v) { return put(std::move(v)); }
    bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        Frame& f = stack_.back();
        auto& members = static_cast<Json::object_t::Container&>(f.value->get_ref<Json::object_t&>());
        auto [it, fresh] = f.index.try_emplace(k, members.size());
        if (fresh) {
            members.emplace_back(std::move(k), nullptr);
            f.slot = &members.back().second;
            return true;
        }
        if (options_.refuse_duplicate_keys) {
            error_ = JsonError{JsonErrorKind::duplicate_key, "duplicate field `" + k + "`", k};
            return false;
        }
        f.slot = &members[it->second].second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // Drop the library's "[json.exception.parse_error.101] " tag.
        std::string_view what = ex.what();
        if (const auto cut = what.find("] ");
            !what.empty() && what.front() == '[' && cut != std::string_view::npos) {
            what.remove_prefix(cut + 2);
        }
        error_ = JsonError{JsonErrorKind::syntax, std::string(what), {}};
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
        if (stack_.empty()) return &root_;
        Frame& f = stack_.back();
        if (f.value->is_array()) {
            f.value->get_ref<Json::array_t&>().emplace_back();
            return &f.value->get_ref<Json::array_t&>().back();
        }
        return f.slot;
    }

    bool put(Json&& v) {
        *place() = std::move(v);
        return true;
    }

    bool open(Json&& container) {
        if (stack_.size() >= options_.max_depth) {
            error_ = JsonError{JsonErrorKind::too_deep,
                               "nesting deeper than " + std::to_string(options_.max_depth) + " levels",
                               {}};
            return false;
        }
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
    JsonError error_;
};

}  // namespace

std::expected<Json, JsonError> parse_json(std::string_view text, JsonReadOptions options) {
    Builder builder(options);
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false)) {
            return std::unexpected(std::move(builder.error()));
        }
    } catch (const Json::exception& ex) {
        return std::unexpected(JsonError{JsonErrorKind::syntax, ex.what(), {}});
    }
    return std::move(builder.root());
}

std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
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
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace tovik
