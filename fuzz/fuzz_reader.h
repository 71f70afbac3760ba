#pragma once

#include <cstddef>
#include <cstdint>

// Runs one fuzz input through the reader of the given target number (fuzz/CMakeLists.txt).
int tovik_fuzz_reader(int number, const std::uint8_t* data, std::size_t size);
