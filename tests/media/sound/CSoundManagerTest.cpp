/*
 * Checks CSoundManager, which hands out integer ids for sounds opened through CSoundLoaders and
 * plays them through one shared 48 kHz CMixer. The tests cover purging of stopped sounds on
 * Create, volume components multiplied with the master volume on a 0..1000 scale, mute, pan, fades
 * that advance only when UpdateAllTweens is called with a millisecond time, chained "_b" parts,
 * and finish callbacks. Mix renders one frame, which advances every playing voice by one frame.
 */
#include "media/sound/CSoundManager.h"

#include <gtest/gtest.h>

#include "base/CFileFactory.h"
#include "base/TweenTable.h"
#include "media/sound/CSoundPlayerFactory.h"
#include "media/sound/CVorbisLoader.h"
#include "media/sound/CWaveLoader.h"
#include "media/sound/MixProbe.h"
#include "support/SoundFixtures.h"
#include "support/TestPaths.h"

namespace solvane {
namespace {

// A constant 16384 (half of full scale) on both sides at the device rate: the mix shows the gain.
constexpr float Half = 16384.0f / 32768.0f;

class CSoundManagerTest : public ::testing::Test {
protected:
    // Both files hold the constant 16384 on each side: tone.wav has 4800 frames (100 ms) and
    // blip.wav has 100 frames.
    CSoundManagerTest()
    {
        m_loaders->AddLoader(std::make_shared<CVorbisLoader>());
        m_loaders->AddLoader(std::make_shared<CWaveLoader>());
        m_folder.Write("tone.wav", test::Wave16(2, 48000, std::vector<std::int16_t>(2 * 4800, 16384)));
        m_folder.Write("blip.wav", test::Wave16(2, 48000, std::vector<std::int16_t>(2 * 100, 16384)));
    }
    // The tween table is global. Clearing it keeps fades from one test from running in the next.
    ~CSoundManagerTest() override { ClearTweenTable(); }

    std::string Name(const std::string& file) const { return test::EnginePath((m_folder.Path() / file).string()); }
    // Left and right of the next mixed frame.
    std::pair<float, float> Mix()
    {
        float out[2];
        m_mixer->Render(out, 1);
        return {out[0], out[1]};
    }
    float Left() { return Mix().first; }

