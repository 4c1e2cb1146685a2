/*
 * Tests CLayerSet, a tree node with named children kept on a back page and a fore page. A node may
 * wrap a display object or a content layer. LayerNameOrder sorts names, comparing numeric names by
 * value. SetLayer and FindLayer take dotted paths that create or descend through containers.
 * Children and back-page properties show only after Flip. Frame runs an update pass and a draw
 * pass, clearing handled changes after each. Further tests cover intermediate surfaces, handlers
 * that change the tree during the update pass, and presentation to a fake window.
 */
#include "display/CLayerSet.h"
#include "LayerTestSupport.h"
#include "display/RectMaking.h"
#include "support/FakeWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvane {
namespace {

using testing::FakeInput;
using testing::MakeFilled;
using testing::PixelAt;
using testing::RgbAt;

TEST(LayerNameOrderTest, NumericNamesCompareAsNumbers)
{
    struct Case {
        std::string a;
        std::string b;
        // aFirst is less(a, b) and bFirst is less(b, a). When both are false the names act as the
        // same key, as "01" and "1" do, and "" and "0".
        bool aFirst;
        bool bFirst;
    };
    const Case cases[] = {
        {"2", "10", true, false},   {"01", "1", false, false},  {"-", "0", false, false}, {"", "0", false, false},
        {"-5", "3", true, false},   {"a10", "a2", true, false}, {"10", "b", true, false}, {"ab", "abc", true, false},
        {"a", "\xff", true, false}, {"1a", "1", false, true},
    };
    const LayerNameOrder less;
    for (const Case& c : cases) {
        EXPECT_EQ(less(c.a, c.b), c.aFirst) << c.a << " < " << c.b;
        EXPECT_EQ(less(c.b, c.a), c.bFirst) << c.b << " < " << c.a;
    }
}

// A display object that logs its name when a pass reaches its hooks.
class Probe : public CDisplayObject {
public:
    // The log is held by reference, so it must outlive the probe; here it is the fixture's own
    // vector.
    Probe(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void OnUpdate(const CMatrix2D&, float, std::uint32_t) override { m_log.push_back("u" + m_name); }
    void OnDraw(const CMatrix2D&, float, std::uint32_t) override { m_log.push_back("d" + m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

class CLayerSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        renderer = std::make_shared<CGdiRenderer>();
        root = std::make_shared<CLayerSet>(renderer);
    }

    // A node wrapping a Probe, so its update and draw hooks show up in log.
    std::shared_ptr<CLayerSet> Wrapper(const std::string& name)
    {
        return std::make_shared<CLayerSet>(
            renderer, std::static_pointer_cast<IDisplayObject>(std::make_shared<Probe>(name, log)));
    }

    // A content node whose layer comes from the renderer, holding the given image.
    std::shared_ptr<CLayerSet> Image(std::shared_ptr<ISurface> surface)
    {
        auto node = std::make_shared<CLayerSet>(renderer, renderer->CreateLayer());
        node->SetSurface(std::move(surface));
        return node;
    }

    // Clearing handled changes after each pass keeps one pass's change flags from being seen again
    // by the next.
    void Frame()
    {
        root->Update(CMatrix2D(), 1.0f);
        root->ClearHandledChanges();
        root->Draw(CMatrix2D(), 1.0f);
        root->ClearHandledChanges();
    }

    FakeInput input;
    std::shared_ptr<CGdiRenderer> renderer;
    std::shared_ptr<CLayerSet> root;
    std::vector<std::string> log;
};

TEST_F(CLayerSetTest, ChildrenDrawBottomFirstAndUpdateTopmostFirst)
{
    for (const char* name : {"b", "10", "2"}) {
        root->SetLayer(name, Wrapper(name));
    }
    root->Flip();
    Frame();
    // The order is 2, 10, b: numbers by value, text after numbers. Update walks it from the top (b
    // first), and draw from the bottom (2 first).
    EXPECT_EQ(log, (std::vector<std::string>{"ub", "u10", "u2", "d2", "d10", "db"}));
}

TEST_F(CLayerSetTest, EquivalentNumericNameReplacesTheEntry)
{
    auto first = Wrapper("x");
    auto second = Wrapper("y");
    root->SetLayer("1", first);
    // "01" is the same key as "1", so the second call replaces the first entry instead of adding
    // one. Any number of leading zeros finds it.
    root->SetLayer("01", second);
    EXPECT_EQ(root->GetBackChildren().size(), 1u);
    EXPECT_EQ(root->FindLayer("1"), second);
    EXPECT_EQ(root->FindLayer("001"), second);
}

TEST_F(CLayerSetTest, DottedPathsDescendOnlyThroughContainers)
{
    auto leaf = Wrapper("leaf");
    root->SetLayer("a.b", leaf);
    auto a = root->FindLayer("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetKind(), LayerSetContainer);
    EXPECT_EQ(root->FindLayer("a.b"), leaf);
    EXPECT_EQ(root->FindLayer("a.c"), nullptr);
    EXPECT_EQ(root->FindLayer("z"), nullptr);

    auto image = Image(MakeFilled(2, 2, Argb32, 0));
    root->SetLayer("img", image);
    // An image node is not a container: lookups through it find nothing, and setting through it
    // adds no child.
    EXPECT_EQ(root->FindLayer("img.x"), nullptr);
    root->SetLayer("img.x", Wrapper("x"));
    EXPECT_TRUE(image->GetBackChildren().empty());

    // Removing under a missing parent creates no container for it.
    root->SetLayer("x.y", nullptr);
    EXPECT_EQ(root->FindLayer("x"), nullptr);

    auto zero = Wrapper("zero");
    root->SetLayer("0", zero);
    EXPECT_EQ(root->FindLayer(""), zero);  // an empty name reads as 0

    // Removing the leaf leaves its container in place.
    root->SetLayer("a.b", nullptr);
    EXPECT_EQ(root->FindLayer("a.b"), nullptr);
    EXPECT_TRUE(root->FindLayer("a"));
}

TEST_F(CLayerSetTest, NewChildShowsOnlyAfterFlip)
{
    root->SetLayer("c", Wrapper("c"));
    EXPECT_EQ(root->GetBackChildren().count("c"), 1u);
    EXPECT_EQ(root->GetForeChildren().count("c"), 0u);
    Frame();
    EXPECT_TRUE(log.empty());
    root->Flip();
    EXPECT_EQ(root->GetForeChildren().count("c"), 1u);
    // After a flip both pages refer to the same child map.
    EXPECT_EQ(&root->GetForeChildren(), &root->GetBackChildren());
    Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"uc", "dc"}));
}

TEST_F(CLayerSetTest, BackPagePropertiesShowAfterFlip)
{
    for (auto node : {root, Image(MakeFilled(2, 2, Argb32, 0)), Wrapper("w")}) {
        // The loop covers a bare container, a content node and a wrapper node. Back-only changes
        // wait for Flip, while setters on the node reach both pages.
        auto back = node->PrepareBackPage();
        EXPECT_EQ(node->PrepareBackPage(), back);  // already separate: the same holder
        back->SetAlpha(0.25f);
        EXPECT_EQ(node->GetAlpha(), 1.0f);
        EXPECT_EQ(node->GetBackProperties()->GetAlpha(), 0.25f);
        node->SetLeft(7.0f);  // setters reach both pages
        EXPECT_EQ(back->GetLeft(), 7.0f);
        node->Flip();
        EXPECT_EQ(node->GetAlpha(), 0.25f);
        EXPECT_EQ(node->GetLeft(), 7.0f);
    }
}

TEST_F(CLayerSetTest, ContentBackPageIsACopyThatSharesTheImage)
{
    auto surface = MakeFilled(2, 2, Argb32, 0);
    auto image = Image(surface);
    // The back page of a content node is a layer of its own that shares the surface, and
    // SetSurface updates both.
    auto back = std::dynamic_pointer_cast<ILayer>(image->PrepareBackPage());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetSurface(), surface);
    auto other = MakeFilled(3, 3, Argb32, 0);
    image->SetSurface(other);  // reaches both contents
    EXPECT_EQ(image->GetSurface(), other);
    EXPECT_EQ(back->GetSurface(), other);
}

