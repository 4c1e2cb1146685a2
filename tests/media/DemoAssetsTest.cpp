/*
 * Runs the demo asset generator once into a temporary folder and checks that its output loads back
 * through the engine's image and sound loaders. Each test first asserts that the generator's
 * returned error text is empty. It then loads files by their paths relative to the folder. The
 * checks cover sizes and formats, alpha layout, the rule image's gradient, and the music's length
 * and chained loop.
 */
#include "demo-assets/DemoAssets.h"

#include <gtest/gtest.h>

#include "base/CFileFactory.h"
#include "media/image/CImageLoaders.h"
#include "media/image/CJpg.h"
#include "media/image/CPng.h"
#include "media/render/CSurface.h"
#include "media/sound/CSoundLoaders.h"
#include "media/sound/CVorbisLoader.h"
#include "media/sound/CWaveLoader.h"
#include "media/sound/ISound.h"
#include "media/sound/MixProbe.h"
#include "support/TestPaths.h"

namespace solvane {
namespace {

// The generator runs once for the whole suite: drawing and encoding take a moment.
class DemoAssetsTest : public ::testing::Test {
protected:
    // Suite-level state lives in static raw pointers, created here before the first test and
    // deleted in TearDownTestSuite. The generator's return value is kept as the error text that
    // every test checks.
    static void SetUpTestSuite()
    {
        s_folder = new test::TempFolder;
        s_error = new std::string(demo::WriteDemoAssets(s_folder->Path()));
    }
    static void TearDownTestSuite()
    {
        delete s_error;
        delete s_folder;
    }
    static std::string Name(const std::string& relative)
    {
        // Joins the relative path to the temporary folder and converts it to the engine's path
        // form.
        return test::EnginePath((s_folder->Path() / relative).string());
    }
    // Registers the PNG and JPEG loaders on a loader set backed by a file factory. LoadFile
    // returns true on failure, which becomes a null result here.
    std::shared_ptr<CSurface> LoadImage(const std::string& relative)
    {
        CImageLoaders loaders(std::make_shared<CFileFactory>());
        loaders.AddLoader(std::make_shared<CPng>());
        loaders.AddLoader(std::make_shared<CJpg>());
        auto surface = std::make_shared<CSurface>();
        if (loaders.LoadFile(surface, Name(relative))) {
            return nullptr;
        }
        return surface;
    }
    // Follows the same pattern for sound, with the Vorbis and WAVE loaders. OpenFile fills the
    // sound pointer and returns true on failure.
    std::shared_ptr<ISound> OpenSound(const std::string& relative)
    {
        CSoundLoaders loaders(std::make_shared<CFileFactory>());
        loaders.AddLoader(std::make_shared<CVorbisLoader>());
        loaders.AddLoader(std::make_shared<CWaveLoader>());
        std::shared_ptr<ISound> sound;
        if (loaders.OpenFile(sound, Name(relative))) {
            return nullptr;
        }
        return sound;
    }