    test::TempFolder m_folder;
    std::shared_ptr<CMixer> m_mixer = std::make_shared<CMixer>(48000);
    std::shared_ptr<CSoundLoaders> m_loaders = std::make_shared<CSoundLoaders>(std::make_shared<CFileFactory>());
    CSoundManager m_manager{std::make_shared<CSoundPlayerFactory>(m_mixer), m_loaders};
};

TEST_F(CSoundManagerTest, IdsCountUpAndStoppedSoundsArePurgedByTheNextCreate)
{
    EXPECT_EQ(m_manager.Create(Name("tone"), 0), 1);
    // A missing file gives id 0 and does not use up a number, so the next id is 2.
    EXPECT_EQ(m_manager.Create(Name("missing"), 0), 0);
    EXPECT_EQ(m_manager.Create(Name("tone.wav"), 0), 2);
    // Sound 1 was never started, so Create of 2 purged it.
    EXPECT_TRUE(m_manager.Play(1, 0, false));
    EXPECT_FALSE(m_manager.Play(2, 0, true));
    EXPECT_EQ(m_manager.GetState(2), 2);
    // A sound of another manager that is playing survives; a stopped one goes.
    CSoundManager music(std::make_shared<CSoundPlayerFactory>(m_mixer), m_loaders);
    const int idle = music.Create(Name("tone"), 0);
    EXPECT_EQ(idle, 1);
    EXPECT_EQ(m_manager.Create(Name("tone"), 0), 3);
    EXPECT_EQ(m_manager.GetState(2), 2);
    EXPECT_EQ(music.GetComponentVolume(idle, 0), -1);
    // A stop without fade removes the sound at once.
    m_manager.Stop(2, 0);
    // An id the manager no longer holds reads -1 for a component and 0 for its state.
    EXPECT_EQ(m_manager.GetComponentVolume(2, 0), -1);
    EXPECT_EQ(m_manager.GetState(2), 0);
}

TEST_F(CSoundManagerTest, ComponentsMultiplyWithTheMasterVolume)
{
    struct Case {
        int master;
        std::vector<std::pair<int, int>> components;
        float gain;  // 10^(hundredths / 2000) of the product
    };
    // The components multiply with the master on the 0..1000 scale: 800*500*500/1000^2 = 200, and
    // 200 gives -1398 hundredths, which is 0.199986. A component of 0 silences the sound.
    const Case cases[] = {
        {1000, {}, 1.0f},
        {800, {{0, 500}, {3, 500}}, 0.199986f},  // 200: -1398
        {1000, {{1, 500}}, 0.500035f},  // 500: -602
        {500, {{0, 0}}, 0.0f},
    };
    for (const Case& c : cases) {
        const int id = m_manager.Create(Name("tone"), 0);
        m_manager.SetMasterVolume(c.master);
        for (auto [key, volume] : c.components) {
            m_manager.SetVolume(id, key, volume, 0);
        }
        ASSERT_FALSE(m_manager.Play(id, 0, true));
        EXPECT_NEAR(Left(), Half * c.gain, 1e-5f) << c.master;
        m_manager.Stop(id, 0);
    }
    // A component key that was never set reads 1000. An unknown id reads -1, state 0 and pan 0.
    EXPECT_EQ(m_manager.GetComponentVolume(m_manager.Create(Name("tone"), 0), 7), 1000);
    EXPECT_EQ(m_manager.GetComponentVolume(99, 0), -1);
    EXPECT_EQ(m_manager.GetState(99), 0);
    EXPECT_EQ(m_manager.GetPan(99), 0);
}

TEST_F(CSoundManagerTest, MutedSoundsStaySilentUntilUnmuted)
{
    m_manager.SetMute(true);
    const int id = m_manager.Create(Name("tone"), 0);
    ASSERT_FALSE(m_manager.Play(id, 0, true));
    EXPECT_EQ(Left(), 0.0f);
    m_manager.SetVolume(id, 0, 500, 0);
    m_manager.SetMasterVolume(1000);
    // GetVolume still reports the key 0 value while muted. Only the output is silenced.
    EXPECT_EQ(m_manager.GetVolume(id), 500);
    EXPECT_EQ(Left(), 0.0f);
    m_manager.SetMute(false);
    // Unmuting restores 500, which is -602 hundredths, or 0.500035.
    EXPECT_NEAR(Left(), Half * 0.500035f, 1e-5f);
    m_manager.SetMute(true);
    EXPECT_EQ(Left(), 0.0f);
}

TEST_F(CSoundManagerTest, PanMovesTheSoundBetweenTheSides)
{
    const int id = m_manager.Create(Name("tone"), 0);
    ASSERT_FALSE(m_manager.Play(id, 0, true));
    // A pan of 500 lowers only the left side, by -602. A pan of -1000 silences the right side.
    m_manager.SetPan(id, 500, 0);
    auto [left, right] = Mix();
    EXPECT_NEAR(left, Half * 0.500035f, 1e-5f);
    EXPECT_NEAR(right, Half, 1e-5f);
    m_manager.SetPan(id, -1000, 0);
    std::tie(left, right) = Mix();
    EXPECT_NEAR(left, Half, 1e-5f);
    EXPECT_EQ(right, 0.0f);
    EXPECT_EQ(m_manager.GetPan(id), -1000);
}

TEST_F(CSoundManagerTest, FadesReachTheirValuesOnTheFrameClock)
{
    const int id = m_manager.Create(Name("tone"), 0);
    // A fade-in of 1000 ms starts FadeKey at 0, so the first mixed frame is silent.
    ASSERT_FALSE(m_manager.Play(id, 1000, true));
    EXPECT_EQ(Left(), 0.0f);
    // The fade counts from the first UpdateAllTweens call after it starts. At 10500 it is halfway:
    // 500.
    UpdateAllTweens(10000);  // the fade starts with this frame
    EXPECT_EQ(m_manager.GetComponentVolume(id, CSoundManager::FadeKey), 0);
    UpdateAllTweens(10500);
    EXPECT_EQ(m_manager.GetComponentVolume(id, CSoundManager::FadeKey), 500);
    EXPECT_NEAR(Left(), Half * 0.500035f, 1e-5f);
    UpdateAllTweens(11000);
    EXPECT_EQ(m_manager.GetComponentVolume(id, CSoundManager::FadeKey), 1000);
    EXPECT_NEAR(Left(), Half, 1e-5f);

    // A volume fade interrupted by a new fade of the same key goes on from where it stood.
    m_manager.SetVolume(id, 0, 0, 1000);
    // The fade from 1000 to 0 over 1000 ms starts at 12000, so at 12250 it stands at 750.
    UpdateAllTweens(12000);
    UpdateAllTweens(12250);
    EXPECT_EQ(m_manager.GetVolume(id), 750);
    m_manager.SetVolume(id, 0, 1000, 500);
    // The new 500 ms fade starts from 750 at 12300 and reaches 1000 by 12800.
    UpdateAllTweens(12300);
    UpdateAllTweens(12400);  // 750 + 250 * 100 / 500
    EXPECT_EQ(m_manager.GetVolume(id), 800);
    UpdateAllTweens(12800);
    EXPECT_EQ(m_manager.GetVolume(id), 1000);

    m_manager.SetPan(id, 1000, 1000);
    // The pan starts at 0 and fades to 1000 over 1000 ms, so it is 500 halfway through.
    UpdateAllTweens(13000);
    UpdateAllTweens(13500);
    EXPECT_EQ(m_manager.GetPan(id), 500);

    // A fade-out ends stopped; playing again without a fade-in stays silent.
    m_manager.Stop(id, 500);
    // The fade-out runs FadeKey from 1000 to 0. The sound keeps state 2 until the fade reaches 0
    // at 14500.
    UpdateAllTweens(14000);
    UpdateAllTweens(14250);
    EXPECT_EQ(m_manager.GetComponentVolume(id, CSoundManager::FadeKey), 500);
    EXPECT_EQ(m_manager.GetState(id), 2);
    UpdateAllTweens(14500);
    EXPECT_EQ(m_manager.GetState(id), 0);
    // FadeKey is left at 0, so playing again without a fade-in stays silent.
    ASSERT_FALSE(m_manager.Play(id, 0, false));
    EXPECT_EQ(Left(), 0.0f);
    m_manager.Stop(id, 0);
}

TEST_F(CSoundManagerTest, DestroyedSoundsStopTheirFades)
{
    const int id = m_manager.Create(Name("tone"), 0);
    ASSERT_FALSE(m_manager.Play(id, 1000, true));
    m_manager.SetVolume(id, 0, 0, 1000);
    UpdateAllTweens(100);
    // This stop comes while both the fade-in and the volume fade are still running.
    m_manager.Stop(id, 0);
    UpdateAllTweens(600);  // the fades' setters would reach a dead object
    UpdateAllTweens(700);
    EXPECT_EQ(m_manager.GetComponentVolume(id, 0), -1);
}

TEST_F(CSoundManagerTest, ChainedPairPlaysItsFirstPartOnceAndLoopsTheSecond)
{
    auto ramp = [](int base, int frames) {
        std::vector<std::int16_t> samples;
        for (int i = 0; i < frames; ++i) {
            samples.insert(samples.end(), {static_cast<std::int16_t>(base + i), static_cast<std::int16_t>(base + i)});
        }
        return samples;
    };
    m_folder.Write("loop_a.wav", test::Wave16(2, 48000, ramp(1000, 100)));
    m_folder.Write("loop_b.wav", test::Wave16(2, 48000, ramp(5000, 70)));
    // A buffer of 10 ms streams the sound, while -1 loads the whole sound. loop_b is played as the
    // chained second part of loop_a.
    for (int bufferMs : {10, -1}) {
        const int id = m_manager.Create(Name("loop_a"), bufferMs);
        ASSERT_NE(id, 0);
        ASSERT_FALSE(m_manager.Play(id, 0, true));
        // The mixer renders 2000 frames, and UpdatePlayers runs between chunks so streamed buffers
        // are refilled.
        const auto mixed = test::RenderPolled(*m_mixer, 2000, [this] { m_manager.UpdatePlayers(); });
        for (int i = 0; i < 2000; ++i) {
            // The 100 frames of loop_a play once, then the 70 frames of loop_b repeat: frame 170
            // is 5000 again.
            const int expected = i < 100 ? 1000 + i : 5000 + (i - 100) % 70;
            ASSERT_EQ(mixed.left[i], expected) << "frame " << i << " buffer " << bufferMs;
        }
        m_manager.Stop(id, 0);
    }
}

TEST_F(CSoundManagerTest, FinishCallbackRunsWhenASoundEndsByItself)
{
    int finished = 0;
    const int id = m_manager.Create(Name("blip"), 10);
    m_manager.SetFinishCallback(id, [&finished] { ++finished; });
    ASSERT_FALSE(m_manager.Play(id, 0, false));
    // 1600 frames are well past the blip's 100, so the sound has ended and the callback has run
    // exactly once.
    test::RenderPolled(*m_mixer, 1600, [this] { m_manager.UpdatePlayers(); });
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(m_manager.GetState(id), 0);

    // Cleared, or stopped by the caller: no callback.
    const int other = m_manager.Create(Name("blip"), 10);
    m_manager.SetFinishCallback(other, [&finished] { ++finished; });
    m_manager.ClearFinishCallback(other);
    ASSERT_FALSE(m_manager.Play(other, 0, false));
    test::RenderPolled(*m_mixer, 1600, [this] { m_manager.UpdatePlayers(); });
    EXPECT_EQ(finished, 1);
}

TEST_F(CSoundManagerTest, FinishCallbackMayStopItsOwnSound)
{
    const int id = m_manager.Create(Name("blip"), 10);
    // The callback stops the sound it belongs to. After that the id reads -1.
    m_manager.SetFinishCallback(id, [this, id] { m_manager.Stop(id, 0); });
    ASSERT_FALSE(m_manager.Play(id, 0, false));
    test::RenderPolled(*m_mixer, 1600, [this] { m_manager.UpdatePlayers(); });
    EXPECT_EQ(m_manager.GetComponentVolume(id, 0), -1);
}

}  // namespace
}  // namespace solvane
