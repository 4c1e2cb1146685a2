/*
 * Tests CWave's parsing of RIFF WAVE files built by the WaveFile, WaveFormatChunk and WaveChunk
 * helpers. It reads the data chunk in pieces and skips unrelated chunks whether or not they carry
 * a pad byte. It refuses formats or headers it cannot play, and ends at the cut when samples are
 * truncated. It also covers a file ending in _a that continues into its _b partner. Files go into
 * a temporary folder and are opened through a disk file; OpenPath gives null when either Open
 * reports failure with a true result.
 */
#include "media/sound/CWave.h"

#include <gtest/gtest.h>

#include "base/CFile.h"
#include "media/sound/MixProbe.h"
#include "support/SoundFixtures.h"
#include "support/TestPaths.h"

namespace solvane {
namespace {

using test::EnginePath;
using test::WaveChunk;
using test::WaveFile;
using test::WaveFormatChunk;

// Fills the bytes with the pattern (i × 7 + seed) & 0xFF, so payloads with different seeds can be
// told apart. For seed 1 this starts 1, 8, 15.
std::string Bytes(int count, int seed)
{
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<char>((i * 7 + seed) & 0xFF));
    }
    return bytes;
}

class CWaveTest : public ::testing::Test {
protected:
    // Opens a WAVE written under name; null when Open fails.
    std::shared_ptr<CWave> OpenWave(const std::string& name, const std::string& bytes)
    {
        return OpenPath(m_folder.Write(name, bytes).string());
    }
    std::shared_ptr<CWave> OpenPath(const std::string& osPath)
    {
        auto file = CreateDiskFile();
        if (file->Open(EnginePath(osPath))) {
            return nullptr;
        }
        auto wave = std::make_shared<CWave>();
        return wave->Open(file) ? nullptr : wave;
    }
    // Appends exactly the bytes each Read reports, so the result is compared byte for byte with
    // the PCM.
    static std::string ReadAll(ISound& sound, int step)
    {
        std::string out;
        std::string buffer(static_cast<std::size_t>(step), '\0');
        for (std::int32_t got; (got = sound.Read(buffer.data(), step)) > 0;) {
            out.append(buffer, 0, static_cast<std::size_t>(got));
        }
        return out;
    }

    test::TempFolder m_folder;
};

TEST_F(CWaveTest, ReadsTheDataChunkInPieces)
{
    const std::string pcm = Bytes(1000, 1);
    auto wave = OpenWave("se.wav", WaveFile(WaveFormatChunk(2, 44100, 16) + WaveChunk("data", pcm)));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->GetDataSize(), 1000);
    EXPECT_EQ(wave->GetSampleRate(), 44100);
    EXPECT_EQ(wave->GetChannels(), 2);
    EXPECT_EQ(wave->GetBitsPerSample(), 16);
    // A file with no partner file reports no chained data.
    EXPECT_EQ(wave->GetChainedDataSize(), 0);
    std::string buffer(600, '\0');
    EXPECT_EQ(wave->Read(buffer.data(), 600), 600);
    EXPECT_EQ(buffer, pcm.substr(0, 600));
    // Only the 400 bytes left of the 1000 come back; the next Read returns 0 at the end.
    EXPECT_EQ(wave->Read(buffer.data(), 600), 400);
    EXPECT_EQ(buffer.substr(0, 400), pcm.substr(600));
    EXPECT_EQ(wave->Read(buffer.data(), 600), 0);
    wave->Rewind();
    EXPECT_EQ(ReadAll(*wave, 333), pcm);
}

// Chunks of odd size come with the pad byte RIFF asks for, or without it as some writers leave it.
TEST_F(CWaveTest, SkipsOtherChunksWithOrWithoutTheirPadByte)
{
    const std::string pcm = Bytes(64, 3);
    const std::string fmt = WaveFormatChunk(1, 22050, 8);
    const std::string data = WaveChunk("data", pcm);
    const std::string list17("INFOISFT\x05\0\0\0demo\0", 17);  // a software name of odd size
    // Each layout is tried once with its odd-sized chunks padded and once without. The first
    // case's LIST chunk is 8 bytes long and never needs padding.
    for (const bool pad : {true, false}) {
        const std::string cases[] = {
            fmt + WaveChunk("LIST", "INFOabcd") + data,
            WaveChunk("LIST", list17, pad) + fmt + data,
            fmt + WaveChunk("LIST", list17, pad) + data,
            WaveChunk("LIST", list17, pad) + fmt + WaveChunk("LIST", "12345", pad) + data,
            WaveChunk("junk", "odd", pad) + fmt + WaveChunk("LIST", "12345", pad) + data,
        };
        for (const std::string& chunks : cases) {
            auto wave = OpenWave("chunks.wav", WaveFile(chunks));
            ASSERT_NE(wave, nullptr) << pad << " " << chunks.size();
            EXPECT_EQ(ReadAll(*wave, 100), pcm);
        }
    }
}