    static test::TempFolder* s_folder;
    static std::string* s_error;
};

test::TempFolder* DemoAssetsTest::s_folder = nullptr;
std::string* DemoAssetsTest::s_error = nullptr;

TEST_F(DemoAssetsTest, EveryPictureLoadsWithItsSizeAndFormat)
{
    ASSERT_EQ(*s_error, "");
    struct Case {
        const char* name;
        int width;
        int height;
        int format;
    };
    // Opaque backgrounds decode as Xrgb32, sprites and interface parts with transparency as
    // Argb32, and the rule image as single-channel Alpha8.
    const Case cases[] = {
        {"image/title.png", 1280, 720, Xrgb32},      {"image/bg_day.png", 1280, 720, Xrgb32},
        {"image/bg_evening.png", 1280, 720, Xrgb32}, {"image/chara_aoi.png", 420, 640, Argb32},
        {"image/chara_ren.png", 420, 640, Argb32},   {"image/window.png", 1200, 236, Argb32},
        {"image/link_hover.png", 480, 56, Argb32},   {"image/rule_blinds.png", 1280, 720, Alpha8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto surface = LoadImage(c.name);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->GetWidth(), c.width);
        EXPECT_EQ(surface->GetHeight(), c.height);
        EXPECT_EQ(surface->GetFormat(), c.format);
    }
}

TEST_F(DemoAssetsTest, SpritesAreClearAroundAnOpaqueFigure)
{
    ASSERT_EQ(*s_error, "");
    for (const char* name : {"image/chara_aoi.png", "image/chara_ren.png"}) {
        SCOPED_TRACE(name);
        const auto surface = LoadImage(name);
        ASSERT_NE(surface, nullptr);
        // Corners are empty; the face (centre, y 150) and the dress (centre, bottom row) are solid.
        EXPECT_EQ(surface->GetPixel({0, 0}).value_or(1) >> 24, 0u);
        EXPECT_EQ(surface->GetPixel({419, 0}).value_or(1) >> 24, 0u);
        EXPECT_EQ(surface->GetPixel({210, 150}).value_or(0) >> 24, 255u);
        EXPECT_EQ(surface->GetPixel({210, 639}).value_or(0) >> 24, 255u);
    }
    const auto window = LoadImage("image/window.png");
    ASSERT_NE(window, nullptr);
    // The sample point is the window's centre: 600 of 1200 across and 120 of 236 down.
    const std::uint32_t alpha = window->GetPixel({600, 120}).value_or(0) >> 24;
    EXPECT_GT(alpha, 150u);  // see-through: the scene shows under the text
    EXPECT_LT(alpha, 255u);
}

TEST_F(DemoAssetsTest, RuleRunsFromDarkToLight)
{
    ASSERT_EQ(*s_error, "");
    const auto rule = LoadImage("image/rule_blinds.png");
    ASSERT_NE(rule, nullptr);
    // Value = 0.7 × diagonal + 0.3 × blind, with s = x + 0.6 y, diagonal = s / 1712 and blind =
    // (s mod 96) / 96. Top left: 0. Bottom right: s = 1279 + 431.4 = 1710.4, s mod 96 = 78.4, so
    // (0.7 × 0.99907 + 0.3 × 0.81667) × 255 = 240.8. Just past a blind's edge (s = 96) it drops.
    EXPECT_EQ(rule->GetPixel({0, 0}).value_or(255), 0u);
    EXPECT_NEAR(static_cast<double>(rule->GetPixel({1279, 719}).value_or(0)), 240.8, 1.0);
    // At s = 95 the blind term is 95/96, and at s = 96 it wraps to 0. The value therefore falls
    // even though the diagonal term rose.
    EXPECT_GT(rule->GetPixel({95, 0}).value_or(0), rule->GetPixel({96, 0}).value_or(255));
}

TEST_F(DemoAssetsTest, MusicIntroContinuesIntoTheLoopAndTheChimeIsShort)
{
    ASSERT_EQ(*s_error, "");
    // 96 beats a minute, 4 beats a bar: 2.5 s a bar; 22050 frames a second, 2 channels, 2 bytes.
    const std::int32_t bar = 22050 * 5 / 2 * 2 * 2;
    const auto intro = OpenSound("sound/bgm_a.ogg");
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->GetSampleRate(), 22050);
    EXPECT_EQ(intro->GetChannels(), 2);
    EXPECT_EQ(intro->GetBitsPerSample(), 16);
    // The first stream holds one bar, and the chain through the loop brings the total to four
    // bars.
    EXPECT_EQ(intro->GetDataSize(), bar);
    EXPECT_EQ(intro->GetChainedDataSize(), 4 * bar);

    const auto chime = OpenSound("sound/chime.wav");
    ASSERT_NE(chime, nullptr);
    EXPECT_EQ(chime->GetChannels(), 1);
    // 1.5 seconds of mono 16-bit audio: 22050 * 3 / 2 * 2 = 66150 bytes.
    EXPECT_EQ(chime->GetDataSize(), 22050 * 3 / 2 * 2);
    // The chime is audible near its start.
    std::vector<std::int16_t> samples(2205);
    // 4410 bytes fill the 2205 16-bit samples, which is the first tenth of a second.
    ASSERT_EQ(chime->Read(samples.data(), 4410), 4410);
    int peak = 0;
    for (std::int16_t s : samples) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    EXPECT_GT(peak, 3000);
}

}  // namespace
}  // namespace solvane
