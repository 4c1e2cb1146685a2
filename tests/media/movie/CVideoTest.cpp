#include "media/movie/CVideo.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "media/render/CGdiRenderer.h"
#include "media/render/ISurface.h"
#include "media/sound/CMixer.h"
#include "platform/Clock.h"
#include "platform/PowerNotifications.h"
#include "support/MovieFixtures.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

namespace solvane {
namespace {

// Frame f of the test movies: red, green, blue, white, gray.
std::uint32_t ColourOf(int frame)
{
    static const std::uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080};
    return colours[frame % 5];
}

class CVideoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetMillisecondsSource([this] { return m_now.load(); });
        m_video.SetMixer(m_mixer);
    }
    void TearDown() override { platform::SetMillisecondsSource({}); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        return m_folder.Write(name, bytes).string();
    }

    // 16x8 pictures at 10 a second, five of them, and 22.05 kHz stereo sound of one value.
    std::string FiveFrameMovie(int sampleRate = 22050)
    {
        const std::string bytes = test::EncodeFfmpegMovie("nut", 16, 8, 10, 5, ColourOf, sampleRate, 8000);
        EXPECT_FALSE(bytes.empty());
        return Write("movie.nut", bytes);
    }

    std::uint32_t ShownAt(std::uint32_t time)
    {
        m_now = time;
        m_video.Update();
        const auto& frame = m_video.GetFrame();
        if (!frame) {
            return 0xDEADBEEF;
        }
        frame->Lock();
        return frame->GetPixel({8, 4}).value_or(0xDEADBEEF) & 0xFFFFFF;
    }

    // The mean of the left channel over the next frames the mixer renders.
    float MixedLevel(int frames = 480)
    {
        std::vector<float> out(static_cast<std::size_t>(frames) * 2);
        m_mixer->Render(out.data(), frames);
        float sum = 0.0f;
        for (int i = 0; i < frames; ++i) {
            sum += out[static_cast<std::size_t>(i) * 2];
        }
        return sum / static_cast<float>(frames);
    }

    std::atomic<std::uint32_t> m_now{2000};
    test::TempFolder m_folder;
    std::shared_ptr<CMixer> m_mixer = std::make_shared<CMixer>(48000);
    CVideo m_video{nullptr, std::make_shared<CGdiRenderer>()};
};

// Notifications a test raises by hand; what the player asks of them is kept in a state the test
// holds on to.
struct FakePowerState {
    int starts = 0;
    bool listening = false;
    platform::PowerNotice next = platform::PowerNotice::None;
};

class FakePowerNotifications : public platform::PowerNotifications {
public:
    explicit FakePowerNotifications(std::shared_ptr<FakePowerState> state) : m_state(std::move(state)) {}
    void Start() override
    {
        ++m_state->starts;
        m_state->listening = true;
    }
    void Stop() override { m_state->listening = false; }
    platform::PowerNotice Poll() override
    {
        EXPECT_TRUE(m_state->listening) << "polled while not listening";
        return std::exchange(m_state->next, platform::PowerNotice::None);
    }

private:
    std::shared_ptr<FakePowerState> m_state;
};

TEST(CVideoFitTest, VideoKeepsItsAspectCentredInTheWindow)
{
    struct Case {
        std::int32_t vw, vh, cw, ch, left, top, right, bottom;
    };
    const Case cases[] = {
        {640, 480, 1280, 720, 160, 0, 1120, 720},  // bars left and right
        {1920, 800, 1280, 720, 0, 93, 1280, 626},  // h' = 533, top = 93
        {1280, 720, 1280, 720, 0, 0, 1280, 720},
        {16, 8, 32, 24, 0, 4, 32, 20},
        {0, 8, 32, 24, 0, 0, 0, 0},  // nothing to show
    };
    for (const Case& c : cases) {
        const CVideo::Placement p = CVideo::FitVideo(c.vw, c.vh, c.cw, c.ch);
        EXPECT_EQ((std::vector<int>{p.left, p.top, p.right, p.bottom}),
                  (std::vector<int>{c.left, c.top, c.right, c.bottom}))
            << c.vw << "x" << c.vh << " in " << c.cw << "x" << c.ch;
    }
}

TEST_F(CVideoTest, PicturesFollowTheClockAndTheMovieEndsAfterTheLast)
{
    ASSERT_FALSE(m_video.Play(FiveFrameMovie(), 1000));
    EXPECT_TRUE(m_video.IsPlaying());
    EXPECT_EQ(ShownAt(2000), ColourOf(0));
    EXPECT_EQ(m_video.GetFrame()->GetWidth(), 16);
    EXPECT_EQ(ShownAt(2099), ColourOf(0));
    EXPECT_EQ(ShownAt(2100), ColourOf(1));
    EXPECT_EQ(ShownAt(2350), ColourOf(3));
    EXPECT_EQ(ShownAt(2450), ColourOf(4));
    EXPECT_TRUE(m_video.IsPlaying());
    ShownAt(2500);  // the last picture and the sound are over
    EXPECT_FALSE(m_video.IsPlaying());
    EXPECT_FALSE(m_video.GetFrame());
}