TEST_F(CWaveTest, RefusesWhatItCannotPlay)
{
    const std::string data = WaveChunk("data", Bytes(16, 0));
    const std::string goodFmt = WaveFormatChunk(2, 44100, 16);
    std::string badAlign = goodFmt;
    // The format fields start after the 8-byte chunk header. Block align sits at offset 12, and 3
    // disagrees with 2 channels × 2 bytes = 4.
    badAlign[8 + 12] = 3;  // block align
    std::string badRate = goodFmt;
    // The byte rate sits at offset 8; flipping its low bit breaks 44100 × 4 = 176400.
    badRate[8 + 8] ^= 1;  // byte rate
    // Covers float samples (format tag 3), six channels, and inconsistent fields. It also covers a
    // missing chunk and a 14-byte format body without bits per sample. The last cases are a
    // big-endian RIFX header, a header with no chunks, and an empty file.
    const std::string cases[] = {
        WaveFile(WaveFormatChunk(2, 44100, 32, 3) + data),  // float samples
        WaveFile(WaveFormatChunk(6, 44100, 16) + data),
        WaveFile(badAlign + data),
        WaveFile(badRate + data),
        WaveFile(goodFmt),  // no data chunk
        WaveFile(data),  // no format chunk
        WaveFile(WaveChunk("fmt ", goodFmt.substr(8, 14)) + data),  // short format chunk
        "RIFX" + WaveFile(goodFmt + data).substr(4),
        std::string("RIFF\x10\0\0\0WAVE", 12),
        std::string(),
    };
    for (const std::string& bytes : cases) {
        EXPECT_EQ(OpenWave("bad.wav", bytes), nullptr);
    }
    // Every cut inside the headers fails; a cut inside the samples ends the data there.
    const std::string whole = WaveFile(goodFmt + data);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        auto wave = OpenWave("cut.wav", whole.substr(0, length));
        // 44 bytes is the 12-byte RIFF header, plus the 24-byte format chunk, plus the 8-byte data
        // header. Past that, the data size equals the bytes present, so a length of 50 gives 6.
        if (length < 44) {
            EXPECT_EQ(wave, nullptr) << length;
        } else {
            ASSERT_NE(wave, nullptr) << length;
            EXPECT_EQ(wave->GetDataSize(), static_cast<std::int32_t>(length - 44));
            EXPECT_EQ(ReadAll(*wave, 7).size(), length - 44);
        }
    }
}

TEST_F(CWaveTest, FirstPartContinuesIntoTheSecondAndRewindsOnlyThat)
{
    const std::string first = Bytes(100, 1);
    const std::string second = Bytes(60, 9);
    // The _b file must exist before the _a file is opened, since Open finds the second part then.
    m_folder.Write("voice_b.wav", WaveFile(WaveFormatChunk(1, 44100, 16) + WaveChunk("data", second)));
    auto wave = OpenWave("voice_a.wav", WaveFile(WaveFormatChunk(1, 44100, 16) + WaveChunk("data", first)));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->GetDataSize(), 100);
    EXPECT_EQ(wave->GetChainedDataSize(), 60);
    std::string buffer(130, '\0');
    // 130 bytes are all 100 bytes of the first part, then 30 of the second.
    EXPECT_EQ(wave->Read(buffer.data(), 130), 130);
    EXPECT_EQ(buffer, first + second.substr(0, 30));
    wave->Rewind();
    // Rewind goes back to the start of the second part, not the first.
    EXPECT_EQ(ReadAll(*wave, 50), second);

    // Without its second part the first is a plain sound.
    auto plain = OpenWave("solo_a.wav", WaveFile(WaveFormatChunk(1, 44100, 16) + WaveChunk("data", first)));
    ASSERT_NE(plain, nullptr);
    // No solo_b.wav is written, so nothing is chained.
    EXPECT_EQ(plain->GetChainedDataSize(), 0);
    EXPECT_EQ(ReadAll(*plain, 64), first);
}

}  // namespace
}  // namespace solvane
