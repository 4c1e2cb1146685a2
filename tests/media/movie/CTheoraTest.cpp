/*
 * Tests the YUV-to-pixel row converters and CTheora playback. The fast converter must match the
 * reference, and the reference must match hand-worked pixels. The fixture encodes flat-luma Theora
 * movies through the test helpers and writes them to temporary files. It drives a fake clock
 * through m_now and finds the shown frame from the luma of one pixel. The playback tests cover
 * frame requests against time, the delay margin, companion mask movies, picture offsets, ending,
 * looping, pausing, other streams first, and broken files.
 */
#include "media/movie/CTheora.h"

#include <atomic>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "base/CFile.h"
#include "base/FileFunctions.h"
#include "media/movie/YuvConversion.h"
#include "media/render/CSurface.h"
#include "platform/Clock.h"
#include "support/MovieFixtures.h"
#include "support/TestPaths.h"

namespace solvane {
namespace {

using test::EncodeTheora;
using test::TheoraSettings;
using test::YuvPicture;

// Luma of frame f in the numbered movies: far enough apart to survive the codec.
std::uint8_t LevelOf(int frame)
{
    // The levels run from 30 to 210 in steps of 20 and repeat every 10 frames, so FrameOf reports
    // frames modulo 10.
    return static_cast<std::uint8_t>(30 + 20 * (frame % 10));
}

// Which numbered frame a gray pixel shows; -1 when none is close.
int FrameOf(std::uint32_t pixel)
{
    // Flat luma with neutral chroma gives equal colour bytes, so the low byte alone names the
    // level.
    const int level = static_cast<int>(pixel & 0xFF);
    for (int f = 0; f < 10; ++f) {
        if (std::abs(level - LevelOf(f)) <= 3) {
            return f;
        }
    }
    return -1;
}

class CTheoraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Playback time moves only when a test assigns m_now. TearDown clears the source so
        // nothing later reads this fixture.
        platform::SetMillisecondsSource([this] { return m_now.load(); });
    }
    void TearDown() override { platform::SetMillisecondsSource({}); }

    std::shared_ptr<CFile> Movie(const std::string& name, const std::string& bytes)
    {
        auto file = CreateDiskFile();
        // The file name matters: a file named with _m beside the movie is picked up as its mask.
        EXPECT_FALSE(file->Open(FromOsPath(m_folder.Write(name, bytes).string())));
        return file;
    }

    static std::string Numbered(int frames, TheoraSettings settings = {})
    {
        // Default settings give the 16-pixel width and the 100 ms frame time that the first
        // playback test asserts.
        return EncodeTheora(settings, frames,
                            [&](int f) { return YuvPicture::Flat(settings.width, settings.height, LevelOf(f)); });
    }

    // Updates at the given clock time and answers the frame the target shows.
    int ShownAt(CTheora& movie, std::uint32_t time)
    {
        m_now = time;
        movie.Update();
        return FrameOf(m_target->GetPixel({3, 3}).value_or(0));
    }

    std::atomic<std::uint32_t> m_now{1000};
    test::TempFolder m_folder;
    std::shared_ptr<CSurface> m_target = std::make_shared<CSurface>();
};

TEST(YuvConversionTest, HandWorkedPixels)
{
    struct Case {
        std::uint8_t y, cb, cr;
        // The expected pixels are packed as 0xAARRGGBB, and with no alpha plane the top byte is
        // 0xFF.
        std::uint32_t pixel;
    };
    // B = Y + 1.772 (Cb - 128), G = Y - 0.714136 (Cr - 128) - 0.344136 (Cb - 128), R = Y + 1.402 (Cr - 128).
    const Case cases[] = {
        {100, 128, 128, 0xFF646464},  // neutral chroma keeps the luma
        {50, 128, 200, 0xFF970032},  // R 50 + 100.9 = 151, G 50 - 51.4 clamps to 0
        {128, 60, 128, 0xFF809708},  // G 128 + 23.4 = 151, B 128 - 120.5 = 8
        {250, 255, 255, 0xFFFF74FF},  // R and B clamp to 255, G 250 - 90.7 - 43.7 = 115.6, floored 116
    };
    for (const Case& c : cases) {
        std::uint32_t reference = 0;
        std::uint32_t fast[2] = {};
        const std::uint8_t luma[2] = {c.y, c.y};
        ConvertYuvRowReference(&c.y, &c.cb, &c.cr, nullptr, &reference, 1, 0);
        // With shift 1 both luma samples share the one chroma pair, which checks the pairing in
        // the fast path.
        ConvertYuvRow(luma, &c.cb, &c.cr, nullptr, fast, 2, 1);
        EXPECT_EQ(reference, c.pixel) << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
        EXPECT_EQ(fast[0], reference);
        EXPECT_EQ(fast[1], reference);
    }
}

