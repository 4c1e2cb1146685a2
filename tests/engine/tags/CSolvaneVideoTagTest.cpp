#include "support/GameRunner.h"
#include "support/MovieFixtures.h"
#include "support/TestPaths.h"

#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "lua/CLua.h"
#include "media/movie/CMja.h"
#include "media/movie/CTheora.h"
#include "media/movie/CVideo.h"
#include "media/render/ISurface.h"
#include "media/sound/CMixer.h"
#include "save/CSaveData.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace solvane {
namespace {

using Lines = std::vector<std::string>;

constexpr const char kNotFound[] = "指定されたファイルは見つかりません。";
constexpr const char kNotPlayable[] = "指定されたファイルは非対応形式です。";
constexpr const char kMovieTooLarge[] =
    "指定された動画は大きすぎます。幅と高さは16384画素まで、画素数は67108864までです。";

// A 16x16 Theora movie at 10 frames a second whose frame f is gray at level 40 + 60 f.
std::string GrayMovie(int frames)
{
    return test::EncodeTheora(
        {}, frames, [](int f) { return test::YuvPicture::Flat(16, 16, static_cast<std::uint8_t>(40 + 60 * f)); });
}

struct VideoGame : test::GameRunner {
    explicit VideoGame(const std::string& script, std::map<std::string, std::string> files = {}, bool gpu = false)
        : GameRunner(Drawn(gpu))
    {
        WriteFile("first.iet", script + "[@]\n");
        for (const auto& [name, bytes] : files) {
            WriteFile(name, bytes);
        }
    }
    static test::GameRunner::Options Drawn(bool gpu)
    {
        auto options = test::GameRunner::Options::ErrorsOnly();
        options.drawEveryFrame = true;
        options.gpu = gpu;
        return options;
    }
    void Run(int frames = 1)
    {
        ASSERT_FALSE(Boot());
        Step(frames);
    }
    std::shared_ptr<CSolvaneLayer> Find(const std::string& path)
    {
        return std::dynamic_pointer_cast<CSolvaneLayer>(Stage().GetRootLayer()->FindLayer(path));
    }
    // Runs a Lua chunk with the engine object as the global E.
    void Lua(const std::string& source)
    {
        CLua& lua = *Engine().GetLua();
        ASSERT_FALSE(lua.DoString("function grab__(engine) E = engine end")) << lua.GetLastText();
        ASSERT_FALSE(lua.CallFunction("grab__", {})) << lua.GetLastText();
        ASSERT_FALSE(lua.DoString(source)) << lua.GetLastText();
    }
    // What getScriptWaitReason says the script waits for ("<nil>" for no movie wait).
    std::string WaitedVideo()
    {
        Lua("reason__ = E:getScriptWaitReason().video");
        lua_State* L = Engine().GetLua()->GetState();
        lua_getglobal(L, "reason__");
        std::string text = lua_isnil(L, -1) ? "<nil>" : lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }
    int GrayAt(int x, int y)
    {
        auto frame = CaptureFrame();
        frame->Lock();
        return static_cast<int>(frame->GetPixel({x, y}).value_or(0xDEAD) & 0xFF);
    }
};

TEST(CSolvaneVideoTagTest, MovieLayerPlaysAtItsPathAndIsRecorded)
{
    // On the GPU renderer the movie's frames reach the texture each time they change.
    for (const bool gpu : {false, true}) {
        SCOPED_TRACE(gpu ? "GPU renderer" : "software renderer");
        // Only "op.ogv" exists: the name without extension finds it on the third try.
        VideoGame game("[video id=mv file=op loop=1 delaymargin=100]\n[flip]\n", {{"op.ogv", GrayMovie(3)}}, gpu);
        game.Run();
        ASSERT_EQ(game.Stage().IsSoftwareRendering(), !gpu);
        EXPECT_TRUE(game.LogMessages().empty()) << game.Log();
        const auto layer = game.Find("mv");
        ASSERT_TRUE(layer);
        EXPECT_TRUE(std::dynamic_pointer_cast<CTheora>(layer->GetVideo()));
        EXPECT_TRUE(layer->IsVideoPlaying());
        // Every frame appears while the looping movie runs, frame 0 again after the last.
        std::set<int> seen;
        for (int step = 0; step < 40; ++step) {
            const int level = game.GrayAt(8, 8);
            for (const int expected : {40, 100, 160}) {
                if (std::abs(level - expected) <= 3) {
                    seen.insert(expected);
                }
            }
            game.Step();
        }
        EXPECT_EQ(seen, (std::set<int>{40, 100, 160}));
        EXPECT_TRUE(layer->IsVideoPlaying());

        const auto& records = game.Engine().GetSaveData()->layerBlocks;
        ASSERT_EQ(records.count("mv"), 1u);
        ASSERT_EQ(records.at("mv").size(), 1u);
        EXPECT_EQ(records.at("mv")[0].Get("file"), "op");
        EXPECT_EQ(records.at("mv")[0].Get("delaymargin"), "100");
    }
}

TEST(CSolvaneVideoTagTest, MjaIsTriedFirstAndTheFinishEventRuns)
{
    const std::string frame = test::FlatJpeg(8, 8, 200, 200, 200);
    VideoGame game(
        "[video id=clip file=clip]\n[setonvideofinish id=clip handler=debugprint level=1 data=ended]\n[flip]\n",
        {{"clip.mja", test::MjaFile(0, 20, {{frame, ""}, {frame, ""}, {frame, ""}})}});
    game.Run();
    const auto layer = game.Find("clip");
    ASSERT_TRUE(layer);
    EXPECT_TRUE(std::dynamic_pointer_cast<CMja>(layer->GetVideo()));
    game.Step(20);
    EXPECT_FALSE(layer->IsVideoPlaying());
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): ended"}));
}

