// The public half of the key that signs the plugin's releases and the program's update feed. The
// build hands it over in four pieces, as definitions or through a generated header.
#include "core/build_settings.h"

#include <array>

#if defined(TOVIK_RELEASE_KEY_HEADER)
#include TOVIK_RELEASE_KEY_HEADER
#endif

#if !defined(TOVIK_RELEASE_KEY_0) || !defined(TOVIK_RELEASE_KEY_1) || !defined(TOVIK_RELEASE_KEY_2) || \
    !defined(TOVIK_RELEASE_KEY_3)
#error "the release key is a build setting: configure with CMake"
#endif

namespace tovik {

std::string release_signing_key() {
    // Kept in pieces so that the binary holds no one literal to patch or grep for.
    static constexpr std::array<const char*, 4> kPieces = {TOVIK_RELEASE_KEY_0, TOVIK_RELEASE_KEY_1,
                                                           TOVIK_RELEASE_KEY_2, TOVIK_RELEASE_KEY_3};
    std::string key;
    for (const char* piece : kPieces) key += piece;
    return key;
}

}  // namespace tovik
