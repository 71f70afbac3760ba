/*
 * Finds mounted disk images that hold this program's own app bundle, and ejects them on request.
 * list_tovik_disks runs hdiutil info -plist and turns the plist into image and mount-point pairs.
 * It skips the image the running executable lies in, and keeps a mount only when its Tovik.app's
 * Info.plist has the expected bundle identifier. eject_tovik_disk lists again and detaches only a
 * mount found in that list. The two command bodies run these on the pool and answer with JSON.
 */
#include "localnet/disks.h"

#include <plist/plist.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "common/small_file.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "config/app_config.h"
#include "core/command_answer.h"
#include "localnet/system.h"
#include "runner/run_process.h"
#include "runtime/runtime.h"

namespace tovik {

namespace {

// Lets unique_ptr free a whole parsed tree with plist_free. Nodes fetched from it are borrowed and
// valid only while the root lives.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistRoot = std::unique_ptr<void, PlistFree>;

constexpr std::string_view kBinaryMagic = "bplist00";

PlistRoot parse_plist(std::string_view bytes) {
    // An empty input, or one too long for the parser's 32-bit length, gives no tree. Callers read
    // a null root as not a dictionary.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    plist_t root = nullptr;
    // The binary format is told by its leading magic; anything else goes to the XML parser. root
    // starts null, so a parse that yields nothing gives an empty handle.
    if (bytes.starts_with(kBinaryMagic)) {
        plist_from_bin(bytes.data(), length, &root);
    } else {
        plist_from_xml(bytes.data(), length, &root);
    }
    return PlistRoot(root);
}

// A missing key yields null, which fails here like a wrong type, so lookups chain without separate
// null checks.
bool is_type(plist_t node, plist_type type) { return node != nullptr && plist_get_node_type(node) == type; }

// A string member's bytes as text; a binary list may carry bytes that are not UTF-8.
std::optional<std::string> string_of(plist_t node) {
    if (!is_type(node, PLIST_STRING)) return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text == nullptr) return std::nullopt;
    return decode_lossy(std::string_view(text, static_cast<std::size_t>(length)));
}

std::optional<std::string> string_member(plist_t dict, const char* key) {
    return string_of(plist_dict_get_item(dict, key));
}

}  // namespace

std::optional<BundleInfo> bundle_info_from_plist(std::string_view bytes) {
    const PlistRoot root = parse_plist(bytes);
    if (!is_type(root.get(), PLIST_DICT)) return std::nullopt;
    auto identifier = string_member(root.get(), "CFBundleIdentifier");
    if (!identifier) return std::nullopt;
    // The identifier is required; a missing or non-string version leaves the version as none.
    return BundleInfo{std::move(*identifier), string_member(root.get(), "CFBundleShortVersionString")};
}

std::optional<BundleInfo> read_bundle_info(const std::filesystem::path& app) {
    // A volume is anyone's: a FIFO or a device in the file's place must not stall us, nor a huge
    // file flood us.
    const auto bytes = read_small_file(app / "Contents" / "Info.plist", kInfoPlistMaxBytes);
    if (!bytes) return std::nullopt;
    return bundle_info_from_plist(*bytes);
}

bool holds_own_app(const std::filesystem::path& dir) {
    const auto info = read_bundle_info(dir / "Tovik.app");
    return info && info->identifier == kBundleIdentifier;
}

// Walks root.images[*].system-entities[*]. An entry of the wrong shape is skipped rather than
// ending the walk, and an image with two mounted volumes gives two entries with the same image
// path.
std::vector<DiskImage> mounted_images_from_plist(std::string_view bytes) {
    std::vector<DiskImage> found;
    const PlistRoot root = parse_plist(bytes);
    if (!is_type(root.get(), PLIST_DICT)) return found;
    plist_t images = plist_dict_get_item(root.get(), "images");
    if (!is_type(images, PLIST_ARRAY)) return found;
    const std::uint32_t image_count = plist_array_get_size(images);
    for (std::uint32_t i = 0; i < image_count; ++i) {
        plist_t image = plist_array_get_item(images, i);
        if (!is_type(image, PLIST_DICT)) continue;
        const auto image_path = string_member(image, "image-path");
        if (!image_path || image_path->empty()) continue;
        plist_t entities = plist_dict_get_item(image, "system-entities");
        if (!is_type(entities, PLIST_ARRAY)) continue;
        const std::uint32_t entity_count = plist_array_get_size(entities);
        for (std::uint32_t j = 0; j < entity_count; ++j) {
            plist_t entity = plist_array_get_item(entities, j);
            if (!is_type(entity, PLIST_DICT)) continue;
            // Partitions and the whole disk have no mount point.
            auto mount = string_member(entity, "mount-point");
            if (!mount || !mount->starts_with('/')) continue;
            found.push_back(DiskImage{*image_path, std::move(*mount)});
        }
    }
    return found;
}

