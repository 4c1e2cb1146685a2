/*
 * Tests CMja playback against a fake clock that the fixture installs through SetMillisecondsSource
 * and moves by assigning m_now. Each test builds movie bytes with the MJA fixture helpers, writes
 * them to a temporary file, opens them onto a shared target surface and calls Update at chosen
 * times. It then finds the shown frame from the gray level of one pixel. The tests cover frame
 * timing, the finish callback, looping, pausing, alpha and gray frame formats, and truncated or
 * corrupt files.
 */
#include "media/movie/CMja.h"

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/CFile.h"
#include "base/FileFunctions.h"
#include "media/render/CSurface.h"
#include "platform/Clock.h"
#include "support/MovieFixtures.h"
#include "support/TestPaths.h"

namespace solvane {
namespace {

using test::FlatGrayJpeg;
using test::MjaFile;

std::uint8_t LevelOf(int frame)
{
    // The levels are 20, 60, 100, 140 and 180. They are 40 apart, so the ±3 tolerance in Shown
    // absorbs JPEG loss without confusing two frames.
    return static_cast<std::uint8_t>(20 + 40 * frame);
}

class CMjaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Playback time moves only when a test assigns m_now, so every frame choice is
        // deterministic.
        platform::SetMillisecondsSource([this] { return m_now.load(); });
    }
    // Clearing the source stops later code from calling into this fixture after it is destroyed.
    void TearDown() override { platform::SetMillisecondsSource({}); }

    std::shared_ptr<CFile> File(const std::string& bytes)
    {
        auto file = CreateDiskFile();
        // The counter gives each file its own name, so several movies in one test never overwrite
        // each other.
        EXPECT_FALSE(file->Open(FromOsPath(m_folder.Write("m" + std::to_string(m_files++) + ".mja", bytes).string())));
        return file;
    }

    // Five colour frames at 10 frames a second, frame f of gray level LevelOf(f).
    static std::string FiveFrames()
    {
        std::vector<std::pair<std::string, std::string>> frames;
        for (int f = 0; f < 5; ++f) {
            frames.emplace_back(test::FlatJpeg(8, 8, LevelOf(f), LevelOf(f), LevelOf(f)), std::string());
        }
        // The second argument is the frame rate, which gives 100 ms per frame.
        return MjaFile(0, 10, frames);
    }

    int ShownAt(CMja& movie, std::uint32_t time)
    {
        m_now = time;
        movie.Update();
        return Shown();
    }

    int Shown()
    {
        // Reads the low byte of pixel (2, 2). A missing pixel gives 0, which is at least 17 from
        // every level, so Shown returns -1.
        const int level = static_cast<int>(m_target->GetPixel({2, 2}).value_or(0) & 0xFF);
        for (int f = 0; f < 5; ++f) {
            if (std::abs(level - LevelOf(f)) <= 3) {
                return f;
            }
        }
        return -1;
    }

    std::atomic<std::uint32_t> m_now{5000};
    test::TempFolder m_folder;
    int m_files = 0;
    std::shared_ptr<CSurface> m_target = std::make_shared<CSurface>();
};

TEST_F(CMjaTest, ShowsTheFrameTheClockPointsAtAndEndsOnTheLast)
{
    CMja movie;
    int finished = 0;
    movie.SetFinishCallback([&] { ++finished; });
    ASSERT_FALSE(movie.Open(m_target, File(FiveFrames()), false));
    EXPECT_EQ(movie.GetFrameCount(), 5u);
    EXPECT_EQ(m_target->GetFormat(), Xrgb32);
    EXPECT_EQ(Shown(), 0);  // shown by Open
    EXPECT_EQ(ShownAt(movie, 5000), 0);
    // The movie was opened at 5000, so 250 ms in is frame 2 at 100 ms a frame, and 400 ms in is
    // frame 4, the last.
    EXPECT_EQ(ShownAt(movie, 5250), 2);
    EXPECT_TRUE(movie.IsPlaying());
    EXPECT_EQ(ShownAt(movie, 5400), 4);
    EXPECT_FALSE(movie.IsPlaying());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(ShownAt(movie, 9000), 4);
    EXPECT_EQ(finished, 1);
}

