#include "support/GameRunner.h"
#include "support/SoundFixtures.h"
#include "support/TestPaths.h"

#include "demo-assets/DemoAssets.h"
#include "display/CBackLog.h"
#include "engine/CSolvaneVariables.h"
#include "media/sound/CMixer.h"
#include "media/sound/CSoundManager.h"
#include "save/CSaveData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace solvane {
namespace {

// Each sound holds one constant sample on both sides, so the mix tells which sounds play and how
// loud: a sound at volume v (0..1000) adds its level × v / 1000.
constexpr double kMusicA = 8192;
constexpr double kMusicB = 4096;
constexpr double kMusicC = 2048;
constexpr double kEffect = 1024;
constexpr double kShot = 512;

constexpr const char* kFileError = "指定されたファイルは見つからないか、非対応形式です。";
constexpr const char* kNoSoundDeviceLine = "サウンドデバイスが見つかりません。音は出さずに再生を続けます。";

std::string Constant(std::int16_t level, int frames)
{
    return test::Wave16(2, 48000, std::vector<std::int16_t>(static_cast<std::size_t>(frames) * 2, level));
}

// A game that stops at once; the tests dispatch their tags into it and step frames to run fades.
struct SoundGame : test::GameRunner {
    SoundGame() : GameRunner(Options::ErrorsOnly())
    {
        WriteFile("first.iet", "[stop]\n");
        WriteFile("a.wav", Constant(8192, 48000));
        WriteFile("b.wav", Constant(4096, 48000));
        WriteFile("c.wav", Constant(2048, 48000));
        WriteFile("e.wav", Constant(1024, 48000));
        WriteFile("shot.wav", Constant(512, 480));
        EXPECT_FALSE(Boot());
        Step();
    }

    void Tag(const std::string& name, const AttributeMap& attributes, bool replay = false)
    {
        CScriptBlock block(name, 7);
        block.file = "first.iet";
        block.attributes = attributes;
        Engine().DispatchTag(block, replay);
    }

    // The next mixed frame, left and right, in 16-bit units.
    std::pair<double, double> Mix()
    {
        float out[2] = {};
        Mixer()->Render(out, 1);
        return {out[0] * 32768.0, out[1] * 32768.0};
    }
    double Level() { return Mix().first; }

    // Frames of 16 ms until at least ms have passed.
    void Wait(int ms) { Step(ms / 16 + 2); }

