// The entry of one fuzz target: the build defines TOVIK_FUZZ_TARGET, the readers are compiled once.
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik_fuzz_reader(TOVIK_FUZZ_TARGET, data, size);
}
