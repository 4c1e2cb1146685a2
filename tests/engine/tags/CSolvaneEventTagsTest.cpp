/*
 * Exercises the engine's event tags: key push handlers, the engine event slots, window buttons,
 * layer click and pointer handlers, and movie and sound finish handlers. EventGame boots a
 * one-script game in its constructor and then lets a test add white 8x8 layers, dispatch tags
 * directly (as fresh or replayed tags) and list the tag names recorded for a layer in the save
 * data. Handlers mostly run debugprint at level 1, so the log lines show which handler ran and how
 * often. FakeMovie keeps the finish callback it is given, so a test can fire the movie's end or
 * see that it was cleared.
 */
#include "support/GameRunner.h"
#include "support/SoundFixtures.h"
#include "support/TestPaths.h"

#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "media/movie/IVideoLayer.h"
#include "media/render/CSurface.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/sound/CMixer.h"
#include "media/sound/CSoundManager.h"
#include "save/CSaveData.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace solvane {
namespace {

using Lines = std::vector<std::string>;

// Key codes are the ASCII values of the letters: 66 is B, 67 is C, 68 is D.
constexpr int kKeyB = 66;
constexpr int kKeyC = 67;
constexpr int kKeyD = 68;

// A movie that never plays; the test ends it by calling its finish function.
class FakeMovie : public IVideoLayer {
public:
    bool Open(std::shared_ptr<ISurface>, std::shared_ptr<CFile>, bool) override { return false; }
    void Update() override {}
    bool IsPlaying() const override { return false; }
    void SetDelayMargin(std::int32_t) override {}
    // The test reads finish both to fire the end of the movie and, after delonvideofinish, to see
    // that the engine emptied it.
    void SetFinishCallback(std::function<void()> callback) override { finish = std::move(callback); }
    void SetPaused(bool) override {}

    std::function<void()> finish;
};

// A one-script game that logs errors only, so debugprint at level 1 shows what ran.
struct EventGame : test::GameRunner {
    explicit EventGame(const std::string& script) : GameRunner(Options::ErrorsOnly())
    {
        WriteFile("first.iet", script);
        // Boot returns false on success, as every test here asserts; booting at construction lets
        // a test step or add layers at once.
        EXPECT_FALSE(Boot());
    }

    // An opaque 8x8 layer at (left, top), on screen at once.
    std::shared_ptr<CSolvaneLayer> AddLayer(const std::string& path, int left, int top,
                                            std::shared_ptr<IVideoLayer> movie = nullptr)
    {
        const auto& renderer = Stage().GetRenderer();
        // No surface manager is passed; the optional movie gives the layer a video, which
        // setonvideofinish needs to attach to.
        auto layer = std::make_shared<CSolvaneLayer>(renderer, renderer->CreateLayer(), nullptr, std::move(movie));
        auto surface = std::make_shared<CSurface>();
        surface->Create(8, 8, Xrgb32, 0);
        // All bits set fills every pixel with opaque white.
        surface->Fill(static_cast<std::int32_t>(0xFFFFFFFFu));
        layer->SetSurface(surface);
        layer->SetLeft(static_cast<float>(left));
        layer->SetTop(static_cast<float>(top));
        Stage().GetRootLayer()->SetLayer(path, layer);
        // Flipping here puts the layer on the shown page without the script having to flip it.
        Stage().Flip();
        return layer;
    }

    // Runs a tag as the script would, "$" expansion and all.
    void Tag(const std::string& name, const AttributeMap& attributes, bool replay = false)
    {
        CScriptBlock block(name);
        block.attributes = attributes;
        // With replay true, the layer test shows the tag still takes effect but is not added to
        // the layer's record.
        Engine().DispatchTag(block, replay);
    }

