/*
 * Serves the apps section's two requests to the maker's web service. For the catalogue,
 * apps_catalogue_body checks the arguments through catalogue_query at once. Then, on the blocking
 * pool, fetch_catalogue sends the query, fetches one page and turns the HTTP status into a text.
 * build_catalogue_answer parses the body and runs a CatalogueWalk, which checks each entry through
 * catalogue_item_validate and marks it installed by reading its community.json on disk. For
 * images, fetch_app_media checks the path, answers from the process-wide MediaCache when it can,
 * and otherwise fetches the image, checks its PNG header and stores the data URL.
 */
#include "catalogue/commands.h"

#include <array>
#include <utility>

#include "catalogue/entry.h"
#include "common/base64.h"
#include "common/small_file.h"
#include "common/unicode.h"
#include "common/url.h"
#include "common/utf8.h"
#include "core/command_answer.h"
#include "install/plugin_launch.h"

namespace tovik {

namespace {

// A category argument outside these seven names is refused with kUnknownCategory before any
// request is made.
constexpr std::array<std::string_view, 7> kCategories = {"computer", "money",    "daily", "news-dev",
                                                         "sport",    "delights", "other"};
constexpr std::string_view kCataloguePath = "/api/apps/catalogue";
constexpr std::string_view kSearchRefused = "Search with up to 60 characters.";
constexpr std::string_view kUnknownCategory = "Unknown category.";
constexpr std::string_view kUnknownPage = "Unknown page.";
constexpr std::string_view kCatalogueTooLarge = "The community catalogue is too large: not reading it.";
constexpr std::string_view kNotAnAppImage = "Not an app image.";
constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";

// Only these five statuses count as redirects. fetch_catalogue reports one that carries a Location
// as unreachable; any other 3xx gets the HTTP-status text.
bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

std::string unreachable(const WebService& service) { return "Could not reach " + service.host + "."; }

std::string answered_status(const WebService& service, long status) {
    return service.host + " answered HTTP " + std::to_string(status) + ".";
}

// Refused: a leading '-', more than 60 characters counted as code points rather than bytes, or any
// C0 control, DEL or C1 control. next_char moves pos past one whole character, so a multi-byte
// letter such as 'é' is one step and passes.
bool is_search_refused(std::string_view search) {
    if (search.starts_with('-') || char_count(search) > kMaxSearchChars) return true;
    for (std::size_t pos = 0; pos < search.size();) {
        const char32_t c = next_char(search, pos);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

// Reads four bytes from at as a big-endian unsigned value: bytes 00 00 01 2C give 300.
// is_small_png_header calls it only after checking that the text is at least 33 bytes long, so
// offsets 16 and 20 plus four stay inside.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

// ---- the catalogue ----

std::string form_encode(std::string_view text) {
    // Example: "a b/é" becomes "a+b%2F%C3%A9". The space turns into '+', '/' into %2F, and each of
    // é's two UTF-8 bytes into its own %XX.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                          byte == '*' || byte == '-' || byte == '.' || byte == '_';
        if (kept) {
            out += ch;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

// The checks run in the order search, category, page, so when several arguments are bad the search
// refusal wins. Example: q = "  chess " with no category or page gives
// "q=chess&sort=popular&page=1". A search that is all white space is dropped, not refused.
std::expected<std::string, std::string> catalogue_query(const std::optional<std::string>& q,
                                                        const std::optional<std::string>& category,
                                                        std::optional<std::uint64_t> page) {
    const std::string_view search = q ? trim_white(*q) : std::string_view{};
    if (!search.empty() && is_search_refused(search)) return std::unexpected(std::string(kSearchRefused));
    if (category && std::ranges::find(kCategories, std::string_view(*category)) == kCategories.end()) {
        return std::unexpected(std::string(kUnknownCategory));
    }
    const std::uint64_t number = page.value_or(1);
    // A missing page means 1; 0 and anything above 50 are refused.
    if (number < 1 || number > kMaxCataloguePage) return std::unexpected(std::string(kUnknownPage));

    std::string query;
    if (!search.empty()) query += "q=" + form_encode(search) + "&";
    if (category) query += "category=" + form_encode(*category) + "&";
    query += "sort=popular&page=" + std::to_string(number);
    return query;
}

// Without a standalone copy, the Claude Code folder is used as it is. With one, plugin_data_dir
// chooses, and the Claude Code folder is its fallback.
std::filesystem::path catalogue_data_folder(const CatalogueFolders& folders) {
    const auto claude_folder = claude_plugin_data_dir(folders.claude_config_dir);
    if (!installed_plugin_version(folders.data_home)) return claude_folder;
    // The configured "dataDir" comes first inside plugin_data_dir.
    return plugin_data_dir(folders.data_home, claude_folder);
}

// Any failure reads as not installed and no error goes up: an unreadable file, bad UTF-8, bad
// JSON, a non-object, a different id or a missing network array.
bool is_community_app_installed(const std::filesystem::path& data_folder, std::string_view id) {
    // A regular file only: a FIFO or a device in its place reads as not installed, at once.
    const auto text = read_small_file(data_folder / "apps" / std::string(id) / "community.json", kMaxCommunityFileBytes);
    if (!text || !is_valid_utf8(*text)) return false;
    const auto parsed = parse_json(*text);
    if (!parsed || !parsed->is_object()) return false;
    const auto own_id = parsed->find("id");
    const auto network = parsed->find("network");
    return own_id != parsed->end() && own_id->is_string() && own_id->get_ref<const std::string&>() == id &&
           network != parsed->end() && network->is_array();
}

// items_ is a reference, so the Json it refers to must outlive the walk. index_ moves past each
// item whether it is accepted or not, so every call makes progress and the loop stops at the
// list's end.
std::optional<Json> CatalogueWalk::next() {
    while (index_ < items_.size()) {
        auto entry = catalogue_item_validate(items_[index_++]);
        if (!entry) continue;
        bool installed = false;
        if (const auto id = entry->find("id"); id != entry->end() && id->is_string()) {
            const auto& text = id->get_ref<const std::string&>();
            // Only a string id that matches the id pattern is looked up, so the name joined under
            // apps/ is made of a-z, 0-9 and '-' alone. An entry whose id passed by its text form,
            // such as a number, is marked not installed.
            installed = is_catalogue_id(text) && is_community_app_installed(data_folder_, text);
        }
        (*entry)["installed"] = installed;
        return entry;
    }
    return std::nullopt;
}

std::expected<Json, std::string> build_catalogue_answer(const CatalogueFolders& folders, std::string_view body,
                                                        std::uint64_t page, std::string_view host) {
    const auto data_folder = catalogue_data_folder(folders);
    const auto not_valid = [&] { return std::unexpected(std::string(host) + " sent a catalogue that is not valid."); };
    // parse_json keeps to 128 open levels: a deeper answer is simply not valid.
    const auto parsed = is_valid_utf8(body) ? parse_json(body) : parse_json(decode_lossy(body));
    if (!parsed || !parsed->is_object()) return not_valid();
    const auto items = parsed->find("items");
    if (items == parsed->end() || !items->is_array()) return not_valid();

    Json entries = Json::array();
    CatalogueWalk walk(*items, data_folder);
    while (auto entry = walk.next()) entries.push_back(std::move(*entry));
    const auto more = parsed->find("more");
    Json answer = Json::object();
    answer["items"] = std::move(entries);
    // more is true only for a JSON true; a missing key, a string or a number gives false.
    answer["more"] = more != parsed->end() && more->is_boolean() && more->get<bool>();
    // page repeats the requested number, not anything the body says.
    answer["page"] = page;
    return answer;
}

std::expected<Json, std::string> fetch_catalogue(const WebService& service, const CatalogueFolders& folders,
                                                 const std::optional<std::string>& q,
                                                 const std::optional<std::string>& category,
                                                 std::optional<std::uint64_t> page) {
    const auto query = catalogue_query(q, category, page);
    if (!query) return std::unexpected(query.error());
    const std::string address = service.base + std::string(kCataloguePath);
    if (!parse_url(address)) return std::unexpected("not a valid address: " + address);

    // The body is capped at kCatalogueBodyLimit, 524288 bytes. Going over gives the too-large
    // text; every other fetch failure gives the unreachable text.
    const auto fetched = web_get(service, {.url = address + "?" + *query,
                                           .accept = "application/json",
                                           .max_bytes = kCatalogueBodyLimit});
    if (!fetched) {
        if (fetched.error() == WebGetFault::too_large) return std::unexpected(std::string(kCatalogueTooLarge));
        return std::unexpected(unreachable(service));
    }
    const long status = fetched->status;
    if (is_redirect(status) && fetched->has_location) return std::unexpected(unreachable(service));
    // A 404 gets its own text that points to the service's /apps page. Other statuses outside 2xx,
    // including a 3xx without Location, get the status text.
    if (status == 404) {
        return std::unexpected(service.host + " does not list community apps here yet: see them at " + service.base +
                               "/apps");
    }
    if (status < 200 || status > 299) return std::unexpected(answered_status(service, status));
    return build_catalogue_answer(folders, fetched->body, page.value_or(1), service.host);
}

// ---- the images ----

std::optional<std::string> MediaCache::find(const std::string& path) {
    // Returns a copy taken under the lock, so the caller still holds the answer after a later
    // store empties the map.
    std::lock_guard lock(mutex_);
    const auto found = answers_.find(path);
    if (found == answers_.end()) return std::nullopt;
    return found->second;
}

void MediaCache::store(const std::string& path, std::string answer) {
    std::lock_guard lock(mutex_);
    // When 48 answers are held, the whole map is emptied before the insert, even if path is
    // already among them. After that, every other path goes back to the service.
    if (answers_.size() >= kMediaCacheEntries) answers_.clear();
    answers_[path] = std::move(answer);
}

std::size_t MediaCache::size() {
    std::lock_guard lock(mutex_);
    return answers_.size();
}

// A function-local static, built on the first call and shared by every pool thread; its mutex lets
// find and store run from several threads at once.
MediaCache& media_cache() {
    static MediaCache cache;
    return cache;
}

bool is_small_png_header(std::string_view bytes) {
    static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
    static constexpr std::string_view kHeaderChunk = std::string_view("\0\0\0\x0dIHDR", 8);
    // 33 bytes cover the 8-byte signature, the IHDR length and type (8 bytes), and IHDR's 13 data
    // bytes plus its 4 CRC bytes. Width and height are at offsets 16 and 20. Example: a width of
    // 00 00 04 00 is 1024 and passes; 00 00 04 01 is 1025 and fails. Nothing after the header is
    // checked.
    if (bytes.size() < 33 || !bytes.starts_with(kSignature) || bytes.substr(8, 8) != kHeaderChunk) return false;
    const std::uint32_t width = big_endian(bytes, 16);
    const std::uint32_t height = big_endian(bytes, 20);
    return width >= 1 && width <= kMaxImageSide && height >= 1 && height <= kMaxImageSide;
}

std::expected<std::string, std::string> fetch_app_media(const WebService& service, std::string_view path,
                                                        MediaCache& cache) {
    // The path is checked before the cache, so a refused path never reaches the cache or the
    // service. Only paths of the /apps/<id>/media/ shape, at most 160 bytes long, pass.
    if (path.size() > kMaxMediaPathBytes || !media_path_app_id(path)) return std::unexpected(std::string(kNotAnAppImage));
    const std::string key(path);
    // The cache key is the exact path text, query part included, so the same image with another
    // ?r= value is fetched again.
    if (auto cached = cache.find(key)) return std::move(*cached);

    const std::string invalid = service.host + " sent an image that is not valid.";
    const auto fetched = web_get(service, {.url = service.base + key,
                                           .accept = "image/png",
                                           .max_bytes = kMediaBodyLimit,
                                           .judge_length = true});
    if (!fetched) {
        // An image too large to read is answered as not valid, not as unreachable.
        if (fetched.error() == WebGetFault::too_large) return std::unexpected(invalid);
        return std::unexpected(unreachable(service));
    }
    if (fetched->status < 200 || fetched->status > 299) return std::unexpected(answered_status(service, fetched->status));
    if (!is_small_png_header(fetched->body)) return std::unexpected(invalid);
    std::string answer = std::string(kDataUrlPrefix) + base64_encode(fetched->body);
    // Only a checked image is stored; a failure is never cached, so the next request tries the
    // service again.
    cache.store(key, answer);
    return answer;
}

// ---- command bodies ----

void apps_catalogue_body(App& app, const CommandArgs& args, const Responder& responder) {
    auto q = args.optional_text("q");
    auto category = args.optional_text("category");
    const auto page = args.optional_count("page");
    // The argument checks answer at once; only a call that will ask the service waits for the pool.
    if (const auto query = catalogue_query(q, category, page); !query) {
        responder.reject(query.error());
        return;
    }
    // The lambda captures its own copies of the folders and arguments, so it holds nothing from
    // args or app.state while it runs on the pool.
    CatalogueFolders folders{.data_home = app.state->data_home, .claude_config_dir = app.state->claude_config_dir};
    answer_from_pool(responder, [folders = std::move(folders), q = std::move(q), category = std::move(category),
                                 page]() -> Outcome<Json> {
        return fetch_catalogue(program_web_service(), folders, q, category, page);
    });
}

void apps_media_body(App&, const CommandArgs& args, const Responder& responder) {
    // Unlike the catalogue, the path gets no early check: every check happens inside
    // fetch_app_media on the pool. The data URL is answered as a JSON string.
    answer_from_pool(responder, [path = args.text("path")]() -> Outcome<Json> {
        auto answer = fetch_app_media(program_web_service(), path);
        if (!answer) return std::unexpected(std::move(answer.error()));
        return Json(std::move(*answer));
    });
}

}  // namespace tovik
