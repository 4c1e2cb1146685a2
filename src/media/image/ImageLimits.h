#pragma once

#include <cstdint>

namespace solvane {

// Decoders refuse images beyond these before allocating, whatever a header claims.
constexpr std::uint32_t kMaxImageSide = 16384;
constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 26;  // 256 MiB as 4-byte pixels

inline bool ImageSizeAllowed(std::uint64_t width, std::uint64_t height)
{
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

}  // namespace solvane
