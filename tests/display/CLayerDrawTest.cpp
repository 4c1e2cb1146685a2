/*
 * Tests how single layers are drawn by a software renderer, and the clipping that decides which
 * pixels a blit touches. ClipBlitRects is checked on its own. Each CLayer test then builds a
 * filled target with Target, which also makes it the renderer's render target, and wraps an image
 * in a layer with MakeLayer. It sets the layer's position, scale, rotation, alpha, mask or mode,
 * calls Draw with an identity matrix and opacity 1, and reads back target pixels, the prepared
 * surface or the destination rect. The expected numbers come from integer blend formulas worked
 * out in the comments. The last tests check that the prepared image is reused on a pure move,
 * rebuilt on rotation, and not built while the layer lies outside the target.
 */
#include "LayerTestSupport.h"
#include "display/CLayer.h"
#include "display/ClipBlitRects.h"
#include "display/RectMaking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvane {
namespace {

using testing::FakeInput;
using testing::MakeFilled;
using testing::MakeSurface;
using testing::PixelAt;
using testing::RgbAt;

// The result holds offsets into a (source) and into b (destination), plus a size. Trace of "up
// left": a starts at (-3, 2) and b spans 0 to 5, so the overlap is x 0 to 5 and y 2 to 5. That
// gives source (0 - -3, 0) = (3, 0), destination (0, 2) and size 5 x 3. "touching" is empty
// because a begins at x 5, exactly where b ends.
TEST(ClipBlitRectsTest, ClippedAreaAsOffsetsIntoBoth)
{
    struct Case {
        std::string what;
        TRect<std::int32_t> a;
        TRect<std::int32_t> b;
        // A null clip pointer means that side is not clipped.
        const TRect<std::int32_t>* aClip;
        const TRect<std::int32_t>* bClip;
        bool nonEmpty;
        // These offsets and sizes are checked only when nonEmpty is true.
        std::int32_t sx, sy, dx, dy, w, h;
    };
    const TRect<std::int32_t> inner = MakeRect(1, 1, 2, 2);
    const TRect<std::int32_t> beyond = MakeRect(5, 0, 1, 1);
    const TRect<std::int32_t> band = MakeRect(2, 0, 3, 10);
    const Case cases[] = {
        {"inside", MakeRect(0, 0, 10, 10), MakeRect(0, 0, 5, 5), nullptr, nullptr, true, 0, 0, 0, 0, 5, 5},
        {"up left", MakeRect(-3, 2, 10, 10), MakeRect(0, 0, 5, 5), nullptr, nullptr, true, 3, 0, 0, 2, 5, 3},
        {"disjoint", MakeRect(10, 10, 2, 2), MakeRect(0, 0, 5, 5), nullptr, nullptr, false, 0, 0, 0, 0, 0, 0},
        {"touching", MakeRect(5, 0, 2, 2), MakeRect(0, 0, 5, 5), nullptr, nullptr, false, 0, 0, 0, 0, 0, 0},
        {"dest clip", MakeRect(0, 0, 10, 10), MakeRect(0, 0, 5, 5), nullptr, &inner, true, 1, 1, 1, 1, 2, 2},
        {"dest clip beyond", MakeRect(0, 0, 10, 10), MakeRect(0, 0, 5, 5), nullptr, &beyond, false, 0, 0, 0, 0, 0, 0},
        {"source clip", MakeRect(0, 0, 10, 10), MakeRect(0, 0, 20, 20), &band, nullptr, true, 2, 0, 2, 0, 3, 10},
        {"offset dest", MakeRect(4, 4, 4, 4), MakeRect(2, 2, 4, 4), nullptr, nullptr, true, 0, 0, 2, 2, 2, 2},
    };
    for (const Case& c : cases) {
        const CBlitArea area = ClipBlitRects(c.a, c.b, c.aClip, c.bClip);
        EXPECT_EQ(area.nonEmpty, c.nonEmpty) << c.what;
        // For empty results only the flag is compared.
        if (c.nonEmpty) {
            EXPECT_EQ((std::vector<std::int32_t>{area.sourceX, area.sourceY, area.destinationX, area.destinationY,
                                                 area.width, area.height}),
                      (std::vector<std::int32_t>{c.sx, c.sy, c.dx, c.dy, c.w, c.h}))
                << c.what;
        }
    }
}

// Each test gets a fresh CGdiRenderer, and every layer made by MakeLayer draws through it.
class CLayerDrawTest : public ::testing::Test {
protected:
    void SetUp() override { renderer = std::make_shared<CGdiRenderer>(); }

