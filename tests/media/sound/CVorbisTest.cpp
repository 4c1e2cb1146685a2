/*
 * Tests that CVorbis gives the same 16-bit samples as a vorbisfile decode of the same file. It is
 * checked while streaming from disk, after LoadIntoMemory, and after Rewind. Write encodes a
 * generated tone into the temporary folder, and Open wraps a disk file in a CVorbis. The tests
 * also cover a file whose name ends in _a running on into its _b partner, playback through
 * CSoundPlayer and CMixer, and damaged or unopened input.
 */
#include "media/sound/CVorbis.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/CFile.h"
#include "media/sound/CSoundPlayer.h"
#include "media/sound/MixProbe.h"
#include "media/sound/VorbisEncoder.h"
#include "support/TestPaths.h"

namespace solvane {
namespace {

using test::EnginePath;

// Calls Read with step bytes at a time until it returns zero or a negative value. Each byte pair
// becomes one sample with the low byte first, and a lone trailing byte of a read is dropped.
std::vector<std::int16_t> ReadAll(ISound& sound, int step)
{
    std::vector<std::int16_t> out;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(step));
    for (std::int32_t got; (got = sound.Read(buffer.data(), step)) > 0;) {
        for (std::int32_t i = 0; i + 1 < got; i += 2) {
            // The detour through uint16_t lets the top bit become the sign, so bytes 0xFF, 0xFF
            // give -1.
            out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(buffer[i] | (buffer[i + 1] << 8))));
        }
    }
    return out;
}

class CVorbisTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, int channels, int rate, int frames, double frequency)
    {
        return m_folder.Write(name, test::EncodeVorbis(channels, rate, test::Tone(channels, rate, frames, frequency)))
            .string();
    }
    // Both Open calls report failure with a true result, so a failure at either step gives null
    // instead of a half-opened decoder.
    std::shared_ptr<CVorbis> Open(const std::string& osPath)
    {
        auto file = CreateDiskFile();
        if (file->Open(EnginePath(osPath))) {
            return nullptr;
        }
        auto vorbis = std::make_shared<CVorbis>();
        return vorbis->Open(file) ? nullptr : vorbis;
    }

    test::TempFolder m_folder;
};

TEST_F(CVorbisTest, DecodesTheSamplesFromTheFileAndFromMemory)
{
    const std::string path = Write("bgm.ogg", 2, 22050, 5000, 440.0);
    const auto reference = test::DecodeVorbisFile(path);
    // 5000 frames of 2 channels give 10000 interleaved samples.
    ASSERT_EQ(reference.size(), 10000u);
    auto vorbis = Open(path);
    ASSERT_NE(vorbis, nullptr);
    EXPECT_EQ(vorbis->GetSampleRate(), 22050);
    EXPECT_EQ(vorbis->GetChannels(), 2);
    EXPECT_EQ(vorbis->GetBitsPerSample(), 16);
    // The size is in bytes: 5000 frames × 2 channels × 2 bytes = 20000.
    EXPECT_EQ(vorbis->GetDataSize(), 5000 * 2 * 2);
    // Different step sizes make the reads end at different points in the stream; the result must
    // match the reference every time.
    EXPECT_EQ(ReadAll(*vorbis, 777), reference);
    vorbis->Rewind();
    EXPECT_EQ(ReadAll(*vorbis, 4096), reference);
    // Loading into memory continues from the current position, which has just been rewound.
    vorbis->LoadIntoMemory();
    EXPECT_EQ(ReadAll(*vorbis, 1000), reference);
    vorbis->Rewind();
    EXPECT_EQ(ReadAll(*vorbis, 333), reference);
}

