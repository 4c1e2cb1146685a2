#pragma once

#include <cstddef>
#include <cstdint>

namespace solvane {

// The SHA-1 compression function over whole 64-byte blocks, updating the five state words.
using Sha1BlockFunction = void (*)(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count);

// Straight from FIPS 180-4; the reference for the other paths.
void Sha1BlocksScalar(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count);
// With the x86 SHA extensions; null when the processor has none.
Sha1BlockFunction Sha1BlocksAccelerated();
// The fastest path this processor has, chosen once.
Sha1BlockFunction Sha1Blocks();

}  // namespace solvane
