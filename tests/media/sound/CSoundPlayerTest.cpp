/*
 * Checks CSoundPlayer against CMemorySound, an ISound held in memory, with the millisecond clock
 * fixed to the fixture's m_now so that start times can be checked. The tests cover converting
 * 0..1000 volume and pan to hundredths of a decibel, buffer sizes for streamed opens (in halves)
 * and for whole-sound opens (a request of -1), refilling between mixer chunks, looping and chained
 * second parts, Play and Stop state, and the shared silence player. Open and Play return true on
 * failure.
 */
#include "media/sound/CSoundPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/Clock.h"

namespace solvane {
namespace {

// PCM held in memory: 16-bit stereo at 48 kHz (one device frame per source frame), frame i of a
// part holding the value base + i on both sides. A second part continues the first like "_b.".
class CMemorySound : public ISound {
public:
    // When chainedFrames is 0, part 1 is empty and the sound has no second part.
    CMemorySound(int frames, int chainedFrames = 0)
    {
        m_parts[0] = MakePart(1000, frames);
        m_parts[1] = MakePart(5000, chainedFrames);
    }
    bool Open(std::shared_ptr<CFile>) override { return false; }
    void LoadIntoMemory() override {}
    // Read copies from the current part. When part 0 runs out exactly and part 1 has data, Read
    // switches to part 1 and recurses for the rest of the request, so one call can span both
    // parts. At the end of part 1 it returns fewer bytes than were asked for.
    std::int32_t Read(void* buffer, std::int32_t n) override
    {
        auto* out = static_cast<std::uint8_t*>(buffer);
        const auto& part = m_parts[m_part];
        const std::int32_t count = std::min<std::int32_t>(n, static_cast<std::int32_t>(part.size()) - m_position);
        if (count > 0) {
            std::memcpy(out, part.data() + m_position, static_cast<std::size_t>(count));
        }
        m_position += count;
        if (m_part == 0 && m_position == static_cast<std::int32_t>(part.size()) && !m_parts[1].empty()) {
            m_part = 1;
            m_position = 0;
            return count + Read(out + count, n - count);
        }
        return count;
    }
    // Only the position is reset. After the switch to part 1, a rewind restarts part 1 rather than
    // part 0.
    void Rewind() override { m_position = 0; }
    std::int32_t GetSampleRate() override { return 48000; }
    std::int32_t GetBitsPerSample() override { return 16; }
    std::int32_t GetChannels() override { return 2; }
    // The data size covers part 0 only. Part 1 is reported separately as the chained size.
    std::int32_t GetDataSize() override { return static_cast<std::int32_t>(m_parts[0].size()); }
    std::int32_t GetChainedDataSize() override { return static_cast<std::int32_t>(m_parts[1].size()); }

private:
    // Each frame is 4 bytes: the value little-endian on both sides. For example, 1000 becomes
    // 0xE8, 0x03.
    static std::vector<std::uint8_t> MakePart(int base, int frames)
    {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < frames; ++i) {
            const int v = base + i;
            for (int side = 0; side < 2; ++side) {
                bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
                bytes.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        }
        return bytes;
    }
    std::vector<std::uint8_t> m_parts[2];
    int m_part = 0;
    std::int32_t m_position = 0;
};

// Source value of each frame that the mixer renders, as the player is polled between chunks.
std::vector<int> PlayFrames(CMixer& mixer, CSoundPlayer& player, int frames, int chunk = 160)
{
    // Whole chunks are rendered with Update called before each one, and the list is then cut to
    // the requested number of frames. The left sample is scaled back by 32768 and rounded to
    // recover the source value.
    std::vector<int> values;
    std::vector<float> out(static_cast<std::size_t>(chunk) * 2);
    for (int done = 0; done < frames; done += chunk) {
        player.Update();
        mixer.Render(out.data(), chunk);
        for (int i = 0; i < chunk; ++i) {
            values.push_back(static_cast<int>(std::lround(out[2 * i] * 32768.0f)));
        }
    }
    values.resize(static_cast<std::size_t>(frames));
    return values;
}

class CSoundPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every clock read returns m_now, so a start time equals the m_now at the moment of Play.
        // TearDown restores the default source.
        platform::SetMillisecondsSource([this] { return m_now; });
    }
    void TearDown() override { platform::SetMillisecondsSource(nullptr); }

    std::uint32_t m_now = 5000;
    std::shared_ptr<CMixer> m_mixer = std::make_shared<CMixer>(48000);
    std::shared_ptr<CSoundPlayer> m_player = std::make_shared<CSoundPlayer>(m_mixer);
};

