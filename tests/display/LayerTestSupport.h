#pragma once

#include "media/render/CGdiRenderer.h"
#include "media/render/CSurface.h"
#include "window/CInputBase.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace solvane::testing {

// An input object whose pointer and left button the test sets directly. Made before the layers,
// it is the process-wide input they read.
class FakeInput : public CInputBase {
public:
    void MoveTo(float x, float y)
    {
        point = TPoint<float>(x, y);
        pointInt = TPoint<std::int32_t>(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    }
    TPoint<float> GetMousePoint() override { return point; }
    TPoint<std::int32_t> GetMousePointInt() override { return pointInt; }
    bool IsDecide(int code) override { return code == 1 && decide; }
    bool IsDown(int code) override { return code == 1 && down; }
    bool IsDownEdge(int code) override { return code == 1 && downEdge; }

    TPoint<float> point{-1.0f, -1.0f};
    TPoint<std::int32_t> pointInt{-1, -1};
    bool decide = false;
    bool down = false;
    bool downEdge = false;
};

// A surface of the given size and format whose 4-byte pixels are 0xAARRGGBB words (or bytes for
// Alpha8), row by row.
inline std::shared_ptr<CSurface> MakeSurface(std::int32_t width, std::int32_t height, std::int32_t format,
                                             std::initializer_list<std::uint32_t> pixels)
{
    auto surface = std::make_shared<CSurface>();
    surface->Create(width, height, format, 0);
    auto it = pixels.begin();
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = surface->GetRow(y);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t v = it != pixels.end() ? *it++ : 0;
            if (format == Alpha8) {
                row[x] = static_cast<std::uint8_t>(v);
            } else {
                for (int b = 0; b < 4; ++b) {
                    row[x * 4 + b] = static_cast<std::uint8_t>(v >> (8 * b));
                }
            }
        }
    }
    return surface;
}

// A surface filled with one value.
inline std::shared_ptr<CSurface> MakeFilled(std::int32_t width, std::int32_t height, std::int32_t format,
                                            std::uint32_t value)
{
    auto surface = std::make_shared<CSurface>();
    surface->Create(width, height, format, 0);
    surface->Fill(static_cast<std::int32_t>(value));
    return surface;
}

inline std::uint32_t PixelAt(ISurface& surface, std::int32_t x, std::int32_t y)
{
    return surface.GetPixel(TPoint<std::int32_t>(x, y)).value_or(0xDEADBEEFu);
}

// The low 24 bits: the colour of an opaque pixel whose fourth byte means nothing.
inline std::uint32_t RgbAt(ISurface& surface, std::int32_t x, std::int32_t y)
{
    return PixelAt(surface, x, y) & 0xFFFFFFu;
}

}  // namespace solvane::testing