    CSaveData& Records() { return *Engine().GetSaveData(); }
    CSoundManager& Music() { return *Engine().GetMusicSoundManager(); }
    CSoundManager& Effects() { return *Engine().GetEffectSoundManager(); }
    int Errors(const std::string& message) const
    {
        int count = 0;
        for (std::size_t at = Log().find(message); at != std::string::npos; at = Log().find(message, at + 1)) {
            ++count;
        }
        return count;
    }
};

void ExpectLevel(double actual, double expected)
{
    EXPECT_NEAR(actual, expected, expected * 0.005 + 1.0);
}

TEST(CSolvaneSoundTagsTest, MusicStartsCrossFadesAndStops)
{
    SoundGame game;
    game.Tag("splay", {{"file", "a"}});
    ExpectLevel(game.Level(), kMusicA);
    EXPECT_EQ(game.Music().GetState(1), 2);  // looping unless loop="0"
    EXPECT_TRUE(game.Records().bgmLooping);
    EXPECT_EQ(game.Records().bgmBlock.Get("file"), "a");

    // Over one second the old music falls as the new one rises; afterwards only the new one plays.
    game.Tag("sxfade", {{"file", "b"}, {"time", "1000"}});
    game.Wait(500);
    const int rising = game.Music().GetComponentVolume(2, CSoundManager::FadeKey);
    const int falling = game.Music().GetComponentVolume(1, CSoundManager::FadeKey);
    EXPECT_GT(rising, 300);
    EXPECT_LT(rising, 700);
    EXPECT_NEAR(rising + falling, 1000, 2);
    ExpectLevel(game.Level(), (kMusicA * falling + kMusicB * rising) / 1000.0);
    game.Wait(600);
    EXPECT_EQ(game.Music().GetState(1), 0);
    ExpectLevel(game.Level(), kMusicB);
    EXPECT_EQ(game.Records().bgmBlock.name, "sxfade");

    // sfadeout fades the music away and clears the looping flag; the block stays.
    game.Tag("sfadeout", {{"time", "300"}});
    EXPECT_FALSE(game.Records().bgmLooping);
    EXPECT_EQ(game.Records().bgmBlock.Get("file"), "b");
    game.Wait(400);
    EXPECT_EQ(game.Music().GetState(2), 0);
    EXPECT_EQ(game.Level(), 0.0);

    // sfadein is splay with a fade-in; sstop ends the music at once.
    game.Tag("sfadein", {{"file", "c"}, {"time", "200"}, {"gain", "500"}, {"pan", "-1000"}});
    EXPECT_EQ(game.Level(), 0.0);
    game.Wait(300);
    const auto [left, right] = game.Mix();
    ExpectLevel(left, kMusicC / 2);
    EXPECT_EQ(right, 0.0);
    game.Tag("sstop", {});
    EXPECT_EQ(game.Level(), 0.0);
    EXPECT_EQ(game.Log(), "");
}

TEST(CSolvaneSoundTagsTest, SecondCrossFadeStopsTheFadingMusicAtOnce)
{
    SoundGame game;
    game.Tag("splay", {{"file", "a"}});
    game.Tag("sxfade", {{"file", "b"}, {"time", "2000"}});
    game.Wait(500);
    EXPECT_EQ(game.Music().GetState(1), 2);
    game.Tag("sxfade", {{"file", "c"}, {"time", "2000"}});
    EXPECT_EQ(game.Music().GetState(1), 0);
    EXPECT_EQ(game.Music().GetState(2), 2);
    game.Wait(2100);
    EXPECT_EQ(game.Music().GetState(2), 0);
    ExpectLevel(game.Level(), kMusicC);
}

TEST(CSolvaneSoundTagsTest, MissingMusicLeavesSilenceButKeepsTheRecord)
{
    SoundGame game;
    game.Tag("splay", {{"file", "a"}});
    game.Tag("splay", {{"file", "missing"}});
    EXPECT_EQ(game.Errors(kFileError), 1);
    EXPECT_EQ(game.Errors("first.iet(7): [splay file=\"missing\"]"), 1);
    EXPECT_EQ(game.Level(), 0.0);
    EXPECT_TRUE(game.Records().bgmLooping);
    EXPECT_EQ(game.Records().bgmBlock.Get("file"), "a");

    // A cross-fade to a missing file still fades the old music out.
    game.Tag("splay", {{"file", "b"}});
    game.Tag("sxfade", {{"file", "missing"}, {"time", "200"}});
    EXPECT_EQ(game.Errors(kFileError), 2);
    ExpectLevel(game.Level(), kMusicB);
    game.Wait(300);
    EXPECT_EQ(game.Level(), 0.0);
    EXPECT_EQ(game.Records().bgmBlock.Get("file"), "b");
}

TEST(CSolvaneSoundTagsTest, MusicRecordFollowsLoopGainAndPan)
{
    SoundGame game;
    // Played once: a load starts no music.
    game.Tag("splay", {{"file", "a"}});
    game.Tag("splay", {{"file", "b"}, {"loop", "0"}});
    EXPECT_EQ(game.Music().GetState(2), 1);
    EXPECT_FALSE(game.Records().bgmLooping);

    game.Tag("splay", {{"file", "c"}});
    game.Tag("sfade", {{"gain", "500"}, {"time", "400"}});
    game.Wait(500);
    ExpectLevel(game.Level(), kMusicC / 2);
    EXPECT_EQ(game.Records().bgmBlock.Get("gain"), "500");
    game.Tag("span", {{"pan", "1000"}});
    EXPECT_EQ(game.Mix().first, 0.0);
    EXPECT_EQ(game.Records().bgmBlock.Get("pan"), "1000");

    // Without a gain the music fades to silence and the record keeps an empty gain.
    game.Tag("sfade", {});
    EXPECT_EQ(game.Mix().second, 0.0);
    ASSERT_EQ(game.Records().bgmBlock.attributes.count("gain"), 1u);
    EXPECT_EQ(game.Records().bgmBlock.Get("gain"), "");
    EXPECT_TRUE(game.Records().bgmLooping);
}

TEST(CSolvaneSoundTagsTest, ReplayPlaysWithoutRecordingAndDebugSkipRecordsWithoutPlaying)
{
    SoundGame game;
    game.Tag("splay", {{"file", "a"}}, true);
    game.Tag("seplay", {{"id", "x"}, {"file", "e"}, {"loop", "1"}}, true);
    ExpectLevel(game.Level(), kMusicA + kEffect);
    EXPECT_FALSE(game.Records().bgmLooping);
    EXPECT_TRUE(game.Records().loopingSounds.empty());
    game.Tag("sstop", {}, true);
    game.Tag("sestop", {{"id", "x"}}, true);
    EXPECT_EQ(game.Level(), 0.0);

    game.Engine().SetDebugSkipTarget(99);
    game.Tag("splay", {{"file", "b"}});
    game.Tag("sxfade", {{"file", "c"}});
    game.Tag("seplay", {{"id", "y"}, {"file", "e"}, {"loop", "1"}});
    game.Engine().SetDebugSkipTarget(0);
    EXPECT_EQ(game.Level(), 0.0);
    EXPECT_TRUE(game.Records().bgmLooping);
    EXPECT_EQ(game.Records().bgmBlock.name, "sxfade");
    EXPECT_EQ(game.Records().loopingSounds.at("y").Get("file"), "e");
}

TEST(CSolvaneSoundTagsTest, EffectsLoopOrPlayOnceUnderTheirIds)
{
    SoundGame game;
    game.Tag("seplay", {{"id", "rain"}, {"file", "e"}, {"loop", "1"}});
    game.Tag("sefadein", {{"id", "shot"}, {"file", "shot"}, {"time", "0"}});
    ExpectLevel(game.Level(), kEffect + kShot);
    game.Mixer()->Render(std::vector<float>(2000).data(), 1000);
    ExpectLevel(game.Level(), kEffect);  // the one-shot has ended, the loop goes on
    EXPECT_EQ(game.Records().loopingSounds.at("rain").name, "seplay");
    EXPECT_EQ(game.Records().loopingSounds.at("shot").name, "");  // not looping: an empty block

    // The same id again stops the first sound at once.
    game.Tag("seplay", {{"id", "rain"}, {"file", "shot"}, {"loop", "1"}});
    EXPECT_EQ(game.Effects().GetState(1), 0);
    ExpectLevel(game.Level(), kShot);
    EXPECT_EQ(game.Records().loopingSounds.at("rain").Get("file"), "shot");

    // An empty id is an id like any other; a missing file stops the old sound and reports.
    game.Tag("seplay", {{"file", "e"}, {"loop", "1"}});
    game.Tag("seplay", {{"file", "missing"}});
    EXPECT_EQ(game.Errors(kFileError), 1);
    EXPECT_EQ(game.Records().loopingSounds.at("").Get("file"), "e");
    ExpectLevel(game.Level(), kShot);

    game.Tag("sefadeout", {{"id", "rain"}, {"time", "200"}});
    EXPECT_EQ(game.Records().loopingSounds.count("rain"), 0u);
    game.Wait(300);
    EXPECT_EQ(game.Level(), 0.0);
}

TEST(CSolvaneSoundTagsTest, EffectFadePanAndGroupGain)
{
    SoundGame game;
    game.Engine().GetVariables().SetInt("s.segain.rain", 500);
    game.Tag("seplay", {{"id", "rain"}, {"file", "e"}, {"loop", "1"}, {"gain", "1000"}});
    ExpectLevel(game.Level(), kEffect / 2);

    game.Tag("sefade", {{"id", "rain"}, {"gain", "500"}, {"time", "200"}});
    game.Tag("sepan", {{"id", "rain"}, {"pan", "-1000"}});
    game.Wait(300);
    const auto [left, right] = game.Mix();
    ExpectLevel(left, kEffect / 4);
    EXPECT_EQ(right, 0.0);
    const CScriptBlock& record = game.Records().loopingSounds.at("rain");
    EXPECT_EQ(record.Get("gain"), "500");
    EXPECT_EQ(record.Get("pan"), "-1000");
    EXPECT_EQ(record.Get("file"), "e");

    // No sound under the id: the record gets an empty entry with the value.
    game.Tag("sefade", {{"id", "wind"}, {"gain", "300"}});
    EXPECT_EQ(game.Records().loopingSounds.at("wind").name, "");
    EXPECT_EQ(game.Records().loopingSounds.at("wind").Get("gain"), "300");

    game.Tag("sestop", {{"id", "rain"}});
    EXPECT_EQ(game.Level(), 0.0);
    EXPECT_EQ(game.Records().loopingSounds.count("rain"), 0u);
}

TEST(CSolvaneSoundTagsTest, SkippableEffectDuringSkipOnlyStopsTheEarlierOne)
{
    SoundGame game;
    game.Tag("seplay", {{"id", "step"}, {"file", "e"}, {"loop", "1"}});
    game.Engine().SetCommandSkip(true, true);
    game.Tag("seplay", {{"id", "step"}, {"file", "shot"}, {"skippable", "1"}});
    EXPECT_EQ(game.Level(), 0.0);
    EXPECT_EQ(game.Records().loopingSounds.at("step").Get("file"), "e");
    // Not skippable: it plays during the skip too.
    game.Tag("seplay", {{"id", "step"}, {"file", "e"}, {"skippable", "0"}});
    ExpectLevel(game.Level(), kEffect);
}

TEST(CSolvaneSoundTagsTest, VoicePlaysAndMarksItsTextInThePage)
{
    SoundGame game;
    game.Tag("voice", {{"id", "v"}, {"file", "shot"}});
    game.Tag("/voice", {});
    ExpectLevel(game.Level(), kShot);
    const std::vector<CScriptBlock>& page = game.Records().pageBlocks.at("");
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].name, "voice");
    EXPECT_EQ(page[0].Get("file"), "shot");
    EXPECT_EQ(page[1].name, "/voice");
    EXPECT_EQ(game.Records().loopingSounds.at("v").name, "");

    // Replayed after a load, a voice is silent and records nothing.
    game.Records().pageBlocks.clear();
    game.Records().loopingSounds.clear();
    game.Tag("voice", {{"id", "v"}, {"file", "e"}}, true);
    game.Tag("/voice", {}, true);
    ExpectLevel(game.Level(), kShot);
    EXPECT_TRUE(game.Records().pageBlocks.empty());
    EXPECT_TRUE(game.Records().loopingSounds.empty());

    // The backlog's voice link plays the voice again through the effect tag, recording nothing.
    CScriptBlock voice("voice", 3);
    voice.attributes = {{"id", "v"}, {"file", "e"}};
    game.Engine().GetBackLog()->PlayVoiceLink(voice, nullptr);
    ExpectLevel(game.Level(), kEffect);
    EXPECT_TRUE(game.Records().pageBlocks.empty());
    EXPECT_TRUE(game.Records().loopingSounds.empty());
}

