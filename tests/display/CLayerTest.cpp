/*
 * Tests CLayer's hit testing, pointer events, dragging, masks, change flags and cloning by driving
 * one layer with a FakeInput. The fixture builds the layer over a GDI renderer. Each test sets a
 * surface, moves the fake pointer, sets the decide and down flags, and calls Pass as one frame. It
 * then checks the layer's state or the order of handler calls in log. Events show up only after a
 * Pass, while IsPointerOver is asked straight after a move.
 */
#include "display/CLayer.h"
#include "LayerTestSupport.h"
#include "display/RectMaking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvane {
namespace {

using testing::FakeInput;
using testing::MakeFilled;
using testing::MakeSurface;

class CLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FakeInput must have made itself the current input when it was built; if it has not, the
        // test stops here rather than driving a layer that reads some other input.
        ASSERT_EQ(CurrentInput, &input);
        renderer = std::make_shared<CGdiRenderer>();
        layer = std::make_shared<CLayer>(renderer);
    }

    // One update pass under the identity, as the tree runs it.
    void Pass() { layer->Update(CMatrix2D(), 1.0f); }

    // Records the events of all six kinds in the log.
    void RecordAll()
    {
        // Each handler captures its own kind, so log keeps the order in which the kinds fired.
        for (int kind = 0; kind < kLayerEventKindCount; ++kind) {
            layer->SetEventHandler(kind, [this, kind] { log.push_back(kind); });
        }
    }

    // Declared before the layer, so it is built first and destroyed last, since members are
    // destroyed in reverse order.
    FakeInput input;
    std::shared_ptr<CGdiRenderer> renderer;
    std::shared_ptr<CLayer> layer;
    // Event kinds in firing order; tests compare it with expected sequences and clear it between
    // phases.
    std::vector<int> log;
};

// A pixel counts as under the pointer only when its alpha reaches the clickable threshold and it
// lies inside the layer's size; a clip sets that size and moves where sampling starts.
TEST_F(CLayerTest, HitTestHonoursThresholdAndClip)
{
    // Alpha 127 at (0, 0), 128 at (1, 0).
    layer->SetSurface(MakeSurface(2, 1, Argb32, {0x7F000000u, 0x80000000u}));
    Pass();
    struct Case {
        std::uint32_t threshold;
        float x;
        bool over;
    };
    // Threshold 128 rejects alpha 127 at x 0 and accepts 128 at x 1; threshold 0 accepts even the
    // lower pixel; x 2 and x -1 lie outside the 2-pixel width at any threshold.
    for (const Case& c :
         {Case{128, 0, false}, Case{128, 1, true}, Case{0, 0, true}, Case{1, 2, false}, Case{0, -1, false}}) {
        layer->SetClickableThreshold(c.threshold);
        // No Pass follows the move, so the hit test reads the current pointer and not state stored
        // by the last update.
        input.MoveTo(c.x, 0);
        EXPECT_EQ(layer->IsPointerOver(), c.over) << "threshold " << c.threshold << " at x " << c.x;
    }

    // A clip of (10, 20, 30, 40) makes a 30 x 40 layer sampling the surface from (10, 20).
    auto big = MakeFilled(64, 64, Argb32, 0x00000000u);
    // Byte 3 of the pixel at (10, 20) gets 255, the only non-zero alpha in the image; under the
    // clip that pixel becomes layer pixel (0, 0).
    big->GetRow(20)[10 * 4 + 3] = 255;
    layer->SetSurface(big);
    layer->SetClip(MakeRect(10.0f, 20.0f, 30.0f, 40.0f));
    layer->SetClickableThreshold(1);
    Pass();
    EXPECT_EQ(layer->GetWidth(), 30.0f);
    EXPECT_EQ(layer->GetHeight(), 40.0f);
    input.MoveTo(0, 0);
    EXPECT_TRUE(layer->IsPointerOver());
    // Layer pixel (1, 0) samples surface pixel (11, 20), whose alpha is 0 and fails threshold 1.
    input.MoveTo(1, 0);
    EXPECT_FALSE(layer->IsPointerOver());
    input.MoveTo(30, 0);  // beyond the clipped width
    // Threshold 0 accepts any alpha, so the miss at x 30 comes from the width bound alone.
    layer->SetClickableThreshold(0);
    EXPECT_FALSE(layer->IsPointerOver());
}

// With no handler set, an update over an opaque pixel leaves the pointer-over state false.
TEST_F(CLayerTest, NoHandlersLeavePointerStateAlone)
{
    layer->SetSurface(MakeFilled(4, 4, Argb32, 0xFF000000u));
    input.MoveTo(1, 1);
    Pass();
    EXPECT_FALSE(layer->GetPointerOverState());
}

