#include "engine/TextGame.h"

#include "display/CBackLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvane {
namespace {

using test::TextGame;
using Tags = std::vector<std::string>;

constexpr int kControl = 17;

// The alpha of every body character on the page, in order.
std::vector<float> CharAlphas(CTextLayer& layer)
{
    std::vector<float> alphas;
    for (const auto& line : layer.GetLines()) {
        for (const auto& block : line->blocks) {
            for (const auto& c : block->chars) {
                alphas.push_back(c->GetAlpha());
            }
        }
    }
    return alphas;
}

TEST(CSolvaneTextTweensTest, SceTweenBuildsTheListsOfTheCurrentLayerAndTheBacklog)
{
    TextGame game("[scetween mode=add type=in param=alpha diff=255 time=300 msec=900 delay=20 randomdelay=1]\n"
                  "[scetween mode=add type=out param=entirexscale diff=50 msec=900 ease=none]\n"
                  "[scetween mode=add type=show param=rotate diff=90 ease=easeinout_bounce]\n"
                  "[scetween mode=add type=hide param=bogus diff=7 ease=EaseIn_Quad randomdelay=0]\n"
                  "[scetween mode=add type=backlog_up_out param=top diff=-10 ease=easeout_cubic]\n"
                  "[scetween mode=add type=backlog_up_in param=entireleft ease=easein_quad]\n"
                  "[scetween mode=add type=nowhere param=left]\n[scetween mode=init type=nowhere]\n"
                  "[scetween mode=keep type=in]\n[@]\n"
                  "[scetween mode=init type=in]\n[scetween mode=init type=backlog_up_out]\n[@]\n");
    ASSERT_FALSE(game.GameRunner::Boot());  // the message layer keeps its own shape
    game.Step();
    CSolvane& engine = game.Engine();
    const CBackLog& backLog = *engine.GetBackLog();
    struct Expected {
        const char* list;
        const CTextLayer::TweenList* got;
        CTextLayer::CTweenInfo want;
    };
    const Expected expected[] = {
        // "time" wins over "msec"; alpha is divided by 255; no "ease" is the unnamed code 31.
        {"in", &engine.GetInTweens()[""], {2, false, 31, 1.0f, 300, 20, true, 0, false}},
        {"out", &engine.GetOutTweens()[""], {3, true, 0, 0.5f, 900, 0, false, 0, true}},
        {"show", &engine.GetShowTweens()[""], {5, false, 30, 90.0f, 0, 0, false, 0, false}},
        // Names are compared with their case.
        {"hide", &engine.GetHideTweens()[""], {6, false, 31, 7.0f, 0, 0, false, 0, true}},
        {"backlog_up_out", &backLog.upOut, {1, false, 5, -10.0f, 0, 0, false, 0, true}},
        {"backlog_up_in", &backLog.upIn, {0, true, 1, 0.0f, 0, 0, false, 0, false}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.list);
        ASSERT_EQ(e.got->size(), 1u);
        const CTextLayer::CTweenInfo& got = e.got->front();
        EXPECT_EQ(got.param, e.want.param);
        EXPECT_EQ(got.entire, e.want.entire);
        EXPECT_EQ(got.ease, e.want.ease);
        EXPECT_FLOAT_EQ(got.diff, e.want.diff);
        EXPECT_EQ(got.time, e.want.time);
        EXPECT_EQ(got.delay, e.want.delay);
        EXPECT_EQ(got.randomdelay, e.want.randomdelay);
        EXPECT_EQ(got.yoyo, 0);
        EXPECT_EQ(got.outward, e.want.outward);
    }
    EXPECT_TRUE(backLog.downIn.empty());
    EXPECT_TRUE(backLog.downOut.empty());

    game.Click();
    EXPECT_TRUE(engine.GetInTweens()[""].empty());
    EXPECT_TRUE(backLog.upOut.empty());
    EXPECT_EQ(engine.GetOutTweens()[""].size(), 1u);
    // scetween is never recorded.
    EXPECT_EQ(game.PageRecord(), Tags{});
}

TEST(CSolvaneTextTweensTest, PendingTextAppearsThroughTheInTweensAndAClickFinishesIt)
{
    if (TextGame::FontMissing()) {
        GTEST_SKIP() << "fonts-ipafont-gothic is not installed";
    }
    const std::string script = "[scetween mode=add type=in param=alpha diff=-255 time=1000 delay=100]\n"
                               "あいう\n[@]\nえ\n[@]\n[exit]\n";
    TextGame game(script);
    ASSERT_FALSE(game.Boot());
    game.Step();
    CTextLayer& layer = game.Layer();
    ASSERT_EQ(CharAlphas(layer), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    // 160 ms later the first character is on its way, the third waits for its 200 ms delay.
    game.Step(10);
    std::vector<float> alphas = CharAlphas(layer);
    EXPECT_GT(alphas[0], 0.0f);
    EXPECT_LT(alphas[0], 1.0f);
    EXPECT_EQ(alphas[2], 0.0f);
    EXPECT_FALSE(layer.IsShowTweenDone());

    // The first click shows everything and keeps waiting; the second goes on.
    game.Click();
    EXPECT_EQ(CharAlphas(layer), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(game.Engine().GetState(), 1);
    EXPECT_EQ(game.Variable("s.clickskip"), "1");
    game.Click();
    // Only the new character appears; the shown ones stay shown.
    alphas = CharAlphas(layer);
    ASSERT_EQ(alphas.size(), 4u);
    EXPECT_EQ(alphas[0], 1.0f);
    EXPECT_LT(alphas[3], 1.0f);

    // While skipping the text is shown at once.
    TextGame skipping(script);
    ASSERT_FALSE(skipping.Boot());
    skipping.HoldKey(kControl, true);
    skipping.Step(2);
    EXPECT_EQ(CharAlphas(skipping.Layer()).front(), 1.0f);
}

// The click that completes the text is the moment the text has appeared: the click-wait glyph,
// the auto-mode wait and the end of a text wait all come in that click's frame.
TEST(CSolvaneTextTweensTest, TheClickThatCompletesTheTextEndsItsAppearanceInItsOwnFrame)
{
    if (TextGame::FontMissing()) {
        GTEST_SKIP() << "fonts-ipafont-gothic is not installed";
    }
    TextGame game("[lyc id=g width=4 height=4 color=255][glyph layer=g][automode allow=1 stopbyclick=0]\n"
                  "[scetween mode=add type=in param=alpha diff=-255 time=1000]\n"
                  "あいう\n[@]\nえお\n[wait scenario=1 input=1]\n[var name=after data=1]\n[stop]\n");
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    engine.GetVariables().SetInt("s.automodewait", 5000);
    engine.SetAutoMode(true, true);
    game.Step(3);
    ASSERT_EQ(engine.GetState(), 1);
    ASSERT_FALSE(game.Layer().IsShowTweenDone());
    EXPECT_TRUE(engine.GetShownGlyphLayer().empty());
    EXPECT_EQ(engine.GetCaret().deadline, 0u);

    game.ClickAt(game.Frame() + 1);
    game.Step();
    const std::uint32_t decided = game.Now();
    game.Step();
    EXPECT_TRUE(game.Layer().IsShowTweenDone());
    EXPECT_EQ(engine.GetState(), 1);
    EXPECT_EQ(engine.GetShownGlyphLayer(), "g");
    EXPECT_EQ(engine.GetCaret().deadline, decided + 5000);

    // A text wait ends with the click that completes its text and the script goes on.
    engine.SetAutoMode(false, true);
    game.Click();
    game.Step();
    ASSERT_TRUE(engine.GetCaret().waitText);
    ASSERT_FALSE(game.Layer().IsShowTweenDone());
    game.ClickAt(game.Frame() + 1);
    game.Step(2);
    EXPECT_EQ(game.Variable("after"), "1");
    EXPECT_EQ(game.Variable("s.clickskip"), "1");
}

TEST(CSolvaneTextTweensTest, SceInAndSceOutRunTheirListsFromTheFirstCharacterAndAreRecorded)
{
    if (TextGame::FontMissing()) {
        GTEST_SKIP() << "fonts-ipafont-gothic is not installed";
    }
    TextGame game("[scetween mode=add type=show param=alpha diff=-255 time=1000]\nあい\n[@]\n[scein]\n[@]\n"
                  "[sceout]\n[@]\n");
    ASSERT_FALSE(game.Boot());
    game.Step();
    CTextLayer& layer = game.Layer();
    EXPECT_TRUE(layer.IsShowTweenDone());
    game.Click();
    // Both characters start again from transparent.
    EXPECT_FALSE(layer.IsShowTweenDone());
    EXPECT_LT(CharAlphas(layer)[1], 0.1f);
    // An empty hide list starts no tween; the running ones are finished by the new start.
    game.Click();
    game.Click();
    EXPECT_TRUE(layer.IsShowTweenDone());
    EXPECT_EQ(game.PageRecord(), (Tags{"[print data=\"あい\"]", "[scein]", "[sceout]"}));
}

TEST(CSolvaneTextTweensTest, PageBreakClearsWithTheOutTweensUnlessSkipping)
{
    if (TextGame::FontMissing()) {
        GTEST_SKIP() << "fonts-ipafont-gothic is not installed";
    }
    const std::string script =
        "[scetween mode=add type=out param=alpha diff=-255 time=500]\nあい\n[rp]\n[wait time=10000]\n";
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        TextGame game(script);
        ASSERT_FALSE(game.Boot());
        game.HoldKey(kControl, skip);
        game.Step(2);
        CTextLayer& layer = game.Layer();
        EXPECT_TRUE(layer.GetLines().front()->blocks.empty());
        // The cleared page fades out, or is gone at once while skipping.
        EXPECT_EQ(layer.GetFadingLines().empty(), skip);
        EXPECT_EQ(layer.IsClearTweenDone(), skip);
    }
}

}  // namespace
}  // namespace solvane