    std::shared_ptr<CLayer> MakeLayer(std::shared_ptr<ISurface> surface)
    {
        auto layer = std::make_shared<CLayer>(renderer);
        layer->SetSurface(std::move(surface));
        return layer;
    }

    // Installs the new surface as the render target, so later Draw calls write into it. Calling
    // Target again, as the loops do, replaces the previous target.
    std::shared_ptr<CSurface> Target(std::int32_t w, std::int32_t h, std::int32_t format, std::uint32_t fill)
    {
        auto target = MakeFilled(w, h, format, fill);
        renderer->SetRenderTarget(target);
        return target;
    }

    FakeInput input;
    std::shared_ptr<CGdiRenderer> renderer;
};

TEST_F(CLayerDrawTest, TransitionMaskRampsOverTwiceVague)
{
    // White opaque image, mask through the transition, over black: each shown level s draws
    // (255 * s) >> 8 after the alpha (255 * (t + 1)) >> 8 of the transition byte t.
    struct Case {
        std::string what;
        std::int32_t vague;
        std::int32_t step;
        std::vector<std::uint32_t> mask;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        // lo 84, hi 116, k 8: t = 255, 248, 128, 8, 0
        {"vague 16 step 100", 16, 100, {84, 85, 100, 115, 116}, {254, 247, 127, 7, 0}},
        // hard edge: up to 128 shown, above hidden
        {"vague 0 step 128", 0, 128, {128, 129, 0, 255, 127}, {254, 0, 254, 0, 254}},
        // negative vague: the mask itself
        {"mask unchanged", -1, 0, {0, 128, 255, 64, 1}, {0, 127, 254, 63, 0}},
    };
    for (const Case& c : cases) {
        // The target, layer and mask are rebuilt for each case, so earlier draws cannot leak into
        // later ones.
        auto target = Target(5, 1, Xrgb32, 0);
        auto layer = MakeLayer(MakeFilled(5, 1, Xrgb32, 0x00FFFFFF));
        auto mask = std::make_shared<CSurface>();
        mask->Create(5, 1, Alpha8, 0);
        for (int x = 0; x < 5; ++x) {
            mask->GetRow(0)[x] = static_cast<std::uint8_t>(c.mask[static_cast<std::size_t>(x)]);
        }
        layer->SetMask(mask);
        // From the cases, vague v and step s ramp the mask over s - 2v to s + 2v; with v 16 and s
        // 100 that is 84 to 116. A vague of 0 gives a hard edge at the step, and a negative vague
        // leaves the mask as it is.
        layer->SetMaskTransition(c.vague, c.step);
        layer->Draw(CMatrix2D(), 1.0f);
        std::vector<std::uint32_t> red;
        for (int x = 0; x < 5; ++x) {
            // The image is white, so the red byte stands for every channel. Worked: t 255 gives
            // alpha (255 * 256) >> 8 = 255, and (255 * 255) >> 8 = 254.
            red.push_back(RgbAt(*target, x, 0) >> 16);
        }
        EXPECT_EQ(red, c.expected) << c.what;
    }
}

TEST_F(CLayerDrawTest, TranslatedImageIsUsedDirectlyAtTruncatedCorners)
{
    auto target = Target(200, 100, Xrgb32, 0);
    auto surface = MakeFilled(100, 50, Xrgb32, 0x00123456);
    auto layer = MakeLayer(surface);
    layer->SetLeft(10.6f);
    layer->SetTop(20.0f);
    layer->Draw(CMatrix2D(), 1.0f);
    const TRect<std::int32_t>& r = layer->GetDestinationRect();
    EXPECT_EQ((std::vector<std::int32_t>{r.GetLeft(), r.GetTop(), r.GetRight(), r.GetBottom()}),
              (std::vector<std::int32_t>{11, 20, 110, 69}));
    // With a pure translation the source surface itself serves as the prepared surface, with no
    // copy.
    EXPECT_EQ(layer->GetPreparedSurface(), surface);
    EXPECT_EQ(RgbAt(*target, 10, 20), 0u);
    EXPECT_EQ(RgbAt(*target, 11, 20), 0x123456u);
    EXPECT_EQ(RgbAt(*target, 110, 69), 0x123456u);
    EXPECT_EQ(RgbAt(*target, 111, 69), 0u);
}

TEST_F(CLayerDrawTest, NegativeCornerTruncatesTowardZero)
{
    auto target = Target(8, 1, Xrgb32, 0);
    auto layer = MakeLayer(MakeSurface(10, 1, Xrgb32, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    layer->SetLeft(-4.7f);  // corners -4.2 and 4.8: columns -4 to 4
    layer->Draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(layer->GetDestinationRect().GetLeft(), -4);
    std::vector<std::uint32_t> row;
    for (int x = 0; x < 6; ++x) {
        row.push_back(RgbAt(*target, x, 0));
    }
    // Column -4 takes source pixel 0, so target column 0 shows source 4 (value 40) and column 4
    // shows source 8. Source 9 (value 90) falls past the truncated right corner, so column 5 keeps
    // the target's 0.
    EXPECT_EQ(row, (std::vector<std::uint32_t>{40, 50, 60, 70, 80, 0}));
}

// With a clear pending, the first layer drawn is copied as it is, alpha included, even with alpha
// 0.5 and mode 1. The rest of the target is cleared to 0 and the pending flag is reset.
TEST_F(CLayerDrawTest, FirstLayerIntoFreshTargetCopiesAndClearsTheRest)
{
    struct Case {
        std::string what;
        float left;
        std::int32_t targetSide;
        // In "covering" the 2 x 2 layer fills the 2 x 2 target, so there is no outside pixel to
        // check.
        bool rest;  // whether a pixel outside the layer exists
    };
    for (const Case& c : {Case{"partial", 1.0f, 4, true}, Case{"covering", 0.0f, 2, false}}) {
        auto target = Target(c.targetSide, c.targetSide, Argb32, 0xFF112233);
        auto layer = MakeLayer(MakeFilled(2, 2, Argb32, 0x80AABBCC));
        layer->SetLeft(c.left);
        layer->SetTop(c.left);
        layer->SetAlpha(0.5f);
        layer->SetLayerMode(1);
        renderer->SetClearPending(1);
        layer->Draw(CMatrix2D(), 1.0f);
        EXPECT_EQ(renderer->GetClearPending(), 0) << c.what;
        // The layer sits at (left, left), so its pixels are at (at, at) and (at + 1, at + 1).
        const auto at = static_cast<std::int32_t>(c.left);
        EXPECT_EQ(PixelAt(*target, at, at), 0x80AABBCCu) << c.what;  // alpha copied, no blend
        EXPECT_EQ(PixelAt(*target, at + 1, at + 1), 0x80AABBCCu) << c.what;
        if (c.rest) {
            EXPECT_EQ(PixelAt(*target, 0, 0), 0u) << c.what;
            EXPECT_EQ(PixelAt(*target, 3, 3), 0u) << c.what;
        }
    }
}

TEST_F(CLayerDrawTest, OpacityPicksTheBlend)
{
    // Normal mode, opaque source 200 over opaque 100: d + ((s - d) * F >> 8).
    struct Case {
        float alpha;
        std::uint32_t expected;
    };
    // Worked: alpha 0.5 gives F 128 and 100 + (100 * 128 >> 8) = 150. Alpha 0.998 gives 199, so a
    // near-opaque alpha still blends rather than copying. Alpha 0.0001 leaves the target at 100.
    for (const Case& c : {Case{1.0f, 200}, Case{0.998f, 199}, Case{0.5f, 150}, Case{0.0001f, 100}}) {
        auto target = Target(1, 1, Xrgb32, 100);
        auto layer = MakeLayer(MakeFilled(1, 1, Xrgb32, 200));
        layer->SetAlpha(c.alpha);
        layer->Draw(CMatrix2D(), 1.0f);
        EXPECT_EQ(RgbAt(*target, 0, 0), c.expected) << c.alpha;
    }
}

TEST_F(CLayerDrawTest, ColorKeyLeavesTargetUnderKeyPixels)
{
    struct Case {
        float alpha;
        std::uint32_t keyed;
        std::uint32_t other;
    };
    // Opacity 128 over 0x404040: blue 64 + (191 * 128 >> 8) = 159, green and red 64 - 32 = 32.
    for (const Case& c : {Case{1.0f, 0x404040, 0x0000FF}, Case{0.5f, 0x404040, 0x20209F}}) {
        auto target = Target(2, 1, Xrgb32, 0x404040);
        // The first pixel's low 24 bits equal the key while its top byte is AB. The target still
        // shows through there, so only the colour bytes are matched against the key.
        auto layer = MakeLayer(MakeSurface(2, 1, Xrgb32, {0xAB00FF00u, 0x000000FFu}));
        layer->SetLayerMode(3);
        layer->SetColorKey(0x00FF00);
        layer->SetAlpha(c.alpha);
        layer->Draw(CMatrix2D(), 1.0f);
        EXPECT_EQ(RgbAt(*target, 0, 0), c.keyed) << c.alpha;
        EXPECT_EQ(RgbAt(*target, 1, 0), c.other) << c.alpha;
    }
}

TEST_F(CLayerDrawTest, ScaledImageIsResampledBilinearly)
{
    // 2 x 2 image scaled by 2: corners (1, 1) and (3, 3), a 3 x 3 prepared image starting at source
    // (0.5, 0.5), one source pixel per two target pixels. Only the first sample has right and lower
    // neighbours: fx = fy = 128, every weight 128 * 128 = 16384, so blue = (16384 (0 + 200 + 100 + 40)
    // + 32768) >> 16 = 85 and alpha (16384 * 4 * 255 + 32768) >> 16 = 255. The others take the
    // nearest pixel. Drawn first into a fresh target, the prepared pixels are copied as they are.
    auto target = Target(5, 5, Argb32, 0xFFFFFFFF);
    auto layer = MakeLayer(MakeSurface(2, 2, Argb32, {0xFF000000u, 0xFF0000C8u, 0xFF000064u, 0xFF000028u}));
    layer->SetXScale(2.0f);
    layer->SetYScale(2.0f);
    // The pending clear makes the pixels outside the destination rect 0 instead of the white fill,
    // as the border of expected shows.
    renderer->SetClearPending(1);
    layer->Draw(CMatrix2D(), 1.0f);
    const std::uint32_t expected[5][5] = {
        {0, 0, 0, 0, 0},
        {0, 0xFF000055u, 0xFF0000C8u, 0xFF0000C8u, 0},
        {0, 0xFF000064u, 0xFF000028u, 0xFF000028u, 0},
        {0, 0xFF000064u, 0xFF000028u, 0xFF000028u, 0},
        {0, 0, 0, 0, 0},
    };
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(PixelAt(*target, x, y), expected[y][x]) << x << "," << y;
        }
    }
}

TEST_F(CLayerDrawTest, MaskedAndOneByteImagesAreResampledWithTheSameWeights)
{
    // 2 x 2 image scaled 2 across and 4 down: samples start at source (0.5, 0.5) and step by 0.5
    // and 0.25, so only the first column of the first two rows has right and lower neighbours, at
    // fx = 128 and fy = 128, then 192. Weights (256 - fx)(256 - fy), fx (256 - fy), (256 - fx) fy,
    // fx fy: 16384 each, then 8192, 8192, 24576, 24576; each byte is (sum + 32768) >> 16.
    // Image blue 0, 200, 100, 40 and alpha 255; mask 0, 100, 200, 255:
    // - (0, 0): blue 340 / 4 = 85, a = 255, m = 555 / 4 = 138.75 -> 139, alpha 255 * 140 >> 8 = 139.
    // - (0, 1): blue (1638400 + 2457600 + 983040) / 65536 = 77.5 -> 78, a = 255,
    //   m = (819200 + 4915200 + 6266880) / 65536 = 183.13 -> 183, alpha 255 * 184 >> 8 = 183.
    // - (1, 0) lies on the last column: the nearest pixel, blue 200, alpha 255 * 101 >> 8 = 100.
    Target(8, 8, Argb32, 0);
    auto layer = MakeLayer(MakeSurface(2, 2, Argb32, {0xFF000000u, 0xFF0000C8u, 0xFF000064u, 0xFF000028u}));
    auto mask = std::make_shared<CSurface>();
    mask->Create(2, 2, Alpha8, 0);
    mask->GetRow(0)[0] = 0;
    mask->GetRow(0)[1] = 100;
    mask->GetRow(1)[0] = 200;
    mask->GetRow(1)[1] = 255;
    layer->SetMask(mask);
    // A negative vague uses the mask values as they are, as in the "mask unchanged" case above.
    layer->SetMaskTransition(-1, 0);
    layer->SetXScale(2.0f);
    layer->SetYScale(4.0f);
    layer->Draw(CMatrix2D(), 1.0f);
    auto prepared = layer->GetPreparedSurface();
    ASSERT_TRUE(prepared);
    // Corners lie at the centres of the first and last source pixels times the scale. Across: 0.5
    // * 2 = 1 and 1.5 * 2 = 3, giving 3 columns. Down: 0.5 * 4 = 2 and 1.5 * 4 = 6, giving 5 rows.
    ASSERT_EQ(prepared->GetWidth(), 3);
    ASSERT_EQ(prepared->GetHeight(), 5);
    // 0x8B = 139 and 0x55 = 85; below, 0xB7 = 183, 0x4E = 78, 0x64 = 100 and 0xC8 = 200.
    EXPECT_EQ(prepared->GetPixel({0, 0}), 0x8B000055u);
    EXPECT_EQ(prepared->GetPixel({0, 1}), 0xB700004Eu);
    EXPECT_EQ(prepared->GetPixel({1, 0}), 0x640000C8u);

    // A one-byte image of a flat 255 stays 255 at every sample, whatever the fractions.
    auto flat = MakeLayer(MakeFilled(3, 3, Alpha8, 255));
    flat->SetXScale(1.7f);
    flat->SetYScale(2.3f);
    // The rotation leaves some prepared pixels outside the image. Those read 0 and are skipped, so
    // only covered samples must equal 255.
    flat->SetRotate(20.0f);
    flat->Draw(CMatrix2D(), 1.0f);
    prepared = flat->GetPreparedSurface();
    ASSERT_TRUE(prepared);
    int samples = 0;
    for (std::int32_t y = 0; y < prepared->GetHeight(); ++y) {
        for (std::int32_t x = 0; x < prepared->GetWidth(); ++x) {
            // GetPixel returns an optional; an empty one counts as outside.
            const std::uint32_t v = prepared->GetPixel({x, y}).value_or(0);
            if (v != 0) {
                EXPECT_EQ(v, 255u) << x << "," << y;
                ++samples;
            }
        }
    }
    EXPECT_GT(samples, 8);
}

TEST_F(CLayerDrawTest, RotatedOpaqueImageLeavesTargetVisibleAroundIt)
{
    // A white opaque square turned 45 degrees about its centre: the corners of its bounding box lie
    // outside the image and must show the blue target, not black.
    for (std::int32_t targetFormat : {Xrgb32, Argb32}) {
        auto target = Target(10, 10, targetFormat, 0xFF0000FF);
        auto layer = MakeLayer(MakeFilled(4, 4, Xrgb32, 0x00FFFFFF));
        layer->SetLeft(3.0f);
        layer->SetTop(3.0f);
        layer->SetAnchorX(2.0f);
        layer->SetAnchorY(2.0f);
        layer->SetRotate(45.0f);
        layer->Draw(CMatrix2D(), 1.0f);
        const TRect<std::int32_t>& r = layer->GetDestinationRect();
        // The pixel centres lie 1.5 from the centre (5, 5). Turned 45 degrees they reach 1.5 *
        // sqrt 2 = 2.12, so 2.88 and 7.12 truncate to 2 and 7.
        EXPECT_EQ(r.GetLeft(), 2);
        EXPECT_EQ(r.GetRight(), 7);
        for (const auto& corner : {std::pair{2, 2}, std::pair{7, 2}, std::pair{2, 7}, std::pair{7, 7}}) {
            EXPECT_EQ(RgbAt(*target, corner.first, corner.second), 0x0000FFu)
                << "format " << targetFormat << " at " << corner.first << "," << corner.second;
        }
        // The centre of the square is white, so its green byte is high.
        EXPECT_GT((RgbAt(*target, 5, 5) >> 8) & 0xFF, 200u) << "format " << targetFormat;
    }
}

TEST_F(CLayerDrawTest, ScaledMirroredOrTurnedOpaqueImageKeepsItsExactColours)
{
    // A yellow opaque 6 x 6 image over black: inside, the target shows the resampled colours as they
    // are (never one level lower for being blended by an alpha of 255), and those are exactly FFFF00,
    // since the bilinear weights of a sample sum to one whatever its fractions; around a turned image
    // the target stays black.
    struct Case {
        const char* what;
        float xscale, yscale, rotate;
        bool reverseX;
        std::int32_t mode;
    };
    const Case cases[] = {
        {"scaled 200", 2.0f, 2.0f, 0.0f, false, 0},   {"mirrored", 1.0f, 1.0f, 0.0f, true, 0},
        {"turned 30", 1.0f, 1.0f, 30.0f, false, 0},   {"scaled and turned", 1.5f, 0.75f, 200.0f, true, 0},
        {"turned, add", 1.0f, 1.0f, 30.0f, false, 1}, {"turned, colour key", 1.0f, 1.0f, 30.0f, false, 3},
    };
    for (const Case& c : cases) {
        for (const std::int32_t targetFormat : {Xrgb32, Argb32}) {
            auto target = Target(40, 40, targetFormat, 0xFF000000);
            auto layer = MakeLayer(MakeFilled(6, 6, Xrgb32, 0x00FFFF00));
            layer->SetLeft(12.0f);
            layer->SetTop(12.0f);
            layer->SetAnchorX(3.0f);
            layer->SetAnchorY(3.0f);
            layer->SetXScale(c.xscale);
            layer->SetYScale(c.yscale);
            layer->SetRotate(c.rotate);
            layer->SetReverseX(c.reverseX);
            layer->SetLayerMode(c.mode);
            // Blue never occurs in the yellow image, so in mode 3 every image pixel is drawn.
            layer->SetColorKey(0x0000FF);
            layer->Draw(CMatrix2D(), 1.0f);
            const auto prepared = layer->GetPreparedSurface();
            ASSERT_TRUE(prepared) << c.what;
            const TRect<std::int32_t>& r = layer->GetDestinationRect();
            int inside = 0;
            for (std::int32_t y = 0; y < prepared->GetHeight(); ++y) {
                for (std::int32_t x = 0; x < prepared->GetWidth(); ++x) {
                    const std::uint32_t p = *prepared->GetPixel({x, y});
                    const std::uint32_t shown = RgbAt(*target, r.GetLeft() + x, r.GetTop() + y);
                    // A prepared pixel with top byte 0 lies outside the turned image, and the
                    // black target must show there.
                    if ((p >> 24) == 0) {
                        EXPECT_EQ(shown, 0u) << c.what << " outside at " << x << "," << y;
                        continue;
                    }
                    ++inside;
                    EXPECT_EQ(p & 0xFFFFFF, 0xFFFF00u) << c.what << " at " << x << "," << y;
                    EXPECT_EQ(p >> 24, 255u) << c.what;
                    // Add onto a target with alpha 255: (min (0 + s, 255) * 255 >> 8) + 0 per byte.
                    std::uint32_t expected = p & 0xFFFFFF;
                    // Worked: 255 * 255 >> 8 = 254, so add mode on an Argb32 target shows FEFE00.
                    // Elsewhere the prepared colour shows unchanged.
                    if (c.mode == 1 && targetFormat == Argb32) {
                        expected = 0;
                        for (int shift = 0; shift < 24; shift += 8) {
                            expected |= ((((p >> shift) & 0xFF) * 255) >> 8) << shift;
                        }
                    }
                    EXPECT_EQ(shown, expected) << c.what << " format " << targetFormat << " at " << x << "," << y;
                }
            }
            EXPECT_GT(inside, 0) << c.what;
        }
    }
}

TEST_F(CLayerDrawTest, PureMoveKeepsPreparedImageAndRotationRebuildsIt)
{
    Target(64, 64, Argb32, 0);
    auto layer = MakeLayer(MakeFilled(8, 8, Argb32, 0xFF808080));
    layer->SetLeft(20.0f);
    layer->SetTop(20.0f);
    layer->SetRotate(30.0f);
    layer->Draw(CMatrix2D(), 1.0f);
    // Clearing handled changes after each Draw means the next Draw sees only the newest setter.
    layer->ClearHandledChanges();
    const auto first = layer->GetPreparedSurface();
    ASSERT_TRUE(first);
    const std::int32_t before = layer->GetDestinationRect().GetLeft();
    layer->SetLeft(21.0f);
    layer->Draw(CMatrix2D(), 1.0f);
    layer->ClearHandledChanges();
    EXPECT_EQ(layer->GetPreparedSurface(), first);
    // A whole-pixel move shifts the destination rect by exactly that amount without rebuilding.
    EXPECT_EQ(layer->GetDestinationRect().GetLeft(), before + 1);
    layer->SetRotate(31.0f);
    layer->Draw(CMatrix2D(), 1.0f);
    EXPECT_NE(layer->GetPreparedSurface(), first);
}

TEST_F(CLayerDrawTest, LayerOutsideTargetPreparesNothingAndWaits)
{
    Target(16, 16, Argb32, 0);
    auto layer = MakeLayer(MakeFilled(4, 4, Argb32, 0xFFFFFFFF));
    layer->SetLeft(-50.0f);
    layer->SetRotate(10.0f);
    layer->Draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(layer->GetPreparedSurface(), nullptr);
    // Nothing is prepared while the layer lies fully left of the 16 x 16 target, and the rebuild
    // stays pending for a later Draw.
    EXPECT_TRUE(layer->GetRebuildPending());
}

}  // namespace
}  // namespace solvane