TEST_F(CSoundPlayerTest, VolumeAndPanBecomeHundredthsOfADecibel)
{
    // Volumes of 1000 or more give 0, and volumes of 0 or less give -10000. A pan of 999 already
    // reaches 6000.
    const std::pair<int, int> volumes[] = {{500, -602}, {1, -6000}, {1000, 0}, {1500, 0}, {0, -10000}, {-3, -10000}};
    for (auto [volume, hundredths] : volumes) {
        EXPECT_EQ(CSoundPlayer::VolumeToHundredths(volume), hundredths) << volume;
    }
    const std::pair<int, int> pans[] = {{-500, -602}, {500, 602}, {1000, 10000}, {-1000, -10000}, {0, 0}, {999, 6000}};
    for (auto [pan, hundredths] : pans) {
        EXPECT_EQ(CSoundPlayer::PanToHundredths(pan), hundredths) << pan;
    }
}

TEST_F(CSoundPlayerTest, BufferSizesFollowTheRequest)
{
    struct Sound44k : CMemorySound {
        Sound44k() : CMemorySound(25000, 12500) {}
        std::int32_t GetSampleRate() override { return 44100; }
    };
    ASSERT_FALSE(m_player->Open(std::make_shared<Sound44k>(), 0));
    // 44100 Hz 16-bit stereo is 176400 bytes a second, so a request of 0 gives 2-second halves:
    // 352800 bytes each, 705600 in all.
    EXPECT_EQ(m_player->GetHalfSize(), 352800u);
    EXPECT_EQ(m_player->GetBufferSize(), 705600u);
    // One buffer holds both parts of a chained sound: 100,000 + 50,000 bytes.
    ASSERT_FALSE(m_player->Open(std::make_shared<Sound44k>(), -1));
    ASSERT_FALSE(m_player->Play(false));
    EXPECT_EQ(m_player->GetBufferSize(), 150000u);
}

TEST_F(CSoundPlayerTest, StreamedSoundShorterThanAHalfFinishesAtTheSecondRefill)
{
    int finished = 0;
    m_player->SetFinishCallback([&finished] { ++finished; });
    // 10 ms at 48 kHz is 480 frames a half. The sound's 100 frames are followed by zeros.
    ASSERT_FALSE(m_player->Open(std::make_shared<CMemorySound>(100), 10));  // halves of 480 frames
    ASSERT_FALSE(m_player->Play(false));
    EXPECT_EQ(m_player->GetStartTime(), 5000u);
    const auto values = PlayFrames(*m_mixer, *m_player, 480);  // first refill while in the first half
    for (int i = 0; i < 480; ++i) {
        ASSERT_EQ(values[i], i < 100 ? 1000 + i : 0) << i;
    }
    EXPECT_EQ(finished, 0);
    // After 800 frames the cursor is 320 frames into the second half, and the finish is then
    // reported once. The state and start time return to 0.
    PlayFrames(*m_mixer, *m_player, 320);  // the cursor has left the half that held the data
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(m_player->GetState(), 0);
    EXPECT_EQ(m_player->GetStartTime(), 0u);
}

TEST_F(CSoundPlayerTest, LoopingRepeatsTheSoundOrItsSecondPart)
{
    struct Case {
        bool isStatic;
        int first, second;
    };
    // The 1000-frame case is longer than two 480-frame halves, so it needs several refills per
    // pass.
    const Case cases[] = {{false, 300, 0}, {false, 100, 70}, {true, 300, 0}, {true, 100, 70}, {false, 1000, 0}};
    for (const Case& c : cases) {
        ASSERT_FALSE(m_player->Open(std::make_shared<CMemorySound>(c.first, c.second), c.isStatic ? -1 : 10));
        ASSERT_FALSE(m_player->Play(true));
        EXPECT_EQ(m_player->GetState(), 2);
        const auto values = PlayFrames(*m_mixer, *m_player, 4000);
        for (int i = 0; i < 4000; ++i) {
            int expected;
            if (c.second == 0) {
                expected = 1000 + i % c.first;
            } else {
                // Without a second part the whole sound repeats. With one, the first part plays
                // once and the second part repeats.
                expected = i < c.first ? 1000 + i : 5000 + (i - c.first) % c.second;
            }
            ASSERT_EQ(values[i], expected) << "frame " << i << " static " << c.isStatic << " first " << c.first;
        }
    }
}

