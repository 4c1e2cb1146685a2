/*
 * Checks how CSurface sizes, stores, reads, fills and pads its pixels across the Alpha8, Xrgb32
 * and Argb32 formats. Create returns false on success and true on failure, so each setup is
 * wrapped in ASSERT_FALSE. Pixels are reached either as raw bytes through GetRow or as words
 * through GetPixel, and GetPixel returns an empty optional when a read is refused. A subclass that
 * reports a smaller visible size than it allocates gives PadEdges spare storage to write into.
 */
#include "media/render/CSurface.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

namespace solvane {
namespace {

// With no Create call there is no row storage, so the row pointer is null and even pixel (0,0) is
// refused.
TEST(CSurfaceTest, NewSurfaceIsEmptyArgb)
{
    CSurface surface;
    EXPECT_EQ(surface.GetWidth(), 0);
    EXPECT_EQ(surface.GetHeight(), 0);
    EXPECT_EQ(surface.GetFormat(), Argb32);
    EXPECT_EQ(surface.GetFlags(), 0);
    EXPECT_EQ(surface.GetByteSize(), 0);
    EXPECT_EQ(surface.GetRow(0), nullptr);
    EXPECT_FALSE(surface.GetPixel({0, 0}).has_value());
}

TEST(CSurfaceTest, SizesFollowTheFormat)
{
    struct Case {
        std::int32_t format, bytesPerPixel, pitch, byteSize;
    };
    // Pitch is width times bytes per pixel, and byte size is pitch times height. For example,
    // Alpha8 gives 3*1 = 3 and 3*2 = 6, while the 4-byte formats give 3*4 = 12 and 12*2 = 24.
    for (const Case c : {Case{Alpha8, 1, 3, 6}, Case{Xrgb32, 4, 12, 24}, Case{Argb32, 4, 12, 24}}) {
        CSurface surface;
        ASSERT_FALSE(surface.Create(3, 2, c.format, 5));
        EXPECT_EQ(surface.GetBytesPerPixel(), c.bytesPerPixel);
        EXPECT_EQ(surface.GetPitch(), c.pitch);
        EXPECT_EQ(surface.GetByteSize(), c.byteSize);
        EXPECT_EQ(surface.GetAllocatedWidth(), 3);
        EXPECT_EQ(surface.GetAllocatedHeight(), 2);
        EXPECT_EQ(surface.GetFlags(), 5);
        // The two rows lie exactly one pitch apart, with no gap between them.
        EXPECT_EQ(surface.GetRow(1) - surface.GetRow(0), c.pitch);
    }
}

TEST(CSurfaceTest, UnknownFormatFailsAndKeepsTheValues)
{
    CSurface surface;
    ASSERT_FALSE(surface.Create(2, 2, Argb32, 0));
    // Format 7 is unknown, so Create reports failure even though it still records the format and
    // the width. The storage from the earlier 2x2 surface does not survive.
    EXPECT_TRUE(surface.Create(4, 4, 7, 0));
    EXPECT_EQ(surface.GetFormat(), 7);
    EXPECT_EQ(surface.GetWidth(), 4);
    EXPECT_EQ(surface.GetRow(0), nullptr);
    EXPECT_FALSE(surface.GetPixel({0, 0}).has_value());
    // These are called on a surface that has no storage, to show that each of them accepts one.
    surface.Fill(1);
    surface.Clear();
    surface.PadEdges();
}

TEST(CSurfaceTest, SizeThatCannotBeHeldFails)
{
    CSurface surface;
    // A negative side is refused. 65536*65536 pixels at 4 bytes each would be 2^34 bytes.
    EXPECT_TRUE(surface.Create(-1, 4, Argb32, 0));
    EXPECT_TRUE(surface.Create(65536, 65536, Argb32, 0));
    // Sides whose product passes 64 bits are refused, not multiplied.
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    EXPECT_TRUE(surface.Create(kMax, kMax, Argb32, 0));
    // A 1-byte format does not help, because the pixel count alone is already refused.
    EXPECT_TRUE(surface.Create(kMax, kMax, Alpha8, 0));
    // Here the pitch would be 536870912*4 = 2^31 bytes, one past the largest int32.
    EXPECT_TRUE(surface.Create(kMax / 4 + 1, 1, Argb32, 0));
    EXPECT_EQ(surface.GetRow(0), nullptr);
    EXPECT_EQ(surface.GetByteSize(), 0x7FFFFFFF);
}

TEST(CSurfaceTest, PixelsReadAsLittleEndianWords)
{
    CSurface colour;
    ASSERT_FALSE(colour.Create(2, 1, Argb32, 0));
    // The first byte in memory becomes the low byte of the word, so bytes 1,2,3,4 read as
    // 0x04030201.
    const std::uint8_t bytes[8] = {1, 2, 3, 4, 255, 255, 255, 255};
    std::copy(bytes, bytes + 8, colour.GetRow(0));
    EXPECT_EQ(colour.GetPixel({0, 0}), 0x04030201u);
    // Opaque white is a pixel like any other, distinct from a refused read.
    EXPECT_EQ(colour.GetPixel({1, 0}), 0xFFFFFFFFu);

    CSurface gray;
    ASSERT_FALSE(gray.Create(1, 1, Alpha8, 0));
    gray.GetRow(0)[0] = 200;
    // For Alpha8, GetPixel returns the single byte as it is.
    EXPECT_EQ(gray.GetPixel({0, 0}), 200u);
}

TEST(CSurfaceTest, OutOfRangeReadsAreRefused)
{
    CSurface surface;
    ASSERT_FALSE(surface.Create(3, 2, Argb32, 0));
    // Fill(-1) sets every byte to 0xFF. That makes the in-range read at (2,1) a known value to
    // check against the refused reads.
    surface.Fill(-1);
    // The valid coordinates are x 0..2 and y 0..1, so each pair here is outside by at least one
    // step.
    for (const auto& [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {100, 100}}) {
        EXPECT_FALSE(surface.GetPixel({x, y}).has_value()) << x << "," << y;
    }
    EXPECT_EQ(surface.GetRow(2), nullptr);
    EXPECT_EQ(surface.GetRow(-1), nullptr);
    EXPECT_EQ(surface.GetPixel({2, 1}), 0xFFFFFFFFu);
}

TEST(CSurfaceTest, FillAndClear)
{
    CSurface gray;
    ASSERT_FALSE(gray.Create(3, 2, Alpha8, 0));
    // Alpha8 keeps only the low byte of the fill value, 0x44.
    gray.Fill(0x12345644);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(gray.GetPixel({x, y}), 0x44u);
        }
    }
    CSurface colour;
    ASSERT_FALSE(colour.Create(2, 2, Xrgb32, 0));
    // The fill word is stored little-endian. Pixel 1 of row 1 starts at byte 4, so byte 4 holds
    // 0x10 and byte 6 holds 0xFF. Xrgb32 also keeps the top byte 0x80.
    colour.Fill(static_cast<std::int32_t>(0x80FF0010u));
    EXPECT_EQ(colour.GetRow(1)[4], 0x10);
    EXPECT_EQ(colour.GetRow(1)[6], 0xFF);
    EXPECT_EQ(colour.GetPixel({1, 1}), 0x80FF0010u);
    colour.Clear();
    EXPECT_EQ(colour.GetPixel({1, 1}), 0u);
}

