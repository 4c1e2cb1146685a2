#include "save/CSaveData.h"
#include "save/SaveFile.h"

#include "support/GameRunner.h"
#include "support/ImageFixtures.h"
#include "support/MovieFixtures.h"
#include "support/SoundFixtures.h"
#include "support/TestPaths.h"

#include "base/CSerializer.h"
#include "base/ISerializerExtension.h"
#include "display/CBackLog.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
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
    options.debugLevel = 2;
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
    "[fontdefault face=\"" + kFont +
    "\" size=24 left=10 top=20 width=140 height=90 color=FFFFFF]\n"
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

// The recorded blocks of a game, by container.
std::set<std::string> RecordedNames(CSaveData& records, CSaveData::ReplayGroup group)
{
    std::set<std::string> names;
    switch (group) {
    case CSaveData::ReplayGroup::Page:
        for (const auto& [layer, blocks] : records.pageBlocks) {
            for (const CScriptBlock& block : blocks) {
                names.insert(block.name);
            }
        }
        for (const auto* map :
             {&records.pageStartProhibit, &records.pageProhibit, &records.pageStartTextRule, &records.pageTextRule}) {
            for (const auto& [layer, block] : *map) {
                names.insert(block.name);
            }
        }
        break;
    case CSaveData::ReplayGroup::Layer:
        for (const auto& [id, blocks] : records.layerBlocks) {
            for (const CScriptBlock& block : blocks) {
                names.insert(block.name);
            }
        }
        break;
    case CSaveData::ReplayGroup::Sound:
        for (const auto& [id, block] : records.loopingSounds) {
            names.insert(block.name);
        }
        if (records.bgmLooping) {
            names.insert(records.bgmBlock.name);
        }
        break;
    }
    names.erase("");
    return names;
}

// Every tag that records runs once here (the page tags of the text, the layer tags and
// events, the music and the effects); what they recorded must be what the replay runs.
TEST(SaveStateTest, TheReplayRunsEveryNameThatTheTagsRecord)
{
    SaveGame game(
        "[lyc id=a file=blue.png][lyprop id=a left=2][lytween id=a param=left from=0 to=9 time=1000]"
        "[lyevent id=a type=click mode=init label=x][lyevent id=a type=click mode=disable]"
        "[setonclick id=a label=x][setonrollover id=a label=x][setonrollout id=a label=x]"
        "[setondragin id=a label=x][setondrag id=a label=x][setondragout id=a label=x][delonclick id=a]"
        "[anime mode=init id=b file=blue.png][lyedit id=a mode=fill color=FF0000]\n"
        "[prohibit head=x][indent char=x][wordparts data=x]"
        "[fontinit][font size=10]a[/font][ruby text=b]c[/ruby][link label=x]d[/link][rt]\n"
        "[scein][sceout][voice file=se.wav][/voice]\n"
        "[splay file=music.wav loop=1][seplay id=s file=se.wav loop=1][sefadein id=t file=se.wav loop=1 time=10]"
        "[sxfade file=music.wav loop=1 time=10]\n"
        "[@]\n*x\n[@]\n");
    auto runner = game.Play(2);
    CSaveData& records = *runner->Engine().GetSaveData();
    for (const auto group :
         {CSaveData::ReplayGroup::Page, CSaveData::ReplayGroup::Layer, CSaveData::ReplayGroup::Sound}) {
        const auto& replayed = CSaveData::ReplayedTags(group);
        for (const std::string& name : RecordedNames(records, group)) {
            // The page's scein and sceout are read by the replay itself.
            const bool read = group == CSaveData::ReplayGroup::Page && (name == "scein" || name == "sceout");
            EXPECT_TRUE(replayed.count(name) == 1 || read) << name << " is recorded but not replayed";
        }
    }
    // The recording sites above reach every container.
    EXPECT_GE(RecordedNames(records, CSaveData::ReplayGroup::Layer).size(), 10u);
    EXPECT_GE(RecordedNames(records, CSaveData::ReplayGroup::Page).size(), 10u);
    EXPECT_GE(RecordedNames(records, CSaveData::ReplayGroup::Sound).size(), 2u);
}