TEST_F(CMjaTest, LoopShowsTheLastFrameOnceThenTheFirst)
{
    CMja movie;
    ASSERT_FALSE(movie.Open(m_target, File(FiveFrames()), true));
    ShownAt(movie, 5000);
    EXPECT_EQ(ShownAt(movie, 5400), 4);
    EXPECT_EQ(ShownAt(movie, 5410), 0);
    // 5520 shows frame 1, so the second pass is not timed from 5500, which would give frame 0.
    EXPECT_EQ(ShownAt(movie, 5520), 1);
    EXPECT_TRUE(movie.IsPlaying());
}

TEST_F(CMjaTest, PauseMovesTheStartOnByThePausedSpan)
{
    CMja movie;
    ASSERT_FALSE(movie.Open(m_target, File(FiveFrames()), false));
    ShownAt(movie, 5000);
    EXPECT_EQ(ShownAt(movie, 5100), 1);
    movie.SetPaused(true);
    EXPECT_EQ(ShownAt(movie, 7000), 1);
    movie.SetPaused(false);
    EXPECT_EQ(ShownAt(movie, 7000), 1);
    // The pause runs from 5100 to 7000, so the start moves from 5000 to 6900, and 7150 is 250 ms
    // in.
    EXPECT_EQ(ShownAt(movie, 7150), 2);  // 250 ms of playing time
}

TEST_F(CMjaTest, AlphaImagesAndGrayFrames)
{
    const std::string colour = test::FlatJpeg(8, 8, 200, 100, 50);
    CMja withAlpha;
    ASSERT_FALSE(withAlpha.Open(m_target, File(MjaFile(1, 10, {{colour, FlatGrayJpeg(8, 8, 90)}})), false));
    EXPECT_EQ(m_target->GetFormat(), Argb32);
    const std::uint32_t pixel = m_target->GetPixel({3, 3}).value_or(0);
    // The alpha image's gray level becomes the top byte, and red lies in bits 16 to 23.
    EXPECT_NEAR(static_cast<int>(pixel >> 24), 90, 2);
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 200, 3);

    CMja gray;
    ASSERT_FALSE(gray.Open(m_target, File(MjaFile(0, 10, {{FlatGrayJpeg(8, 8, 77), ""}})), false));
    EXPECT_EQ(m_target->GetFormat(), Alpha8);
    // With no alpha images and gray frames, the target is one byte per pixel, and GetPixel returns
    // that byte.
    EXPECT_NEAR(static_cast<int>(m_target->GetPixel({1, 1}).value_or(0)), 77, 2);
}

TEST_F(CMjaTest, BrokenFilesFailOrLoseOnlyTheirIncompleteFrames)
{
    const std::string good = FiveFrames();
    struct Case {
        std::string bytes;
        bool fails;
        std::size_t frames;
    };
    const std::string oneFrame = MjaFile(0, 10, {{test::FlatJpeg(8, 8, 1, 2, 3), ""}});
    // The case that replaces bytes 8 to 11 shows that they hold the first frame's length. A cut
    // inside the last frame only drops that frame, while the other cases make Open fail.
    const Case cases[] = {
        {"", true, 0},
        {"MJB" + good.substr(3), true, 0},
        {good.substr(0, 6), true, 0},  // no whole frame rate
        {good.substr(0, 8), true, 0},  // no frame at all
        {MjaFile(0, 0, {{good.substr(12, 20), ""}}), true, 0},  // no frame rate
        {good.substr(0, good.size() - 1), false, 4},  // the last frame is cut
        {oneFrame.substr(0, 8) + "\xff\xff\xff\x7f" + oneFrame.substr(12), true, 0},  // a length past the end
        {MjaFile(1, 10, {{oneFrame.substr(12), ""}}).substr(0, oneFrame.size() + 2), true, 0},  // alpha length cut
    };
    for (const Case& c : cases) {
        CMja movie;
        // Open returns true on failure. IsPlaying must be exactly the opposite of that result.
        EXPECT_EQ(movie.Open(m_target, File(c.bytes), false), c.fails) << c.bytes.size();
        EXPECT_EQ(movie.GetFrameCount(), c.frames);
        EXPECT_EQ(movie.IsPlaying(), !c.fails);
    }
}

TEST_F(CMjaTest, AFrameThatDoesNotDecodeKeepsPlaying)
{
    CMja movie;
    ASSERT_FALSE(movie.Open(m_target, File(MjaFile(0, 10, {{"not a jpeg", ""}, {"nor this", ""}})), false));
    ShownAt(movie, 5000);
    ShownAt(movie, 5100);
    // Frames that don't decode still let Open succeed, and time still runs the movie to its end.
    EXPECT_FALSE(movie.IsPlaying());
}

}  // namespace
}  // namespace solvane
