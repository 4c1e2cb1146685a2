/*
 * Tests CMemory, a byte buffer whose views keep the shared buffer alive, and CBinaryStream, which
 * writes into a list of chunks and reads from one attached memory. A write fills the current chunk
 * and then opens a new one sized at the largest of twice the previous chunk, the bytes still to
 * write and the minimum (1024 in these cases). GetMemory joins the chunks into one memory and
 * attaches it; a later write opens a fresh chunk, and the memory already returned keeps its bytes.
 * SetMemory drops all chunks and reads from position 0, and a read asking for more than remains
 * copies nothing.
 */
#include "base/CBinaryStream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace solvane {
namespace {

// A null memory gives an empty vector, so absent results can be compared without dereferencing.
std::vector<std::uint8_t> Bytes(const std::shared_ptr<CMemory>& memory)
{
    if (!memory) {
        return {};
    }
    return {memory->GetData(), memory->GetData() + memory->GetSize()};
}

// Chunk capacities, not bytes used: a 1000-byte write into a 1024 minimum shows 1024.
std::vector<std::int32_t> ChunkSizes(const CBinaryStream& stream)
{
    std::vector<std::int32_t> sizes;
    for (const auto& chunk : stream.GetChunks()) {
        sizes.push_back(chunk->GetSize());
    }
    return sizes;
}

TEST(CMemoryTest, ViewsShareOneBuffer)
{
    auto whole = std::make_shared<CMemory>(8);
    whole->GetData()[5] = 0x42;
    // The view starts at offset 4 with length 3, so its index 1 is the whole buffer's index 5.
    CMemory view(whole->GetBuffer(), 4, 3);
    EXPECT_EQ(view.GetData()[1], 0x42);
    whole.reset();
    EXPECT_EQ(view.GetData()[1], 0x42);  // the view keeps the buffer alive
}

TEST(CBinaryStreamTest, ChunksDoubleAndSplitWrites)
{
    std::vector<std::uint8_t> source(3100);
    // The values wrap every 256 bytes; comparing whole vectors still checks each byte's place.
    std::iota(source.begin(), source.end(), std::uint8_t{0});
    CBinaryStream stream(1024);
    stream.Write(source.data(), 1000);
    stream.Write(source.data() + 1000, 100);
    stream.Write(source.data() + 1100, 2000);
    EXPECT_EQ(stream.GetPosition(), 3100);
    // 1000 + 24 fill 1024; 76 open max(2048, 76, 1024); 1972 more fill it; 28 open max(4096, 28, 1024).
    EXPECT_EQ(ChunkSizes(stream), (std::vector<std::int32_t>{1024, 2048, 4096}));
    // The three chunks are joined in order into exactly the 3100 bytes written.
    EXPECT_EQ(Bytes(stream.GetMemory()), source);
}

TEST(CBinaryStreamTest, OneLargeWriteGetsItsOwnChunk)
{
    std::vector<std::uint8_t> source(5000, 7);
    CBinaryStream stream;
    stream.Write(source.data(), 5000);
    // 5000 exceeds the minimum, so the first chunk is exactly the write's size.
    EXPECT_EQ(ChunkSizes(stream), (std::vector<std::int32_t>{5000}));
}

TEST(CBinaryStreamTest, NeverWrittenGivesNullAndAttachesNothing)
{
    CBinaryStream stream;
    EXPECT_EQ(stream.GetMemory(), nullptr);
    EXPECT_EQ(stream.GetAttachedMemory(), nullptr);
}

TEST(CBinaryStreamTest, WriteAfterGetMemoryOpensNewChunkAndKeepsOldBytes)
{
    CBinaryStream stream;
    const std::uint8_t first[] = {1, 2, 3};
    const std::uint8_t second[] = {4, 5};
    stream.Write(first, 3);
    auto memory = stream.GetMemory();
    EXPECT_EQ(stream.GetAttachedMemory(), memory);
    // GetMemory trimmed the only chunk to the 3 bytes it held.
    EXPECT_EQ(ChunkSizes(stream), (std::vector<std::int32_t>{3}));
    stream.Write(second, 2);
    // The cut chunk held 3 bytes, so the new one is max(6, 2, 1024).
    EXPECT_EQ(ChunkSizes(stream), (std::vector<std::int32_t>{3, 1024}));
    EXPECT_EQ(Bytes(stream.GetMemory()), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    // The earlier result keeps its 3 bytes after the later write.
    EXPECT_EQ(Bytes(memory), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(CBinaryStreamTest, ReadPastEndCopiesNothing)
{
    auto memory = std::make_shared<CMemory>(7);
    for (int i = 0; i < 7; ++i) {
        memory->GetData()[i] = static_cast<std::uint8_t>(0x10 + i);
    }
    CBinaryStream stream;
    stream.SetMemory(memory);
    std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    stream.Read(out, 4);
    EXPECT_EQ(stream.GetPosition(), 4);
    EXPECT_EQ(out[3], 0x13);
    std::uint8_t more[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    stream.Read(more, 4);  // 3 remain
    // Only 3 of the 4 bytes asked for remain, so the position and the output stay unchanged.
    EXPECT_EQ(stream.GetPosition(), 4);
    EXPECT_EQ(more[0], 0xEE);
    // Asking for exactly the 3 remaining bytes reads 0x14 to 0x16.
    stream.Read(more, 3);
    EXPECT_EQ(stream.GetPosition(), 7);
    EXPECT_EQ(more[2], 0x16);
    stream.SetPosition(-1);
    stream.Read(more, 1);
    // Position -1 leaves nothing to read, and the read changes nothing.
    EXPECT_EQ(stream.GetPosition(), -1);
    EXPECT_EQ(stream.GetRemaining(), 0);
}

TEST(CBinaryStreamTest, SetMemoryDropsChunksAndReadsFromStart)
{
    CBinaryStream stream;
    const std::uint8_t bytes[] = {9, 9};
    stream.Write(bytes, 2);
    auto memory = std::make_shared<CMemory>(1);
    memory->GetData()[0] = 0x55;
    stream.SetMemory(memory);
    EXPECT_TRUE(stream.GetChunks().empty());
    EXPECT_EQ(stream.GetPosition(), 0);
    std::uint8_t out = 0;
    stream.Read(&out, 1);
    EXPECT_EQ(out, 0x55);
    stream.Clear();
    EXPECT_EQ(stream.GetAttachedMemory(), nullptr);
    EXPECT_EQ(stream.GetMemory(), nullptr);
}

}  // namespace
}  // namespace solvane
