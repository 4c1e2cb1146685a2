/*
 * Checks what CMixer renders into interleaved float stereo. Voices are created with a format
 * (rate, bits, channels) and a byte size, filled with Assign or Write, and started with Play,
 * where the argument selects looping. Volume and pan are hundredths of a decibel and set the gain
 * of each side. The tests cover gain, voices summing together, linear interpolation of slower
 * sources, wrapping to a loop start, stopping and rewinding at the end, and formats the mixer
 * refuses.
 */
#include "media/sound/CMixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace solvane {
namespace {

// Each (left, right) pair is packed as two little-endian 16-bit samples. Masking keeps the two's
// complement bytes of a negative value, so -8192 becomes 0x00, 0xE0.
std::vector<std::uint8_t> Stereo16(const std::vector<std::pair<int, int>>& frames)
{
    std::vector<std::uint8_t> bytes;
    for (auto [l, r] : frames) {
        for (int v : {l, r}) {
            bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
    }
    return bytes;
}

std::vector<float> Render(CMixer& mixer, int frames)
{
    // The 99.0 prefill would show any sample that the mixer leaves unwritten.
    std::vector<float> out(static_cast<std::size_t>(frames) * 2, 99.0f);
    mixer.Render(out.data(), frames);
    return out;
}

TEST(CMixerTest, VolumeAndPanAttenuateEachSide)
{
    struct Case {
        int volume, pan;
        float left, right;  // gains: 10^(hundredths / 2000)
    };
    // A positive pan lowers the left side by the pan amount and a negative pan lowers the right
    // side. For example, volume -602 with pan 602 gives -1204 on the left, which is 0.250035.
    // Samples 16384 and -8192 scale to 0.5 and -0.25.
    const Case cases[] = {
        {0, 0, 1.0f, 1.0f},         {-602, 0, 0.500035f, 0.500035f},   {0, 602, 0.500035f, 1.0f},
        {0, -602, 1.0f, 0.500035f}, {-602, 602, 0.250035f, 0.500035f}, {0, 10000, 0.0f, 1.0f},
        {-10000, 0, 0.0f, 0.0f},    {-2000, -10000, 0.1f, 0.0f},
    };
    auto mixer = std::make_shared<CMixer>(48000);
    for (const Case& c : cases) {
        auto voice = mixer->CreateVoice({48000, 16, 2}, 0);
        voice->Assign(Stereo16({{16384, -8192}, {16384, -8192}}));
        voice->SetVolume(c.volume);
        voice->SetPan(c.pan);
        voice->Play(false);
        const auto out = Render(*mixer, 2);
        EXPECT_NEAR(out[0], 0.5f * c.left, 1e-5f) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[1], -0.25f * c.right, 1e-5f) << c.volume << " " << c.pan;
    }
}

TEST(CMixerTest, VoicesAddUp)
{
    auto mixer = std::make_shared<CMixer>(48000);
    auto a = mixer->CreateVoice({48000, 16, 2}, 0);
    auto b = mixer->CreateVoice({48000, 8, 1}, 0);
    a->Assign(Stereo16({{8192, 8192}}));
    // The mono voice feeds both sides. The 16-bit voice adds 8192/32768 = 0.25 to that 0.5.
    b->Assign({192});  // 8-bit unsigned: (192 - 128) / 128 = 0.5
    a->Play(false);
    b->Play(false);
    const auto out = Render(*mixer, 1);
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    EXPECT_FLOAT_EQ(out[1], 0.75f);
}

TEST(CMixerTest, LowerRatesAreInterpolatedLinearly)
{
    // 24 kHz into 48 kHz: every other output frame falls halfway between two source frames.
    auto mixer = std::make_shared<CMixer>(48000);
    auto voice = mixer->CreateVoice({24000, 16, 2}, 0);
    voice->Assign(Stereo16({{0, 3200}, {1600, 0}, {3200, -3200}}));
    voice->Play(false);
    // Output i reads source position i/2. Output 5 falls past the last source frame and repeats
    // 3200, and output 6 is silence once the voice has stopped.
    const auto out = Render(*mixer, 7);
    const float unit = 1.0f / 32768.0f;
    const float left[] = {0, 800, 1600, 2400, 3200, 3200, 0};
    const float right[] = {3200, 1600, 0, -1600, -3200, -3200, 0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(out[2 * i], left[i] * unit, 1e-7f) << i;
        EXPECT_NEAR(out[2 * i + 1], right[i] * unit, 1e-7f) << i;
    }
    EXPECT_FALSE(voice->IsPlaying());
}

TEST(CMixerTest, LoopingWrapsToTheLoopStartAndMovesTheCursor)
{
    auto mixer = std::make_shared<CMixer>(48000);
    auto voice = mixer->CreateVoice({48000, 16, 1}, 8);  // four frames
    const std::uint8_t pcm[] = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04};
    // Each frame is little-endian, so byte pair 0x00,0x01 is 256 and frame k holds (k+1)*256.
    voice->Write(0, pcm, sizeof pcm);
    struct Case {
        std::uint32_t loopStart;
        int expected[10];  // source frame of each output frame
        std::uint32_t cursor;
    };
    // The loop start is given in bytes, so 4 means frame 2. After ten frames the next frame is
    // frame 2 in both cases, which puts the cursor at byte 4.
    const Case cases[] = {
        {0, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}, 4},
        {4, {0, 1, 2, 3, 2, 3, 2, 3, 2, 3}, 4},
    };
    for (const Case& c : cases) {
        voice->SetLoopStart(c.loopStart);
        // The first case leaves the cursor at byte 4, so it is rewound before the next case.
        voice->SetPosition(0);
        voice->Play(true);
        const auto out = Render(*mixer, 10);
        for (int i = 0; i < 10; ++i) {
            EXPECT_FLOAT_EQ(out[2 * i], (c.expected[i] + 1) * 256 / 32768.0f) << i;
        }
        EXPECT_EQ(voice->GetPosition(), c.cursor);
        EXPECT_TRUE(voice->IsPlaying());
    }
}

