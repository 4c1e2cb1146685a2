#include "save/CSaveData.h"

#include "support/GameRunner.h"
#include "support/ImageFixtures.h"
#include "support/SoundFixtures.h"
#include "support/TestPaths.h"

#include "app/CSerializer.h"
#include "app/ISerializerExtension.h"
#include "display/CBackLog.h"
#include "display/CLinkableTextLayer.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "media/ISurface.h"
#include "media/IGraphicsRenderer.h"

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace solvane {
namespace {

namespace fs = std::filesystem;
using test::GameRunner;

const std::string kFont = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

std::string SolidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    test::PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = 2;
    for (int i = 0; i < width * height; ++i) {
        for (const std::uint8_t value : {r, g, b}) {
            spec.rows.push_back(value);
        }
    }
    return test::EncodePng(spec);
}

// A gray mask: left half opaque, right half clear.
std::string HalfMask(int width, int height)
{
    test::PngSpec spec;
    spec.width = width;
    spec.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            spec.rows.push_back(x < width / 2 ? 255 : 0);
        }
    }
    return test::EncodePng(spec);
}

// A second of 8-bit mono silence at 8 kHz.
std::string Silence()
{
    return test::WaveFile(test::WaveFormatChunk(1, 8000, 8) + test::WaveChunk("data", std::string(8000, '\x80')));
}

GameRunner::Options Options()
{
    GameRunner::Options options;
    options.debugLevel = 1;
    options.screenWidth = 160;
    options.screenHeight = 120;
    return options;
}

// Every pixel of a frame, row by row.
std::vector<std::uint32_t> Pixels(const std::shared_ptr<ISurface>& frame)
{
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < frame->GetHeight(); ++y) {
        for (int x = 0; x < frame->GetWidth(); ++x) {
            pixels.push_back(frame->GetPixel({x, y}).value_or(0xDEADBEEF));
        }
    }
    return pixels;
}

// A game folder with the images and sounds the scripts below use; one runner plays it up to a
// save, a second one (a new engine, as after a restart) loads the save.
struct SaveGame {
    test::TempFolder folder;

    explicit SaveGame(const std::string& script)
    {
        GameRunner writer(folder.Path(), Options());
        writer.WriteFile("first.iet", script);
        writer.WriteFile("red.png", SolidPng(160, 120, 200, 0, 0));
        writer.WriteFile("blue.png", SolidPng(40, 30, 0, 0, 220));
        writer.WriteFile("green.png", SolidPng(40, 30, 0, 180, 0));
        writer.WriteFile("mask.png", HalfMask(40, 30));
        writer.WriteFile("music.wav", Silence());
        writer.WriteFile("se.wav", Silence());
    }

    std::unique_ptr<GameRunner> Play(int frames)
    {
        auto runner = std::make_unique<GameRunner>(folder.Path(), Options());
        EXPECT_FALSE(runner->Boot());
        runner->Step(frames);
        return runner;
    }

    // A new engine that loads the file before its first frame; true when the load failed.
    std::unique_ptr<GameRunner> Load(const std::string& file, bool* failed = nullptr)
    {
        auto runner = std::make_unique<GameRunner>(folder.Path(), Options());
        EXPECT_FALSE(runner->Boot());
        const bool result = runner->Engine().GetSaveData()->Load(LoadRequest{file, false});
        if (failed != nullptr) {
            *failed = result;
        } else {
            EXPECT_FALSE(result);
        }
        return runner;
    }