TEST(YuvConversionTest, FastRowsMatchTheReference)
{
    std::mt19937 random(7);
    for (int width : {1, 2, 7, 16, 33}) {
        for (int shift : {0, 1}) {
            // Odd widths give a last chroma sample that covers a single luma pixel when chroma is
            // halved.
            const int chroma = shift ? (width + 1) / 2 : width;
            std::vector<std::uint8_t> y(static_cast<std::size_t>(width)), a(y.size()),
                cb(static_cast<std::size_t>(chroma)), cr(cb.size());
            for (int round = 0; round < 200; ++round) {
                for (auto* plane : {&y, &a, &cb, &cr}) {
                    for (auto& v : *plane) {
                        v = static_cast<std::uint8_t>(random());
                    }
                }
                // Each random row is converted once without an alpha plane and once with one.
                for (const std::uint8_t* alpha :
                     {static_cast<const std::uint8_t*>(nullptr), static_cast<const std::uint8_t*>(a.data())}) {
                    std::vector<std::uint32_t> expected(y.size()), actual(y.size());
                    ConvertYuvRowReference(y.data(), cb.data(), cr.data(), alpha, expected.data(), width, shift);
                    ConvertYuvRow(y.data(), cb.data(), cr.data(), alpha, actual.data(), width, shift);
                    ASSERT_EQ(actual, expected) << "width " << width << " shift " << shift;
                }
            }
        }
    }
}

TEST_F(CTheoraTest, OpensAndShowsFramesAsTheClockAsks)
{
    CTheora movie;
    ASSERT_FALSE(movie.Open(m_target, Movie("a.ogv", Numbered(8)), false));
    EXPECT_EQ(m_target->GetWidth(), 16);
    EXPECT_EQ(m_target->GetFormat(), Argb32);
    // 10 frames a second gives 100 ms per frame.
    EXPECT_FLOAT_EQ(movie.GetMillisecondsPerFrame(), 100.0f);
    EXPECT_TRUE(movie.IsPlaying());
    // With no mask file beside the movie, HasMask is false and the top byte checked below is 255.
    EXPECT_FALSE(movie.HasMask());

    EXPECT_EQ(ShownAt(movie, 1000), 0);  // the first shown frame starts the clock, asks for frame 1
    EXPECT_EQ(ShownAt(movie, 1030), 1);  // frame 1 was decoded meanwhile; frame 2 is not due
    EXPECT_EQ(ShownAt(movie, 1060), 1);  // nothing was asked for
    EXPECT_EQ(ShownAt(movie, 1100), 1);  // n = 1: asks for frame 2
    EXPECT_EQ(ShownAt(movie, 1200), 2);
    EXPECT_EQ(m_target->GetPixel({3, 3}).value_or(0) >> 24, 255u);
}

TEST_F(CTheoraTest, ThirtyFramesASecondRoundsItsFrameTime)
{
    CTheora movie;
    TheoraSettings settings;
    settings.fpsNumerator = 30000;
    settings.fpsDenominator = 1000;
    ASSERT_FALSE(movie.Open(m_target, Movie("a.ogv", Numbered(2, settings)), false));
    // 30000 / 1000 frames a second is 1000 / 30 = 33.333 ms, kept as a fraction of a millisecond.
    EXPECT_NEAR(movie.GetMillisecondsPerFrame(), 33.333f, 0.001f);
}

