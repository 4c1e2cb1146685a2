/*
 * Tests the blit, blend, tile and scale kernels on small CSurface images and compares each
 * resulting pixel with a value worked out by hand. MakeRow builds a one-row Argb32 surface from
 * byte quadruples in memory order, and WholeRow gives the area covering it. WithOpacity binds an
 * opacity so that every kernel fits the three-argument Kernel type, which lets RunCases drive a
 * table of single-pixel cases. The remaining tests cover colour keys, one-byte sources, clipping
 * to the area, rejecting areas that fall outside a surface, tiling, and fixed-point scaling.
 */
#include "media/kernels/PixelKernels.h"

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "media/render/CSurface.h"

namespace solvane {
namespace {

using Bgra = std::array<int, 4>;

// One row of Argb32 pixels.
std::unique_ptr<CSurface> MakeRow(const std::vector<Bgra>& pixels)
{
    auto surface = std::make_unique<CSurface>();
    // Every test here expects Create to return false; the surface is then filled byte by byte.
    EXPECT_FALSE(surface->Create(static_cast<std::int32_t>(pixels.size()), 1, Argb32, 0));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            // Element c of a Bgra lands in byte c of the pixel, so tests write and read the fourth
            // byte as alpha.
            surface->GetRow(0)[i * 4 + c] = static_cast<std::uint8_t>(pixels[i][c]);
        }
    }
    return surface;
}