TEST_F(CLayerSetTest, ContentNodeReportsNoTreeChanges)
{
    auto image = Image(MakeFilled(2, 2, Argb32, 0));
    // A content node carries its own change flags but reports no tree changes.
    EXPECT_NE(image->GetChangeFlags(), 0u);
    EXPECT_FALSE(image->HasChanges(false));
    root->SetLayer("i", image);
    EXPECT_TRUE(root->HasChanges(true));
    EXPECT_FALSE(root->HasChanges(false));
    root->Flip();
    EXPECT_TRUE(root->HasChanges(false));
    Frame();
    Frame();
    EXPECT_FALSE(root->HasChanges(false));
}

TEST_F(CLayerSetTest, HiddenOrFlatContainerSkipsItsChildren)
{
    root->SetLayer("g.c", Wrapper("c"));
    root->Flip();
    auto group = root->FindLayer("g");
    auto child = root->FindLayer("g.c");
    for (int variant = 0; variant < 2; ++variant) {
        log.clear();
        group->SetVisible(variant != 0);
        group->SetXScale(variant == 0 ? 1.0f : 0.0f);
        Frame();
        EXPECT_TRUE(log.empty()) << variant;
        // Variant 0 is hidden; variant 1 is visible with x scale 0. Either way the child's hooks
        // do not run and its flags stay unhandled.
        EXPECT_EQ(child->GetChangeFlags(), 5u) << variant;
    }
}