TEST(CSolvaneVideoTagTest, MissingAndUnplayableFilesReportAndLeaveThePathAlone)
{
    struct Case {
        std::string file;
        const char* error;
    };
    // A Theora movie whose frames are wider than any image may be.
    test::TheoraSettings wide;
    wide.width = 16400;
    const std::string giant = test::EncodeTheora(wide, 1, [](int) { return test::YuvPicture::Flat(16400, 16, 90); });
    for (const Case& c : {Case{"none", kNotFound}, Case{"junk.ogv", kNotPlayable}, Case{"giant.ogv", kMovieTooLarge}}) {
        VideoGame game("[lyc id=mv width=4 height=4 color=0xff0000]\n[video id=mv file=" + c.file + "]\n",
                       {{"junk.ogv", "OggS but not really a movie"}, {"giant.ogv", giant}});
        game.Run();
        EXPECT_EQ(game.LogMessages(), (Lines{c.error})) << c.file;
        const auto layer = game.Find("mv");
        ASSERT_TRUE(layer);
        EXPECT_FALSE(layer->GetVideo());
        EXPECT_EQ(game.Engine().GetSaveData()->layerBlocks.at("mv")[0].name, "lyc");
    }
}

TEST(CSolvaneVideoTagTest, WaitForAMovieLayerLastsUntilItsMovieEnds)
{
    // Ten pictures at 10 a second: the movies end about a second after their first frame, some
    // 60 engine frames of 16 ms.
    const std::string jpeg = test::FlatJpeg(8, 8, 90, 90, 90);
    const std::vector<std::pair<std::string, std::string>> pictures(10, {jpeg, ""});
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
    };
    const Case cases[] = {
        {"Theora", "op.ogv", GrayMovie(10)},
        {"MJA", "op.mja", test::MjaFile(0, 10, pictures)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoGame game("[video id=mv file=" + c.file + "]\n[flip]\n[wait video=mv]\n[debugprint level=1 data=after]\n",
                       {{c.file, c.bytes}});
        game.Run(10);
        EXPECT_TRUE(game.LogLines().empty()) << game.Log();
        EXPECT_EQ(game.Engine().GetState(), 4);
        EXPECT_EQ(game.WaitedVideo(), "mv");
        // A click does not end a wait without "input".
        game.ClickAt(game.Frame() + 1);
        game.Step(3);
        EXPECT_TRUE(game.LogLines().empty());
        game.Step(60);
        EXPECT_FALSE(game.Find("mv")->IsVideoPlaying());
        EXPECT_EQ(game.LogLines(), (Lines{"first.iet(4): after"}));
        EXPECT_EQ(game.WaitedVideo(), "<nil>");
    }
}