    std::string Read(const std::string& name) const
    {
        std::ifstream in(folder.Path() / "save" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(folder.Path() / "save" / name, std::ios::binary | std::ios::trunc) << bytes;
    }
};

// Text with fonts, ruby and a link on a message layer placed in the tree, layers with
// properties, a mask and a tween in flight, a frame animation, looping music and a looping
// effect, a call with its local scope, variables of every prefix and a backlog page.
const std::string kScene =
    "[fontdefault face=\"" + kFont + "\" size=24 left=10 top=20 width=140 height=90 color=FFFFFF]\n"
    "[chgmsg id=msg layered=1]\n"
    "[lyc id=bg file=red.png]\n"
    "[lyc id=bg.a file=blue.png left=8 top=60]\n"
    "[lyprop id=bg.a alpha=160]\n"
    "[lyc id=bg.b file=green.png left=100 top=4 mask=mask.png]\n"
    "[lytween id=bg.b param=left from=100 to=0 time=100000]\n"
    "[anime mode=init id=anim file=blue.png loop=1 left=60 top=80]\n"
    "[anime mode=add id=anim file=green.png time=100]\n"
    "[anime mode=end id=anim time=200]\n"
    "[flip]\n"
    "[splay file=music.wav loop=1]\n"
    "[seplay id=amb file=se.wav loop=1]\n"
    "[var name=plain data=1]\n[var name=t.temp data=2]\n[var name=g.global data=3]\n[var name=s.system data=4]\n"
    "一頁目[rp]\n"
    "[font color=FFFF00]字[/font][ruby text=かん]漢[/ruby][link label=go]リンク[/link]\n"
    "[callsite]\n"
    "[exit]\n"
    "*go\n[exit]\n";
const std::string kMacros = "*callsite\n[save file=slot.dat]\n[@]\n[return]\n";

TEST(SaveStateTest, ASlotSaveRebuildsTheScreenAndTheGameExactly)
{
    if (!fs::exists(kFont)) {
        GTEST_SKIP() << "IPA Gothic is not installed";
    }
    SaveGame game(kScene);
    std::ofstream(game.folder.Path() / "macro.iet") << kMacros;
    auto before = game.Play(3);
    ASSERT_EQ(before->Engine().GetEngineState(), State::ClickWait) << before->Log();
    ASSERT_TRUE(fs::exists(game.folder.Path() / "save" / "slot.dat"));
    const auto expected = Pixels(before->CaptureFrame());
    CSolvane& saved = before->Engine();

    auto after = game.Load("slot.dat");
    CSolvane& loaded = after->Engine();
    // The save ran just before the click wait that follows it: one frame brings the wait.
    after->Step(1);
    ASSERT_EQ(loaded.GetEngineState(), State::ClickWait) << after->Log();
    EXPECT_EQ(Pixels(after->CaptureFrame()), expected);
    EXPECT_EQ(loaded.GetCaret().file, saved.GetCaret().file);
    EXPECT_EQ(loaded.GetCaret().index, saved.GetCaret().index);
    ASSERT_EQ(loaded.GetCallStack().size(), 1u);
    EXPECT_EQ(loaded.GetCallStack().front().index, saved.GetCallStack().front().index);
    for (const char* name : {"plain", "g.global", "s.system"}) {
        EXPECT_EQ(after->Variable(name), before->Variable(name)) << name;
    }
    // "t." variables live only until the game is left.
    EXPECT_EQ(loaded.GetVariables().Find("t.temp"), nullptr);
    ASSERT_EQ(loaded.GetVariables().GetLocalScopeCount(), 1u);
    EXPECT_EQ(loaded.GetBackLog()->pages.size(), 1u);
    EXPECT_EQ(loaded.GetSaveData()->layerBlocks, saved.GetSaveData()->layerBlocks);
    EXPECT_EQ(loaded.GetSaveData()->pageBlocks, saved.GetSaveData()->pageBlocks);
    EXPECT_TRUE(loaded.GetSaveData()->bgmLooping);
    EXPECT_EQ(loaded.GetEffectSoundIds().count("amb"), 1u);
    EXPECT_EQ(after->Log().find("ロードデータ"), std::string::npos) << after->Log();

    // Both games go on alike from there: a click completes the text, a second one leaves the
    // wait, the return comes back from the call and the exit ends the game.
    for (GameRunner* runner : {before.get(), after.get()}) {
        runner->ClickAt(runner->Frame() + 1);
        runner->ClickAt(runner->Frame() + 3);
        EXPECT_TRUE(runner->RunToExit(50)) << runner->Log();
    }
}

}  // namespace
}  // namespace solvane