// A movie layer is recorded by the video tag and comes back with the load, playing again.
TEST(SaveStateTest, AMovieLayerComesBackWithTheLoad)
{
    SaveGame game("[video id=mv file=clip loop=1]\n[flip]\n[@]\n");
    {
        std::ofstream(game.folder.Path() / "clip.ogv", std::ios::binary) << test::EncodeTheora(
            {}, 3, [](int f) { return test::YuvPicture::Flat(16, 16, static_cast<std::uint8_t>(40 + 60 * f)); });
    }
    auto runner = game.Play(2);
    CSaveData& records = *runner->Engine().GetSaveData();
    ASSERT_EQ(RecordedNames(records, CSaveData::ReplayGroup::Layer).count("video"), 1u);
    records.Save(SaveRequest{false, false, "movie.dat"});

    auto loaded = game.Load("movie.dat");
    EXPECT_EQ(loaded->Log().find("video"), std::string::npos) << loaded->Log();
    const auto layer = loaded->Engine().GetStage()->GetRootLayer()->FindLayer("mv");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(loaded->Engine().GetSaveData()->layerBlocks["mv"].size(), 1u);
}

// A save file is outside input: a record that names a tag the recording code never records
// (a jump, a Lua call, a file write) is not run on load.
TEST(SaveStateTest, ARecordOfATagThatIsNeverRecordedIsSkippedWithAWarning)
{
    SaveGame game("[lyc id=a file=blue.png]\n[@]\n*away\n[var name=jumped data=1]\n[@]\n");
    auto runner = game.Play(2);
    CSaveData& records = *runner->Engine().GetSaveData();
    records.layerBlocks["a"].push_back(CScriptBlock("jump", "label", "away", 1));
    records.layerBlocks["a"].push_back(CScriptBlock(""));
    records.pageBlocks[""].push_back(CScriptBlock("var", "name", "injected", 1));
    records.Save(SaveRequest{false, false, "slot.dat"});

    auto loaded = game.Load("slot.dat");
    EXPECT_NE(loaded->Log().find("jump"), std::string::npos);
    EXPECT_EQ(loaded->Engine().GetVariables().Find("injected"), nullptr);
    loaded->Step(2);
    EXPECT_EQ(loaded->Engine().GetVariables().Find("jumped"), nullptr);
    EXPECT_EQ(loaded->Engine().GetCaret().index, 2);
}