    std::vector<std::string> RecordedNames(const std::string& id)
    {
        std::vector<std::string> names;
        // operator[] makes an empty list for an unknown id, so a layer with nothing recorded
        // yields no names.
        for (const CScriptBlock& block : Engine().GetSaveData()->layerBlocks[id]) {
            names.push_back(block.name);
        }
        return names;
    }
};

// Attributes for a handler that runs debugprint at level 1 with the given text; such a line logs
// as "  (0): text".
AttributeMap Print(const std::string& data)
{
    return {{"handler", "debugprint"}, {"level", "1"}, {"data", data}};
}

TEST(CSolvaneEventTagsTest, PushHandlersRunOnTheirKeysUntilDelonRemovesThem)
{
    EventGame game("[setonpush key=66 handler=debugprint level=1 data=b]\n"
                   "[setonpush key=67 keyrepeat=1 handler=debugprint level=1 data=c]\n"
                   "[setonpush key=68 label=off]\n"
                   "[stop]\n"
                   "*off\n"
                   "[delonpush key=66]\n"
                   "[delonpush key=67]\n"
                   "[stop]\n");
    CSolvane& engine = game.Engine();
    game.Step();
    // The push table holds B and D, since a handler given only a label still counts; C, set with
    // keyrepeat=1, sits in the repeat table instead.
    EXPECT_EQ(engine.GetPushHandlers().size(), 2u);
    ASSERT_EQ(engine.GetRepeatPushHandlers().count(kKeyC), 1u);
    // Given only a label, the handler keeps the file that set it.
    EXPECT_EQ(engine.GetPushHandlers().at(kKeyD).Get("file"), "first.iet");

    // B at frame 2 and C at frame 5; six steps let each handler run once.
    game.PressKeyAt(2, kKeyB);
    game.PressKeyAt(5, kKeyC);
    game.Step(6);
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): b", "  (0): c"}));

    // D's handler jumps to *off, whose two delonpush tags remove B from the push table and C from
    // the repeat table, leaving only D.
    game.PressKeyAt(8, kKeyD);
    game.Step(3);
    EXPECT_EQ(engine.GetCaret().index, 7);
    EXPECT_EQ(engine.GetPushHandlers().size(), 1u);
    EXPECT_TRUE(engine.GetRepeatPushHandlers().empty());
    // Presses of the removed keys add no line, so the count stays at the two from before.
    game.PressKeyAt(11, kKeyB);
    game.PressKeyAt(12, kKeyC);
    game.Step(4);
    EXPECT_EQ(game.LogLines().size(), 2u);
}

TEST(CSolvaneEventTagsTest, EngineEventTagsFillAndEmptyTheirSlots)
{
    // Each seton/delon suffix is paired with its slot; dirchg is the only one whose tag name
    // differs from its event name.
    const std::vector<std::pair<const char*, EngineEvent>> events = {
        {"automodein", EngineEvent::AutoModeIn},
        {"automodeout", EngineEvent::AutoModeOut},
        {"commandskipin", EngineEvent::CommandSkipIn},
        {"commandskipout", EngineEvent::CommandSkipOut},
        {"controlskipin", EngineEvent::ControlSkipIn},
        {"controlskipout", EngineEvent::ControlSkipOut},
        {"hidein", EngineEvent::HideIn},
        {"hideout", EngineEvent::HideOut},
        {"backlogin", EngineEvent::BacklogIn},
        {"backlogout", EngineEvent::BacklogOut},
        {"windowbutton", EngineEvent::WindowButton},
        {"dirchg", EngineEvent::DirectionChange},
    };
    EventGame game("[stop]\n");
    CSolvane& engine = game.Engine();
    game.Step();
    for (const auto& [name, event] : events) {
        SCOPED_TRACE(name);
        // A seton without a file stores the running script's file; a second seton with
        // file=other.iet replaces the block, and delon leaves a block with an empty name.
        game.Tag(std::string("seton") + name, {{"label", "x"}});
        const CScriptBlock& stored = engine.GetEngineEventBlock(event);
        EXPECT_EQ(stored.name, std::string("seton") + name);
        EXPECT_EQ(stored.Get("file"), "first.iet");
        game.Tag(std::string("seton") + name, {{"label", "x"}, {"file", "other.iet"}});
        EXPECT_EQ(engine.GetEngineEventBlock(event).Get("file"), "other.iet");
        game.Tag(std::string("delon") + name, {});
        EXPECT_TRUE(engine.GetEngineEventBlock(event).name.empty());
    }
    EXPECT_EQ(game.LogLines(), Lines{});
}

