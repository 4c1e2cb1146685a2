/*
 * Runs scripts in a TweenGame to test two sets of tags: anime, which builds an animation layer
 * frame by frame, and takess with savess, which capture the presented frame and write it to a
 * file. Each test writes its images, boots the game and steps frames. It then checks the log
 * lines, the records kept per layer, the captured pixels or the files written. Game-wide settings
 * go through CDynamicVariables, some before Boot and some after it.
 */
#include "engine/TweenTestGame.h"

#include "base/CDynamicVariables.h"
#include "display/CAnimationLayer.h"
#include "display/CLayer.h"
#include "media/image/CImageLoaders.h"
#include "media/render/CSurface.h"
#include "media/render/CSurfaceManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace solvane {
namespace {

using test::PngSpec;
using test::Rgb;
using test::TweenGame;

// Colours are written as 0xRRGGBB for comparing with Rgb of a captured pixel.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;

TEST(CSolvaneAnimeTest, FramesShowByTimeLoopAndAreRecorded)
{
    TweenGame game("[anime mode=init id=anim file=f0.png loop=1]\n[anime mode=add id=anim file=f1.png time=100]\n"
                   "[anime mode=end id=anim time=200]\n[flip]\n[stop]\n");
    game.WriteColourPng("f0.png", 32, 24, kRed);
    game.WriteColourPng("f1.png", 32, 24, kBlue);
    ASSERT_FALSE(game.Boot());
    game.Step();
    EXPECT_EQ(game.Log(), "");
    const auto animation = std::dynamic_pointer_cast<CAnimationLayer>(game.Layer("anim")->GetBackProperties());
    ASSERT_NE(animation, nullptr);
    std::vector<std::uint32_t> times;
    for (const auto& [time, frame] : animation->GetFrames()) {
        times.push_back(time);
        // The end mode adds a time with no image, so only the entry at 200 has a null frame.
        EXPECT_EQ(frame == nullptr, time == 200) << time;
    }
    EXPECT_EQ(times, (std::vector<std::uint32_t>{0, 100, 200}));

    // The animation starts when first drawn; its one repetition ends on the last frame.
    EXPECT_EQ(Rgb(*game.CaptureFrame(), 16, 12), kRed);
    struct Sample {
        int frames;
        std::uint32_t colour;
    };
    // The steps add up to 7, 13, 25 and 45 frames after the first capture: f1, then f0 again as
    // the loop starts over, then f1, which then stays.
    for (const Sample sample : {Sample{7, kBlue}, Sample{6, kRed}, Sample{12, kBlue}, Sample{20, kBlue}}) {
        game.Step(sample.frames);
        EXPECT_EQ(Rgb(*game.CaptureFrame(), 16, 12), sample.colour) << game.Now();
    }

    std::vector<std::string> records;
    for (const auto& block : game.Records("anim")) {
        records.push_back(block.ToString());
    }
    // Each accepted tag is recorded with its attributes in key order.
    EXPECT_EQ(records, (std::vector<std::string>{R"([anime file="f0.png" id="anim" loop="1" mode="init"])",
                                                 R"([anime file="f1.png" id="anim" mode="add" time="100"])",
                                                 R"([anime id="anim" mode="end" time="200"])"}));
    // A new init replaces the layer with what was below it and starts the records afresh.
    game.Run("anime", {{"mode", "init"}, {"id", "anim"}, {"file", "f1.png"}});
    // The earlier three records are gone; only the new init remains.
    ASSERT_EQ(game.Records("anim").size(), 1u);
    game.Run("lyc", {{"id", "box.child"}, {"file", "f0.png"}});
    game.Run("anime", {{"mode", "init"}, {"id", "box"}, {"file", "f1.png"}});
    // An init on box also drops the records of the layer box.child beneath it, and box becomes an
    // animation layer.
    EXPECT_TRUE(game.Records("box.child").empty());
    EXPECT_NE(std::dynamic_pointer_cast<CAnimationLayer>(game.Layer("box")->GetBackProperties()), nullptr);
}

TEST(CSolvaneAnimeTest, BadModesFilesAndLayersAreReportedAndNotRecorded)
{
    TweenGame game(
        "[anime mode=init id=anim file=missing.png]\n[anime mode=init id=anim file=f0.png mask=missing.png]\n"
        "[anime mode=jump id=anim]\n[anime mode=add id=plain file=f0.png time=10]\n"
        "[anime mode=end id=nothing time=10]\n[stop]\n");
    game.WriteColourPng("f0.png", 4, 4, kRed);
    ASSERT_FALSE(game.Boot());
    game.Run("lyc", {{"id", "plain"}, {"file", "f0.png"}});
    game.Step();
    // One line per refused tag: a missing image, a missing mask, an unknown mode, add on a layer
    // that is no animation, and end on a layer that does not exist.
    EXPECT_EQ(
        game.LogLines(),
        (std::vector<std::string>{
            R"(first.iet(1): [anime file="missing.png" id="anim" mode="init"] 指定されたファイルは見つからないか、非対応形式です。)",
            R"(first.iet(2): [anime file="f0.png" id="anim" mask="missing.png" mode="init"] 指定されたファイルは見つからないか、非対応形式です。)",
            R"(first.iet(3): [anime id="anim" mode="jump"] modeパラメータが不正です。)",
            R"(first.iet(4): [anime file="f0.png" id="plain" mode="add" time="10"] 指定されたアニメーションが見つかりません。)",
            R"(first.iet(5): [anime id="nothing" mode="end" time="10"] 指定されたアニメーションが見つかりません。)"}));
    EXPECT_EQ(game.Layer("anim"), nullptr);
    for (const char* id : {"anim", "nothing"}) {
        EXPECT_TRUE(game.Records(id).empty()) << id;
    }
    // plain keeps only its lyc record; the refused add is not recorded.
    EXPECT_EQ(game.Records("plain").size(), 1u);
    // The images of refused frames went back: only the lyc layer still uses its image.
    game.Run("lydel", {{"id", "plain"}});
    const auto& loaded = game.Stage().GetSurfaceManager()->GetLoadedCache();
    // After lydel no layer uses f0.png and it has left the loaded cache, so the frames the anime
    // tags refused did not keep hold of it.
    EXPECT_EQ(loaded.count("f0.png"), 0u);
}

// A red left half and a blue right half, drawn and presented.
void HalfAndHalf(TweenGame& game)
{
    game.AddLayer("left", kRed, 16, 24);
    game.AddLayer("right", kBlue, 16, 24)->SetLeft(16.0f);
    // The frame is drawn and presented before Step, so the takess in the script has this red and
    // blue frame to capture.
    game.Stage().Flip();
    game.CaptureFrame();
}

std::shared_ptr<ISurface> ReadImage(TweenGame& game, const std::string& name)
{
    auto surface = std::make_shared<CSurface>();
    // LoadFile returns true when it fails, so a missing or unreadable file gives nullptr.
    if (game.Stage().GetImageLoaders()->LoadFile(surface, name)) {
        return nullptr;
    }
    return surface;
}

TEST(CSolvaneScreenshotTest, SavedScreenshotsHoldTheLastFrameScaled)
{
    // A name with no extension gets .png, and small.bmp keeps its own format. A lone height keeps
    // the width at the screen's 32 while the height becomes 6, in a folder that savess creates.
    TweenGame game("[takess]\n[savess file=shot]\n[savess file=small.bmp width=16 height=12]\n"
                   "[savess file=folder/wide height=6]\n[stop]\n");
    ASSERT_FALSE(game.Boot());
    HalfAndHalf(game);
    game.Step();
    EXPECT_EQ(game.Log(), "");
    struct Expected {
        std::string file;
        int width;
        int height;
    };
    for (const Expected& e : {Expected{"save/shot.png", 32, 24}, Expected{"save/small.bmp", 16, 12},
                              Expected{"save/folder/wide.png", 32, 6}}) {
        const auto image = ReadImage(game, e.file);
        ASSERT_NE(image, nullptr) << e.file;
        EXPECT_EQ(image->GetWidth(), e.width) << e.file;
        EXPECT_EQ(image->GetHeight(), e.height) << e.file;
        EXPECT_EQ(Rgb(*image, 0, 0), kRed) << e.file;
        // A red left corner and a blue right corner show the frame was scaled, not cut.
        EXPECT_EQ(Rgb(*image, e.width - 1, e.height - 1), kBlue) << e.file;
    }
    // The .bmp name was not given a second extension.
    EXPECT_FALSE(std::filesystem::exists(game.Folder() / "save" / "small.bmp.png"));
}

TEST(CSolvaneScreenshotTest, SavessReportsBadSizesAMissingCaptureAndFilesItCannotWrite)
{
    TweenGame game("[savess file=early]\n[takess]\n[savess file=zero width=0]\n[savess file=huge width=100000]\n"
                   "[savess file=blocked/inside]\n[savess file=../outside]\n[stop]\n");
    // A file named blocked stands where savess would need a folder.
    game.WriteFile("save/blocked", "a file where a folder should be");
    ASSERT_FALSE(game.Boot());
    HalfAndHalf(game);
    game.Step();
    // savess before any takess, widths of 0 and 100000, a path through a file and a path leaving
    // the save folder are each reported; takess itself is not.
    EXPECT_EQ(game.LogLines(),
              (std::vector<std::string>{
                  R"(first.iet(1): [savess file="early"] takessタグを実行せずにsavessタグが実行されました。)",
                  R"(first.iet(3): [savess file="zero" width="0"] 不正なパラメータです。)",
                  R"(first.iet(4): [savess file="huge" width="100000"] 不正なパラメータです。)",
                  R"(first.iet(5): [savess file="blocked/inside"] 書き込み先ファイルが作成できません。)",
                  R"(first.iet(6): [savess file="../outside"] 書き込み先ファイルが作成できません。)"}));
    // The name climbing out of the save folder wrote nothing above it.
    EXPECT_FALSE(std::filesystem::exists(game.Folder() / "outside.png"));
}

TEST(CSolvaneScreenshotTest, ALaterLayerOfTheScreenshotShowsTheNewImage)
{
    // The first lyc loads the green shot.png and lydel releases it; savess then writes shot.png
    // over it, and the second lyc must show the new picture.
    TweenGame game("[lyc id=a file=shot.png]\n[lydel id=a]\n[takess]\n[savess file=shot]\n[lyc id=a file=shot.png]\n"
                   "[flip]\n[stop]\n");
    // The save folder is the game folder, so the game reads its screenshots by their names.
    game.WriteColourPng("shot.png", 32, 24, 0x00FF00);
    // A large cache keeps released images, so the green picture would still be at hand unless
    // savess drops it.
    CDynamicVariables::Instance().SetInt("ini.SurfaceCacheSize", 1 << 24);
    ASSERT_FALSE(game.Boot());
    CDynamicVariables::Instance().SetString("SaveDataPath", game.Folder().string());
    HalfAndHalf(game);
    game.Step();
    EXPECT_EQ(game.Log(), "");
    const auto frame = game.CaptureFrame();
    // Red on the left and blue on the right: the reloaded layer shows the screenshot, not the
    // green image.
    EXPECT_EQ(Rgb(*frame, 0, 0), kRed);
    EXPECT_EQ(Rgb(*frame, 31, 23), kBlue);
}

TEST(CSolvaneScreenshotTest, SavessDropsTheCachedImageOfTheFileItWrote)
{
    TweenGame game("[takess]\n[savess file=shot]\n[stop]\n");
    game.WriteColourPng("shot.png", 32, 24, 0x00FF00);
    // Two images are cached under the names shot.png and shot, each of which is checked after
    // savess file=shot.
    game.WriteColourPng("shot", 32, 24, 0x00FF00);
    // A cache that keeps released images.
    CDynamicVariables::Instance().SetInt("ini.SurfaceCacheSize", 1 << 24);
    ASSERT_FALSE(game.Boot());
    HalfAndHalf(game);
    auto& surfaces = *game.Stage().GetSurfaceManager();
    for (const char* name : {"shot.png", "shot"}) {
        const auto image = surfaces.GetSurface(name);
        ASSERT_NE(image, nullptr) << name;
        surfaces.Release(image.get());
        // Each released image stays in the kept cache before the script runs.
        ASSERT_EQ(surfaces.GetKeptCache().count(name), 1u) << name;
    }
    game.Step();
    EXPECT_EQ(game.Log(), "");
    EXPECT_EQ(surfaces.GetKeptCache().count("shot.png"), 0u);
    // savess file=shot removed both the name with .png and the bare name from the kept cache.
    EXPECT_EQ(surfaces.GetKeptCache().count("shot"), 0u);
}

// An opaque 20 x 20 yellow picture over a black layer on a 64 x 64 screen, shown with a
// transform and saved with takess and savess at the screen's size.
TEST(CSolvaneScreenshotTest, ScaledMirroredOrTurnedOpaquePictureIsSavedAsDrawn)
{
    struct Case {
        const char* what;
        std::string properties;
        // Pixels of each colour inside the picture, worked by hand below; empty: not counted.
        std::map<std::uint32_t, int> colours;
    };
    // The picture's anchor is its centre (10, 10) and it sits at (12, 12). Samples start from the
    // transformed pixel centres, so they fall on half pixels or, turned, anywhere between pixels;
    // the last source column and row are sampled nearest. The bilinear weights of a sample sum to
    // one whatever its fractions, so every pixel inside is exactly FFFF00.
    const Case cases[] = {
        // 39 x 39 pixels.
        {"scaled 200", "xscale=200 yscale=200", {{0xFFFF00, 39 * 39}}},
        // 20 x 20 pixels.
        {"mirrored", "reversex=1", {{0xFFFF00, 20 * 20}}},
        {"turned 30", "rotate=30", {}},
    };
    // Each case builds its own game on a 64 x 64 screen that draws every frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::GameRunner::Options options = TweenGame::Options();
        options.screenWidth = 64;
        options.screenHeight = 64;
        options.drawEveryFrame = true;
        test::GameRunner game(options);
        game.WriteFile("first.iet", "[lyc id=bg width=64 height=64 color=0x000000]\n[lyc id=pic file=yellow.png]\n"
                                    "[lyprop id=pic left=12 top=12 " +
                                        c.properties +
                                        "]\n[flip]\n[wait time=40]\n[takess]\n[savess file=shot]\n[stop]\n");
        // PNG colour type 2 is RGB without alpha, three bytes per pixel, so the picture is opaque
        // yellow.
        PngSpec spec;
        spec.width = 20;
        spec.height = 20;
        spec.colourType = 2;
        for (int i = 0; i < 20 * 20; ++i) {
            spec.rows.insert(spec.rows.end(), {0xFF, 0xFF, 0x00});
        }
        game.WriteFile("yellow.png", test::EncodePng(spec));
        ASSERT_FALSE(game.Boot());
        // Six frames take the script past flip, the 40 ms wait, takess and savess.
        game.Step(6);
        EXPECT_EQ(game.Log(), "");
        const auto frame = game.CaptureFrame();
        frame->Lock();
        auto shot = std::make_shared<CSurface>();
        ASSERT_FALSE(game.Stage().GetImageLoaders()->LoadFile(shot, "save/shot.png"));
        ASSERT_EQ(shot->GetWidth(), 64);
        ASSERT_EQ(shot->GetHeight(), 64);

        // The drawn picture is its resampled copy as it is: whole inside, nothing around it.
        const auto picture = std::dynamic_pointer_cast<CSolvaneLayer>(game.Stage().GetRootLayer()->FindLayer("pic"));
        ASSERT_NE(picture, nullptr);
        const auto content = std::dynamic_pointer_cast<CLayer>(picture->GetBackProperties());
        ASSERT_NE(content, nullptr);
        // The prepared surface is the picture after its transform, placed on the screen at the
        // destination rectangle.
        const auto prepared = content->GetPreparedSurface();
        ASSERT_NE(prepared, nullptr);
        prepared->Lock();
        const TRect<std::int32_t>& placed = content->GetDestinationRect();
        std::map<std::uint32_t, int> inside;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const std::uint32_t shown = Rgb(*frame, x, y);
                // savess at the screen's own size keeps every pixel of the frame.
                EXPECT_EQ(Rgb(*shot, x, y), shown) << x << "," << y;
                // Screen pixels map into the prepared surface by the rectangle's left and top;
                // outside it, value_or gives 0, whose alpha is 0.
                const std::uint32_t p = prepared->GetPixel({x - placed.GetLeft(), y - placed.GetTop()}).value_or(0);
                if ((p >> 24) == 0) {
                    // Where the prepared picture is transparent, only the black background shows.
                    EXPECT_EQ(shown, 0u) << "outside at " << x << "," << y;
                    continue;
                }
                EXPECT_EQ(shown, p & 0xFFFFFF) << x << "," << y;
                EXPECT_EQ(shown, 0xFFFF00u) << x << "," << y;
                ++inside[shown];
            }
        }
        EXPECT_GT(inside[0xFFFF00], 0);
        // No colour but yellow appears inside, so there is no blended edge with the background.
        EXPECT_EQ(inside.size(), 1u);
        if (!c.colours.empty()) {
            EXPECT_EQ(inside, c.colours);
        }
    }
}

}  // namespace
}  // namespace solvane
