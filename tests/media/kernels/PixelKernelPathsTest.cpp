// Every vector path of the kernels against the scalar reference rows, byte for byte.
#include "media/kernels/PixelKernelRows.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace solvane::pixel_rows {
namespace {

std::vector<const RowTable*> VectorTables()
{
    std::vector<const RowTable*> tables;
    for (const RowTable* table : {Sse2Rows(), Avx2Rows()}) {
        if (table) {
            tables.push_back(table);
        }
    }
    return tables;
}

// Pixels whose (source alpha, destination alpha) pairs run through all 65,536 combinations
// (in full for a count of 65,536 or more), with random colours; an odd count exercises the row
// tails too. Every seventh source pixel carries the colour key.
struct Fixture {
    static constexpr std::uint32_t kKey = 0x3C7F01;
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> destination;

    Fixture(std::uint32_t seed, bool extremeColours, int count)
    {
        std::mt19937 random(seed);
        source.resize(count * 4);
        destination.resize(count * 4);
        for (int i = 0; i < count; ++i) {
            std::uint8_t* s = &source[i * 4];
            std::uint8_t* d = &destination[i * 4];
            for (int c = 0; c < 3; ++c) {
                s[c] = static_cast<std::uint8_t>(extremeColours ? (random() & 1) * 255 : random());
                d[c] = static_cast<std::uint8_t>(extremeColours ? (random() & 1) * 255 : random());
            }
            s[3] = static_cast<std::uint8_t>(i & 255);
            d[3] = static_cast<std::uint8_t>((i >> 8) & 255);
            if (i % 7 == 3) {
                s[0] = kKey & 0xFF;
                s[1] = (kKey >> 8) & 0xFF;
                s[2] = (kKey >> 16) & 0xFF;
            }
        }
    }
};

bool TakesOpacity(Kernel kernel)
{
    switch (kernel) {
    case kBlitAlphaOntoOpaque:
    case kBlitOpaqueSource:
    case kBlendNormalAlphaSource:
    case kBlendAddAlphaSource:
    case kBlendScreenAlphaSource:
    case kBlendMultiplyAlphaSource: return false;
    default: return true;
    }
}

TEST(PixelKernelPathsTest, VectorRowsMatchTheScalarReference)
{
    const auto tables = VectorTables();
    const std::vector<int> opacities = {0, 1, 127, 128, 200, 254, 255};
    const std::vector<int> fullOnly = {255};
    for (const bool extreme : {false, true}) {
        const Fixture fixture(extreme ? 7u : 11u, extreme, extreme ? 4099 : 256 * 256 + 5);
        const int count = static_cast<int>(fixture.source.size() / 4);
        for (int kernel = 0; kernel < kKernelCount; ++kernel) {
            for (const int opacity : TakesOpacity(static_cast<Kernel>(kernel)) ? opacities : fullOnly) {
                std::vector<std::uint8_t> expected = fixture.destination;
                ScalarRows().rows[kernel](expected.data(), fixture.source.data(), count, opacity, Fixture::kKey);
                for (const RowTable* table : tables) {
                    std::vector<std::uint8_t> actual = fixture.destination;
                    table->rows[kernel](actual.data(), fixture.source.data(), count, opacity, Fixture::kKey);
                    if (actual != expected) {
                        std::size_t at = 0;
                        while (actual[at] == expected[at]) {
                            ++at;
                        }
                        ADD_FAILURE() << table->name << " " << KernelName(static_cast<Kernel>(kernel)) << " opacity "
                                      << opacity << ": pixel " << at / 4 << " byte " << at % 4 << " is "
                                      << int{actual[at]} << ", reference " << int{expected[at]};
                    }
                }
            }
        }
    }
}

TEST(PixelKernelPathsTest, EveryOpacityAndSourceAlphaPairMatches)
{
    // The kernels whose effective alpha mixes opacity and source alpha, over all 65,536 pairs.
    const auto tables = VectorTables();
    const Fixture fixture(3u, false, 256 * 256);
    for (const Kernel kernel :
         {kBlendNormalAlphaSourceOpacity, kBlendAddAlphaSourceOpacity, kBlendScreenAlphaSourceOpacity,
          kBlendMultiplyAlphaSourceOpacity, kBlendScreenOntoOpaque, kBlendAlphaOntoOpaqueOpacity}) {
        for (int opacity = 0; opacity < 256; ++opacity) {
            // One row per opacity holds 256 source alphas against a spread of destination alphas.
            const std::uint8_t* source = &fixture.source[(opacity % 256) * 256 * 4];
            std::vector<std::uint8_t> expected(fixture.destination.begin() + (opacity * 97 % 255) * 256 * 4,
                                               fixture.destination.begin() + (opacity * 97 % 255 + 1) * 256 * 4);
            const std::vector<std::uint8_t> start = expected;
            ScalarRows().rows[kernel](expected.data(), source, 256, opacity, 0);
            for (const RowTable* table : tables) {
                std::vector<std::uint8_t> actual = start;
                table->rows[kernel](actual.data(), source, 256, opacity, 0);
                EXPECT_EQ(actual, expected) << table->name << " " << KernelName(kernel) << " opacity " << opacity;
            }
        }
    }
}

TEST(PixelKernelPathsTest, VectorScaleRowsMatchTheScalarReference)
{
    const auto tables = VectorTables();
    std::mt19937 random(5);
    const int width = 67;
    std::vector<std::uint8_t> row0(width * 4), row1(width * 4);
    for (auto& b : row0) {
        b = static_cast<std::uint8_t>(random());
    }
    for (auto& b : row1) {
        b = static_cast<std::uint8_t>(random());
    }
    struct Case {
        std::int32_t x0, step;
        int count;
    };
    for (const Case c : {Case{0, 65535, 67}, Case{0, 43690, 99}, Case{12345, 20000, 200}, Case{-70000, 33333, 150},
                         Case{0, 131070, 40}, Case{3 << 16, 1, 31}}) {
        for (const int fy : {0, 1, 128, 255}) {
            std::vector<std::uint8_t> expected(c.count * 4);
            ScalarRows().scale(expected.data(), row0.data(), row1.data(), c.count, c.x0, c.step, fy, width - 1);
            for (const RowTable* table : tables) {
                std::vector<std::uint8_t> actual(c.count * 4);
                table->scale(actual.data(), row0.data(), row1.data(), c.count, c.x0, c.step, fy, width - 1);
                EXPECT_EQ(actual, expected) << table->name << " x0 " << c.x0 << " step " << c.step << " fy " << fy;
            }
        }
    }
}

TEST(PixelKernelPathsTest, VectorResampleRowsMatchTheScalarReferenceOverRandomTransforms)
{
    // Spans between two random points of a random image: every sample and its right and lower
    // neighbour lie inside, as the layer guarantees. Scales, mirrors and turns all come out as
    // steps of either sign and any size along both axes.
    const auto tables = VectorTables();
    std::mt19937 random(17);
    const int width = 53;
    const int height = 41;
    std::vector<std::uint8_t> pixels(width * height * 4);
    for (auto& b : pixels) {
        b = static_cast<std::uint8_t>(random());
    }
    const auto point = [&](int side) {
        return static_cast<std::int32_t>(random() % static_cast<std::uint32_t>((side - 1) << 16));
    };
    for (int round = 0; round < 400; ++round) {
        const int count = 1 + static_cast<int>(random() % 90);
        const std::int32_t s0 = point(width);
        const std::int32_t r0 = point(height);
        const std::int32_t s1 = round % 7 == 0 ? s0 : point(width);
        const std::int32_t r1 = round % 5 == 0 ? r0 : point(height);
        const std::int32_t stepS = count > 1 ? (s1 - s0) / (count - 1) : 0;
        const std::int32_t stepR = count > 1 ? (r1 - r0) / (count - 1) : 0;
        for (const bool opaque : {false, true}) {
            std::vector<std::uint8_t> expected(count * 4);
            ScalarRows().resample(expected.data(), pixels.data(), width * 4, count, s0, r0, stepS, stepR, opaque);
            for (const RowTable* table : tables) {
                std::vector<std::uint8_t> actual(count * 4);
                table->resample(actual.data(), pixels.data(), width * 4, count, s0, r0, stepS, stepR, opaque);
                EXPECT_EQ(actual, expected) << table->name << " s0 " << s0 << " r0 " << r0 << " steps " << stepS << ","
                                            << stepR << " count " << count << " opaque " << opaque;
            }
        }
    }
}

TEST(PixelKernelPathsTest, ResampleWeightsAreTheDocumentedOnes)
{
    // A 2 x 2 image: blue 0, 200, 100, 40; green a flat 255; red 255 and alpha 0 only in the lower
    // right pixel. Weights (256 - fx)(256 - fy), fx (256 - fy), (256 - fx) fy, fx fy, and each byte
    // (sum + 32768) >> 16, worked by hand:
    // - fx = fy = 128: all weights 16384; blue 340 / 4 = 85, red 255 / 4 = 63.75 -> 64, alpha
    //   765 / 4 = 191.25 -> 191.
    // - fx = 64, fy = 192: weights 12288, 4096, 36864, 12288; blue (819200 + 3686400 + 491520) /
    //   65536 = 76.25 -> 76, red 255 * 12288 / 65536 = 47.81 -> 48, alpha 255 * 53248 / 65536 =
    //   207.19 -> 207.
    // - fx = 1, fy = 255: weights 255, 1, 65025, 255; blue (200 + 6502500 + 10200) / 65536 =
    //   99.38 -> 99, red 65025 / 65536 = 0.99 -> 1, alpha 255 * 65281 / 65536 = 254.01 -> 254.
    // The flat green stays 255 at every fraction, and an opaque image gives alpha 255.
    const std::uint8_t pixels[16] = {0, 255, 0, 255, 200, 255, 0, 255, 100, 255, 0, 255, 40, 255, 255, 0};
    struct Case {
        std::int32_t s, r;
        std::uint8_t blue, red, alpha;
    };
    const Case cases[] = {{0x8000, 0x8000, 85, 64, 191}, {0x4000, 0xC000, 76, 48, 207}, {0x0100, 0xFF00, 99, 1, 254}};
    for (const RowTable* table : {&ScalarRows(), Sse2Rows(), Avx2Rows()}) {
        if (!table) {
            continue;
        }
        for (const Case& c : cases) {
            for (const bool opaque : {false, true}) {
                // Nine pixels: a whole vector step and a leftover through the reference.
                std::uint8_t out[4 * 9] = {};
                table->resample(out, pixels, 8, 9, c.s, c.r, 0, 0, opaque);
                for (int i = 0; i < 9; ++i) {
                    EXPECT_EQ(out[i * 4], c.blue) << table->name << " at " << c.s << "," << c.r;
                    EXPECT_EQ(out[i * 4 + 1], 255) << table->name << " at " << c.s << "," << c.r;
                    EXPECT_EQ(out[i * 4 + 2], c.red) << table->name << " at " << c.s << "," << c.r;
                    EXPECT_EQ(out[i * 4 + 3], opaque ? 255 : c.alpha) << table->name << " at " << c.s << "," << c.r;
                }
            }
        }
    }
}

TEST(PixelKernelPathsTest, TheActiveTableIsOneOfThePaths)
{
    const RowTable& active = ActiveRows();
    const RowTable* best = Avx2Rows() ? Avx2Rows() : (Sse2Rows() ? Sse2Rows() : &ScalarRows());
    EXPECT_EQ(&active, best);
}

}  // namespace
}  // namespace solvane::pixel_rows