// For example "/Volumes/A//b/" gives "/", "Volumes", "A", "b". Empty pieces between slashes are
// dropped, and only an absolute path gets the "/" root.
std::vector<std::string> path_components(std::string_view path) {
    std::vector<std::string> parts;
    if (path.starts_with('/')) parts.emplace_back("/");
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > at) parts.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Compares whole components, so "/Volumes/Tovik2/x" is not inside "/Volumes/Tovik" though it
// starts with it. A path is inside itself, and ".." is compared as written.
bool lies_inside(std::string_view path, std::string_view folder) {
    const auto inner = path_components(path);
    const auto outer = path_components(folder);
    if (outer.size() > inner.size()) return false;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        if (inner[i] != outer[i]) return false;
    }
    return true;
}

std::vector<DiskImage> list_tovik_disks(const std::optional<std::string>& hdiutil,
                                        const std::optional<std::string>& search_path,
                                        const std::optional<std::string>& exe) {
    std::vector<DiskImage> kept;
    if (!hdiutil) return kept;
    const auto run = run_process(search_path, *hdiutil, {"info", "-plist"}, kHdiutilLimit);
    // A tool that cannot start, fails or runs out of time gives an empty list.
    if (!run || !run->succeeded() || run->timed_out) return kept;
    for (DiskImage& disk : mounted_images_from_plist(run->stdout_text)) {
        // The image the program runs from is never offered: ejecting it would pull the program
        // out from under itself.
        if (exe && lies_inside(*exe, disk.mount)) continue;
        if (!holds_own_app(disk.mount)) continue;
        kept.push_back(std::move(disk));
    }
    return kept;
}

CommandOutcome eject_tovik_disk(const std::optional<std::string>& hdiutil,
                                const std::optional<std::string>& search_path,
                                const std::optional<std::string>& exe, const std::string& mount,
                                std::chrono::nanoseconds limit) {
    bool listed = false;
    // Lists again, so only a mount that passes the same checks now can be detached.
    for (const DiskImage& disk : list_tovik_disks(hdiutil, search_path, exe)) listed = listed || disk.mount == mount;
    // Without hdiutil the list is already empty; the test also guards the dereference below.
    if (!listed || !hdiutil) return CommandOutcome{false, std::string(kNotOurDisk)};
    auto run = run_process(search_path, *hdiutil, {"detach", mount}, limit);
    if (!run) return CommandOutcome{false, run.error().message()};
    // A detach that ran out of time counts as failed even if hdiutil then exited cleanly.
    const bool ok = run->code == 0 && !run->timed_out;
    // The message is the run's output text with its surrounding white space trimmed.
    return CommandOutcome{ok, std::string(trim_white(plugin_output_text(*run)))};
}

Json write_disk_list(const std::vector<DiskImage>& disks) {
    Json list = Json::array();
    for (const DiskImage& disk : disks) {
        Json item = Json::object();
        item["image"] = disk.image;
        item["mount"] = disk.mount;
        list.push_back(std::move(item));
    }
    return list;
}

namespace {

// A failed lookup gives none, and then list_tovik_disks skips no image for holding the running
// program.
std::optional<std::string> exe_or_none() {
    auto exe = current_exe_path();
    if (!exe) return std::nullopt;
    return std::move(*exe);
}

}  // namespace

void tovik_disks_body(App& app, const CommandArgs&, const Responder& responder) {
    answer_from_pool(responder, [state = app.state] {
        return write_disk_list(list_tovik_disks(state->tools.hdiutil, state->child_path(), exe_or_none()));
    });
}

void eject_disk_body(App& app, const CommandArgs& args, const Responder& responder) {
    // Runs on the pool with the limit's default; the mount is read from the arguments before
    // leaving the calling thread.
    answer_from_pool(responder, [state = app.state, mount = args.text("mount")] {
        return write_ok_message(
            eject_tovik_disk(state->tools.hdiutil, state->child_path(), exe_or_none(), mount));
    });
}

}  // namespace tovik