TEST(CSolvaneSoundTagsTest, ScriptTagsReachTheirHandlers)
{
    test::TempFolder folder;
    test::GameRunner runner(folder.Path(), test::GameRunner::Options::ErrorsOnly());
    runner.WriteFile("first.iet", "[splay file=a gain=500]\n[seplay id=x file=e loop=1]\n"
                                  "[voice id=y file=shot]\n[/voice]\n[sestop id=missing]\n[stop]\n");
    runner.WriteFile("a.wav", Constant(8192, 48000));
    runner.WriteFile("e.wav", Constant(1024, 48000));
    runner.WriteFile("shot.wav", Constant(512, 480));
    ASSERT_FALSE(runner.Boot());
    runner.Step();
    float out[2] = {};
    runner.Mixer()->Render(out, 1);
    ExpectLevel(out[0] * 32768.0, kMusicA / 2 + kEffect + kShot);
    EXPECT_EQ(runner.Log(), "");
}

TEST(CSolvaneSoundTagsTest, WaitForAnEffectEndsOnceItHasPlayed)
{
    test::TempFolder folder;
    test::GameRunner runner(folder.Path(), test::GameRunner::Options::ErrorsOnly());
    runner.WriteFile("first.iet",
                     "[seplay id=x file=shot buffer=-1]\n[wait se=x]\n[debugprint level=1 data=after]\n[stop]\n");
    runner.WriteFile("shot.wav", Constant(512, 480));
    ASSERT_FALSE(runner.Boot());
    runner.Step(3);
    EXPECT_EQ(runner.Log(), "");
    // One static buffer ends as soon as the mixer has played its 480 frames; nothing else moves it.
    runner.Mixer()->Render(std::vector<float>(2000).data(), 1000);
    runner.Step(2);
    EXPECT_EQ(runner.LogLines(), std::vector<std::string>{"first.iet(3): after"});
}

