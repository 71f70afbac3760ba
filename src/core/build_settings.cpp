#include "core/build_settings.h"

#include "common/url.h"

// Given to this file alone by the build (src/CMakeLists.txt). The release key has a unit of its
// own, src/release_key.cpp.
#if !defined(TOVIK_VERSION) || !defined(TOVIK_SERVICE_HOST)
#error "the version and the web service host are build settings: configure with CMake"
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

}  // namespace tovik