TEST_F(CVideoTest, PicturesOfAnyWidthConvertWhole)
{
    const std::string path = Write("odd.nut", test::EncodeFfmpegMovie("nut", 13, 5, 10, 1, ColourOf, 0, 0));
    ASSERT_FALSE(m_video.Play(path, 1000));
    m_video.Update();
    const auto& frame = m_video.GetFrame();
    ASSERT_TRUE(frame);
    frame->Lock();
    for (const auto& at : {TPoint<std::int32_t>{0, 0}, {12, 4}, {6, 2}}) {
        EXPECT_EQ(frame->GetPixel(at).value_or(0) & 0xFFFFFF, ColourOf(0));
    }
}

TEST_F(CVideoTest, SoundPlaysOnAVoiceAtTheMovieVolume)
{
    struct Case {
        std::int32_t volume;
        float gain;  // 2000 log10(volume / 1000) hundredths of a decibel
    };
    for (const Case c : {Case{1000, 1.0f}, Case{500, std::pow(10.0f, -602.0f / 2000.0f)}, Case{0, 0.0f}}) {
        m_now = 2000;
        ASSERT_FALSE(m_video.Play(FiveFrameMovie(), c.volume));
        EXPECT_EQ(MixedLevel(), 0.0f) << "nothing before the first update";
        m_video.Update();
        EXPECT_NEAR(MixedLevel(), 8000.0f / 32768.0f * c.gain, 0.002f) << c.volume;
        m_video.Stop();
        EXPECT_EQ(MixedLevel(), 0.0f);
    }
}

TEST_F(CVideoTest, MovieWithoutSoundOrMixerPlaysSilent)
{
    ASSERT_FALSE(m_video.Play(FiveFrameMovie(0), 1000));
    EXPECT_EQ(ShownAt(2000), ColourOf(0));
    EXPECT_EQ(MixedLevel(), 0.0f);
    m_video.SetMixer(nullptr);
    ASSERT_FALSE(m_video.Play(FiveFrameMovie(), 1000));
    EXPECT_EQ(ShownAt(2000), ColourOf(0));
    EXPECT_EQ(MixedLevel(), 0.0f);
}

TEST_F(CVideoTest, SecondPlayReplacesTheFirstAndStopEndsIt)
{
    ASSERT_FALSE(m_video.Play(FiveFrameMovie(), 1000));
    ShownAt(2000);
    ShownAt(2300);
    ASSERT_FALSE(m_video.Play(FiveFrameMovie(), 1000));
    EXPECT_EQ(ShownAt(2300), ColourOf(0));
    m_video.Stop();
    EXPECT_FALSE(m_video.IsPlaying());
    m_video.Stop();
}

// 3 s of a 500 Hz tone whose amplitude climbs steadily, on Vorbis pages of a second each (as
// FFmpeg's Ogg muxer writes them) between Theora pages of one picture each: a gap, a repeat or a
// jump in the sound shows as a level off the line.
class CVideoPagedSoundTest : public CVideoTest {
protected:
    static constexpr int Rate = 48000;  // the mixer's rate: the voice is mixed without resampling
    static constexpr int Seconds = 3;
    static constexpr int StepMs = 20;
    static constexpr std::size_t Steps = Seconds * 1000 / StepMs;

    static double Amplitude(double seconds) { return 0.1 + 0.25 * seconds; }
    // A sine's root mean square is its amplitude over the square root of two.
    static double LevelOfStep(std::size_t step)
    {
        return Amplitude((static_cast<double>(step) + 0.5) * StepMs / 1000.0) / std::sqrt(2.0);
    }

    std::string RampMovie()
    {
        test::TheoraSettings settings;
        settings.width = 32;  // FFmpeg's Theora decoder takes no smaller picture
        settings.height = 32;
        settings.fpsNumerator = 25;
        const std::string bytes = test::EncodeTheoraVorbis(
            settings, 25 * Seconds, [](int) { return test::YuvPicture::Flat(32, 32, 128); }, Rate, Rate * Seconds,
            [](int frame) {
                const double t = static_cast<double>(frame) / Rate;
                return static_cast<float>(Amplitude(t) * std::sin(2.0 * M_PI * 500.0 * t));
            },
            1000);
        EXPECT_FALSE(bytes.empty());
        return Write("paged.ogv", bytes);
    }

