#include "install/marketplace_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "common/fd.h"
#include "common/json.h"
#include "common/utf8.h"
#include "install/claude_files.h"

namespace tovik {

namespace {

std::string errno_text(int err = errno) { return std::error_code(err, std::system_category()).message(); }

struct ReadFailure {
    bool missing = false;
    std::string message;
};

std::expected<std::string, ReadFailure> read_whole(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO in the file's place reads as empty instead of stalling the flow.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::unexpected(ReadFailure{errno == ENOENT, errno_text()});
    std::string text;
    if (const int err = read_fully(fd.get(), text); err != 0 && err != EAGAIN) {
        return std::unexpected(ReadFailure{false, errno_text(err)});
    }
    if (!is_valid_utf8(text)) return std::unexpected(ReadFailure{false, "the file is not valid UTF-8"});
    return text;
}

// {"source": "url", "url": url}, with members in any order (and any others beside).
bool is_url_source(const Json& value, std::string_view url) {
    if (!value.is_object()) return false;
    const auto kind = value.find("source");
    const auto address = value.find("url");
    return kind != value.end() && *kind == "url" && address != value.end() && address->is_string() &&
           address->get_ref<const std::string&>() == url;
}

// Positions in JSON text that is_json_text accepted: the scan trusts the grammar and only finds
// where things are, so every byte it does not replace stays as it was.
struct Item {
    std::size_t lead = 0;        // just after the "{", "[" or "," before the item
    std::size_t key_begin = 0;   // the key's opening quote; members only
    std::size_t key_end = 0;     // just after its closing quote
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
};

class JsonSpans {
public:
    explicit JsonSpans(std::string_view text) : t_(text) {}

    std::size_t skip_space(std::size_t at) const {
        while (at < t_.size() && (t_[at] == ' ' || t_[at] == '\t' || t_[at] == '\n' || t_[at] == '\r')) ++at;
        return at;
    }

