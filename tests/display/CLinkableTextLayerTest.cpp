#include "display/CLinkableTextLayer.h"

#include "LayerTestSupport.h"
#include "TextLayerTestSupport.h"
#include "base/TTween.h"
#include "base/TweenTable.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

using LinkChar = CLinkableTextLayer::CLinkableOneChar;

// Text "aあいうb" with a link over "あいう": body row y 5..14, the link's characters at x 5, 15, 25.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layer = testing::MakeFixedLayer<CLinkableTextLayer>(Encoding::Utf8, 200, 100);
        layer->AddString("a");
        layer->BeginLink([this] { ++fired; });
        layer->AddString("あいう");
        layer->EndLink();
        layer->AddString("b");
        layer->EnableLinks();
    }

    void Frame(std::uint32_t now, CLinkableTextLayer& target)
    {
        UpdateAllTweens(now);
        target.Update(CMatrix2D(), 1.0f);
    }
    void Frame(std::uint32_t now) { Frame(now, *layer); }

    static LinkChar& CharOf(CLinkableTextLayer& target, std::size_t block)
    {
        return static_cast<LinkChar&>(*target.GetLines()[0]->blocks[block]->chars[0]);
    }
    LinkChar& CharOf(std::size_t block) { return CharOf(*layer, block); }

    testing::FakeInput input;  // made first: the hover layers take it
    std::shared_ptr<testing::RecordingLayer<CLinkableTextLayer>> layer;
    int fired = 0;
};

TEST_F(LinkTest, OnlyCharactersInsideTheLinkAnswerThePointer)
{
    ASSERT_EQ(layer->GetLinks().size(), 1u);
    EXPECT_EQ(layer->GetLinks()[0]->chars.size(), 3u);
    EXPECT_FALSE(CharOf(0).hoverLayer);
    EXPECT_TRUE(CharOf(1).hoverLayer);
    EXPECT_FALSE(CharOf(4).hoverLayer);
    // The box covers the body row: 10 x 10 from the character's top.
    EXPECT_FLOAT_EQ(CharOf(2).hoverLayer->GetWidth(), 10.0f);
    EXPECT_FLOAT_EQ(CharOf(2).hoverLayer->GetHeight(), 10.0f);
}

TEST_F(LinkTest, HoverLightsTheWholeLinkOnceAndClickFiresOnce)
{
    input.MoveTo(20, 10);
    Frame(1000);
    const int pulse = CharOf(1).hoverTweenId;
    EXPECT_NE(pulse, 0);
    EXPECT_NE(CharOf(3).hoverTweenId, 0);
    EXPECT_TRUE(layer->GetLinks()[0]->hovering);

    // The pulse starts with the next tween pass: 0 to 0.5 over 500 ms.
    Frame(1010);
    // To the next character of the link in one frame: no second pulse.
    input.MoveTo(30, 10);
    Frame(1260);
    EXPECT_EQ(CharOf(1).hoverTweenId, pulse);
    EXPECT_NEAR(CharOf(2).hoverLayer->GetAlpha(), 0.25f, 1e-6);

    input.decide = true;
    Frame(1300);
    EXPECT_EQ(fired, 1);
    Frame(1310);
    EXPECT_EQ(fired, 1);  // every link is disabled now
    EXPECT_FLOAT_EQ(CharOf(2).hoverLayer->GetAlpha(), 0.0f);
    layer->EnableLinks();
    Frame(1320);
    Frame(1330);
    EXPECT_EQ(fired, 2);
}

