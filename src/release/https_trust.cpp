// The shipped program trusts the system's certificate authorities and nothing else. The
// tests-only program compiles tests/e2e/https_trust_e2e.cpp in this unit's place.
#include "release/feed_download.h"

namespace tovik {

HttpsTrust program_https_trust() { return {}; }

}  // namespace tovik