TEST_F(CLayerSetTest, IntermediateSurfaceStartsAtOriginOrAtClip)
{
    auto target = MakeFilled(200, 200, Argb32, 0);
    renderer->SetRenderTarget(target);
    root->SetLayer("g.i", Image(MakeFilled(2, 2, Argb32, 0xFFFFFFFF)));
    root->Flip();
    auto group = root->FindLayer("g");
    group->FindLayer("i")->SetLeft(5.0f);
    group->FindLayer("i")->SetTop(5.0f);
    group->SetIntermediateRender(true);
    // Enabling twice keeps the same intermediate, shared by both pages.
    group->SetIntermediateRender(true);
    auto intermediate = group->GetForeIntermediate();
    ASSERT_TRUE(intermediate);
    EXPECT_EQ(group->GetBackIntermediate(), intermediate);
    Frame();
    ASSERT_TRUE(intermediate->GetSurface());
    // The 2 x 2 image at (5, 5) covers columns 5 and 6, so a box starting at the origin is 7 wide.
    EXPECT_EQ(intermediate->GetSurface()->GetWidth(), 7);  // the box grows from (0, 0) to (6, 6)
    EXPECT_EQ(intermediate->GetLeft(), 0.0f);
    EXPECT_EQ(PixelAt(*intermediate->GetSurface(), 5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(*intermediate->GetSurface(), 4, 4), 0u);  // cleared, not stale
    EXPECT_EQ(PixelAt(*target, 6, 6), 0xFFFFFFFFu);
    EXPECT_EQ(group->GetSurface(), intermediate->GetSurface());

    // With a clip, the intermediate covers at least the clip size, and its clip is moved to start
    // at 0.
    group->SetClip(MakeRect(10.0f, 20.0f, 100.0f, 50.0f));
    Frame();
    EXPECT_GE(intermediate->GetSurface()->GetWidth(), 100);
    EXPECT_GE(intermediate->GetSurface()->GetHeight(), 50);
    EXPECT_EQ(intermediate->GetLeft(), 0.0f);
    EXPECT_EQ(intermediate->GetClip().GetWidth(), 100.0f);
    EXPECT_EQ(intermediate->GetClip().GetLeft(), 0.0f);

    // Turning it off drops the intermediate from both pages.
    group->SetIntermediateRender(false);
    EXPECT_EQ(group->GetForeIntermediate(), nullptr);
    EXPECT_EQ(group->GetBackIntermediate(), nullptr);
}

TEST_F(CLayerSetTest, OpaqueIntermediateWithMaskStillDraws)
{
    // The child is an opaque image whose fourth byte is 0; it is copied as the first layer into
    // the opaque intermediate, which then draws through a fully open mask onto black: red
    // 0 + (255 * 255 >> 8) = 254.
    auto target = MakeFilled(4, 4, Xrgb32, 0);
    renderer->SetRenderTarget(target);
    root->SetLayer("g.i", Image(MakeFilled(4, 4, Xrgb32, 0x00FF0000)));
    root->Flip();
    auto group = root->FindLayer("g");
    group->SetIntermediateRender(true);
    // The intermediate uses the opaque Xrgb32 format.
    group->SetIntermediateRenderMode(Xrgb32);
    group->SetMask(MakeFilled(4, 4, Alpha8, 255));
    Frame();
    EXPECT_EQ(RgbAt(*target, 0, 0), 0xFE0000u);
    EXPECT_EQ(RgbAt(*target, 3, 3), 0xFE0000u);
}

TEST_F(CLayerSetTest, HandlersMayPruneAndFlipTheTreeDuringTheUpdatePass)
{
    auto a = Image(MakeFilled(4, 4, Argb32, 0xFF000000u));
    auto b = Image(MakeFilled(4, 4, Argb32, 0xFF000000u));
    root->SetLayer("g.a", a);
    root->SetLayer("g.b", b);
    root->Flip();
    int calls = 0;
    // Topmost first: b's handler removes both layers and the group, then flips the whole tree.
    b->SetEventHandler(LayerEventRollover, [&] {
        ++calls;
        root->SetLayer("g.a", nullptr);
        root->SetLayer("g.b", nullptr);
        root->SetLayer("g", nullptr);
        root->Flip();
    });
    a->SetEventHandler(LayerEventRollover, [&] { ++calls; });
    // Dropping the test's own references means nothing in the test keeps the removed nodes alive
    // while the walk runs.
    a.reset();
    b.reset();
    // The pointer at (1, 1) lies inside both 4 x 4 images, so each gets a rollover.
    input.MoveTo(1, 1);
    root->Update(CMatrix2D(), 1.0f);
    root->ClearHandledChanges();
    EXPECT_EQ(calls, 2);  // the walk went on over what it started with
    EXPECT_EQ(root->FindLayer("g"), nullptr);
    EXPECT_TRUE(root->GetForeChildren().empty());
    root->Update(CMatrix2D(), 1.0f);
    // The tree is now empty, so a second update runs no handler.
    EXPECT_EQ(calls, 2);
}

using test::FakeWindow;

TEST_F(CLayerSetTest, SoftwareRendererPresentsTheTreeAndItsFlips)
{
    FakeWindow window(4, 2);
    // The test expects Initialize to return false for this window.
    ASSERT_FALSE(renderer->Initialize(&window));
    // An opaque background, and half-transparent red over columns 1 and 2 of the top row:
    // red 0 + (255 * 128 >> 8) = 127, blue 16 + (-16 * 128 >> 8) = 8.
    root->SetLayer("bg", Image(MakeFilled(4, 2, Xrgb32, 0x00000010)));
    auto fg = Image(MakeFilled(2, 1, Argb32, 0x80FF0000));
    fg->SetLeft(1.0f);
    root->SetLayer("fg", fg);
    // Each frame clears the renderer, runs the tree's passes, and presents the result to the
    // window through EndFrame.
    auto frame = [&] {
        renderer->BeginFrame();
        renderer->Clear();
        Frame();
        renderer->EndFrame();
    };
    frame();
    EXPECT_EQ(window.Rgb(1, 0), 0u);  // nothing on the fore page yet
    root->Flip();
    frame();
    const std::uint32_t shown[2][4] = {{0x10, 0x7F0008, 0x7F0008, 0x10}, {0x10, 0x10, 0x10, 0x10}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(window.Rgb(x, y), shown[y][x]) << x << "," << y;
        }
    }
    // Hidden on the back page: the fore page keeps showing it until the flip.
    fg->PrepareBackPage()->SetVisible(false);
    frame();
    EXPECT_EQ(window.Rgb(1, 0), 0x7F0008u);
    root->Flip();
    frame();
    // After the flip fg is hidden, and the background's blue 0x10 shows through.
    EXPECT_EQ(window.Rgb(1, 0), 0x10u);
}

}  // namespace
}  // namespace solvane