TEST_F(LinkTest, LeavingLetsThePulseFadeOut)
{
    struct LeaveCase {
        std::uint32_t leaveAt;  // ms after the pulse started
        std::uint32_t endsBy;
    };
    // Rising at 250 (alpha 0.25): back down over a full leg, ending at 1000. Falling at 750:
    // it ends at 0 at the end of that leg, 1000.
    const LeaveCase cases[] = {{250, 1000}, {750, 1000}};
    std::uint32_t base = 2000;
    for (const LeaveCase& c : cases) {
        input.MoveTo(20, 10);
        Frame(base - 10);
        Frame(base);  // the pulse's first pass: it starts here
        const int pulse = CharOf(1).hoverTweenId;
        input.MoveTo(100, 50);
        Frame(base + c.leaveAt);
        EXPECT_FALSE(layer->GetLinks()[0]->hovering);
        Frame(base + c.endsBy - 1);
        EXPECT_NE(FindTweenById(pulse), nullptr);
        EXPECT_GT(CharOf(1).hoverLayer->GetAlpha(), 0.0f);
        Frame(base + c.endsBy);
        Frame(base + c.endsBy + 1);
        EXPECT_EQ(FindTweenById(pulse), nullptr);
        EXPECT_FLOAT_EQ(CharOf(1).hoverLayer->GetAlpha(), 0.0f);
        base += 5000;
    }
}

TEST_F(LinkTest, TextAfterEndLinkOrLayoutBelongsToNoLink)
{
    layer->BeginLink([] {});
    layer->AddString("え");
    layer->Layout();  // closes the open link
    layer->AddString("お");
    ASSERT_EQ(layer->GetLinks().size(), 2u);
    EXPECT_EQ(layer->GetLinks()[1]->chars.size(), 1u);
    EXPECT_FALSE(CharOf(6).hoverLayer);
    layer->Clear();
    EXPECT_TRUE(layer->GetLinks().empty());
}

TEST_F(LinkTest, ColorLinkShowsTheHoverGlyphWhileHovered)
{
    layer->BeginColorLink([] {}, {0xFF0000});
    layer->AddString("え");
    layer->EndLink();
    layer->EnableLinks();
    LinkChar& c = CharOf(5);
    ASSERT_TRUE(c.hoverLayer);
    EXPECT_EQ(c.mode, 1);
    auto target = testing::MakeFilled(100, 20, Xrgb32, 0);
    layer->GetRenderer()->SetRenderTarget(target);
    input.MoveTo(45, 10);  // "え" stands at x 40
    Frame(3000);
    EXPECT_EQ(c.hoverTweenId, 1);
    layer->Draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(testing::RgbAt(*target, 45, 10), 0xFE0000u);
    EXPECT_EQ(testing::RgbAt(*target, 25, 10), 0xFEFEFEu);
}

TEST_F(LinkTest, CloneAndSourceEachKeepLinksToTheirOwnCharacters)
{
    input.MoveTo(20, 10);
    Frame(4000);
    auto clone = std::dynamic_pointer_cast<CLinkableTextLayer>(layer->Clone(true));
    ASSERT_TRUE(clone);
    ASSERT_EQ(clone->GetLinks().size(), 1u);
    const auto& copied = clone->GetLinks()[0];
    EXPECT_EQ(copied->layer, clone.get());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(copied->chars[i], &CharOf(*clone, i + 1));
        EXPECT_NE(CharOf(*clone, i + 1).hoverLayer, CharOf(i + 1).hoverLayer);
    }
    // Both answer: the source fires its handler, the clone a copy of it.
    input.decide = true;
    Frame(4100);
    Frame(4100, *clone);
    EXPECT_EQ(fired, 2);

    // The source dies; the clone goes on.
    input.decide = false;
    layer.reset();
    clone->EnableLinks();
    input.MoveTo(100, 50);
    Frame(4200, *clone);
    input.MoveTo(30, 10);
    Frame(4300, *clone);
    EXPECT_TRUE(clone->GetLinks()[0]->hovering);
    input.decide = true;
    Frame(4400, *clone);
    EXPECT_EQ(fired, 3);
    clone->Clear();
    Frame(4500, *clone);
}

TEST_F(LinkTest, HandlerThatClearsTheLayerIsSafe)
{
    layer->Clear();
    layer->BeginLink([this] {
        ++fired;
        layer->Clear();
    });
    layer->AddString("あ");
    layer->BeginLink([this] { ++fired; });
    layer->AddString("い");
    layer->EndLink();
    layer->EnableLinks();
    input.MoveTo(5, 10);
    input.decide = true;
    Frame(5000);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(layer->GetLinks().empty());
}

}  // namespace
}  // namespace solvane
