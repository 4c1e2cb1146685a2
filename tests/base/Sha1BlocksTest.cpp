/*
 * Compares the processor-accelerated SHA-1 block function, when the processor offers one, with the
 * scalar one. Both start from the same random five-word state and process the same random whole
 * 64-byte blocks, and they must end with identical state. The fixed seed makes any failure
 * reproducible, and the block counts cover one, a few and many blocks.
 */
#include "base/Sha1Blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace solvane {
namespace {

TEST(Sha1BlocksTest, TheAcceleratedPathMatchesTheScalarReference)
{
    const Sha1BlockFunction accelerated = Sha1BlocksAccelerated();
    if (accelerated == nullptr) {
        GTEST_SKIP() << "no SHA extensions on this processor";
    }
    std::mt19937 random(7);
    for (std::size_t count : {1u, 2u, 3u, 17u, 64u}) {
        std::vector<std::uint8_t> blocks(count * 64);
        for (std::uint8_t& byte : blocks) {
            byte = static_cast<std::uint8_t>(random());
        }
        std::uint32_t start[5];
        for (std::uint32_t& word : start) {
            word = static_cast<std::uint32_t>(random());
        }
        std::uint32_t scalar[5];
        std::uint32_t fast[5];
        std::memcpy(scalar, start, sizeof start);
        std::memcpy(fast, start, sizeof start);
        Sha1BlocksScalar(scalar, blocks.data(), count);
        // Both functions update their state array in place, so the arrays are compared afterwards.
        accelerated(fast, blocks.data(), count);
        EXPECT_EQ(std::memcmp(scalar, fast, sizeof scalar), 0) << count << " blocks";
    }
}

}  // namespace
}  // namespace solvane