// Returns the four bytes at (x, y) in memory order, in the same layout MakeRow writes; y defaults
// to the only row.
Bgra PixelAt(CSurface& surface, int x, int y = 0)
{
    const std::uint8_t* p = surface.GetRow(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Only the size and nonEmpty are set, so the source and destination offsets keep CBlitArea's
// defaults.
CBlitArea WholeRow(int width)
{
    CBlitArea area;
    area.width = width;
    area.height = 1;
    area.nonEmpty = true;
    return area;
}

using Kernel = std::function<void(ISurface&, ISurface&, const CBlitArea&)>;

// The name is printed with a failed comparison so that a mismatch can be traced to its row of the
// table.
struct BlendCase {
    const char* name;
    Kernel kernel;
    Bgra source;
    Bgra destination;
    Bgra expected;
};

// Each case gets a fresh one-pixel destination and source, so no case can see the result of
// another.
void RunCases(const std::vector<BlendCase>& cases)
{
    for (const BlendCase& c : cases) {
        auto destination = MakeRow({c.destination});
        auto source = MakeRow({c.source});
        c.kernel(*destination, *source, WholeRow(1));
        EXPECT_EQ(PixelAt(*destination, 0), c.expected) << c.name;
    }
}

// The opacity is captured by value, so the returned Kernel stays valid after this call returns.
Kernel WithOpacity(void (*kernel)(ISurface&, ISurface&, const CBlitArea&, std::int32_t), int opacity)
{
    return [=](ISurface& d, ISurface& s, const CBlitArea& a) { kernel(d, s, a, opacity); };
}

// Source colour (200, 100, 50) over destination colour (40, 80, 160), worked by hand.
TEST(PixelKernelsTest, CompositeKernelsMatchHandWorkedPixels)
{
    // The white case shows that white over white at opacity 128 comes out as 253, not 255. The
    // clamping case shows that 200 + 200 is held just under full, at 253. Fully opaque alpha over
    // a clear destination copies the source exactly.
    RunCases({
        {"normal opaque a=128",
         WithOpacity(BlendNormalOpaqueSourceOpacity, 128),
         {200, 100, 50, 0},
         {40, 80, 160, 200},
         {129, 89, 97, 227}},
        {"normal opaque a=128 white",
         WithOpacity(BlendNormalOpaqueSourceOpacity, 128),
         {255, 255, 255, 9},
         {255, 255, 255, 255},
         {253, 253, 253, 254}},
        {"normal alpha a=200",
         WithOpacity(BlendNormalAlphaSourceOpacity, 200),
         {200, 100, 50, 128},
         {40, 80, 160, 100},
         {138, 90, 89, 160}},
        {"add opaque a=128",
         WithOpacity(BlendAddOpaqueSourceOpacity, 128),
         {200, 100, 50, 0},
         {40, 80, 160, 200},
         {144, 123, 167, 227}},
        {"add alpha", BlendAddAlphaSource, {200, 100, 50, 128}, {40, 80, 160, 100}, {162, 115, 123, 177}},
        {"add alpha clamps the sum",
         BlendAddAlphaSource,
         {200, 200, 200, 255},
         {200, 200, 200, 255},
         {253, 253, 253, 255}},
        {"add alpha a=200",
         WithOpacity(BlendAddAlphaSourceOpacity, 200),
         {200, 100, 50, 128},
         {40, 80, 160, 100},
         {146, 108, 127, 160}},
        {"screen opaque a=128",
         WithOpacity(BlendScreenOpaqueSourceOpacity, 128),
         {200, 100, 50, 0},
         {40, 80, 160, 200},
         {132, 111, 153, 227}},
        {"screen alpha", BlendScreenAlphaSource, {200, 100, 50, 128}, {40, 80, 160, 255}, {123, 113, 168, 254}},
        {"screen alpha a=200",
         WithOpacity(BlendScreenAlphaSourceOpacity, 200),
         {200, 100, 50, 128},
         {40, 80, 160, 100},
         {140, 103, 121, 160}},
        {"multiply opaque a=128",
         WithOpacity(BlendMultiplyOpaqueSourceOpacity, 128),
         {200, 100, 50, 0},
         {40, 80, 160, 200},
         {53, 58, 88, 227}},
        {"multiply alpha", BlendMultiplyAlphaSource, {200, 100, 50, 128}, {40, 80, 160, 100}, {103, 73, 73, 177}},
        {"multiply alpha a=200",
         WithOpacity(BlendMultiplyAlphaSourceOpacity, 200),
         {200, 100, 50, 128},
         {40, 80, 160, 100},
         {95, 71, 82, 160}},
        {"normal alpha", BlendNormalAlphaSource, {200, 100, 50, 128}, {40, 80, 160, 100}, {155, 94, 80, 177}},
        {"normal alpha opaque over clear",
         BlendNormalAlphaSource,
         {200, 100, 50, 255},
         {40, 80, 160, 0},
         {200, 100, 50, 255}},
    });
}

// Each source has no effective coverage, either because its alpha or opacity is zero or because
// alpha 1 is scaled by opacity 200. The destination must come back whole, including its colour
// bytes under alpha 0.
TEST(PixelKernelsTest, NothingOverNothingLeavesThePixel)
{
    const Bgra clear = {40, 80, 160, 0};
    RunCases({
        {"normal alpha, Ra < 0.5", BlendNormalAlphaSource, {200, 100, 50, 0}, clear, clear},
        {"normal opaque a=0", WithOpacity(BlendNormalOpaqueSourceOpacity, 0), {200, 100, 50, 255}, clear, clear},
        {"normal alpha a=200", WithOpacity(BlendNormalAlphaSourceOpacity, 200), {200, 100, 50, 0}, clear, clear},
        {"add alpha", BlendAddAlphaSource, {200, 100, 50, 0}, clear, clear},
        {"screen alpha", BlendScreenAlphaSource, {200, 100, 50, 0}, clear, clear},
        {"multiply alpha a=200", WithOpacity(BlendMultiplyAlphaSourceOpacity, 200), {200, 100, 50, 1}, clear, clear},
    });
}

// The expected bytes follow d + ((s − d) · a >> 8) with a flooring shift. For blue, 40 + (160 ·
// 128 >> 8) = 120. White over black reaches only 254, while black over white reaches 0. Only
// BlitOpaqueSource and BlitCopy write the fourth byte.
TEST(PixelKernelsTest, OpaqueDestinationKernelsKeepItsFourthByte)
{
    RunCases({
        {"alpha onto opaque", BlitAlphaOntoOpaque, {200, 100, 50, 128}, {40, 80, 160, 7}, {120, 90, 105, 7}},
        {"alpha 255 white over black", BlitAlphaOntoOpaque, {255, 255, 255, 255}, {0, 0, 0, 7}, {254, 254, 254, 7}},
        {"alpha 255 black over white", BlitAlphaOntoOpaque, {0, 0, 0, 255}, {255, 255, 255, 7}, {0, 0, 0, 7}},
        {"alpha 0", BlitAlphaOntoOpaque, {0, 0, 0, 0}, {255, 255, 255, 7}, {255, 255, 255, 7}},
        {"screen a=128",
         WithOpacity(BlendScreenOntoOpaque, 128),
         {200, 100, 50, 128},
         {40, 80, 160, 7},
         {83, 98, 165, 7}},
        {"screen clamps",
         WithOpacity(BlendScreenOntoOpaque, 255),
         {255, 255, 255, 255},
         {255, 255, 255, 7},
         {255, 255, 255, 7}},
        {"screen alpha 0", WithOpacity(BlendScreenOntoOpaque, 255), {255, 255, 255, 0}, {1, 2, 3, 7}, {1, 2, 3, 7}},
        // B 40 + (80 * 128 >> 8) = 80; G 80 + (10 * 128 >> 8) = 85; R (-110 * 128) >> 8 = -55, then
        // (-55 * 128) >> 8 = -28 (floor), 160 - 28 = 132.
        {"alpha onto opaque a=128",
         WithOpacity(BlendAlphaOntoOpaqueOpacity, 128),
         {200, 100, 50, 128},
         {40, 80, 160, 7},
         {80, 85, 132, 7}},
        {"alpha onto opaque, alpha 0",
         WithOpacity(BlendAlphaOntoOpaqueOpacity, 200),
         {200, 100, 50, 0},
         {40, 80, 160, 7},
         {40, 80, 160, 7}},
        {"opaque source", BlitOpaqueSource, {200, 100, 50, 3}, {40, 80, 160, 7}, {200, 100, 50, 255}},
        {"copy", BlitCopy, {200, 100, 50, 3}, {40, 80, 160, 7}, {200, 100, 50, 3}},
    });
}

// Pixels 0 and 1 match the key and stay untouched whether their fourth byte is 0 or 255. Pixel 2
// has source alpha 0, yet it gives the same 129, 89, 97, 227 as BlendNormalOpaqueSourceOpacity at
// 128. So keyed blending ignores the source's fourth byte.
TEST(PixelKernelsTest, ColorKeySkipsExactlyTheKeyColourWhateverItsFourthByte)
{
    auto destination = MakeRow({{40, 80, 160, 200}, {40, 80, 160, 200}, {40, 80, 160, 200}});
    // 0xFF00 is pure green: bytes (0, 255, 0).
    auto source = MakeRow({{0, 255, 0, 0}, {0, 255, 0, 255}, {200, 100, 50, 0}});
    BlendColorKeyOpacity(*destination, *source, WholeRow(3), 0xFF00, 128);
    EXPECT_EQ(PixelAt(*destination, 0), (Bgra{40, 80, 160, 200}));
    EXPECT_EQ(PixelAt(*destination, 1), (Bgra{40, 80, 160, 200}));
    EXPECT_EQ(PixelAt(*destination, 2), (Bgra{129, 89, 97, 227}));
}

// A one-byte gray value v reads as the colour (v, v, v) with a fourth byte of 255.
TEST(PixelKernelsTest, OneByteSourceReadsAsOpaqueGray)
{
    auto gray = std::make_unique<CSurface>();
    ASSERT_FALSE(gray->Create(3, 1, Alpha8, 0));
    gray->GetRow(0)[0] = 10;
    gray->GetRow(0)[1] = 128;
    gray->GetRow(0)[2] = 255;

    auto copy = MakeRow({{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}});
    BlitCopy(*copy, *gray, WholeRow(3));
    EXPECT_EQ(PixelAt(*copy, 0), (Bgra{10, 10, 10, 255}));
    EXPECT_EQ(PixelAt(*copy, 1), (Bgra{128, 128, 128, 255}));
    EXPECT_EQ(PixelAt(*copy, 2), (Bgra{255, 255, 255, 255}));

    // Key 0x808080 hides the middle pixel; the others blend at full opacity, a = 255:
    // Ra = 255, N = floor(dp * 0 / 256) + floor(255 v / 256).
    auto keyed = MakeRow({{40, 80, 160, 255}, {40, 80, 160, 255}, {40, 80, 160, 255}});
    // For example, 255 · 10 / 256 = 9.96 floors to 9, and 255 · 255 / 256 floors to 254.
    BlendColorKeyOpacity(*keyed, *gray, WholeRow(3), 0x808080, 255);
    EXPECT_EQ(PixelAt(*keyed, 0), (Bgra{9, 9, 9, 255}));
    EXPECT_EQ(PixelAt(*keyed, 1), (Bgra{40, 80, 160, 255}));
    EXPECT_EQ(PixelAt(*keyed, 2), (Bgra{254, 254, 254, 255}));

    // Kernels that need a colour source leave the destination alone.
    auto untouched = MakeRow({{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}});
    // Only the last pixel is checked, after both kernels have run on the same destination.
    BlendNormalAlphaSource(*untouched, *gray, WholeRow(3));
    BlitAlphaOntoOpaque(*untouched, *gray, WholeRow(3));
    EXPECT_EQ(PixelAt(*untouched, 2), (Bgra{1, 2, 3, 4}));
}

// The source is uniform, so the test checks where the copy lands rather than which source pixels
// it read. Row 1, columns 2 and 3, must change, and every other pixel must keep the fill.
TEST(PixelKernelsTest, KernelsTouchOnlyTheArea)
{
    auto destination = std::make_unique<CSurface>();
    ASSERT_FALSE(destination->Create(4, 3, Argb32, 0));
    destination->Fill(0x01020304);
    auto source = std::make_unique<CSurface>();
    ASSERT_FALSE(source->Create(3, 3, Argb32, 0));
    source->Fill(static_cast<std::int32_t>(0xFFAABBCCu));
    CBlitArea area;
    area.sourceX = 1;
    area.sourceY = 2;
    area.destinationX = 2;
    area.destinationY = 1;
    area.width = 2;
    area.height = 1;
    area.nonEmpty = true;
    BlitCopy(*destination, *source, area);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool inside = y == 1 && x >= 2;
            EXPECT_EQ(destination->GetPixel({x, y}), inside ? 0xFFAABBCCu : 0x01020304u) << x << "," << y;
        }
    }
}

