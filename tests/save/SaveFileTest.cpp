#include "save/SaveFile.h"

#include "base/CMemory.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include <cstring>
#include <random>
#include <string>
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

// A global save whose stream holds `zeros` zero bytes, stating `statedSize`; made piece by piece, so
// the test itself never holds the zeros.
std::vector<std::uint8_t> ZerosStating(std::uint32_t zeros, std::uint32_t statedSize)
{
    const CMemory head(4);
    std::vector<std::uint8_t> file = FileStating(head, statedSize);
    file.resize(SaveFileHeader::kSize);
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, 1), Z_OK);
    const std::vector<std::uint8_t> piece(1 << 20);
    std::vector<std::uint8_t> out(1 << 16);
    std::uint32_t left = zeros;
    int result = Z_OK;
    do {
        const std::uint32_t take = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(piece.size()));
        left -= take;
        stream.next_in = const_cast<Bytef*>(piece.data());
        stream.avail_in = take;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            result = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            file.insert(file.end(), out.data(), out.data() + (out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (left > 0);
    EXPECT_EQ(result, Z_STREAM_END);
    deflateEnd(&stream);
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

// Compressed zeros: a megabyte of file can state a gigabyte. The size a file may state is
// bounded, so such a file is refused at once, before any of it is inflated, and a real stream
// past the bound is refused without the memory it would take.
TEST(SaveFileTest, AStatedSizeBeyondTheLargestArchiveIsRefusedBeforeInflating)
{
    const std::int64_t before = PeakMemory();
    for (const std::uint32_t stated : {SaveFileHeader::kMaxArchiveSize + 1, 1024u * 1024u * 1024u}) {
        SCOPED_TRACE(stated);
        const std::vector<std::uint8_t> file = ZerosStating(SaveFileHeader::kMaxArchiveSize + 1, stated);
        DecodedSaveFile decoded;
        EXPECT_TRUE(DecodeSaveFile(file.data(), file.size(), decoded));
        EXPECT_EQ(decoded.archive, nullptr);
        ASSERT_NE(decoded.problem, nullptr);
        EXPECT_NE(std::string(decoded.problem).find("記録されたデータの大きさ"), std::string::npos) << decoded.problem;
    }
    EXPECT_LT(PeakMemory() - before, std::int64_t{16} * 1024 * 1024);
}

// An archive at the bound inflates into one buffer: the peak grows by the archive once.
TEST(SaveFileTest, AnArchiveAtTheBoundInflatesWithoutASecondCopy)
{
    const std::vector<std::uint8_t> file =
        ZerosStating(SaveFileHeader::kMaxArchiveSize, SaveFileHeader::kMaxArchiveSize);
    DecodedSaveFile decoded;
    const std::int64_t before = PeakMemory();
    EXPECT_FALSE(DecodeSaveFile(file.data(), file.size(), decoded));
    ASSERT_NE(decoded.archive, nullptr);
    EXPECT_EQ(decoded.archive->GetSize(), static_cast<std::int32_t>(SaveFileHeader::kMaxArchiveSize));
    EXPECT_LT(PeakMemory() - before, std::int64_t{SaveFileHeader::kMaxArchiveSize} * 3 / 2);
}

}  // namespace
}  // namespace solvane