TEST_F(CTheoraTest, DelayMarginDecidesWhetherALateMovieSkipsAhead)
{
    struct Case {
        std::int32_t margin;
        int shown;  // frame after one update 1 s late at 10 fps (9 frames behind)
    };
    // Without a margin one frame more is asked for; with 100 ms the request grows by 1 + 9.
    for (const Case c : {Case{-1, 2}, Case{100, 1 + 10}, Case{2000, 2}}) {
        CTheora movie;
        ASSERT_FALSE(movie.Open(m_target, Movie("a.ogv", Numbered(20)), false));
        movie.SetDelayMargin(c.margin);
        ShownAt(movie, 1000);
        EXPECT_EQ(ShownAt(movie, 2000), 1);
        // Frame 11 has the same luma as frame 1, so the expected frame is compared modulo 10.
        EXPECT_EQ(ShownAt(movie, 2000), c.shown % 10) << "margin " << c.margin;
    }
}

TEST_F(CTheoraTest, MaskMovieGivesAlphaFromItsLuma)
{
    const std::string colour = EncodeTheora({}, 3, [](int) { return YuvPicture::Flat(16, 16, 100); });
    const std::string mask = EncodeTheora({}, 3, [](int f) { return YuvPicture::Flat(16, 16, f == 0 ? 200 : 60); });
    // The mask is written as op_m.ogv before op.ogv is opened, so Open finds it. Its luma becomes
    // the top byte: 200 for frame 0 and 60 after.
    Movie("op_m.ogv", mask);
    CTheora movie;
    ASSERT_FALSE(movie.Open(m_target, Movie("op.ogv", colour), false));
    EXPECT_TRUE(movie.HasMask());
    ShownAt(movie, 1000);
    const std::uint32_t first = m_target->GetPixel({5, 5}).value_or(0);
    EXPECT_NEAR(static_cast<int>(first >> 24), 200, 3);
    // The low byte keeps the colour movie's luma, 100, underneath the mask's alpha.
    EXPECT_NEAR(static_cast<int>(first & 0xFF), 100, 3);
    ShownAt(movie, 1100);
    EXPECT_NEAR(static_cast<int>(m_target->GetPixel({5, 5}).value_or(0) >> 24), 60, 3);
}

TEST_F(CTheoraTest, MaskOfAnotherSizeLeavesTheMovieOpaque)
{
    TheoraSettings small;
    small.width = 8;
    small.height = 8;
    // An 8 by 8 mask beside a 16 by 16 movie is not used, so the far corner stays fully opaque.
    Movie("op_m.ogv", EncodeTheora(small, 2, [](int) { return YuvPicture::Flat(8, 8, 10); }));
    CTheora movie;
    ASSERT_FALSE(movie.Open(m_target, Movie("op.ogv", Numbered(2)), false));
    EXPECT_FALSE(movie.HasMask());
    ShownAt(movie, 1000);
    EXPECT_EQ(m_target->GetPixel({15, 15}).value_or(0) >> 24, 255u);
}

TEST_F(CTheoraTest, PictureOffsetInsideTheCodedFrameIsApplied)
{
    // Even offsets keep chroma pairs whole; odd ones split them and take the row converter.
    for (const auto& [x, y] : {std::pair{4, 6}, std::pair{3, 1}}) {
        TheoraSettings settings;
        settings.width = 10;
        settings.height = 6;
        settings.pictureX = x;
        settings.pictureY = y;
        settings.frameFill = 250;
        CTheora movie;
        ASSERT_FALSE(movie.Open(
            m_target,
            Movie("a.ogv", EncodeTheora(settings, 1, [](int) { return YuvPicture::Flat(10, 6, 40, 100, 160); })),
            false));
        ASSERT_EQ(m_target->GetWidth(), 10);
        ASSERT_EQ(m_target->GetHeight(), 6);
        // The two corners and a middle point must all show the picture's colour. This checks that
        // the offset shifts the whole picture.
        ShownAt(movie, 1000);
        // Y 40, Cb 100, Cr 160: R = 40 + 1.402 x 32 = 84.9, G = 40 - 22.9 + 9.6 = 26.8, B = 40 - 49.6 -> 0.
        for (const auto& at : {TPoint<std::int32_t>{0, 0}, {9, 5}, {5, 2}}) {
            const std::uint32_t pixel = m_target->GetPixel(at).value_or(0);
            EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 85, 4) << x << "," << y;
            EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 27, 4) << x << "," << y;
            EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 0, 4) << x << "," << y;
        }
    }
}