TEST_F(CLayerTest, ClickRolloverAndRolloutFireOnTheirEdges)
{
    layer->SetSurface(MakeFilled(4, 4, Argb32, 0xFF000000u));
    RecordAll();
    input.MoveTo(10, 10);
    Pass();
    input.MoveTo(1, 1);
    input.decide = true;
    // In the frame the pointer arrives with decide set, click is logged before rollover.
    Pass();  // click, then rollover
    input.decide = false;
    // Staying inside logs nothing more: rollover fires only when the pointer enters.
    Pass();  // nothing
    input.MoveTo(10, 10);
    Pass();  // rollout
    EXPECT_EQ(log, (std::vector<int>{LayerEventClick, LayerEventRollover, LayerEventRollout}));

    log.clear();
    // The rollover handler stays set, but once the kind is disabled, entering again logs nothing.
    layer->SetEventEnabled(LayerEventRollover, false);
    input.MoveTo(1, 1);
    Pass();
    EXPECT_TRUE(log.empty());
    // Kind 7 is past the last kind and -1 is before the first; both read as disabled or with no
    // handler.
    EXPECT_FALSE(layer->GetEventEnabled(7));
    EXPECT_FALSE(layer->GetEventHandler(-1));
}

TEST_F(CLayerTest, DraggingFollowsPointerWithinAreaAndNeverClicks)
{
    layer->SetSurface(MakeFilled(10, 10, Argb32, 0xFF000000u));
    layer->SetDraggable(true);
    layer->SetDragArea(MakeRect(0.0f, 0.0f, 101.0f, 51.0f));  // left 0..100, top 0..50
    RecordAll();

    // The press edge and the held button come in the frame the pointer enters, so rollover fires
    // and then DragIn starts a drag grabbed at (5, 5).
    input.MoveTo(5, 5);
    input.decide = true;
    input.downEdge = true;
    input.down = true;
    Pass();  // rollover, then the press starts a drag
    input.decide = false;
    input.downEdge = false;
    EXPECT_EQ(log, (std::vector<int>{LayerEventRollover, LayerEventDragIn}));

    log.clear();
    // Pointer (305, 25) less the grab offset (5, 5) asks for (300, 20); left is clamped to 100 and
    // top 20 is already inside.
    input.MoveTo(305, 25);
    Pass();
    EXPECT_EQ(layer->GetLeft(), 100.0f);  // clamped to the area's right
    EXPECT_EQ(layer->GetTop(), 20.0f);
    EXPECT_EQ(layer->GetWorldMatrix().Tx(), 100.0f);  // this frame already shows it
    // (-50, 125) less (5, 5) asks for (-55, 120), which is clamped to (0, 50).
    input.MoveTo(-50, 125);
    Pass();
    EXPECT_EQ(layer->GetLeft(), 0.0f);
    EXPECT_EQ(layer->GetTop(), 50.0f);
    input.down = false;
    Pass();
    Pass();
    // Rollout comes in the first move, when the pointer leaves the 10 x 10 layer. Each moving
    // frame logs Drag, the release logs DragOut, and the extra pass adds nothing.
    EXPECT_EQ(log, (std::vector<int>{LayerEventRollout, LayerEventDrag, LayerEventDrag, LayerEventDragOut}));

    // The next press on the layer starts again.
    log.clear();
    // (5, 55) lies inside the layer, which now stands at (0, 50), so the new press rolls over and
    // starts a fresh drag.
    input.MoveTo(5, 55);
    input.downEdge = true;
    input.down = true;
    Pass();
    EXPECT_EQ(log, (std::vector<int>{LayerEventRollover, LayerEventDragIn}));
}

// With the drag area left at its default, the position is never clamped: grab offset (5, 5) and
// pointer (-995, 2005) put the layer at (-1000, 2000).
TEST_F(CLayerTest, AllZeroDragAreaLeavesPositionFree)
{
    layer->SetSurface(MakeFilled(10, 10, Argb32, 0xFF000000u));
    layer->SetDraggable(true);
    input.MoveTo(5, 5);
    Pass();
    // BeginDrag starts the drag without a press edge, grabbing at the pointer (5, 5) seen by the
    // last pass.
    layer->BeginDrag();  // as the drag tag does
    input.down = true;
    input.MoveTo(-995, 2005);
    Pass();
    EXPECT_EQ(layer->GetLeft(), -1000.0f);
    EXPECT_EQ(layer->GetTop(), 2000.0f);
}

