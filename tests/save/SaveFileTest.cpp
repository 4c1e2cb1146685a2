#include "save/SaveFile.h"

#include "base/CMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <sys/resource.h>

namespace solvane {
namespace {

// A file whose header states `statedSize` for the archive that `archive` really is.
std::vector<std::uint8_t> FileStating(const CMemory& archive, std::uint32_t statedSize)
{
    std::vector<std::uint8_t> file;
    EXPECT_FALSE(EncodeSaveFile(SaveFileKind::Global, archive, file));
    for (int i = 0; i < 4; ++i) {
        file[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(statedSize >> (8 * i));
    }
    return file;
}

// Bytes that do not compress: the deflate stream is about as long as the archive.
CMemory Noise(std::int32_t size)
{
    CMemory memory(size);
    std::mt19937 random(7);
    for (std::int32_t i = 0; i < size; ++i) {
        memory.GetData()[i] = static_cast<std::uint8_t>(random());
    }
    return memory;
}

// Peak resident memory of this process so far, in bytes.
std::int64_t PeakMemory()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

// The stated size bounds nothing by itself: a 2 MB file claiming 2 GB is refused after inflating
// what it holds, without ever holding a buffer of the stated size.
TEST(SaveFileTest, AStatedSizeThatTheDataDoesNotFillIsRefusedWithoutAllocatingIt)
{
    const CMemory archive = Noise(2 * 1024 * 1024);
    const std::int64_t before = PeakMemory();
    const std::uint32_t lies[] = {2000u * 1024u * 1024u, static_cast<std::uint32_t>(archive.GetSize()) + 1,
                                  static_cast<std::uint32_t>(archive.GetSize()) - 1};
    for (const std::uint32_t stated : lies) {
        SCOPED_TRACE(stated);
        const std::vector<std::uint8_t> file = FileStating(archive, stated);
        DecodedSaveFile decoded;
        EXPECT_TRUE(DecodeSaveFile(file.data(), file.size(), decoded));
        EXPECT_EQ(decoded.archive, nullptr);
    }
    EXPECT_LT(PeakMemory() - before, std::int64_t{256} * 1024 * 1024);
}

TEST(SaveFileTest, TruncatedStreamsAreRefused)
{
    const CMemory archive = Noise(300 * 1024);
    const std::vector<std::uint8_t> file = FileStating(archive, static_cast<std::uint32_t>(archive.GetSize()));
    for (const std::size_t cut : {std::size_t{13}, file.size() / 2, file.size() - 1}) {
        DecodedSaveFile decoded;
        EXPECT_TRUE(DecodeSaveFile(file.data(), cut, decoded)) << cut;
    }
}

}  // namespace
}  // namespace solvane