// Each case reaches one pixel past an edge of the source or the destination, or has a negative
// origin or width. The whole call must draw nothing rather than a clipped part. The all-ones
// source would show any pixel that was written.
TEST(PixelKernelsTest, AreaOutsideEitherSurfaceDrawsNothing)
{
    auto destination = std::make_unique<CSurface>();
    ASSERT_FALSE(destination->Create(2, 2, Argb32, 0));
    destination->Fill(0);
    auto source = std::make_unique<CSurface>();
    ASSERT_FALSE(source->Create(2, 2, Argb32, 0));
    source->Fill(-1);
    struct Case {
        int sx, sy, dx, dy, w, h;
    };
    for (const Case c : {Case{1, 0, 0, 0, 2, 1}, Case{0, 0, 1, 0, 2, 1}, Case{0, 0, 0, 1, 1, 2}, Case{0, 2, 0, 0, 1, 1},
                         Case{-1, 0, 0, 0, 1, 1}, Case{0, 0, 0, -1, 1, 1}, Case{0, 0, 0, 0, -1, 1}}) {
        CBlitArea area{c.sx, c.sy, c.dx, c.dy, c.w, c.h, true};
        BlitCopy(*destination, *source, area);
        BlendNormalAlphaSource(*destination, *source, area);
    }
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(destination->GetPixel({x, y}), 0u);
        }
    }
}

