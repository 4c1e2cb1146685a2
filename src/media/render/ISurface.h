#pragma once

#include <cstdint>
#include <optional>

#include "base/TPoint.h"

namespace solvane {

// Pixel formats; 4-byte pixels lie in memory as B, G, R, A (0xAARRGGBB as a little-endian word).
enum ESurfaceFormat : std::int32_t {
    Alpha8 = 0,  // one byte: an alpha or gray value
    Xrgb32 = 1,  // opaque colour, the fourth byte is ignored
    Argb32 = 2,  // straight (not premultiplied) alpha
};

// A rectangle of pixels. Writers call Lock first and address rows only through GetRow:
// derived surfaces may pad rows and allocate more than they show.
class ISurface {
public:
    virtual ~ISurface() = default;

    // Replaces the pixels with uninitialised ones; true on failure (unknown format or a size
    // that cannot be stored), leaving no pixels but the requested values in the getters.
    virtual bool Create(std::int32_t width, std::int32_t height, std::int32_t format, std::int32_t flags) = 0;

    virtual std::int32_t GetWidth() const = 0;
    virtual std::int32_t GetHeight() const = 0;
    virtual std::int32_t GetFormat() const = 0;
    virtual std::int32_t GetFlags() const = 0;
    virtual std::int32_t GetAllocatedWidth() const = 0;
    virtual std::int32_t GetAllocatedHeight() const = 0;
    virtual std::int32_t GetBytesPerPixel() const = 0;
    virtual std::int32_t GetPitch() const = 0;
    virtual std::int32_t GetByteSize() const = 0;  // shown size, the figure caches budget with

    virtual void Lock() = 0;
    // Start of row y; null without pixels or for a row outside the allocated rows.
    virtual std::uint8_t* GetRow(std::int32_t y) = 0;
    // The pixel (0..255 for Alpha8, 0xAARRGGBB otherwise); empty outside the shown size or
    // without pixels, so that no error value can pass for an opaque white pixel.
    virtual std::optional<std::uint32_t> GetPixel(const TPoint<std::int32_t>& point) = 0;
    virtual void Fill(std::int32_t value) = 0;
    virtual void Clear() = 0;
    // Repeats the last column and row into spare allocated storage, for bilinear sampling.
    virtual void PadEdges() = 0;
};

}  // namespace solvane