TEST(CSolvaneEventTagsTest, WindowButtonHandlerOfAButtonWinsOverTheGeneralOne)
{
    EventGame game("[setonwindowbutton handler=debugprint level=1 data=any]\n"
                   "[setonwindowbutton button=0 handler=debugprint level=1 data=close]\n"
                   "[stop]\n");
    CSolvane& engine = game.Engine();
    game.Step();
    // OnWindowButton returns whether a handler took the press; the step after it lets that
    // handler's debugprint run.
    const auto press = [&](int button) {
        const bool taken = engine.OnWindowButton(button);
        game.Step();
        return taken;
    };
    // Button 0 has its own handler, so close runs instead of any; button 2 has none and falls to
    // the general handler.
    EXPECT_TRUE(press(0));
    EXPECT_TRUE(press(2));
    game.Tag("delonwindowbutton", {{"button", "0"}});
    // With button 0's handler gone the general one takes it; once that is deleted too, no handler
    // takes the press and the table is empty.
    EXPECT_TRUE(press(0));
    game.Tag("delonwindowbutton", {});
    EXPECT_FALSE(press(0));
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): close", "  (0): any", "  (0): any"}));
    EXPECT_TRUE(engine.GetWindowButtonHandlers().empty());
}

TEST(CSolvaneEventTagsTest, OnlyTheFirstNonPenetratingClickHandlerRunsInAFrame)
{
    struct Case {
        const char* penetrationA;
        const char* penetrationB;
        std::size_t handlersRun;
    };
    // With both handlers non-penetrating one line is logged; if either penetrates, both run. The
    // cursor at (5, 5) lies on a, which spans 0 to 7, and on b, which spans 4 to 11.
    const Case cases[] = {{"0", "0", 1}, {"1", "0", 2}, {"0", "1", 2}, {"1", "1", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.penetrationA) + c.penetrationB);
        EventGame game("[stop]\n");
        game.AddLayer("a", 0, 0);
        game.AddLayer("b", 4, 4);
        game.MoveCursor(5, 5);
        game.Step();
        AttributeMap a = Print("a");
        a["id"] = "a";
        a["penetration"] = c.penetrationA;
        AttributeMap b = Print("b");
        b["id"] = "b";
        b["penetration"] = c.penetrationB;
        game.Tag("setonclick", a);
        game.Tag("setonclick", b);
        // The click lands in frame 3 and four steps give the handlers time to run.
        game.ClickAt(3);
        game.Step(4);
        EXPECT_EQ(game.LogLines().size(), c.handlersRun);
    }
}

TEST(CSolvaneEventTagsTest, LayerHandlersFollowThePointerUntilDelonAndAreRecordedInOrder)
{
    EventGame game("[stop]\n");
    CSolvane& engine = game.Engine();
    game.AddLayer("plate", 0, 0);
    // The pointer starts at (20, 20), outside the plate spanning 0 to 7, so setting the handlers
    // fires nothing yet.
    game.MoveCursor(20, 20);
    game.Step();
    for (const char* event : {"click", "rollover", "rollout"}) {
        AttributeMap attributes = Print(event);
        attributes["id"] = "plate";
        game.Tag(std::string("seton") + event, attributes);
    }
    // A path without a layer takes nothing and records nothing.
    game.Tag("setonclick", {{"id", "ghost"}, {"label", "x"}});
    EXPECT_EQ(engine.GetSaveData()->layerBlocks.count("ghost"), 0u);

    // Moving onto the plate fires rollover, the click fires click and moving back off fires
    // rollout, in that order.
    game.MoveCursor(2, 2);
    game.Step(2);
    game.ClickAt(game.Frame() + 1);
    game.Step(3);
    game.MoveCursor(20, 20);
    game.Step(2);
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): rollover", "  (0): click", "  (0): rollout"}));

    // delonclick is recorded; delonrollover, run as a replay, removes the handler without a
    // record. Only rollout is left, and the second pass never moves off the plate, so no line is
    // added.
    game.Tag("delonclick", {{"id", "plate"}});
    game.Tag("delonrollover", {{"id", "plate"}}, true);
    game.MoveCursor(2, 2);
    game.Step(2);
    game.ClickAt(game.Frame() + 1);
    game.Step(3);
    EXPECT_EQ(game.LogLines().size(), 3u);
    // A replayed tag takes effect without being recorded again.
    EXPECT_EQ(game.RecordedNames("plate"),
              (std::vector<std::string>{"setonclick", "setonrollover", "setonrollout", "delonclick"}));
    // The first record keeps the attributes its seton was given, so its data is still click.
    EXPECT_EQ(engine.GetSaveData()->layerBlocks["plate"][0].Get("data"), "click");
}

