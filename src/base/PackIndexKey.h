#pragma once

#include <array>
#include <cstdint>

namespace solvane {

// The 20-byte key that the index blocks of some pack versions are combined with. It is a build
// setting (SOLVANE_PACK_INDEX_KEY, hexadecimal); archives for a build must be made with its value.
const std::array<std::uint8_t, 20>& PackIndexKey();

}  // namespace solvane