// Columns wrap modulo 3 and rows modulo 2 from the origin, and the partial tiles at the right and
// bottom edges are cut rather than left out.
TEST(PixelKernelsTest, TileRepeatsColumnsAndCyclesRows)
{
    auto source = std::make_unique<CSurface>();
    ASSERT_FALSE(source->Create(3, 2, Alpha8, 0));
    const std::uint8_t rows[2][3] = {{1, 2, 3}, {4, 5, 6}};
    std::memcpy(source->GetRow(0), rows[0], 3);
    std::memcpy(source->GetRow(1), rows[1], 3);
    auto destination = std::make_unique<CSurface>();
    ASSERT_FALSE(destination->Create(7, 5, Alpha8, 0));
    TileSurface(*destination, *source);
    const std::uint8_t expected[5][7] = {{1, 2, 3, 1, 2, 3, 1},
                                         {4, 5, 6, 4, 5, 6, 4},
                                         {1, 2, 3, 1, 2, 3, 1},
                                         {4, 5, 6, 4, 5, 6, 4},
                                         {1, 2, 3, 1, 2, 3, 1}};
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(std::memcmp(destination->GetRow(y), expected[y], 7), 0) << "row " << y;
    }
}

// All four bytes get the same value, so any single byte can stand for the whole pixel.
std::unique_ptr<CSurface> GrayRamp(const std::vector<int>& values)
{
    std::vector<Bgra> pixels;
    for (int v : values) {
        pixels.push_back({v, v, v, v});
    }
    return MakeRow(pixels);
}