TEST(SaveStateTest, TweenDescriptionsReadBothRecordFormats)
{
    test::TempFolder folder;
    GameRunner runner(folder.Path(), Options());  // its save data registers the extension
    CTextLayer::CTweenInfo written;
    written.param = 3;
    written.diff = 1.5f;
    written.time = 250;
    written.yoyo = 2;
    written.outward = true;
    CSerializer archive;
    ASSERT_TRUE(CSaveData::CTweenInfoSerializer().Save(archive, std::any(written)));
    CSerializer reader;
    reader.Open(archive.Finalize());
    std::any read = CTextLayer::CTweenInfo{};
    ASSERT_TRUE(CSaveData::CTweenInfoSerializer().Load(reader, read));
    const auto& info = std::any_cast<CTextLayer::CTweenInfo&>(read);
    EXPECT_EQ(info.param, 3);
    EXPECT_FLOAT_EQ(info.diff, 1.5f);
    EXPECT_EQ(info.time, 250);
    EXPECT_EQ(info.yoyo, 2);
    EXPECT_TRUE(info.outward);

    // Records from before the format tag: the change as an integer, by property.
    struct Case {
        std::int32_t param;
        float expected;
    };
    for (const Case c : {Case{3, 1.5f}, Case{4, 1.5f}, Case{2, 98304.0f / 255.0f}, Case{0, 98304.0f}}) {
        CSerializer old;
        old.Write32(c.param, 5);
        old.Write32(std::int32_t{98304}, 3);
        CSerializer oldReader;
        oldReader.Open(old.Finalize());
        std::any value = CTextLayer::CTweenInfo{};
        ASSERT_TRUE(CSaveData::CTweenInfoSerializer().Load(oldReader, value));
        EXPECT_FLOAT_EQ(std::any_cast<CTextLayer::CTweenInfo&>(value).diff, c.expected) << c.param;
    }
    // A 16.16 value is cut to two decimals: 1.999 (131006) reads 1.99; a negative value is cut
    // toward zero like a positive one, so -1.5 (-98304) reads -1.5, not -2.5.
    for (const auto& [raw, expected] : {std::pair{131006, 1.99f}, std::pair{-98304, -1.5f}}) {
        CSerializer old;
        old.Write32(std::int32_t{3}, 5);
        old.Write32(std::int32_t{raw}, 3);
        CSerializer oldReader;
        oldReader.Open(old.Finalize());
        std::any value = CTextLayer::CTweenInfo{};
        CSaveData::CTweenInfoSerializer().Load(oldReader, value);
        EXPECT_FLOAT_EQ(std::any_cast<CTextLayer::CTweenInfo&>(value).diff, expected) << raw;
    }
    std::any other = std::string("not a tween");
    EXPECT_FALSE(CSaveData::CTweenInfoSerializer().Save(archive, other));
    EXPECT_FALSE(CSaveData::CTweenInfoSerializer().Load(reader, other));
}

std::string Bytes(const std::shared_ptr<CMemory>& memory)
{
    return std::string(reinterpret_cast<const char*>(memory->GetData()), static_cast<std::size_t>(memory->GetSize()));
}

// What a debug skip relies on: the untagged state is an exact mirror of the tagged one, and
// restoring either writes the same state again.
TEST(SaveStateTest, UntaggedAndTaggedStatesRestoreTheSameGame)
{
    SaveGame game(
        "[chgmsg id=msg layered=1][lyc id=a file=blue.png][lyprop id=a left=3][splay file=music.wav loop=1]\n"
        "[scetween mode=add type=in param=alpha diff=-1 time=100][var name=x data=5]本文[rp]次\n[callsite]\n[exit]\n");
    std::ofstream(game.folder.Path() / "macro.iet") << "*callsite\n[@]\n[return]\n";
    auto runner = game.Play(3);
    ASSERT_EQ(runner->Engine().GetEngineState(), State::ClickWait) << runner->Log();
    CSaveData& data = *runner->Engine().GetSaveData();
    CSerializer first;
    data.WriteState(first, true);
    const std::string tagged = Bytes(first.Finalize());

    for (const bool untagged : {true, false}) {
        CSerializer writer;
        writer.SetUntagged(untagged);
        data.WriteState(writer, true);
        CSerializer reader;
        reader.SetUntagged(untagged);
        reader.Open(writer.Finalize());
        ASSERT_FALSE(data.RestoreState(reader, SaveFileHeader::kVersion)) << untagged;
        EXPECT_EQ(runner->Engine().GetEngineState(), State::ClickWait);
        CSerializer again;
        data.WriteState(again, true);
        EXPECT_EQ(Bytes(again.Finalize()), tagged) << "untagged " << untagged;
    }
    EXPECT_EQ(runner->Engine().GetVariables().GetLocalScopeCount(), 1u);
    EXPECT_EQ(runner->Engine().GetInTweens()["msg"].size(), 1u);
}

