#pragma once

#include <cstdint>
#include <vector>

namespace solvane {

// Memory that a PNG is encoded into: the first size bytes of data hold the file. The encoder
// doubles the capacity (data.size()) until a write fits; callers start it at 102,400 bytes.
struct PngWriteBuffer {
    std::vector<std::uint8_t> data;
    std::int32_t size = 0;
};

}  // namespace solvane
