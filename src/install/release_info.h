// The signed release information of the plugin program: where it lies, its signature, its
// format, the version gate, and the comparison of a marketplace with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install/install_progress.h"

namespace tovik {

// A release whose signature and every field were checked. Owns its texts.
struct ReleaseInfo {
    std::string version;  // X.Y.Z, exactly as signed
    std::string path;     // "plugin/tovik-plugin-" + version + ".zip", relative to the release base
    std::string sha256;   // 64 lower-case hex digits
    std::uint64_t size = 0;  // 1 to 33,554,432 bytes
    bool operator==(const ReleaseInfo&) const = default;
};

// The oldest release this program installs.
inline constexpr std::string_view kMinRelease = "1.21.0";

// Largest release information and marketplace.json read; refused above it before any parsing or
// signature work.
inline constexpr std::size_t kMaxReleaseDocument = 262'144;
// Largest signature file read: 88 base64 characters and surrounding white space fit many times.
inline constexpr std::size_t kMaxSignatureFile = 4'096;
inline constexpr std::uint64_t kMaxPluginArchive = 33'554'432;

inline constexpr std::string_view kReleaseTooBig = "the release information is too big";
inline constexpr std::string_view kReleaseSignatureMismatch =
    "the release information's signature does not match the Tovik release key";

using XyzVersion = std::array<std::uint64_t, 3>;

// Three dot-separated pieces of 1 to 9 ASCII digits, without leading zeros.
std::optional<XyzVersion> parse_xyz_version(std::string_view text);
std::string version_text(const XyzVersion& version);

// The text up to and including its last "/", or empty without one.
std::string_view url_base(std::string_view url);

// The base of the marketplace URL, which must begin with "https://" or "file://".
std::expected<std::string, StepError> release_base(std::string_view marketplace_url);

// Strict Ed25519 over data: canonical S, no small-order key or R. Messages: "bad release key",
// "the feed's signature is malformed", "the feed's signature does not match".
std::expected<void, std::string> verify_signature(std::string_view data, std::string_view signature_text,
                                                  std::string_view key_text);

// The format checks of a document whose signature has already been verified.
std::expected<ReleaseInfo, StepError> read_release_info(std::string_view document);

// Size, then signature, then format: an unsigned document is never parsed.
std::expected<ReleaseInfo, StepError> check_signed_release(std::string_view document, std::string_view signature_text,
                                                           std::string_view key_text);

// Downloads releases/latest.json and its .sig from base into folder (left there for the caller)
// and checks them against key_text. No retry of its own. Blocking.
std::expected<ReleaseInfo, StepError> fetch_signed_release(const std::optional<std::string>& path_env,
                                                           std::string_view base, const std::filesystem::path& folder,
                                                           std::string_view key_text,
                                                           const ProgressCallback& progress);

// True when the release is the installed version, false when it is newer or nothing comparable
// is installed; a message when it is older than kMinRelease or than the installed version.
std::expected<bool, std::string> check_release_version(std::string_view version,
                                                       std::optional<std::string_view> installed);

// Whether a marketplace.json names exactly the signed release's archive.
std::expected<void, std::string> check_marketplace_copy(std::string_view content, const ReleaseInfo& release);

}  // namespace tovik
