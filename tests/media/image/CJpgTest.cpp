/*
 * Tests the JPEG decoder through DecodeWithAlpha, which decodes a colour stream and optionally a
 * second grayscale stream used as per-pixel alpha, and through Load, which takes the data from a
 * file. Test images come from an encoder fixture, and colour values are compared with a small
 * tolerance since JPEG is lossy. Decoding answers false on success.
 */
#include "media/image/CJpg.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "base/CFile.h"
#include "media/render/CSurface.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"

namespace solvane {
namespace {

using test::EncodeJpeg;

// A flat image of one sample value per component; flat blocks survive JPEG at quality 100
// within a step or two.
std::string FlatJpeg(int width, int height, std::vector<std::uint8_t> sample)
{
    // One sample per component per pixel, interleaved: 9 by 5 with three components gives 135
    // bytes, filled by cycling through sample.
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height) * sample.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = sample[i % sample.size()];
    }
    return EncodeJpeg(width, height, static_cast<int>(sample.size()), samples);
}

bool Near(int actual, int expected)
{
    // Allows two steps either way for rounding in the lossy round trip.
    return std::abs(actual - expected) <= 2;
}

bool Decode(CJpg& jpg, const std::shared_ptr<CSurface>& surface, const std::string& colour,
            const std::string* alpha = nullptr)
{
    // Without alpha the call passes a null pointer and a size of 0.
    return jpg.DecodeWithAlpha(surface, reinterpret_cast<const std::uint8_t*>(colour.data()),
                               static_cast<std::int32_t>(colour.size()),
                               alpha ? reinterpret_cast<const std::uint8_t*>(alpha->data()) : nullptr,
                               alpha ? static_cast<std::int32_t>(alpha->size()) : 0);
}

TEST(CJpgTest, ColourDecodesToOpaqueBgr)
{
    CJpg jpg;
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(Decode(jpg, surface, FlatJpeg(9, 5, {200, 100, 50})));
    EXPECT_EQ(surface->GetFormat(), Xrgb32);
    EXPECT_EQ(surface->GetWidth(), 9);
    EXPECT_EQ(surface->GetHeight(), 5);
    // Xrgb32 stores four bytes per pixel as blue, green, red, then 255, so the last pixel of a
    // 9-wide row starts at byte 32 and red 200 lands in p[2].
    const std::uint8_t* p = surface->GetRow(4) + 8 * 4;
    EXPECT_TRUE(Near(p[0], 50) && Near(p[1], 100) && Near(p[2], 200))
        << int{p[0]} << " " << int{p[1]} << " " << int{p[2]};
    EXPECT_EQ(p[3], 255);
}

TEST(CJpgTest, GrayDecodesToAlpha8)
{
    CJpg jpg;
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(Decode(jpg, surface, FlatJpeg(3, 3, {77})));
    EXPECT_EQ(surface->GetFormat(), Alpha8);
    EXPECT_TRUE(Near(surface->GetRow(2)[2], 77));
}

TEST(CJpgTest, GrayJpegOfTheSameSizeBecomesTheAlpha)
{
    // A gray ramp, so that each pixel's alpha differs.
    std::vector<std::uint8_t> ramp;
    for (int i = 0; i < 16 * 8; ++i) {
        // Values 0, 2, ..., 254 across the 128 pixels.
        ramp.push_back(static_cast<std::uint8_t>(i * 2));
    }
    const std::string alpha = EncodeJpeg(16, 8, 1, ramp);
    CJpg jpg;
    auto gray = std::make_shared<CSurface>();
    ASSERT_FALSE(Decode(jpg, gray, alpha));
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(Decode(jpg, surface, FlatJpeg(16, 8, {10, 20, 30}), &alpha));
    EXPECT_EQ(surface->GetFormat(), Argb32);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Byte 3 of each Argb32 pixel must equal the standalone gray decode of the alpha
            // stream exactly, with no tolerance.
            ASSERT_EQ(surface->GetRow(y)[x * 4 + 3], gray->GetRow(y)[x]) << x << "," << y;
        }
    }
}

TEST(CJpgTest, RefusedInputs)
{
    CJpg jpg;
    auto surface = std::make_shared<CSurface>();
    const std::string colour = FlatJpeg(8, 8, {1, 2, 3});
    const std::string smallerAlpha = FlatJpeg(4, 8, {9});
    const std::string colourAlpha = FlatJpeg(8, 8, {9, 9, 9});
    const std::string gray = FlatJpeg(8, 8, {9});
    // Each refusal answers true; the streamed messages name why the input is refused.
    EXPECT_TRUE(Decode(jpg, surface, FlatJpeg(8, 8, {0, 50, 100, 150}))) << "CMYK";
    EXPECT_TRUE(Decode(jpg, surface, colour, &smallerAlpha)) << "alpha of another size";
    EXPECT_TRUE(Decode(jpg, surface, colour, &colourAlpha)) << "alpha in colour";
    EXPECT_TRUE(Decode(jpg, surface, gray, &gray)) << "gray with alpha";
    EXPECT_TRUE(Decode(jpg, surface, "\xFF")) << "too short";
    EXPECT_TRUE(Decode(jpg, surface, "GIF89a")) << "no start marker";
    // The first two bytes of a real file are kept so the start marker passes and the failure comes
    // from the bytes after it.
    EXPECT_TRUE(Decode(jpg, surface, colour.substr(0, 2) + std::string(200, '\x55'))) << "garbage";
    EXPECT_TRUE(Decode(jpg, nullptr, colour)) << "no surface";
}

TEST(CJpgTest, LoadReadsTheWholeFileWhateverItsPosition)
{
    test::TempFolder folder;
    auto file = CreateDiskFile();
    ASSERT_FALSE(file->Open(folder.Write("a.jpg", FlatJpeg(2, 2, {128})).string()));
    char skip[3];
    // Moves the file position three bytes in, so the test shows Load does not depend on where the
    // caller left it.
    file->Read(skip, 3);
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(CJpg().Load(surface, file));
    EXPECT_EQ(surface->GetFormat(), Alpha8);
}

}  // namespace
}  // namespace solvane