// When the allocated size equals the visible size, there is no spare column or row for PadEdges to
// write. The pixels stay as they were.
TEST(CSurfaceTest, PadEdgesChangesNothingWithoutSpareStorage)
{
    CSurface surface;
    ASSERT_FALSE(surface.Create(2, 2, Argb32, 0));
    const std::uint32_t words[4] = {1, 2, 3, 4};
    std::memcpy(surface.GetRow(0), words, sizeof words);
    surface.PadEdges();
    EXPECT_EQ(surface.GetPixel({0, 0}), 1u);
    EXPECT_EQ(surface.GetPixel({1, 1}), 4u);
}

// A surface that shows less than it stores, as texture-backed surfaces do.
class PaddedSurface : public CSurface {
public:
    // The visible size is recorded first. Then the base class is asked for one extra column and
    // one extra row, and the allocated getters report that larger size.
    bool Create(std::int32_t width, std::int32_t height, std::int32_t format, std::int32_t flags) override
    {
        m_width = width;
        m_height = height;
        return CSurface::Create(width + 1, height + 1, format, flags);
    }
    std::int32_t GetWidth() const override { return m_width; }
    std::int32_t GetHeight() const override { return m_height; }
    std::int32_t GetAllocatedWidth() const override { return m_width + 1; }
    std::int32_t GetAllocatedHeight() const override { return m_height + 1; }

private:
    // The visible size stays zero until Create is called.
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
};

TEST(CSurfaceTest, PadEdgesRepeatsTheLastColumnThenTheLastRow)
{
    PaddedSurface surface;
    ASSERT_FALSE(surface.Create(3, 3, Alpha8, 0));
    // Zeroing the spare column and row first proves that any value found there afterwards was
    // written by PadEdges.
    surface.Fill(0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Pixel (x,y) holds 10y+x+1, so row 0 holds 1,2,3 and row 2 holds 21,22,23. Because
            // the format is Alpha8, index x is pixel x.
            surface.GetRow(y)[x] = static_cast<std::uint8_t>(10 * y + x + 1);
        }
    }
    surface.PadEdges();
    // The spare column repeats the last visible pixel of its row: 3 for row 0 and 23 for row 2.
    EXPECT_EQ(surface.GetRow(0)[3], 3);
    EXPECT_EQ(surface.GetRow(2)[3], 23);
    const std::uint8_t lastRow[4] = {21, 22, 23, 23};
    // The spare row copies row 2 after row 2 has been padded, so the corner also gets 23.
    EXPECT_EQ(std::memcmp(surface.GetRow(3), lastRow, 4), 0);
}

}  // namespace
}  // namespace solvane
