#include "core/build_settings.h"

#include <array>

#include "common/url.h"

// Given to this file alone by the build (src/CMakeLists.txt).
#if !defined(TOVIK_VERSION) || !defined(TOVIK_SERVICE_HOST) || !defined(TOVIK_RELEASE_KEY_0) || \
    !defined(TOVIK_RELEASE_KEY_1) || !defined(TOVIK_RELEASE_KEY_2) || !defined(TOVIK_RELEASE_KEY_3)
#error "the version, the web service host and the release key are build settings: configure with CMake"
#endif

namespace tovik {

std::string_view program_version() { return TOVIK_VERSION; }

std::string service_url() { return std::string("https://") + TOVIK_SERVICE_HOST; }

const std::string& service_host() {
    static const std::string host = [] {
        const auto site = parse_url(service_url());
        return site && site->host ? *site->host : std::string();
    }();
    return host;
}

std::string release_signing_key() {
    // Kept in pieces so that the binary holds no one literal to patch or grep for.
    static constexpr std::array<const char*, 4> kPieces = {TOVIK_RELEASE_KEY_0, TOVIK_RELEASE_KEY_1,
                                                           TOVIK_RELEASE_KEY_2, TOVIK_RELEASE_KEY_3};
    std::string key;
    for (const char* piece : kPieces) key += piece;
    return key;
}

}  // namespace tovik
