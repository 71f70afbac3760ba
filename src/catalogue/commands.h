// The community catalogue and the app images of the maker's web service, as the apps section asks
// for them: `apps_catalogue` checks its arguments, fetches one page, checks every entry and marks
// the installed ones; `apps_media` fetches one small PNG and answers it as a data URL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/web_get.h"
#include "common/json.h"
#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"

namespace tovik {

inline constexpr std::size_t kCatalogueBodyLimit = 524'288;
inline constexpr std::size_t kMaxSearchChars = 60;
inline constexpr std::uint64_t kMaxCataloguePage = 50;
inline constexpr std::size_t kMaxCommunityFileBytes = 1'048'576;

inline constexpr std::size_t kMediaBodyLimit = 524'288;
inline constexpr std::size_t kMaxMediaPathBytes = 160;
inline constexpr std::size_t kMediaCacheEntries = 48;
inline constexpr std::uint32_t kMaxImageSide = 1024;

// ---- the catalogue ----

// application/x-www-form-urlencoded of the UTF-8 bytes: A-Z a-z 0-9 * - . _ as they are, a
// space as "+", every other byte as %XX (upper case).
std::string form_encode(std::string_view text);

// The query after "?": q (when the trimmed search is not empty), category (when given), sort,
// page; or the refusal text of the first argument that is wrong.
std::expected<std::string, std::string> catalogue_query(const std::optional<std::string>& q,
                                                        const std::optional<std::string>& category,
                                                        std::optional<std::uint64_t> page);

// The two folders the installed marks are found from, as the application state holds them.
struct CatalogueFolders {
    std::filesystem::path data_home;
    std::filesystem::path claude_config_dir;
};

// The plugin's data folder: Claude Code's copy's folder unless a standalone copy is installed,
// then its configured "dataDir", else the Claude Code folder when it exists, else data_home/data.
std::filesystem::path catalogue_data_folder(const CatalogueFolders& folders);

// Whether <folder>/apps/<id>/community.json is a small regular file holding an object whose "id"
// is this id and whose "network" is an array.
bool is_community_app_installed(const std::filesystem::path& data_folder, std::string_view id);

// One step over the raw "items": the next accepted entry with "installed" appended, or none at
// the end. Refused entries are passed over.
class CatalogueWalk {
public:
    CatalogueWalk(const Json& items, std::filesystem::path data_folder)
        : items_(items), data_folder_(std::move(data_folder)) {}
    std::optional<Json> next();

private:
    const Json& items_;
    std::filesystem::path data_folder_;
    std::size_t index_ = 0;
};

// The answer {"items", "more", "page"} for a 2xx body, or host + " sent a catalogue that is not
// valid.". Reads the disk: call from the blocking pool.
std::expected<Json, std::string> build_catalogue_answer(const CatalogueFolders& folders, std::string_view body,
                                                        std::uint64_t page, std::string_view host);

// The whole command after the argument checks: request, status rules, answer. Blocking.
std::expected<Json, std::string> fetch_catalogue(const WebService& service, const CatalogueFolders& folders,
                                                 const std::optional<std::string>& q,
                                                 const std::optional<std::string>& category,
                                                 std::optional<std::uint64_t> page);

// ---- the images ----

// Answers by image path, kept for the whole run; emptied whole when a store finds it full.
class MediaCache {
public:
    std::optional<std::string> find(const std::string& path);
    void store(const std::string& path, std::string answer);
    std::size_t size();

private:
    std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> answers_;
};

// The process-wide cache the command uses.
MediaCache& media_cache();

// Whether bytes begin like a PNG of 1 to 1024 pixels each way (signature and IHDR only).
bool is_small_png_header(std::string_view bytes);

// "data:image/png;base64," and the image, or one of the four failure texts. Blocking.
std::expected<std::string, std::string> fetch_app_media(const WebService& service, std::string_view path,
                                                        MediaCache& cache = media_cache());

// ---- command bodies (arguments as the command table declares them) ----

void apps_catalogue_body(App& app, const CommandArgs& args, const Responder& responder);
void apps_media_body(App& app, const CommandArgs& args, const Responder& responder);

}  // namespace tovik