TEST(CMixerTest, PlayingOnceStopsAtTheEndAndRewinds)
{
    auto mixer = std::make_shared<CMixer>(48000);
    auto voice = mixer->CreateVoice({48000, 16, 2}, 0);
    voice->Assign(Stereo16({{100, 100}, {200, 200}, {300, 300}}));
    voice->Play(false);
    auto out = Render(*mixer, 2);
    EXPECT_TRUE(voice->IsPlaying());
    // Two frames of 4 bytes each have been played.
    EXPECT_EQ(voice->GetPosition(), 8u);
    out = Render(*mixer, 3);
    // Frame 2 is the last frame. The next output frame is silence, the voice stops, and its cursor
    // goes back to 0.
    EXPECT_FLOAT_EQ(out[0], 300 / 32768.0f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    EXPECT_FALSE(voice->IsPlaying());
    EXPECT_EQ(voice->GetPosition(), 0u);
}

TEST(CMixerTest, RefusesFormatsItCannotPlay)
{
    auto mixer = std::make_shared<CMixer>(48000);
    // Refused here: 24-bit samples, six channels, a rate of 50, and a size over MaxBytes.
    EXPECT_EQ(mixer->CreateVoice({44100, 24, 2}, 16), nullptr);
    EXPECT_EQ(mixer->CreateVoice({44100, 16, 6}, 16), nullptr);
    EXPECT_EQ(mixer->CreateVoice({50, 16, 2}, 16), nullptr);
    EXPECT_EQ(mixer->CreateVoice({44100, 16, 2}, CMixer::MaxBytes + 1), nullptr);
    auto voice = mixer->CreateVoice({44100, 16, 2}, 10);
    ASSERT_NE(voice, nullptr);
    // At 4 bytes a frame, a request of 10 bytes rounds down to 8.
    EXPECT_EQ(voice->GetSize(), 8u);  // whole frames only
}

}  // namespace
}  // namespace solvane