TEST(PixelKernelsTest, ScaleInterpolatesInFixedPoint)
{
    // Steps of 43,690; fractions 0, 170 and 85; the last sample is clamped to the last column.
    auto source = GrayRamp({0, 255});
    auto destination = std::make_unique<CSurface>();
    ASSERT_FALSE(destination->Create(3, 1, Argb32, 0));
    // For the middle pixel, 0 + (255 · 170 >> 8) = 169.
    ScaleSurface(*destination, *source, 3, 1, 0, 0, 2, 1, 0, 0);
    EXPECT_EQ(PixelAt(*destination, 0), (Bgra{0, 0, 0, 0}));
    EXPECT_EQ(PixelAt(*destination, 1), (Bgra{169, 169, 169, 169}));
    EXPECT_EQ(PixelAt(*destination, 2), (Bgra{255, 255, 255, 255}));
}

TEST(PixelKernelsTest, ScaleInterpolatesEachByteByItself)
{
    // Blue falls while alpha rises: no borrow crosses from one byte into the next.
    auto source = MakeRow({{200, 0, 0, 0}, {100, 0, 0, 255}});
    auto destination = std::make_unique<CSurface>();
    ASSERT_FALSE(destination->Create(3, 1, Argb32, 0));
    ScaleSurface(*destination, *source, 3, 1, 0, 0, 2, 1, 0, 0);
    // Blue is 200 + ((100 − 200) · 170 >> 8) = 200 − 67 = 133, while alpha rises to 169
    // independently of blue.
    EXPECT_EQ(PixelAt(*destination, 1), (Bgra{133, 0, 0, 169}));
}

TEST(PixelKernelsTest, ScaleHalvesBeforeShrinkingByMoreThanHalf)
{
    // 8 -> 3 goes 8 -> 4 (samples 0, 19, 39, 59) then 4 -> 3; a direct pass would give 0, 26, 53.
    auto source = GrayRamp({0, 10, 20, 30, 40, 50, 60, 70});
    auto destination = std::make_unique<CSurface>();
    ASSERT_FALSE(destination->Create(3, 1, Argb32, 0));
    ScaleSurface(*destination, *source, 3, 1, 0, 0, 8, 1, 0, 0);
    // Checking byte 0 is enough because GrayRamp makes all four bytes equal.
    EXPECT_EQ(PixelAt(*destination, 0)[0], 0);
    EXPECT_EQ(PixelAt(*destination, 1)[0], 25);
    EXPECT_EQ(PixelAt(*destination, 2)[0], 52);
}

TEST(PixelKernelsTest, ScaleWritesOnlyInsideTheDestination)
{
    auto source = GrayRamp({9, 9});
    auto destination = std::make_unique<CSurface>();
    ASSERT_FALSE(destination->Create(2, 1, Argb32, 0));
    destination->Fill(0);
    // Four columns from origin x = 1: only column 1 lies inside.
    ScaleSurface(*destination, *source, 4, 1, 0, 0, 2, 1, 1, 0);
    EXPECT_EQ(destination->GetPixel({0, 0}), 0u);
    // 0x09090909 shows the source value reaches all four bytes of the single column that lies
    // inside.
    EXPECT_EQ(destination->GetPixel({1, 0}), 0x09090909u);
    // Degenerate requests do nothing.
    ScaleSurface(*destination, *source, 0, 1, 0, 0, 2, 1, 0, 0);
    ScaleSurface(*destination, *source, 2, 1, 0, 0, -2, 1, 0, 0);
    // A zero destination width and a negative source width must both leave pixel 0 at its fill.
    EXPECT_EQ(destination->GetPixel({0, 0}), 0u);
}

}  // namespace
}  // namespace solvane