TEST(SaveStateTest, ALoadFindsItsPlaceAgainInAnEditedScript)
{
    const std::string original = "[var name=a data=1]\n[var name=b data=2]\n[save file=slot.dat]\n[@]\n[exit]\n";
    struct Case {
        const char* what;
        std::string script;
        const char* log;
        std::int32_t index;  // where the game stands after loading
    };
    const Case cases[] = {
        {"unchanged", original, nullptr, 3},
        {"a tag added on an earlier line",
         "[var name=a data=1][var name=c data=3]\n[var name=b data=2]\n[save file=slot.dat]\n[@]\n[exit]\n",
         "ロードデータを自己修復しました file:first.iet index:3->4", 4},
        {"a line inserted before", "\n" + original, "ロードデータの自己修復に失敗しました file:first.iet index:3", 3},
        {"the block deleted", "[var name=a data=1]\n[var name=b data=2]\n[save file=slot.dat]\n[exit]\n",
         "ロードデータの自己修復に失敗しました file:first.iet index:3", 3},
    };
    for (const Case& c : cases) {
        SaveGame game(original);
        game.Play(2);
        std::ofstream(game.folder.Path() / "first.iet", std::ios::trunc) << c.script;
        auto loaded = game.Load("slot.dat");
        EXPECT_EQ(loaded->Engine().GetCaret().index, c.index) << c.what;
        if (c.log == nullptr) {
            EXPECT_EQ(loaded->Log().find("ロードデータ"), std::string::npos) << c.what << loaded->Log();
        } else {
            EXPECT_NE(loaded->Log().find(c.log), std::string::npos) << c.what << loaded->Log();
        }
    }
}

