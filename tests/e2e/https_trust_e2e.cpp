// The tests-only program's trust: the stand-in service's throwaway authority, named by
// TOVIK_TEST_CA. Never part of the shipped program.
#include <cstdlib>

#include "release/feed_download.h"

namespace tovik {

HttpsTrust program_https_trust() {
    const char* file = std::getenv("TOVIK_TEST_CA");
    if (!file || !*file) return {};
    return HttpsTrust{std::string(file)};
}

}  // namespace tovik