TEST_F(CSoundPlayerTest, StaticSoundPlayedOnceFinishesAfterItsEnd)
{
    int finished = 0;
    m_player->SetFinishCallback([&finished] { ++finished; });
    ASSERT_FALSE(m_player->Open(std::make_shared<CMemorySound>(100, 50), -1));
    ASSERT_FALSE(m_player->Play(false));
    auto values = PlayFrames(*m_mixer, *m_player, 160);
    EXPECT_EQ(values[99], 1099);
    // The chained part follows directly after frame 99. Frame 150 is past both parts, so it is
    // silence.
    EXPECT_EQ(values[100], 5000);
    EXPECT_EQ(values[150], 0);
    EXPECT_EQ(finished, 0);
    m_player->Update();
    // The callback runs on the next Update after the end, not during rendering.
    EXPECT_EQ(finished, 1);
    // Played again, it starts from the beginning of the first part.
    ASSERT_FALSE(m_player->Play(false));
    values = PlayFrames(*m_mixer, *m_player, 10);
    EXPECT_EQ(values[0], 1000);
}

TEST_F(CSoundPlayerTest, PlayWhilePlayingChangesNothingAndStopRewinds)
{
    ASSERT_FALSE(m_player->Open(std::make_shared<CMemorySound>(2000), 10));
    ASSERT_FALSE(m_player->Play(false));
    PlayFrames(*m_mixer, *m_player, 320);
    m_now = 6000;
    // Play while already playing returns success but keeps the once-only state 1 and the start
    // time 5000.
    EXPECT_FALSE(m_player->Play(true));
    EXPECT_EQ(m_player->GetState(), 1);
    EXPECT_EQ(m_player->GetStartTime(), 5000u);
    m_player->Stop();
    EXPECT_EQ(m_player->GetState(), 0);
    EXPECT_EQ(m_player->GetStartTime(), 0u);
    ASSERT_FALSE(m_player->Play(false));
    // After Stop, Play records the new clock value 6000 and starts again from the first frame.
    EXPECT_EQ(m_player->GetStartTime(), 6000u);
    EXPECT_EQ(PlayFrames(*m_mixer, *m_player, 160)[0], 1000);
}

TEST_F(CSoundPlayerTest, VolumeAndPanReachTheMix)
{
    // A volume set before Open still applies after it. The left side gets -1204 in all, which is
    // 0.250035.
    m_player->SetVolume(500);  // -602 on both sides
    ASSERT_FALSE(m_player->Open(std::make_shared<CMemorySound>(480), 10));
    m_player->SetPan(500);  // a further -602 on the left
    ASSERT_FALSE(m_player->Play(true));
    std::vector<float> out(2);
    m_mixer->Render(out.data(), 1);
    EXPECT_NEAR(out[0], 1000 / 32768.0f * 0.250035f, 1e-6f);
    EXPECT_NEAR(out[1], 1000 / 32768.0f * 0.500035f, 1e-6f);
    EXPECT_EQ(m_player->GetVolume(), 500);
    EXPECT_EQ(m_player->GetPan(), 500);
}

TEST_F(CSoundPlayerTest, FailsWithoutADeviceOrWithAnEmptySound)
{
    CSoundPlayer deviceless(nullptr);
    EXPECT_TRUE(deviceless.Open(std::make_shared<CMemorySound>(100), 0));
    EXPECT_TRUE(deviceless.Play(false));
    // Opening an empty sound succeeds, but Play fails.
    ASSERT_FALSE(m_player->Open(std::make_shared<CMemorySound>(0), 10));
    EXPECT_TRUE(m_player->Play(false));
    EXPECT_TRUE(m_player->Play(false));  // the failure closed the player
}

TEST_F(CSoundPlayerTest, SilenceReadsZeros)
{
    CSoundPlayer::CSilence silence;
    std::vector<std::uint8_t> bytes(37, 0xAA);
    // Read returns the full count asked for and writes zeros.
    EXPECT_EQ(silence.Read(bytes.data(), 37), 37);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(37, 0));
    EXPECT_TRUE(silence.Open(nullptr));
    ASSERT_FALSE(m_player->Open(std::make_shared<CMemorySound>(10), 10));
    // State 2 shows that the silence player is looping.
    ASSERT_NE(SilencePlayer, nullptr);  // started by the first Open of any player
    EXPECT_EQ(SilencePlayer->GetState(), 2);
}

}  // namespace
}  // namespace solvane