    // Plays in frames of 20 ms (the clock moves on, the player updates, the mixer renders 20 ms),
    // with no updates from lateFrom to lateTo ms: the root mean square of the left channel per frame.
    std::vector<double> PlayToTheEnd(int lateFrom = 0, int lateTo = 0)
    {
        constexpr int StepFrames = Rate * StepMs / 1000;
        std::vector<double> levels;
        std::vector<float> out(static_cast<std::size_t>(StepFrames) * 2);
        for (int step = 0; m_video.IsPlaying() && step < 1000; ++step) {
            m_now = 2000 + static_cast<std::uint32_t>(step * StepMs);
            if (step * StepMs < lateFrom || step * StepMs >= lateTo) {
                m_video.Update();
            }
            m_mixer->Render(out.data(), StepFrames);
            double sum = 0.0;
            for (int i = 0; i < StepFrames; ++i) {
                sum += static_cast<double>(out[static_cast<std::size_t>(i) * 2]) * out[static_cast<std::size_t>(i) * 2];
            }
            levels.push_back(std::sqrt(sum / StepFrames));
        }
        EXPECT_FALSE(m_video.IsPlaying());
        return levels;
    }

    // The frames from..to (ms) have the ramp's level; the first ten that do not are reported.
    static void ExpectRamp(const std::vector<double>& levels, int from, int to)
    {
        int wrong = 0;
        for (std::size_t i = static_cast<std::size_t>(from / StepMs); i < static_cast<std::size_t>(to / StepMs); ++i) {
            ASSERT_LT(i, levels.size());
            if (std::abs(levels[i] - LevelOfStep(i)) > 0.015 && wrong++ < 10) {
                ADD_FAILURE() << "at " << i * StepMs << " ms the level is " << levels[i] << ", not " << LevelOfStep(i);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(CVideoPagedSoundTest, OggSoundOnSecondLongPagesReachesTheMixerWholeAndInOrder)
{
    ASSERT_FALSE(m_video.Play(RampMovie(), 1000));
    const std::vector<double> levels = PlayToTheEnd();
    ASSERT_GE(levels.size(), Steps);
    ExpectRamp(levels, 0, Seconds * 1000);
    // After the sound's end the voice plays silence, not what the ring held before.
    for (std::size_t i = Steps; i < levels.size(); ++i) {
        EXPECT_EQ(levels[i], 0.0) << i * StepMs << " ms";
    }
}

TEST_F(CVideoPagedSoundTest, AfterLateFramesTheSoundGoesOnWithTheClockAndTheGapIsSilent)
{
    ASSERT_FALSE(m_video.Play(RampMovie(), 1000));
    // No update from 2.2 s to 2.8 s: the sound was written to about 2.18 + 0.25 s, and the voice's
    // ring of 2 s still holds what played from 0.45 s on.
    const std::vector<double> levels = PlayToTheEnd(2200, 2800);
    ASSERT_GE(levels.size(), Steps);
    ExpectRamp(levels, 0, 2400);
    for (std::size_t i = 2480 / StepMs; i < 2800 / StepMs; ++i) {
        EXPECT_EQ(levels[i], 0.0) << "not the ring's old sound at " << i * StepMs << " ms";
    }
    ExpectRamp(levels, 2800, Seconds * 1000);
}

TEST_F(CVideoTest, LockScreenSaverAndMonitorOffStopTheMovieAndNothingListensBetweenMovies)
{
    const auto state = std::make_shared<FakePowerState>();
    m_video.SetPowerNotifications(std::make_unique<FakePowerNotifications>(state));
    EXPECT_FALSE(state->listening);
    m_video.Play(m_folder.Path().string() + "/missing.nut", 1000);
    EXPECT_EQ(state->starts, 0) << "a movie that does not start listens for nothing";

    const std::string movie = FiveFrameMovie();
    for (const platform::PowerNotice notice :
         {platform::PowerNotice::SessionLocked, platform::PowerNotice::ScreenSaverStarted,
          platform::PowerNotice::MonitorOff}) {
        ASSERT_FALSE(m_video.Play(movie, 1000));
        EXPECT_TRUE(state->listening);
        EXPECT_EQ(ShownAt(2000), ColourOf(0));
        EXPECT_EQ(ShownAt(2100), ColourOf(1)) << "no notice, the movie goes on";
        state->next = notice;
        m_video.Update();
        EXPECT_FALSE(m_video.IsPlaying()) << static_cast<int>(notice);
        EXPECT_FALSE(m_video.GetFrame());
        EXPECT_FALSE(state->listening);
        EXPECT_EQ(MixedLevel(), 0.0f) << "the sound stops with the picture";
    }
    EXPECT_EQ(state->starts, 3);

    // A movie that ends by itself or is stopped lets go of the notifications too.
    ASSERT_FALSE(m_video.Play(movie, 1000));
    ShownAt(2000);
    ShownAt(2500);
    EXPECT_FALSE(m_video.IsPlaying());
    EXPECT_FALSE(state->listening);
    ASSERT_FALSE(m_video.Play(movie, 1000));
    m_video.Stop();
    EXPECT_FALSE(state->listening);
}

// The system's notifications on a bus of the test's own, which stands for both the session bus and
// the system bus.
class CVideoBusTest : public CVideoTest {
protected:
    void SetUp() override
    {
        CVideoTest::SetUp();
        ASSERT_FALSE(m_bus.Address().empty()) << "dbus-daemon did not start";
        m_sessionBus.emplace("DBUS_SESSION_BUS_ADDRESS", m_bus.Address());
        m_systemBus.emplace("DBUS_SYSTEM_BUS_ADDRESS", m_bus.Address());
    }
    void TearDown() override
    {
        m_video.Stop();
        m_systemBus.reset();
        m_sessionBus.reset();
        CVideoTest::TearDown();
    }

    // Updates until the movie stops, for at most a second of real time; the movie's clock stands.
    bool StopsSoon()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (m_video.IsPlaying() && std::chrono::steady_clock::now() < deadline) {
            m_video.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return !m_video.IsPlaying();
    }
    // Updates for a while in which a signal sent before would have come.
    bool PlaysOn()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_video.Update();
        return m_video.IsPlaying();
    }

    test::PrivateBus m_bus;
    std::optional<test::ScopedEnv> m_sessionBus;
    std::optional<test::ScopedEnv> m_systemBus;
};

TEST_F(CVideoBusTest, ScreenSaverStartingOnTheSessionBusStopsTheMovie)
{
    ASSERT_FALSE(m_video.Play(FiveFrameMovie(), 1000));
    m_video.Update();
    // No logind answers on this bus: that source is skipped and the movie plays on.
    EXPECT_TRUE(PlaysOn());
    ASSERT_FALSE(m_bus.Emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", false));
    EXPECT_TRUE(PlaysOn()) << "the screen saver ending stops nothing";
    ASSERT_FALSE(m_bus.Emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", true));
    EXPECT_TRUE(StopsSoon());

    // The next movie listens afresh.
    ASSERT_FALSE(m_video.Play(FiveFrameMovie(), 1000));
    EXPECT_TRUE(PlaysOn());
    ASSERT_FALSE(m_bus.Emit("/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", true));
    EXPECT_TRUE(StopsSoon());
}

TEST_F(CVideoBusTest, LogindLockingThisSessionStopsTheMovie)
{
    ASSERT_FALSE(m_bus.OwnName("org.freedesktop.login1"));
    ASSERT_FALSE(m_video.Play(FiveFrameMovie(), 1000));
    // The player asks which session is ours.
    ASSERT_FALSE(m_bus.AnswerCall("GetSessionByPID", "/org/freedesktop/login1/session/_31", 5000));
    EXPECT_TRUE(PlaysOn());
    ASSERT_FALSE(m_bus.Emit("/org/freedesktop/login1/session/_32", "org.freedesktop.login1.Session", "Lock"));
    EXPECT_TRUE(PlaysOn()) << "another session's lock is not ours";
    ASSERT_FALSE(m_bus.Emit("/org/freedesktop/login1/session/_31", "org.freedesktop.login1.Session", "Lock"));
    EXPECT_TRUE(StopsSoon());
}

TEST_F(CVideoTest, MissingBusesAreSkippedSilently)
{
    // The address the engine sets when the login has no session bus fails at once.
    const test::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    const test::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_folder.Path().string() + "/no-bus");
    ASSERT_FALSE(m_video.Play(FiveFrameMovie(), 1000));
    EXPECT_EQ(ShownAt(2000), ColourOf(0));
    EXPECT_EQ(ShownAt(2450), ColourOf(4));
    ShownAt(2500);
    EXPECT_FALSE(m_video.IsPlaying());
}

TEST_F(CVideoTest, FilesThatAreNotMoviesLeaveThePlayerIdle)
{
    FiveFrameMovie();
    const std::string cases[] = {
        m_folder.Path().string() + "/missing.nut",
        Write("junk.nut", "this is not a movie"),
        Write("empty.avi", ""),
        // Lists that name other resources: no second file or address is ever opened.
        Write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://127.0.0.1:9/a.ts\n#EXT-X-ENDLIST\n"),
        Write("list.ffconcat", "ffconcat version 1.0\nfile movie.nut\n"),
    };
    for (const std::string& path : cases) {
        m_video.Play(path, 1000);
        m_video.Update();
        EXPECT_FALSE(m_video.GetFrame()) << path;
        m_video.Stop();
    }
}

}  // namespace
}  // namespace solvane
