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

// The decoders' form of the check: a picture refused for being too large is noted for the calling
// thread, so that whoever asked for the file can name the size as the cause instead of the format.
// Only sizes beyond the limits are noted, not empty ones.
bool ImageSizeRefused(std::uint64_t width, std::uint64_t height);
// Forgets the note; a load clears it before it starts.
void ClearImageSizeNote();
// True when a decoder refused a picture for its size since the last clear on this thread.
bool ImageSizeWasRefused();

}  // namespace solvane