TEST_F(CTheoraTest, EndWithoutLoopClosesAndCallsTheFinishCallbackOnce)
{
    CTheora movie;
    int finished = 0;
    movie.SetFinishCallback([&] { ++finished; });
    ASSERT_FALSE(movie.Open(m_target, Movie("a.ogv", Numbered(3)), false));
    // Three frames at 100 ms each are over before 1500, so the loop's last updates come after the
    // end.
    for (std::uint32_t t = 1000; t <= 1500; t += 100) {
        ShownAt(movie, t);
    }
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(movie.IsPlaying());
    EXPECT_EQ(ShownAt(movie, 1600), 2);  // the last frame stays
    EXPECT_EQ(finished, 1);
}

TEST_F(CTheoraTest, LoopStartsAgainFromTheFirstFrame)
{
    CTheora movie;
    int finished = 0;
    movie.SetFinishCallback([&] { ++finished; });
    ASSERT_FALSE(movie.Open(m_target, Movie("a.ogv", Numbered(3)), true));
    std::vector<int> shown;
    for (std::uint32_t t = 1000; t <= 1700; t += 100) {
        shown.push_back(ShownAt(movie, t));
    }
    // The frames repeat every 300 ms, and a looping movie never calls the finish callback.
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1}));
    EXPECT_TRUE(movie.IsPlaying());
    EXPECT_EQ(finished, 0);
}

TEST_F(CTheoraTest, PauseHoldsTheFrameAndMovesTheStartOn)
{
    CTheora movie;
    ASSERT_FALSE(movie.Open(m_target, Movie("a.ogv", Numbered(10)), false));
    movie.SetDelayMargin(0);  // any lateness would skip ahead
    ShownAt(movie, 1000);
    EXPECT_EQ(ShownAt(movie, 1100), 1);
    movie.SetPaused(true);
    EXPECT_EQ(ShownAt(movie, 1300), 1);
    EXPECT_EQ(ShownAt(movie, 5000), 1);
    movie.SetPaused(false);
    EXPECT_EQ(ShownAt(movie, 5000), 2);  // asked for before the pause; the clock is 100 ms in
    EXPECT_EQ(ShownAt(movie, 5100), 2);
    // Paused from 1100 to 5000, the start moves from 1000 to 4900, so 5200 is 300 ms of play and
    // shows frame 3.
    EXPECT_EQ(ShownAt(movie, 5200), 3);
}

TEST_F(CTheoraTest, TheoraAfterAnotherStreamPlays)
{
    TheoraSettings settings;
    settings.otherStreamFirst = true;
    CTheora movie;
    // The Ogg data puts another logical stream ahead of the Theora one, and the first frame must
    // still show.
    ASSERT_FALSE(movie.Open(m_target, Movie("a.ogv", Numbered(2, settings)), false));
    EXPECT_EQ(ShownAt(movie, 1000), 0);
}

TEST_F(CTheoraTest, BrokenFilesFailToOpen)
{
    const std::string good = Numbered(2);
    const std::string cases[] = {
        "", "not an ogg file at all", good.substr(0, 60),  // inside the first header page
        good.substr(0, 200),  // before the third header
    };
    for (const std::string& bytes : cases) {
        CTheora movie;
        // Open returns true on failure for empty, non-Ogg and truncated header data alike.
        EXPECT_TRUE(movie.Open(m_target, Movie("b.ogv", bytes), false)) << bytes.size();
        EXPECT_FALSE(movie.IsPlaying());
    }
}

}  // namespace
}  // namespace solvane
