// The stand-in hdiutil of tests/fakes/hdiutil in a test's own folder, with volumes beside it that
// hold (or do not hold) a Tovik.app, and the `hdiutil info -plist` report that names them.
#pragma once

#include <plist/plist.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace tovik::testing {

inline std::string xml_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// An Info.plist with CFBundleIdentifier and, when given, CFBundleShortVersionString.
inline std::string info_plist_xml(const std::string& identifier, const std::optional<std::string>& version) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n\t<key>CFBundleName</key>\n\t<string>Tovik</string>\n"
        "\t<key>CFBundleIdentifier</key>\n\t<string>" + xml_escaped(identifier) + "</string>\n";
    if (version) text += "\t<key>CFBundleShortVersionString</key>\n\t<string>" + xml_escaped(*version) + "</string>\n";
    return text + "</dict>\n</plist>\n";
}

// The same in the binary form.
inline std::string info_plist_binary(const std::string& identifier, const std::optional<std::string>& version) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier.c_str()));
    if (version) plist_dict_set_item(dict, "CFBundleShortVersionString", plist_new_string(version->c_str()));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(dict);
    return out;
}

struct MountedImage {
    std::string image;
    std::vector<std::string> mounts;
};

// hdiutil's report: per image its path, then a partition without a mount point and one entity per mount.
inline std::string hdiutil_info_xml(const std::vector<MountedImage>& images) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>framework</key>\n\t<string>671.40.2</string>\n\t<key>images</key>\n\t<array>\n";
    for (const MountedImage& image : images) {
        text += "\t\t<dict>\n\t\t\t<key>image-path</key>\n\t\t\t<string>" + xml_escaped(image.image) +
                "</string>\n\t\t\t<key>writeable</key>\n\t\t\t<false/>\n\t\t\t<key>system-entities</key>\n"
                "\t\t\t<array>\n\t\t\t\t<dict>\n\t\t\t\t\t<key>content-hint</key>\n"
                "\t\t\t\t\t<string>GUID_partition_scheme</string>\n\t\t\t\t\t<key>dev-entry</key>\n"
                "\t\t\t\t\t<string>/dev/disk4</string>\n\t\t\t\t</dict>\n";
        for (const std::string& mount : image.mounts) {
            text += "\t\t\t\t<dict>\n\t\t\t\t\t<key>dev-entry</key>\n\t\t\t\t\t<string>/dev/disk4s1</string>\n"
                    "\t\t\t\t\t<key>mount-point</key>\n\t\t\t\t\t<string>" +
                    xml_escaped(mount) + "</string>\n\t\t\t\t</dict>\n";
        }
        text += "\t\t\t</array>\n\t\t</dict>\n";
    }
    return text + "\t</array>\n</dict>\n</plist>\n";
}

class DiskStandIns {
public:
    DiskStandIns() {
        fs::create_directories(dir_.path / "bin");
        fs::copy_file(fs::path(TOVIK_FAKES_DIR) / "hdiutil" / "hdiutil", hdiutil_path());
        fs::permissions(hdiutil_path(), fs::perms::owner_all);
    }

    fs::path hdiutil_path() const { return dir_.path / "bin" / "hdiutil"; }
    std::string hdiutil() const { return hdiutil_path().string(); }

    // A volume's mount point (made, empty) under the test's own Volumes folder.
    std::string volume(const std::string& name) const {
        const fs::path mount = dir_.path / "Volumes" / name;
        fs::create_directories(mount);
        return mount.string();
    }

    // A volume holding Tovik.app with the given Info.plist bytes.
    std::string volume_with_app(const std::string& name, const std::string& info_plist) const {
        const std::string mount = volume(name);
        const fs::path contents = fs::path(mount) / "Tovik.app" / "Contents";
        fs::create_directories(contents);
        write_file(contents / "Info.plist", info_plist);
        return mount;
    }

    void images(const std::vector<MountedImage>& list) const { info_output(hdiutil_info_xml(list)); }
    void info_output(const std::string& text) const { write_file(dir_.path / "bin" / "info.plist", text); }
    void info_fails() const { write_file(dir_.path / "bin" / "info-fail", ""); }

    // "ok", "busy" or "hang" for one mount point.
    void detach(const std::string& word, const std::string& mount) const {
        const std::string before = read_file(dir_.path / "bin" / "detach-scenario").value_or("");
        write_file(dir_.path / "bin" / "detach-scenario", before + word + " " + mount + "\n");
    }

    // Every call's arguments, one line each.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(dir_.path / "bin" / "hdiutil.log").value_or(""));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    const fs::path& dir() const { return dir_.path; }

private:
    TempDir dir_{"tovik-disks"};
};

}  // namespace tovik::testing