// Sets SDL's audio driver for the life of the object, then puts the old value back.
class AudioDriverOverride {
public:
    explicit AudioDriverOverride(const char* driver)
    {
        if (const char* old = std::getenv("SDL_AUDIODRIVER")) {
            m_old = old;
        }
        setenv("SDL_AUDIODRIVER", driver, 1);
    }
    ~AudioDriverOverride()
    {
        if (m_old) {
            setenv("SDL_AUDIODRIVER", m_old->c_str(), 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
        }
    }
    AudioDriverOverride(const AudioDriverOverride&) = delete;
    AudioDriverOverride& operator=(const AudioDriverOverride&) = delete;

private:
    std::optional<std::string> m_old;
};

std::string OggTone(int frames)
{
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        samples.push_back(static_cast<float>(0.4 * std::sin(2.0 * M_PI * 440.0 * i / 22050.0)));
    }
    return demo::EncodeVorbis(1, 22050, samples);
}

// A machine where no sound device opens: the sounds still run, paced by the clock, and only
// one line says that nothing is heard.
TEST(CSolvaneSoundTagsTest, WithoutASoundDeviceSoundsRunOnTheClock)
{
    const AudioDriverOverride noDevice("no-such-driver");
    test::GameRunner::Options options;
    options.debugLevel = LogLevel::Warning;
    options.soundDevice = true;
    test::GameRunner runner(options);
    runner.WriteFile("first.iet", "[splay file=music]\n"
                                  "[seplay id=bell file=bell]\n"
                                  "[setonsoundfinish id=bell handler=debugprint level=1 data=rang]\n"
                                  "[var name=m system=get_sound_info]\n"
                                  "[var name=b system=get_sound_info id=bell]\n"
                                  "[wait se=bell]\n"
                                  "[debugprint level=1 data=waited]\n"
                                  "[save file=slot.dat]\n"
                                  "[stop]\n");
    runner.WriteFile("music.ogg", OggTone(22050));
    runner.WriteFile("bell.ogg", OggTone(4410));
    ASSERT_FALSE(runner.Boot());
    runner.Step();
    EXPECT_EQ(runner.Variable("m.playing"), "2");
    EXPECT_EQ(runner.Variable("b.playing"), "1");

    // The bell (0.2 s, halves of two seconds) is known to have ended at the second refill after
    // its start, once the clock has run past the first half: about two seconds.
    runner.Step(100);
    EXPECT_EQ(runner.LogLines(), std::vector<std::string>{kNoSoundDeviceLine});
    runner.Step(40);
    EXPECT_EQ(runner.LogLines(), (std::vector<std::string>{kNoSoundDeviceLine, "  (0): rang", "first.iet(7): waited"}));
    CSoundManager& music = *runner.Engine().GetMusicSoundManager();
    EXPECT_EQ(music.GetState(1), 2);

    // The music is in the slot: stopped, then loaded, it plays again.
    CScriptBlock stop("sstop", 1);
    runner.Engine().DispatchTag(stop, false);
    EXPECT_EQ(music.GetState(1), 0);
    ASSERT_FALSE(runner.Engine().GetSaveData()->Load(LoadRequest{"slot.dat", false}));
    runner.Step(2);
    CScriptBlock query("var", 1);
    query.attributes = {{"name", "loaded"}, {"system", "get_sound_info"}};
    runner.Engine().DispatchTag(query, false);
    EXPECT_EQ(runner.Variable("loaded.playing"), "2");
    EXPECT_EQ(runner.Log().find(kFileError), std::string::npos) << runner.Log();
}

}  // namespace
}  // namespace solvane