TEST(CSolvaneVideoTagTest, WaitForALoopingMovieEndsWhenItsLayerGoes)
{
    struct Case {
        const char* name;
        std::string tag;  // what takes the movie away during the wait
    };
    const Case cases[] = {
        {"deleted", "{'lydel', id = 'box.mv'}"},
        {"deleted with its parent", "{'lydel', id = 'box'}"},
        {"replaced by a plain layer", "{'lyc', id = 'box.mv', width = 4, height = 4, color = 255}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoGame game("[video id=box.mv file=op.ogv loop=1]\n[flip]\n[wait video=box.mv]\n"
                       "[debugprint level=1 data=after]\n",
                       {{"op.ogv", GrayMovie(3)}});
        game.Run(60);  // about three rounds of the movie
        EXPECT_TRUE(game.LogLines().empty());
        EXPECT_EQ(game.WaitedVideo(), "box.mv");
        game.Lua("E:tag(" + c.tag + ")");
        game.Step();
        EXPECT_EQ(game.LogLines(), (Lines{"first.iet(4): after"}));
    }
}

TEST(CSolvaneVideoTagTest, WaitForAMovieLayerWithInputOrWithoutLayer)
{
    struct Case {
        const char* name;
        std::string wait;
        int clickFrame;  // 0: no click
        int frames;  // frames run
        bool after;  // whether the script has gone on by then
        const char* clickskip;
    };
    const Case cases[] = {
        // No layer at the path, or no movie in it: the wait passes in the next frame, the first
        // that looks at it.
        {"no layer", "[wait video=nothing]", 0, 2, true, "0"},
        {"a layer without movie", "[wait video=plain]", 0, 2, true, "0"},
        // "input=1" lets a click end the wait early, as it ends a click wait.
        {"clicked", "[wait video=mv input=1]", 3, 5, true, "1"},
        {"not clicked", "[wait video=mv input=1]", 0, 30, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoGame game("[var name=s.clickskip data=0]\n[lyc id=plain width=4 height=4 color=255]\n"
                       "[video id=mv file=op.ogv loop=1]\n[flip]\n" +
                           c.wait + "\n[debugprint level=1 data=after]\n",
                       {{"op.ogv", GrayMovie(3)}});
        if (c.clickFrame != 0) {
            game.ClickAt(c.clickFrame);
        }
        game.Run(c.frames);
        EXPECT_EQ(game.LogLines(), c.after ? Lines{"first.iet(6): after"} : Lines{});
        EXPECT_EQ(game.Variable("s.clickskip"), c.clickskip);
    }
}

// 16x8 pictures at 10 a second: red, green, blue, white, gray; stereo sound of one value.
std::string WideMovie()
{
    static const std::uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080};
    return test::EncodeFfmpegMovie(
        "nut", 16, 8, 10, 5, [](int f) { return colours[f]; }, 44100, 8000);
}

std::uint32_t RgbAt(ISurface& frame, int x, int y)
{
    frame.Lock();
    return frame.GetPixel({x, y}).value_or(0xDEADBEEF) & 0xFFFFFF;
}

