// Folders of one operation's own under the system's temporary folder: a fresh, private name per
// use, gone with everything in it when the owner lets go.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovik {

class TempFolder {
public:
    // A new folder (mode 0700) named prefix and six random letters and digits, in TMPDIR or
    // /tmp. Made by mkdtemp, so it never reuses a folder someone else put there. The error is
    // the system's description.
    static std::expected<TempFolder, std::string> make(std::string_view prefix);

    TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempFolder& operator=(TempFolder&& other) noexcept;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Removes the folder with its contents; links inside are removed, never followed.
    ~TempFolder();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
    void remove() noexcept;

    std::filesystem::path path_;
};

}  // namespace tovik