// Every byte of the head and bytes all over the compressed payload, changed, and the file cut
// at many lengths: a load either refuses the file and leaves the game as it was, or loads a
// state the game can run on.
TEST(SaveStateTest, ADamagedSlotFileIsRefusedOrLoadsAConsistentState)
{
    SaveGame game("[lyc id=a file=blue.png][lyprop id=a left=3][var name=x data=5]字\n[save file=slot.dat]\n[@]\n");
    game.Play(2);
    const std::string good = game.Read("slot.dat");
    ASSERT_GT(good.size(), 40u);
    auto runner = game.Load("slot.dat");
    CSolvane& engine = runner->Engine();

    std::vector<std::string> damaged;
    for (std::size_t i = 0; i < 12; ++i) {
        for (const int change : {0x01, 0x80, 0xFF}) {
            std::string bytes = good;
            bytes[i] = static_cast<char>(bytes[i] ^ change);
            damaged.push_back(bytes);
        }
    }
    std::mt19937 random(7);
    for (int i = 0; i < 150; ++i) {
        std::string bytes = good;
        const std::size_t at = 12 + random() % (good.size() - 12);
        bytes[at] = static_cast<char>(bytes[at] ^ (1 + random() % 255));
        damaged.push_back(bytes);
    }
    for (std::size_t length = 0; length < good.size(); length += 1 + length / 8) {
        damaged.push_back(good.substr(0, length));
    }
    int refused = 0;
    for (const std::string& bytes : damaged) {
        engine.GetVariables().SetString("marker", "kept");
        engine.GetCaret().index = 1;
        const bool failed = engine.GetSaveData()->LoadBytes(
            "bad.dat", reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        if (failed || bytes[3] != 'S') {
            refused += failed ? 1 : 0;
            EXPECT_EQ(engine.GetVariables().GetString("marker"), "kept");
            EXPECT_EQ(engine.GetCaret().index, 1);
        } else {
            EXPECT_NE(engine.GetEngineState(), State::LoadStopped);
            EXPECT_EQ(engine.GetVariables().Find("marker"), nullptr);
        }
        runner->Step(1);
    }
    // The checksum of the compressed stream catches nearly all of it.
    EXPECT_GT(refused, static_cast<int>(damaged.size()) * 9 / 10);
}

TEST(SaveStateTest, AutoSaveModesAtClickWaits)
{
    for (const int mode : {0, 1, 2}) {
        for (const bool skipping : {false, true}) {
            // Without read tracking a command skip goes on over text not read before.
            SaveGame game("[alreadyread mode=0][autosave allow=" + std::to_string(mode) +
                          "][autosave allow=3][autosave]\n[var name=x data=1]\n[@]\n");
            auto runner = std::make_unique<GameRunner>(game.folder.Path(), Options());
            ASSERT_FALSE(runner->Boot());
            if (skipping) {
                runner->Engine().SetCommandSkip(true, true);
            }
            runner->Step(1);
            EXPECT_EQ(runner->Engine().GetAutoSaveMode(), mode);
            const bool written = fs::exists(game.folder.Path() / "save" / "autosave.dat");
            EXPECT_EQ(written, mode == 2 && !skipping) << mode << skipping;
            if (!written) {
                continue;
            }
            // The automatic save holds the click wait itself.
            auto loaded = game.Load("autosave.dat");
            EXPECT_EQ(loaded->Engine().GetEngineState(), State::ClickWait);
            EXPECT_EQ(loaded->Engine().GetCaret().index, runner->Engine().GetCaret().index);
            EXPECT_EQ(loaded->Engine().GetAutoSaveMode(), 2);
        }
    }
}

TEST(SaveStateTest, StateChangeSavesWaitForTheFrameAndAreNeverLost)
{
    const auto globalSave = [](SaveGame& game) { return game.folder.Path() / "save" / "saveg.dat"; };
    // Drawn: the frame that shows the click wait goes out first, then the files.
    {
        SaveGame game("[var name=g.x data=1]\n[@]\n");
        auto runner = game.Play(1);
        ASSERT_EQ(runner->Engine().GetEngineState(), State::ClickWait);
        EXPECT_FALSE(fs::exists(globalSave(game)));
        runner->Engine().Render();
        EXPECT_TRUE(fs::exists(globalSave(game)));
    }
    // Not drawn: the next frame writes them before it runs anything.
    {
        SaveGame game("[var name=g.x data=1]\n[@]\n");
        auto runner = game.Play(2);
        EXPECT_TRUE(fs::exists(globalSave(game)));
    }
    // A load in between reads what the click wait saved, not an older file.
    {
        SaveGame game("[var name=g.x data=1]\n[@]\n");
        auto runner = game.Play(1);
        EXPECT_TRUE(runner->Engine().GetSaveData()->Load(LoadRequest{"none.dat", false}));
        EXPECT_TRUE(fs::exists(globalSave(game)));
    }
    // Ending the game right after the exit state still writes them.
    {
        SaveGame game("[var name=g.x data=2][exit]\n");
        {
            auto runner = game.Play(1);
            ASSERT_EQ(runner->Engine().GetEngineState(), State::Exit);
        }
        auto reader = game.Play(0);
        EXPECT_EQ(reader->Variable("g.x"), "2");
    }
}

TEST(SaveStateTest, SaveLoadAndResetTags)
{
    SaveGame game("[autosave allow=1][lyc id=a file=blue.png][var name=plain data=1][var name=t.t data=1]"
                  "[var name=g.g data=1][var name=s.s data=1]\n[save]\n[@]\n");
    auto runner = game.Play(2);
    CSolvane& engine = runner->Engine();
    // No file: only the global and system saves.
    EXPECT_TRUE(fs::exists(game.folder.Path() / "save" / "saveg.dat"));
    EXPECT_TRUE(fs::exists(game.folder.Path() / "save" / "system.dat"));
    EXPECT_EQ(std::distance(fs::directory_iterator(game.folder.Path() / "save"), fs::directory_iterator()), 2);

    // A missing file changes nothing and runs no transition.
    engine.DispatchTag(CScriptBlock("load", "file", "none.dat", 0), false);
    EXPECT_EQ(engine.GetEngineState(), State::ClickWait);
    EXPECT_EQ(runner->Variable("plain"), "1");

    engine.DispatchTag(CScriptBlock("save", "file", "sub/slot.dat", 0), false);
    ASSERT_TRUE(fs::exists(game.folder.Path() / "save" / "sub" / "slot.dat"));

    engine.DispatchTag(CScriptBlock("reset"), false);
    EXPECT_EQ(engine.GetVariables().Find("plain"), nullptr);
    EXPECT_EQ(engine.GetVariables().Find("t.t"), nullptr);
    EXPECT_EQ(runner->Variable("g.g"), "1");
    EXPECT_EQ(runner->Variable("s.s"), "1");
    EXPECT_EQ(engine.GetAutoSaveMode(), 0);
    EXPECT_EQ(engine.GetCaret().index, 0);
    EXPECT_EQ(engine.GetStage()->GetRootLayer()->FindLayer("a"), nullptr);

    // A load with a transition type runs the transition from the same block once loaded.
    CScriptBlock load("load", "file", "sub/slot.dat", 0);
    load.attributes["type"] = "1";
    load.attributes["time"] = "100";
    engine.DispatchTag(load, false);
    EXPECT_EQ(engine.GetEngineState(), State::Transition);
    EXPECT_EQ(runner->Variable("plain"), "1");
    EXPECT_NE(engine.GetStage()->GetRootLayer()->FindLayer("a"), nullptr);
}

TEST(SaveStateTest, ASaveWithoutTheBacklogLoadsWithAnEmptyOneAndClosingTheWindowKeepsIt)
{
    SaveGame game("一[rp]二[rp]\n[autosave allow=1]\n[@]\n");
    auto runner = game.Play(2);
    ASSERT_EQ(runner->Engine().GetBackLog()->pages.size(), 2u);
    runner->Engine().GetSaveData()->Save(SaveRequest{false, false, "plain.dat"});
    runner->Engine().SaveOnClose("autosave.dat");

    EXPECT_TRUE(game.Load("plain.dat")->Engine().GetBackLog()->pages.empty());
    EXPECT_EQ(game.Load("autosave.dat")->Engine().GetBackLog()->pages.size(), 2u);
}

// A debug skip runs the tags without images or sounds; where it ends, the recorded blocks
// rebuild the screen that the same script shows when played.
TEST(SaveStateTest, TheEndOfADebugSkipRebuildsTheScreen)
{
    SaveGame game(
        "[lyc id=a file=blue.png][flip]\n[splay file=music.wav loop=1]\n[@]\n"
        "[lyc id=b file=green.png left=50 top=40][lyprop id=b alpha=128][flip]\n[var name=x data=1]\n[@]\n[exit]\n");
    auto played = game.Play(1);
    played->ClickAt(played->Frame() + 1);
    played->Step(3);
    ASSERT_EQ(played->Engine().GetEngineState(), State::ClickWait) << played->Log();
    const std::int32_t target = played->Engine().GetCaret().index;
    const auto expected = Pixels(played->CaptureFrame());

    auto skipped = std::make_unique<GameRunner>(game.folder.Path(), Options());
    ASSERT_FALSE(skipped->Boot());
    skipped->Engine().SetDebugSkipTarget(target);
    skipped->Step(1);
    CSolvane& engine = skipped->Engine();
    EXPECT_EQ(engine.GetDebugSkipTarget(), 0);
    EXPECT_EQ(engine.GetEngineState(), State::ClickWait);
    EXPECT_EQ(engine.GetCaret().index, target);
    EXPECT_EQ(skipped->Variable("x"), "1");
    EXPECT_TRUE(engine.GetSaveData()->bgmLooping);
    EXPECT_EQ(Pixels(skipped->CaptureFrame()), expected);
}

// Saves up to version 1002 wrote 0 for "no colour multiplication".
TEST(SaveStateTest, OldSavesGetTheirBlackColourMultiplicationMended)
{
    SaveGame game("[lyc id=a file=blue.png][lyprop id=a colormultiply=000000]\n[save file=slot.dat]\n[@]\n");
    game.Play(2);
    const std::string current = game.Read("slot.dat");
    std::string old = current;
    old[4] = static_cast<char>(1002 & 0xFF);
    old[5] = static_cast<char>(1002 >> 8);
    game.Write("old.dat", old);
    for (const auto& [file, expected] : {std::pair{"slot.dat", "000000"}, std::pair{"old.dat", "FFFFFF"}}) {
        auto loaded = game.Load(file);
        const auto& records = loaded->Engine().GetSaveData()->layerBlocks.at("a");
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].Get("colormultiply"), expected) << file;
    }
}
// A copy of a slot file as a writer that leaves out the root entry under tag writes it: the root
// no longer lists the entry, and the index no longer has the records inside the entry's bytes
// (records are read in the order of their starts, whatever the tag).
std::string WithoutRootEntry(const std::string& file, std::uint32_t tag)
{
    DecodedSaveFile decoded;
    EXPECT_FALSE(DecodeSaveFile(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), decoded));
    const std::uint8_t* archive = decoded.archive->GetData();
    const auto size = static_cast<std::size_t>(decoded.archive->GetSize());
    const auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(archive[at] | (archive[at + 1] << 8) | (archive[at + 2] << 16) |
                                          (static_cast<std::uint32_t>(archive[at + 3]) << 24));
    };
    // The index after the data: the records, each its start and its (tag, offset) pairs, the root
    // (start 0) among them; then the index's own offset.
    struct Record {
        std::uint32_t start;
        std::map<std::uint32_t, std::uint32_t> tags;
    };
    const std::uint32_t indexOffset = word(size - 4);
    std::vector<Record> records(word(indexOffset));
    std::size_t at = indexOffset + 4;
    for (Record& record : records) {
        record.start = word(at);
        const std::uint32_t count = word(at + 4);
        at += 8;
        for (std::uint32_t i = 0; i < count; ++i, at += 8) {
            record.tags[word(at)] = word(at + 4);
        }
    }
    const auto root = std::find_if(records.begin(), records.end(), [](const Record& r) { return r.start == 0; });
    EXPECT_NE(root, records.end());
    EXPECT_EQ(root->tags.count(tag), 1u);
    const std::uint32_t from = root->tags[tag];
    std::uint32_t to = indexOffset;
    for (const auto& [other, offset] : root->tags) {
        if (offset > from) {
            to = std::min(to, offset);
        }
    }
    root->tags.erase(tag);
    std::erase_if(records, [&](const Record& r) { return r.start >= from && r.start < to; });

    std::vector<std::uint32_t> index = {static_cast<std::uint32_t>(records.size())};
    for (const Record& record : records) {
        index.push_back(record.start);
        index.push_back(static_cast<std::uint32_t>(record.tags.size()));
        for (const auto& [t, offset] : record.tags) {
            index.push_back(t);
            index.push_back(offset);
        }
    }
    index.push_back(indexOffset);
    CMemory edited(static_cast<std::int32_t>(indexOffset + index.size() * 4));
    std::memcpy(edited.GetData(), archive, indexOffset);
    for (std::size_t i = 0; i < index.size(); ++i) {
        for (int b = 0; b < 4; ++b) {
            edited.GetData()[indexOffset + i * 4 + b] = static_cast<std::uint8_t>(index[i] >> (8 * b));
        }
    }
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(EncodeSaveFile(SaveFileKind::Slot, edited, bytes));
    return std::string(bytes.begin(), bytes.end());
}