TEST(CSolvaneVideoTagTest, FullWindowMovieIsLetterboxedAndTheScriptGoesOnAtItsEnd)
{
    // Through whichever renderer the stage draws with.
    for (const bool gpu : {false, true}) {
        SCOPED_TRACE(gpu ? "GPU renderer" : "software renderer");
        VideoGame game("[video file=wide.nut]\n[debugprint level=1 data=after]\n", {{"wide.nut", WideMovie()}}, gpu);
        game.Run();
        ASSERT_EQ(game.Stage().IsSoftwareRendering(), !gpu);
        EXPECT_EQ(game.Engine().GetState(), 7);
        EXPECT_TRUE(game.Stage().GetVideo()->IsPlaying());
        // A 2:1 picture in the 32x24 screen fills the rows 4 to 19; the bars are black.
        const auto frame = game.CaptureFrame();
        // Scaled twice as large, the red keeps within a step of 255.
        for (const auto& [x, y] : {std::pair{16, 12}, std::pair{2, 5}, std::pair{30, 18}}) {
            const std::uint32_t rgb = RgbAt(*frame, x, y);
            EXPECT_GE(rgb >> 16, 0xFEu) << x << "," << y;
            EXPECT_EQ(rgb & 0xFFFF, 0u) << x << "," << y;
        }
        EXPECT_EQ(RgbAt(*frame, 16, 1), 0u);
        EXPECT_EQ(RgbAt(*frame, 16, 22), 0u);
        // Its sound reaches the mixer.
        std::vector<float> out(960);
        game.Mixer()->Render(out.data(), 480);
        EXPECT_NEAR(out[200], 8000.0f / 32768.0f, 0.002f);

        EXPECT_TRUE(game.LogLines().empty());
        game.Step(40);  // 640 ms: the half-second movie is over
        EXPECT_FALSE(game.Stage().GetVideo()->IsPlaying());
        EXPECT_EQ(game.LogLines(), (Lines{"first.iet(2): after"}));
        EXPECT_EQ(game.Engine().GetSaveData()->layerBlocks.size(), 0u);
    }
}

TEST(CSolvaneVideoTagTest, SkipModeDecidesWhatEndsTheMovie)
{
    struct Case {
        std::string skip;
        int key;  // key code pressed at frame 3
        bool skipped;
    };
    const Case cases[] = {
        {"", 1, true},  // mode 1 by default: a click skips
        {"skip=1", 1, true},
        {"skip=0", 1, false},
        {"skip=2", 1, false},  // mode 2 waits for the cancel key role instead
    };
    for (const Case& c : cases) {
        VideoGame game("[video file=wide.nut " + c.skip + "]\n[debugprint level=1 data=after]\n",
                       {{"wide.nut", WideMovie()}});
        game.ClickAt(3);
        game.Run(6);
        EXPECT_EQ(game.Stage().GetVideo()->IsPlaying(), !c.skipped) << c.skip;
        EXPECT_EQ(game.LogLines().size(), c.skipped ? 1u : 0u) << c.skip;
        if (c.skipped) {
            EXPECT_EQ(game.Variable("s.clickskip"), "1");
        }
    }
}

TEST(CSolvaneVideoTagTest, FullWindowMovieThatCannotPlayIsReportedAndPassesAtOnce)
{
    struct Case {
        std::string file;
        const char* error;
    };
    for (const Case& c : {Case{"none.nut", kNotFound}, Case{"junk.nut", kNotPlayable}}) {
        VideoGame game("[video file=" + c.file + "]\n[debugprint level=1 data=after]\n",
                       {{"junk.nut", "neither a container nor a movie"}});
        game.Run(3);
        EXPECT_EQ(game.LogLines(),
                  (Lines{"first.iet(1): [video file=\"" + c.file + "\"] " + c.error, "first.iet(2): after"}))
            << c.file;
    }
}

}  // namespace
}  // namespace solvane
