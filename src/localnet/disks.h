// The program's own disk images: which mounted images hold a copy of it, and detaching one.
// Everything goes through hdiutil (SystemTools); a build without it lists nothing.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"
#include "plugin/commands.h"

namespace tovik {

// One mount point of a mounted image; an image mounted twice gives two.
struct DiskImage {
    std::string image;  // the image file, as hdiutil reports it
    std::string mount;  // absolute
    bool operator==(const DiskImage&) const = default;
};

struct BundleInfo {
    std::string identifier;
    std::optional<std::string> short_version;
    bool operator==(const BundleInfo&) const = default;
};

inline constexpr std::chrono::seconds kHdiutilLimit{20};
// Far above any real Info.plist; more is not read at all.
inline constexpr std::size_t kInfoPlistMaxBytes = 1024 * 1024;
inline constexpr std::string_view kNotOurDisk = "That disk is not a mounted Tovik disk image.";

// The identifier and short version of an Info.plist's bytes (binary when they begin with
// "bplist00", XML otherwise), or nothing when they are not a dictionary with a string identifier.
std::optional<BundleInfo> bundle_info_from_plist(std::string_view bytes);

// The same for the Info.plist of an application folder, read as a small regular file only.
std::optional<BundleInfo> read_bundle_info(const std::filesystem::path& app);

// True when dir/Tovik.app carries exactly the program's own identifier.
bool holds_own_app(const std::filesystem::path& dir);

// Every mount point of the images in the property list that `hdiutil info -plist` prints, in
// order; nothing for anything else.
std::vector<DiskImage> mounted_images_from_plist(std::string_view bytes);

// A path's components: "/" for the root, then every name between slashes ("." and ".." kept),
// so repeated and trailing slashes do not count.
std::vector<std::string> path_components(std::string_view path);

// True when folder is a leading part of path, component by component.
bool lies_inside(std::string_view path, std::string_view folder);

// The mounted images that hold the program, without the one exe lies on. Runs hdiutil with the
// child path as PATH; never fails: any failure gives fewer images or none.
std::vector<DiskImage> list_tovik_disks(const std::optional<std::string>& hdiutil,
                                        const std::optional<std::string>& search_path,
                                        const std::optional<std::string>& exe);

// Detaches the image mounted exactly at mount, when it is one list_tovik_disks gives.
CommandOutcome eject_tovik_disk(const std::optional<std::string>& hdiutil,
                                const std::optional<std::string>& search_path,
                                const std::optional<std::string>& exe, const std::string& mount,
                                std::chrono::nanoseconds limit = kHdiutilLimit);

// [{"image", "mount"}, ...]
Json write_disk_list(const std::vector<DiskImage>& disks);

// No arguments: the list above, from the blocking pool.
void tovik_disks_body(App& app, const CommandArgs& args, const Responder& responder);

// "mount": {"ok", "message"}, from the blocking pool.
void eject_disk_body(App& app, const CommandArgs& args, const Responder& responder);

}  // namespace tovik