TEST_F(CLayerTest, MaskMustBeEightBitOfTheSurfaceSize)
{
    auto mask = MakeFilled(4, 4, Alpha8, 0);
    layer->SetMask(mask);
    EXPECT_EQ(layer->GetMask(), nullptr);  // no surface yet
    layer->SetSurface(MakeFilled(4, 4, Xrgb32, 0));
    // A 4 x 5 Alpha8 mask has the wrong size and a 4 x 4 Argb32 mask the wrong format for the 4 x
    // 4 surface, so each is refused.
    for (const auto& wrong : {MakeFilled(4, 5, Alpha8, 0), MakeFilled(4, 4, Argb32, 0)}) {
        layer->SetMask(wrong);
        EXPECT_EQ(layer->GetMask(), nullptr);
    }
    layer->SetMask(mask);
    EXPECT_EQ(layer->GetMask(), mask);
    layer->SetMask(MakeFilled(3, 3, Alpha8, 0));
    EXPECT_EQ(layer->GetMask(), mask);  // a refused mask keeps the old one

    layer->SetSurface(MakeFilled(2, 2, Alpha8, 0));
    layer->SetMask(MakeFilled(2, 2, Alpha8, 0));
    EXPECT_EQ(layer->GetMask(), nullptr);  // an 8-bit image takes no mask
}

TEST_F(CLayerTest, RolloutHandlerSetUnderPointerFiresWhenPointerLeaves)
{
    layer->SetSurface(MakeFilled(4, 4, Argb32, 0xFF000000u));
    Pass();
    input.MoveTo(1, 1);
    // The handler is set while the pointer is over the layer and no pass has seen it there. The
    // next pass, with the pointer gone, must still log a rollout although no rollover was ever
    // recorded.
    layer->SetRolloutHandler([this] { log.push_back(LayerEventRollout); });
    input.MoveTo(10, 10);
    Pass();
    EXPECT_EQ(log, std::vector<int>{LayerEventRollout});
}

TEST_F(CLayerTest, ShowingUnderPointerFiresNoRollover)
{
    layer->SetSurface(MakeFilled(4, 4, Argb32, 0xFF000000u));
    RecordAll();
    // Hidden during the first pass and shown with the pointer already on it, the layer logs no
    // rollover in the next pass.
    layer->SetVisible(false);
    Pass();
    input.MoveTo(1, 1);
    layer->SetVisible(true);
    Pass();
    EXPECT_TRUE(log.empty());
}

TEST_F(CLayerTest, SurfaceChangeSetsBitsAndDropsMask)
{
    layer->SetSurface(MakeFilled(2, 2, Argb32, 0));
    layer->SetMask(MakeFilled(2, 2, Alpha8, 0));
    layer->SetLayerMode(3);
    layer->Update(CMatrix2D(), 1.0f);
    layer->Draw(CMatrix2D(), 1.0f);
    layer->ClearHandledChanges();
    EXPECT_EQ(layer->GetChangeFlags(), 0x10u);  // the colour key bit waits for a drawing class
    // Replacing the surface sets 0x04 on top of the remaining 0x10 and drops the mask.
    layer->SetSurface(MakeFilled(2, 2, Argb32, 0));
    EXPECT_EQ(layer->GetChangeFlags(), 0x14u);
    EXPECT_EQ(layer->GetMask(), nullptr);

    layer->SetColorKey(0x00FF00);
    layer->SetMaskTransition(-1, 0);  // unchanged: no bit
    std::int32_t vague = 0;
    std::int32_t step = 0;
    layer->GetMaskTransition(vague, step);
    EXPECT_EQ(vague, -1);
    EXPECT_EQ(step, 0);
}

// A rollover handler that removes itself while running is called exactly once, and the pass still
// completes.
TEST_F(CLayerTest, HandlerMayReplaceItselfWhileRunning)
{
    layer->SetSurface(MakeFilled(4, 4, Argb32, 0xFF000000u));
    int calls = 0;
    layer->SetEventHandler(LayerEventRollover, [this, &calls] {
        ++calls;
        layer->SetEventHandler(LayerEventRollover, {});
    });
    input.MoveTo(1, 1);
    Pass();
    EXPECT_EQ(calls, 1);
}

TEST_F(CLayerTest, CloneCopiesImageAndEventState)
{
    auto surface = MakeFilled(3, 2, Argb32, 0);
    layer->SetSurface(surface);
    layer->SetColorKey(0x123456);
    layer->SetDraggable(true);
    layer->SetEventEnabled(LayerEventClick, false);
    // Clone(true) holds the same surface object and copies the colour key, the draggable flag and
    // the event switches. Clone(false) gives a layer with no surface and width 0.
    auto copy = std::dynamic_pointer_cast<CLayer>(layer->Clone(true));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetSurface(), surface);
    EXPECT_EQ(copy->GetColorKey(), 0x123456u);
    EXPECT_TRUE(copy->GetDraggable());
    EXPECT_FALSE(copy->GetEventEnabled(LayerEventClick));
    auto fresh = std::dynamic_pointer_cast<CLayer>(layer->Clone(false));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetSurface(), nullptr);
    EXPECT_EQ(fresh->GetWidth(), 0.0f);
}

}  // namespace
}  // namespace solvane