    // The end of the value that starts at at.
    std::size_t value_end(std::size_t at) const {
        const char first = t_[at];
        if (first == '"') return string_end(at);
        if (first != '{' && first != '[') {
            constexpr std::string_view kAfterScalar = " \t\r\n,]}";
            while (at < t_.size() && kAfterScalar.find(t_[at]) == std::string_view::npos) ++at;
            return at;
        }
        std::size_t depth = 0;
        while (true) {
            const char c = t_[at];
            if (c == '"') {
                at = string_end(at);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return at + 1;
            ++at;
        }
    }

    // The members of the object, or the elements of the array, that starts at at.
    std::vector<Item> items(std::size_t at) const {
        const bool object = t_[at] == '{';
        std::vector<Item> out;
        if (const char next = t_[skip_space(at + 1)]; next == '}' || next == ']') return out;
        for (std::size_t lead = at + 1;;) {
            Item item{.lead = lead};
            std::size_t pos = skip_space(lead);
            if (object) {
                item.key_begin = pos;
                item.key_end = string_end(pos);
                pos = skip_space(skip_space(item.key_end) + 1);  // past the colon
            }
            item.value_begin = pos;
            item.value_end = value_end(pos);
            out.push_back(item);
            pos = skip_space(item.value_end);
            if (t_[pos] != ',') return out;
            lead = pos + 1;
        }
    }

    // The member a reader sees under that name in the object at at: the last of its name.
    std::optional<Item> member(std::size_t at, std::string_view name) const {
        if (t_[at] != '{') return std::nullopt;
        const std::vector<Item> members = items(at);
        for (auto it = members.rbegin(); it != members.rend(); ++it) {
            if (key(*it) == name) return *it;
        }
        return std::nullopt;
    }

    // Whether the object at at has, as a reader sees it, "source" {"source": "url", "url": url}.
    bool has_url_source(std::size_t at, std::string_view url) const {
        const auto source = member(at, "source");
        if (!source) return false;
        const auto value = parse_json(t_.substr(source->value_begin, source->value_end - source->value_begin));
        return value && is_url_source(*value, url);
    }

private:
    std::size_t string_end(std::size_t at) const {
        for (++at;; ++at) {
            if (t_[at] == '\\') {
                ++at;
            } else if (t_[at] == '"') {
                return at + 1;
            }
        }
    }

    // The string's content with its escapes read.
    std::string string_at(std::size_t at) const {
        const std::string_view token = t_.substr(at, string_end(at) - at);
        if (token.find('\\') == std::string_view::npos) return std::string(token.substr(1, token.size() - 2));
        auto value = parse_json(token);
        return value && value->is_string() ? value->get<std::string>() : std::string();
    }

    std::string key(const Item& item) const { return string_at(item.key_begin); }

    std::string_view t_;
};

// How a member is laid out, so that a new value can be written the same way.
struct Layout {
    std::string_view lead;   // blanks between the separator and the key
    std::string_view colon;  // from the key's end to the value, colon included
    std::string_view unit;   // one level of indentation, for a layout over several lines
};

Layout layout_of(std::string_view text, const Item& item, std::string_view close_lead) {
    Layout layout;
    layout.lead = text.substr(item.lead, item.key_begin - item.lead);
    layout.colon = text.substr(item.key_end, item.value_begin - item.key_end);
    if (layout.colon.find_first_of("\r\n") != std::string_view::npos) layout.colon = ": ";
    // The members' indentation beyond the closing brace's is one level.
    const std::string_view indent = layout.lead.substr(layout.lead.rfind('\n') + 1);
    const auto close_break = close_lead.rfind('\n');
    const std::string_view close_indent =
        close_break == std::string_view::npos ? std::string_view() : close_lead.substr(close_break + 1);
    if (close_break != std::string_view::npos && indent.size() > close_indent.size() &&
        indent.starts_with(close_indent)) {
        layout.unit = indent.substr(close_indent.size());
    } else {
        layout.unit = indent.find('\t') != std::string_view::npos ? "\t" : "  ";
    }
    return layout;
}

// A source object laid out like the member it goes into: on one line, or one member a line
// indented one level deeper, with the file's own line break.
std::string laid_out(const Layout& layout, const Json& source) {
    std::vector<std::string> members;
    for (const auto& [name, value] : source.items()) {
        std::string member;
        append_json_string(member, name);
        members.push_back(member + std::string(layout.colon) + to_json_text(value));
    }
    const auto line_break = layout.lead.rfind('\n');
    if (line_break == std::string_view::npos) {
        const std::string gap = layout.colon.find(' ') == std::string_view::npos ? "" : " ";
        std::string text = "{";
        for (std::size_t i = 0; i < members.size(); ++i) text += (i ? "," + gap : "") + members[i];
        return text + "}";
    }
    const bool crlf = line_break > 0 && layout.lead[line_break - 1] == '\r';
    const std::string outer = (crlf ? "\r\n" : "\n") + std::string(layout.lead.substr(line_break + 1));
    const std::string inner = outer + std::string(layout.unit);
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i) text += (i ? "," : "") + inner + members[i];
    return text + outer + "}";
}

Json url_source(std::string_view url) {
    Json source = Json::object();
    source["source"] = "url";
    source["url"] = std::string(url);
    return source;
}

// The "tovik" entry under "extraKnownMarketplaces", when it is an object.
std::optional<Item> tovik_entry(const JsonSpans& json, std::string_view text) {
    const std::size_t root = json.skip_space(0);
    const auto marketplaces = json.member(root, "extraKnownMarketplaces");
    if (!marketplaces || text[marketplaces->value_begin] != '{') return std::nullopt;
    const auto entry = json.member(marketplaces->value_begin, "tovik");
    if (!entry || text[entry->value_begin] != '{') return std::nullopt;
    return entry;
}

// The text with the entry's "source" set to source: replaced in place, or added after its last
// member and spaced like it.
std::string with_entry_source(std::string_view text, const JsonSpans& json, const Item& entry, const Json& source) {
    const std::vector<Item> members = json.items(entry.value_begin);
    std::string changed(text);
    if (members.empty()) {
        // Nothing to space it like: the entry becomes one line.
        const Layout one_line{.lead = "", .colon = ": ", .unit = "  "};
        changed.replace(entry.value_begin, entry.value_end - entry.value_begin,
                        "{\"source\": " + laid_out(one_line, source) + "}");
        return changed;
    }
    const std::size_t last_end = members.back().value_end;
    const std::string_view close_lead = text.substr(last_end, json.skip_space(last_end) - last_end);
    if (const auto present = json.member(entry.value_begin, "source")) {
        const Layout layout = layout_of(text, *present, close_lead);
        changed.replace(present->value_begin, present->value_end - present->value_begin, laid_out(layout, source));
    } else {
        const Layout layout = layout_of(text, members.back(), close_lead);
        changed.insert(last_end, "," + std::string(layout.lead) + "\"source\"" + std::string(layout.colon) +
                                     laid_out(layout, source));
    }
    return changed;
}

// Replaces the settings file by changed, after a backup of text beside its real path.
std::expected<void, std::string> replace_settings(const std::filesystem::path& settings, std::string_view text,
                                                  std::string_view changed, const UnixSecondsSource& now) {
    const std::string shown = settings.string();
    // A linked settings file stays a link: its target is replaced, beside the target.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(settings.c_str(), nullptr), &std::free);
    if (!resolved) return std::unexpected(errno_text());
    const std::filesystem::path real(resolved.get());
    const auto folder = real.parent_path();
    const auto name = real.filename().string();
    if (folder.empty()) return std::unexpected(std::string("no folder"));
    if (name.empty()) return std::unexpected(std::string("no file name"));

    std::optional<mode_t> mode;
    if (struct stat info {}; ::stat(real.c_str(), &info) == 0) mode = info.st_mode & 07777;

    const auto backup = folder / (name + ".tovik-backup-" + std::to_string(now()));
    if (auto copied = write_new_file(backup, text, mode); !copied) {
        return std::unexpected("could not back up " + shown + ": " + copied.error());
    }
    if (auto written = replace_through_rename(real, changed, mode); !written) {
        return std::unexpected("could not write " + shown + ": " + written.error());
    }
    return {};
}

}  // namespace

std::uint64_t system_unix_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

std::expected<std::optional<std::string>, std::string> moved_settings_text(std::string_view text,
                                                                           std::string_view url) {
    // The grammar is checked whole first; numbers are never read, so none is too large.
    if (!is_json_text(text)) return std::nullopt;
    const JsonSpans json(text);
    const auto entry = tovik_entry(json, text);
    if (!entry) return std::nullopt;
    // Claude Code will not add the marketplace from our address while the declaration names any
    // other source, and hides the one it has on record: every other source moves.
    if (json.has_url_source(entry->value_begin, url)) return std::nullopt;
    if (!is_valid_utf8(url)) return std::unexpected(std::string("the marketplace URL is not valid UTF-8"));
    return with_entry_source(text, json, *entry, url_source(url));
}

std::optional<std::string> declared_source_put_back_text(std::string_view text, std::string_view url,
                                                         const Json& recorded) {
    if (!is_json_text(text) || !recorded.is_object() || is_url_source(recorded, url)) return std::nullopt;
    const JsonSpans json(text);
    const auto entry = tovik_entry(json, text);
    if (!entry || !json.has_url_source(entry->value_begin, url)) return std::nullopt;
    return with_entry_source(text, json, *entry, recorded);
}

std::expected<bool, std::string> move_marketplace_source(const std::filesystem::path& settings, std::string_view url,
                                                         const UnixSecondsSource& now) {
    auto text = read_whole(settings);
    if (!text) {
        if (text.error().missing) return false;
        return std::unexpected("could not read " + settings.string() + ": " + text.error().message);
    }
    auto moved = moved_settings_text(*text, url);
    if (!moved) return std::unexpected(std::move(moved.error()));
    if (!*moved) return false;
    if (auto replaced = replace_settings(settings, *text, **moved, now); !replaced) {
        return std::unexpected(std::move(replaced.error()));
    }
    return true;
}

std::expected<bool, std::string> put_declared_source_back(const std::filesystem::path& settings, std::string_view url,
                                                          const Json& recorded, const UnixSecondsSource& now) {
    auto text = read_whole(settings);
    if (!text) {
        if (text.error().missing) return false;
        return std::unexpected("could not read " + settings.string() + ": " + text.error().message);
    }
    const auto back = declared_source_put_back_text(*text, url, recorded);
    if (!back) return false;
    if (auto replaced = replace_settings(settings, *text, *back, now); !replaced) {
        return std::unexpected(std::move(replaced.error()));
    }
    return true;
}

}  // namespace tovik