// A slot that lacks an entry loads with that entry's reset value (other writers may leave
// entries out), and resumes where it was saved; without its caret there is nothing to resume at.
TEST(SaveStateTest, ASlotLackingAnEntryLoadsWithItsResetValueButOneWithoutItsCaretIsRefused)
{
    SaveGame game("[lyc id=a file=blue.png][var name=x data=5]\n[save file=slot.dat]\n[@]\n[var name=x data=6]\n");
    game.Play(2);
    const std::string slot = game.Read("slot.dat");
    const std::int32_t index = game.Load("slot.dat")->Engine().GetCaret().index;
    ASSERT_GT(index, 0);
    // 13: the text appearance tweens; 65: the key configuration.
    for (const std::uint32_t tag : {13u, 65u}) {
        SCOPED_TRACE(tag);
        game.Write("lacking.dat", WithoutRootEntry(slot, tag));
        auto runner = game.Load("lacking.dat");
        CSolvane& engine = runner->Engine();
        EXPECT_EQ(engine.GetCaret().index, index);
        EXPECT_EQ(runner->Variable("x"), "5");
        EXPECT_NE(engine.GetStage()->GetRootLayer()->FindLayer("a"), nullptr);
        runner->Step(1);
        EXPECT_EQ(engine.GetEngineState(), State::ClickWait) << runner->Log();
        runner->ClickAt(runner->Frame() + 1);
        runner->Step(2);
        EXPECT_EQ(runner->Variable("x"), "6");
    }
    game.Write("nocaret.dat", WithoutRootEntry(slot, 3));
    bool failed = false;
    auto runner = game.Load("nocaret.dat", &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(runner->Variable("x"), "");
}

// An empty archive is a well-formed file: it must not "load" as a reset that restarts the game at
// the boot script (a game that loads a slot at boot would restart for ever). A slot without its
// caret is refused like a damaged one, and [load] says why in the log.
TEST(SaveStateTest, AnEmptySlotIsRefusedAndTheLoadTagSaysWhy)
{
    SaveGame game("[lyc id=a file=blue.png][var name=x data=5]\n[save file=slot.dat]\n[@]\n");
    game.Play(2);
    const std::string good = game.Read("slot.dat");
    std::vector<std::uint8_t> bytes;
    // The index-at-end layout's four-byte offset of an empty index: no entries at all.
    ASSERT_FALSE(EncodeSaveFile(SaveFileKind::Slot, CMemory(4), bytes));
    ASSERT_EQ(bytes.size(), 24u);
    game.Write("empty.dat", std::string(bytes.begin(), bytes.end()));
    std::string old(bytes.begin(), bytes.end());
    old[4] = static_cast<char>(1002 & 0xFF);
    old[5] = static_cast<char>(1002 >> 8);
    game.Write("empty1002.dat", old);
    game.Write("html.dat", "<html><body>502 Bad Gateway</body></html>");

    auto runner = game.Load("slot.dat");
    CSolvane& engine = runner->Engine();
    ASSERT_EQ(runner->Variable("x"), "5");
    const std::int32_t index = engine.GetCaret().index;
    ASSERT_GT(index, 0);
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"empty.dat", "破損しているか、ゲームの状態が欠けています"},
        {"empty1002.dat", "破損しているか、ゲームの状態が欠けています"},
        {"html.dat", "セーブファイルではありません"},
        // A missing file is no fault: a game may offer a load before anything was saved.
        {"missing.dat", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        engine.DispatchTag(CScriptBlock("load", "file", c.file, 0), false);
        EXPECT_EQ(engine.GetCaret().index, index);
        EXPECT_EQ(runner->Variable("x"), "5");
        EXPECT_NE(engine.GetStage()->GetRootLayer()->FindLayer("a"), nullptr);
        const std::string line = std::string("セーブファイル ") + c.file + " をロードできませんでした。";
        if (c.reason != nullptr) {
            EXPECT_TRUE(runner->Logged(line + "(" + c.reason + ")")) << runner->Log();
        } else {
            EXPECT_FALSE(runner->Logged(line)) << runner->Log();
        }
    }
    // The reason is written in the game's encoding like the rest of the line.
    GameRunner::Options shiftJis = Options();
    shiftJis.encoding = Encoding::ShiftJis;
    GameRunner sjis(game.folder.Path(), shiftJis);
    ASSERT_FALSE(sjis.Boot());
    sjis.Engine().DispatchTag(CScriptBlock("load", "file", "html.dat", 0), false);
    EXPECT_TRUE(sjis.Logged("セーブファイル html.dat をロードできませんでした。(セーブファイルではありません)"))
        << sjis.Log();
}

}  // namespace
}  // namespace solvane