TEST(CSolvaneEventTagsTest, MovieFinishRunsItsHandlerUntilRemoved)
{
    EventGame game("[stop]\n");
    const auto movie = std::make_shared<FakeMovie>();
    game.AddLayer("movie", 0, 0, movie);
    // The still layer has no movie, so only the movie layer's callback is set, and firing it logs
    // done once.
    game.AddLayer("still", 8, 0);
    game.Step();
    AttributeMap attributes = Print("done");
    attributes["id"] = "movie";
    game.Tag("setonvideofinish", attributes);
    attributes["id"] = "still";
    game.Tag("setonvideofinish", attributes);
    ASSERT_TRUE(movie->finish);
    movie->finish();
    game.Step();
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): done"}));
    game.Tag("delonvideofinish", {{"id", "movie"}});
    // delonvideofinish empties the callback the movie was given.
    EXPECT_FALSE(movie->finish);
    // Movie events are not kept for loading.
    EXPECT_TRUE(game.Engine().GetSaveData()->layerBlocks["movie"].empty());
}

TEST(CSolvaneEventTagsTest, SoundFinishAttachesToThePlayingEffect)
{
    struct Case {
        bool withHandler;
        bool removed;
        std::size_t lines;
    };
    // Cases: a handler on the bell effect logs once; the same handler deleted before the end logs
    // nothing; with no id the handler never runs, as the music never plays here.
    for (const Case& c : {Case{true, false, 1}, Case{true, true, 0}, Case{false, false, 0}}) {
        EventGame game("[stop]\n");
        game.WriteFile("se.wav", test::Wave16(1, 8000, std::vector<std::int16_t>(80, 0)));
        CSolvane& engine = game.Engine();
        game.Step();
        CSoundManager& effects = *engine.GetEffectSoundManager();
        // The effect must get a nonzero id and Play must return false for the run to go on.
        const int id = effects.Create("se.wav", 0);
        ASSERT_NE(id, 0);
        ASSERT_FALSE(effects.Play(id, 0, false));
        // Registering the id under bell is what lets id=bell in the tags reach this effect.
        engine.GetEffectSoundIds()["bell"] = id;
        AttributeMap attributes = Print("bell");
        if (c.withHandler) {
            attributes["id"] = "bell";
        }
        // Without "id" the handler goes to the music, which has not started.
        game.Tag("setonsoundfinish", attributes);
        if (c.removed) {
            game.Tag("delonsoundfinish", {{"id", "bell"}});
        }
        // The player hears of its end a few buffer halves after the sound ran out.
        std::vector<float> frames(2 * 8192);
        // The sound is 80 samples at 8000 Hz, 10 ms; each round renders audio and steps the game
        // until GetState gives 0, with 100 rounds as the bound.
        for (int i = 0; i < 100 && effects.GetState(id) != 0; ++i) {
            game.Mixer()->Render(frames.data(), 8192);
            game.Step();
        }
        ASSERT_EQ(effects.GetState(id), 0);
        // One more step lets the finish handler's debugprint run before the lines are counted.
        game.Step();
        EXPECT_EQ(game.LogLines().size(), c.lines);
    }
}

}  // namespace
}  // namespace solvane