TEST_F(CVorbisTest, FirstPartContinuesIntoTheSecondWithinOneRead)
{
    const auto first = test::DecodeVorbisFile(Write("bgm01_a.ogg", 1, 44100, 3000, 300.0));
    const auto second = test::DecodeVorbisFile(Write("bgm01_b.ogg", 1, 44100, 2000, 500.0));
    for (bool inMemory : {false, true}) {
        auto vorbis = Open((m_folder.Path() / "bgm01_a.ogg").string());
        ASSERT_NE(vorbis, nullptr);
        if (inMemory) {
            vorbis->LoadIntoMemory();
        }
        // This is the second part's size: 2000 frames × 1 channel × 2 bytes = 4000.
        EXPECT_EQ(vorbis->GetChainedDataSize(), 4000);
        std::vector<std::uint8_t> buffer(6000 + 200);
        // The first part holds 3000 frames × 2 bytes = 6000 bytes, so a 6200-byte read must cross
        // 200 bytes into the second part.
        ASSERT_EQ(vorbis->Read(buffer.data(), 6200), 6200);
        std::int16_t sample;
        // The byte at offset 6000 starts the second part's first sample, and offset 5998 holds the
        // first part's last sample.
        std::memcpy(&sample, buffer.data() + 6000, 2);
        EXPECT_EQ(sample, second[0]);
        std::memcpy(&sample, buffer.data() + 5998, 2);
        EXPECT_EQ(sample, first.back());
        vorbis->Rewind();
        // After Rewind, only the second part plays.
        EXPECT_EQ(ReadAll(*vorbis, 512), second);
    }
}

TEST_F(CVorbisTest, StreamedThroughThePlayerMatchesItsDecodedSamples)
{
    // At the device rate each frame of the mix is one decoded frame, across many refills.
    const std::string path = Write("long.ogg", 2, 48000, 12000, 220.0);
    const auto reference = test::DecodeVorbisFile(path);
    auto mixer = std::make_shared<CMixer>(48000);
    auto player = std::make_shared<CSoundPlayer>(mixer);
    // Both player calls report success with false.
    ASSERT_FALSE(player->Open(Open(path), 10));
    ASSERT_FALSE(player->Play(false));
    // Renders 12000 frames in chunks, calling Update before each chunk so the player can refill
    // its stream.
    const auto rendered = test::RenderPolled(*mixer, 12000, [&player] { player->Update(); });
    for (int i = 0; i < 12000; ++i) {
        // The reference is interleaved, so frame i has its left sample at 2i and its right sample
        // at 2i + 1.
        ASSERT_EQ(rendered.left[i], reference[2 * i]) << i;
        ASSERT_EQ(rendered.right[i], reference[2 * i + 1]) << i;
    }
}

TEST_F(CVorbisTest, DamagedFilesFailOrEndCleanly)
{
    const std::string whole = test::EncodeVorbis(1, 8000, test::Tone(1, 8000, 4000, 100.0));
    EXPECT_EQ(Open(m_folder.Write("empty.ogg", "").string()), nullptr);
    EXPECT_EQ(Open(m_folder.Write("head.ogg", whole.substr(0, 100)).string()), nullptr);
    // A cut file may fail to open, but once it opens it must never yield more than the 4000
    // samples that were encoded.
    for (std::size_t cut : {whole.size() / 3, whole.size() / 2, whole.size() - 10}) {
        auto vorbis = Open(m_folder.Write("cut.ogg", whole.substr(0, cut)).string());
        if (vorbis) {
            EXPECT_LE(ReadAll(*vorbis, 1000).size(), 4000u) << cut;
        }
    }
    std::string flipped = whole;
    // Inverts every 37th byte of the second half. Whatever Read returns must stay between -1 and
    // the 512 bytes asked for until it ends.
    for (std::size_t i = whole.size() / 2; i < whole.size(); i += 37) {
        flipped[i] = static_cast<char>(~flipped[i]);
    }
    if (auto vorbis = Open(m_folder.Write("flipped.ogg", flipped).string())) {
        std::vector<std::uint8_t> buffer(512);
        for (std::int32_t got = 1; got > 0;) {
            got = vorbis->Read(buffer.data(), 512);
            EXPECT_GE(got, -1);
            EXPECT_LE(got, 512);
        }
    }
    CVorbis unopened;
    std::uint8_t byte;
    // A CVorbis that was never opened answers Read with -1.
    EXPECT_EQ(unopened.Read(&byte, 1), -1);
}

}  // namespace
}  // namespace solvane
