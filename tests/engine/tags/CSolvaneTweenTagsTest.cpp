/*
 * Runs lytween, lytweendel and tweenset tags on layers added by TweenGame, and checks the layer
 * properties frame by frame, the log, and the records each layer keeps. An ended tween is recorded
 * as a merged lyprop of its end values. A tween that loops without end or deletes its layer is
 * recorded as the lytween itself, and lytweendel turns running tweens into their end values.
 * Tweens given inside tweenset run one after another under one shared id. A tag dispatched as a
 * replay changes the layer but adds no record.
 */
#include "engine/TweenTestGame.h"

#include "display/CLinkableTextLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvane {
namespace {

using test::TweenGame;

// Frames step 16 ms from 1000: the script runs in frame 0 (1000), a tween takes its start time
// in its first update (frame 1, 1016), so in frame k it has run 16 * (k - 1) ms.

TEST(CSolvaneTweenTagsTest, AlphaTweenFadesInAndRecordsTheEndValue)
{
    // alpha is given as 0 to 255 in the tag and stored on the layer as 0 to 1.
    TweenGame game("[lytween id=a param=alpha from=0 to=255 time=512]\n[stop]\n");
    ASSERT_FALSE(game.Boot());
    auto layer = game.AddLayer("a", 0xFF0000);
    game.Step();
    EXPECT_FLOAT_EQ(layer->GetAlpha(), 0.0f);
    // Frame 17 has run 16 * 16 = 256 ms, half the time, and the default curve is linear, so alpha
    // is 0.5.
    game.Step(17);  // frame 17: 256 ms of 512
    EXPECT_NEAR(layer->GetAlpha(), 0.5f, 1e-4);
    game.Step(16);  // frame 33: 512 ms
    EXPECT_FLOAT_EQ(layer->GetAlpha(), 1.0f);
    const auto& records = game.Records("a");
    ASSERT_EQ(records.size(), 1u);
    // Once it has ended, the tween is recorded only as its end value in a lyprop.
    EXPECT_EQ(records[0].ToString(), R"([lyprop alpha="255" id="a"])");
    EXPECT_EQ(game.Log(), "");
}

TEST(CSolvaneTweenTagsTest, PropertiesTakeTheirTagUnitsAndJumpToTheStartOutsideAGroup)
{
    // Long delays: each property shows its start value at once.
    TweenGame game("[lytween id=a param=left from=12 to=0 time=10 delay=9999]\n"
                   "[lytween id=a param=top from=-7 to=0 time=10 delay=9999]\n"
                   "[lytween id=a param=xscale from=150 to=0 time=10 delay=9999]\n"
                   "[lytween id=a param=yscale from=25 to=0 time=10 delay=9999]\n"
                   "[lytween id=a param=rotate from=90 to=0 time=10 delay=9999]\n"
                   "[lytween id=a param=alpha from=51 to=0 time=10 delay=9999]\n"
                   "[lytween id=a param=colour from=5 to=0 time=10]\n[stop]\n");
    ASSERT_FALSE(game.Boot());
    auto layer = game.AddLayer("a", 0xFF0000);
    game.Step(3);
    // left, top and rotate keep their tag values. xscale and yscale are percentages, so 150 gives
    // 1.5 and 25 gives 0.25, and alpha is divided by 255, so 51 gives 0.2.
    EXPECT_FLOAT_EQ(layer->GetLeft(), 12.0f);
    EXPECT_FLOAT_EQ(layer->GetTop(), -7.0f);
    EXPECT_FLOAT_EQ(layer->GetXScale(), 1.5f);
    EXPECT_FLOAT_EQ(layer->GetYScale(), 0.25f);
    EXPECT_FLOAT_EQ(layer->GetRotate(), 90.0f);
    EXPECT_FLOAT_EQ(layer->GetAlpha(), 0.2f);
    // The unknown property neither reports nor records.
    EXPECT_EQ(game.Log(), "");
    ASSERT_EQ(game.Records("a").size(), 1u);
    // The id and the six known properties make seven attributes in the one merged lyprop.
    EXPECT_EQ(game.Records("a")[0].attributes.size(), 7u);
}

TEST(CSolvaneTweenTagsTest, EaseNamesAndDurationsChooseTheCurve)
{
    struct Case {
        std::string attributes;
        float expected;  // left at 80 ms
    };
    // From 0 to 100: linear gives 100 t / d; in-quad 100 (t / d)^2; out-quad -100 u (u - 2).
    const std::vector<Case> cases = {
        {"time=160", 50.0f},
        {"time=160 ease=easein_quad", 25.0f},
        {"time=160 ease=easeout_quad", 75.0f},
        {"time=160 ease=EaseIn_Quad", 50.0f},
        {"time=160 ease=bounce", 50.0f},
        {"msec=160", 50.0f},
        {"time=320 msec=160", 25.0f},
        {"", 100.0f},
    };
    // The mixed-case name and bounce match no curve and fall back to linear. msec serves as the
    // duration when time is absent, but time wins when both are given, so 80 of 320 ms gives 25.
    // With no duration, the tween lands on 100 at once.
    for (const Case& c : cases) {
        TweenGame game("[lytween id=a param=left from=0 to=100 " + c.attributes + "]\n[stop]\n");
        ASSERT_FALSE(game.Boot());
        auto layer = game.AddLayer("a", 0xFF0000);
        // Seven steps run frames 0 to 6, and frame 6 has run 16 * 5 = 80 ms, half of 160.
        game.Step(7);  // frame 6 ran 80 ms
        EXPECT_NEAR(layer->GetLeft(), c.expected, 1e-3) << c.attributes;
    }
}

TEST(CSolvaneTweenTagsTest, RecordsFollowLoopYoyoAndDelete)
{
    struct Case {
        std::string attributes;
        std::string record;
    };
    // A tween that deletes its layer on ending is kept as the lytween itself, with its attributes
    // in name order.
    const std::string tween = R"([lytween delete="1" from="3" id="a" param="left" time="9000" to="8"])";
    const std::vector<Case> cases = {
        {"yoyo=1", R"([lyprop id="a" left="3"])"},
        {"yoyo=2", R"([lyprop id="a" left="8"])"},
        {"yoyo=3", R"([lyprop id="a" left="3"])"},
        {"loop=3 yoyo=1", R"([lyprop id="a" left="8"])"},
        {"repeat=2 yoyo=1", R"([lyprop id="a" left="8"])"},
        {"loop=-1", R"([lytween from="3" id="a" loop="-1" param="left" time="9000" to="8"])"},
        {"repeat=-1", R"([lytween from="3" id="a" param="left" repeat="-1" time="9000" to="8"])"},
        {"yoyo=-1", R"([lytween from="3" id="a" param="left" time="9000" to="8" yoyo="-1"])"},
        {"delete=1", tween},
        {"delete=0", R"([lyprop id="a" left="8"])"},
    };
    // With yoyo alone, the record holds the value the tween ends on: 3 after one or three passes
    // and 8 after two. Endless loop, repeat or yoyo are kept as lytween records, and delete=0 ends
    // like an ordinary tween.
    for (const Case& c : cases) {
        TweenGame game("[lytween id=a param=left from=3 to=8 time=9000 " + c.attributes + "]\n[stop]\n");
        ASSERT_FALSE(game.Boot());
        game.AddLayer("a", 0xFF0000);
        game.Step();
        const auto& records = game.Records("a");
        ASSERT_EQ(records.size(), 1u) << c.attributes;
        EXPECT_EQ(records[0].ToString(), c.record) << c.attributes;
    }
}

TEST(CSolvaneTweenTagsTest, LyPropRecordsMergeAndReplayRecordsNothing)
{
    TweenGame game("[lytween id=a param=left from=0 to=5 time=10]\n[lytween id=a param=top from=0 to=6 time=10]\n"
                   "[lytween id=a param=left from=0 to=7 time=10]\n[stop]\n");
    ASSERT_FALSE(game.Boot());
    game.AddLayer("a", 0xFF0000);
    game.Step();
    ASSERT_EQ(game.Records("a").size(), 1u);
    // The third tween's left=7 replaces the first one's 5, and top=6 joins the same lyprop.
    EXPECT_EQ(game.Records("a")[0].ToString(), R"([lyprop id="a" left="7" top="6"])");

    CScriptBlock replayed("lytween");
    replayed.attributes = {{"id", "a"}, {"param", "alpha"}, {"from", "0"}, {"to", "9"}, {"loop", "-1"}};
    // The true argument marks the tag as replayed. Without it, an endless alpha tween would add a
    // lytween record.
    game.Engine().DispatchTag(replayed, true);
    EXPECT_EQ(game.Records("a").size(), 1u);
}

TEST(CSolvaneTweenTagsTest, EndActionsWaitOrRunAnEvent)
{
    // sync=1 holds the script in a timed wait until its 64 ms tween ends. label=ended makes the
    // top tween call *ended when it finishes.
    TweenGame game("[lytween id=a param=left from=0 to=10 time=64 sync=1 delete=1]\n[debugprint level=1 data=resumed]\n"
                   "[lytween id=a param=top from=0 to=10 time=64 label=ended]\n[stop]\n"
                   "*ended\n[debugprint level=1 data=event]\n[stop]\n");
    ASSERT_FALSE(game.Boot());
    auto layer = game.AddLayer("a", 0xFF0000);
    // Frame 4 has run 48 ms, still short of 64.
    game.Step(5);  // frame 4: 48 ms
    EXPECT_EQ(game.Engine().GetState(), State::TimedWait);
    EXPECT_EQ(game.Log(), "");
    game.Step();  // frame 5: 64 ms
    EXPECT_EQ(game.LogLines(), std::vector<std::string>{"first.iet(2): resumed"});
    // The waiting tween did not delete its layer.
    EXPECT_EQ(game.Layer("a"), layer);
    EXPECT_FLOAT_EQ(layer->GetLeft(), 10.0f);
    game.Step(5);
    EXPECT_EQ(game.LogLines(), (std::vector<std::string>{"first.iet(2): resumed", "first.iet(6): event"}));
}

TEST(CSolvaneTweenTagsTest, DeleteEndRemovesTheLayerAsLydelAndRunsNoEvent)
{
    // box.a is created as a child of box. After flip, the fore page also holds box, which the
    // later check on fore children relies on.
    TweenGame game("[lyc id=box.a width=4 height=4 color=FF0000]\n[flip]\n"
                   "[lytween id=box param=left from=0 to=10 time=32 delete=1 label=ended]\n[stop]\n"
                   "*ended\n[debugprint level=1 data=event]\n[stop]\n");
    ASSERT_FALSE(game.Boot());
    // At 16 of 32 ms, the layers and records of both box and its child are still present.
    game.Step(3);  // frame 2: 16 ms of 32
    EXPECT_NE(game.Layer("box"), nullptr);
    EXPECT_EQ(game.Records("box").size(), 1u);
    EXPECT_EQ(game.Records("box.a").size(), 1u);
    game.Step();
    // Gone from the back page with its child and their records; the fore page shows it until a flip.
    EXPECT_EQ(game.Layer("box"), nullptr);
    EXPECT_TRUE(game.Records("box").empty());
    EXPECT_TRUE(game.Records("box.a").empty());
    EXPECT_EQ(game.Stage().GetRootLayer()->GetForeChildren().count("box"), 1u);
    game.Step(3);
    // label=ended never ran: the deleting end runs no event.
    EXPECT_EQ(game.Log(), "");

    // A replayed tween (a loaded game) deletes with the records too when it ends.
    game.Run("lyc", {{"id", "c"}, {"width", "4"}, {"height", "4"}, {"color", "FF0000"}});
    CScriptBlock replayed("lytween");
    replayed.attributes = {{"id", "c"}, {"param", "left"}, {"from", "0"}, {"to", "1"}, {"delete", "1"}};
    // The replayed tween has no time, so it ends at once and deletes c along with its lyc record
    // within two frames.
    game.Engine().DispatchTag(replayed, true);
    EXPECT_EQ(game.Records("c").size(), 1u);
    game.Step(2);
    EXPECT_EQ(game.Layer("c"), nullptr);
    EXPECT_TRUE(game.Records("c").empty());
}

TEST(CSolvaneTweenTagsTest, TargetsTheRootAndMessageLayersAndReportsMissingLayers)
{
    // ! names the root layer and ~ the message layer. An id that names no layer, with or without
    // the ~ prefix, is reported along with its tag.
    TweenGame game(
        "[lytween id=! param=left from=4 to=4 time=9999]\n"
        "[lytween id=~ param=alpha from=0 to=255 time=9999]\n"
        "[lytween id=nothing param=left from=0 to=1]\n[lytween id=~nothing param=left from=0 to=1]\n[stop]\n");
    ASSERT_FALSE(game.Boot());
    game.Step();
    const auto& messageLayer = game.Stage().GetMessageLayers().at("").layer;
    EXPECT_FLOAT_EQ(game.Stage().GetRootLayer()->GetLeft(), 4.0f);
    EXPECT_FLOAT_EQ(messageLayer->GetAlpha(), 0.0f);
    // The message layer's tweens are kept under its name, the empty string.
    EXPECT_EQ(game.Stage().GetLayerTweens()[""].size(), 1u);
    EXPECT_EQ(
        game.LogLines(),
        (std::vector<std::string>{
            R"(first.iet(3): [lytween from="0" id="nothing" param="left" to="1"] 指定されたレイヤーが見つかりません。)",
            R"(first.iet(4): [lytween from="0" id="~nothing" param="left" to="1"] 指定されたレイヤーが見つかりません。)"}));
    EXPECT_EQ(game.Records("!")[0].ToString(), R"([lyprop id="!" left="4"])");
    EXPECT_EQ(game.Records("~")[0].ToString(), R"([lyprop alpha="255" id="~"])");

    // lytweendel on a message layer finishes its tweens.
    game.Run("lytweendel", {{"id", "~"}});
    // lytweendel on ~ sets alpha to its end value of 255, stored as 1.
    EXPECT_FLOAT_EQ(messageLayer->GetAlpha(), 1.0f);
    game.Run("lytweendel", {{"id", "!"}});
    // On ! it removes every tween id from the root layer.
    EXPECT_TRUE(game.Stage().GetRootLayer()->GetTweenIds().empty());
}

TEST(CSolvaneTweenTagsTest, TweenDeleteFinishesTheLayersTweensAndErasesTheirRecords)
{
    // All three 9999 ms tweens are still running when lytweendel comes: an endless loop, a plain
    // tween and an endless yoyo.
    TweenGame game("[lytween id=a param=left from=0 to=50 time=9999 loop=-1]\n"
                   "[lytween id=a param=top from=0 to=60 time=9999]\n"
                   "[lytween id=a param=alpha from=0 to=255 time=9999 yoyo=-1]\n[stop]\n");
    ASSERT_FALSE(game.Boot());
    auto layer = game.AddLayer("a", 0xFF0000);
    game.Step(3);
    ASSERT_EQ(game.Records("a").size(), 3u);
    // lytweendel sets each property to its to value and replaces the three records with one lyprop
    // of those values.
    game.Run("lytweendel", {{"id", "a"}});
    // An endless loop ends on its end value; an endless yoyo too.
    EXPECT_FLOAT_EQ(layer->GetLeft(), 50.0f);
    EXPECT_FLOAT_EQ(layer->GetTop(), 60.0f);
    EXPECT_FLOAT_EQ(layer->GetAlpha(), 1.0f);
    ASSERT_EQ(game.Records("a").size(), 1u);
    EXPECT_EQ(game.Records("a")[0].name, "lyprop");
    // An id naming nothing does nothing and reports nothing.
    game.Run("lytweendel", {{"id", "nothing"}});
    EXPECT_EQ(game.Log(), "");
}

TEST(CSolvaneTweenTagsTest, TweenSetRunsItsTweensOneAfterAnother)
{
    // a, b and c run in turn: b starts only after a ends, and c only after b.
    TweenGame game("[tweenset]\n[lytween id=a param=left from=0 to=100 time=112]\n"
                   "[tweenset]\n[lytween id=b param=left from=0 to=100 time=112 delay=16]\n"
                   "[lytween id=c param=left from=0 to=100 time=112]\n[/tweenset]\n[/tweenset]\n[stop]\n");
    ASSERT_FALSE(game.Boot());
    auto a = game.AddLayer("a", 0xFF0000);
    auto b = game.AddLayer("b", 0x00FF00);
    auto c = game.AddLayer("c", 0x0000FF);
    for (const auto& layer : {a, b, c}) {
        // A left of 5, which is none of the from values, shows whether a tween has jumped to its
        // start.
        layer->SetLeft(5.0f);
    }
    game.Step();
    // Inside a group nothing jumps to its start.
    EXPECT_FLOAT_EQ(a->GetLeft(), 5.0f);
    game.Step(4);  // frame 4: a ran 48 ms
    // Frame 4 gives a 48 of its 112 ms.
    EXPECT_NEAR(a->GetLeft(), 100.0f * 48 / 112, 1e-3);
    EXPECT_FLOAT_EQ(b->GetLeft(), 5.0f);
    game.Step(4);  // frame 8: a ends; b starts in the same frame, at its start while delayed
    EXPECT_FLOAT_EQ(a->GetLeft(), 100.0f);
    EXPECT_FLOAT_EQ(b->GetLeft(), 0.0f);
    EXPECT_FLOAT_EQ(c->GetLeft(), 5.0f);
    game.Step(3);  // frame 11: b ran 48 - 16 ms
    EXPECT_NEAR(b->GetLeft(), 100.0f * 32 / 112, 1e-3);

    // The group has one id on every layer of it: lytweendel on b finishes all of it in order.
    EXPECT_EQ(a->GetTweenIds(), c->GetTweenIds());
    game.Run("lytweendel", {{"id", "b"}});
    EXPECT_FLOAT_EQ(b->GetLeft(), 100.0f);
    EXPECT_FLOAT_EQ(c->GetLeft(), 100.0f);
    // The second /tweenset found no open group.
    EXPECT_EQ(game.Log(), "");
    // c's end value is recorded as for any ended tween.
    EXPECT_EQ(game.Records("c")[0].ToString(), R"([lyprop id="c" left="100"])");
}

TEST(CSolvaneTweenTagsTest, SyncInsideAGroupWaitsOnceTheGroupRuns)
{
    // sync=1 on a tween inside a group makes the script wait from the frame the group starts until
    // that tween ends, even while another tween in the group is still running.
    TweenGame game("[tweenset]\n[lytween id=a param=left from=0 to=10 time=32 sync=1]\n"
                   "[lytween id=b param=left from=0 to=10 time=320]\n[/tweenset]\n"
                   "[debugprint level=1 data=resumed]\n[stop]\n");
    ASSERT_FALSE(game.Boot());
    game.AddLayer("a", 0xFF0000);
    auto b = game.AddLayer("b", 0x00FF00);
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), State::TimedWait);
    EXPECT_EQ(game.Log(), "");
    game.Step(3);  // frame 3: a ends after 32 ms, b goes on
    EXPECT_EQ(game.LogLines(), std::vector<std::string>{"first.iet(5): resumed"});
    EXPECT_LT(b->GetLeft(), 10.0f);
}

TEST(CSolvaneTweenTagsTest, TheRunningGroupGoesWithABoot)
{
    TweenGame game("[tweenset]\n[lytween id=a param=left from=0 to=10 time=32]\n[stop]\n");
    ASSERT_FALSE(game.Boot());
    game.AddLayer("a", 0xFF0000);
    game.Step();
    // Rebooting drops the tweenset that the script opened and never closed.
    ASSERT_FALSE(game.Engine().Boot(true));
    // No group is left open: this tween runs at once.
    auto layer = game.AddLayer("a", 0xFF0000);
    // With no duration the tween ends at once and leaves left at 3, whereas inside a group it
    // would have waited its turn.
    game.Run("lytween", {{"id", "a"}, {"param", "left"}, {"from", "3"}, {"to", "3"}});
    EXPECT_FLOAT_EQ(layer->GetLeft(), 3.0f);
}

}  // namespace
}  // namespace solvane
