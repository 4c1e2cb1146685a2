/*
 * Tests how a display object tracks pending changes as bit flags. Setters raise bits only when a
 * value actually changes. Update handles bit 1 (geometry) and Draw handles bit 4 (appearance), and
 * ClearHandledChanges then drops whatever was handled. Opacity, scale and visibility decide
 * whether the hooks run at all. Probe is a drawable of fixed size that counts OnUpdate and OnDraw
 * calls and keeps the last flags and alpha they received. Most tests first run Update, Draw and
 * ClearHandledChanges to reach zero pending flags, then change one thing.
 */
#include "display/CDisplayObject.h"
#include "display/RectMaking.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace solvane {
namespace {

// A sized object that records the calls of its hooks.
class Probe : public CDisplayObject {
public:
    // Width and height are fixed at construction; a zero width makes the object empty for bounds
    // and outlines.
    Probe(float w = 0, float h = 0) : m_w(w), m_h(h) {}
    float GetWidth() const override { return m_w; }
    float GetHeight() const override { return m_h; }
    // The flags received here are those of this pass, which can include bits from a changed parent
    // that are never stored on the object.
    void OnUpdate(const CMatrix2D&, float alpha, std::uint32_t flags) override
    {
        ++updates;
        lastFlags = flags;
        lastAlpha = alpha;
    }
    // The alpha received here is the object's own alpha times the parent's, as the 0.25 case below
    // shows.
    void OnDraw(const CMatrix2D&, float alpha, std::uint32_t flags) override
    {
        ++draws;
        lastFlags = flags;
        lastAlpha = alpha;
    }
    int updates = 0;
    int draws = 0;
    std::uint32_t lastFlags = 0;
    float lastAlpha = 0;

private:
    float m_w;
    float m_h;
};

TEST(CDisplayObjectTest, NewObjectFlagsAreHandledByUpdateThenDraw)
{
    Probe p;
    // 5 is bits 1 and 4: a new object needs both its matrix built and its appearance drawn.
    EXPECT_EQ(p.GetChangeFlags(), 5u);
    p.Update(CMatrix2D(), 1.0f);
    // Clearing is a separate step; Update alone only marks bit 1 as handled, leaving 4.
    p.ClearHandledChanges();
    EXPECT_EQ(p.GetChangeFlags(), 4u);
    p.Draw(CMatrix2D(), 1.0f);
    p.ClearHandledChanges();
    EXPECT_EQ(p.GetChangeFlags(), 0u);
}

TEST(CDisplayObjectTest, SettersSetTheirBitsOnlyOnChange)
{
    struct Case {
        std::string what;
        std::function<void(CDisplayObject&)> set;
        std::uint32_t bits;
    };
    // Each setter runs on an object whose flags were cleared, so the expected bits are exactly
    // what that one call raises; the "same" rows pass the current value and must raise nothing.
    const Case cases[] = {
        {"left same", [](CDisplayObject& o) { o.SetLeft(0); }, 0},
        {"left", [](CDisplayObject& o) { o.SetLeft(3); }, 1},
        {"top", [](CDisplayObject& o) { o.SetTop(3); }, 1},
        {"alpha", [](CDisplayObject& o) { o.SetAlpha(0.5f); }, 2},
        {"alpha same", [](CDisplayObject& o) { o.SetAlpha(1.0f); }, 0},
        {"anchor", [](CDisplayObject& o) { o.SetAnchorY(2); }, 1},
        {"x scale", [](CDisplayObject& o) { o.SetXScale(2); }, 5},
        {"y scale same", [](CDisplayObject& o) { o.SetYScale(1); }, 0},
        {"rotate 370.5", [](CDisplayObject& o) { o.SetRotate(370.5f); }, 5},
        {"rotate 720 is 0", [](CDisplayObject& o) { o.SetRotate(720); }, 0},
        {"reverse x", [](CDisplayObject& o) { o.SetReverseX(true); }, 5},
        {"clip", [](CDisplayObject& o) { o.SetClip(MakeRect(1.0f, 2.0f, 3.0f, 4.0f)); }, 4},
        {"clip all zero", [](CDisplayObject& o) { o.SetClip(TRect<float>()); }, 0},
        {"mode 3", [](CDisplayObject& o) { o.SetLayerMode(3); }, 0x18},
        {"mode 4", [](CDisplayObject& o) { o.SetLayerMode(4); }, 8},
        {"negative", [](CDisplayObject& o) { o.SetNegative(true); }, 4},
        {"colour multiply same", [](CDisplayObject& o) { o.SetColorMultiply(0xFFFFFF); }, 0},
        {"colour multiply", [](CDisplayObject& o) { o.SetColorMultiply(0x808080); }, 4},
        {"shader", [](CDisplayObject& o) { o.SetShader("wave"); }, 4},
        {"constants",
         [](CDisplayObject& o) {
             // A non-empty constant list is an appearance change, while the empty list below
             // matches the starting state and raises nothing.
             o.SetShaderConstants({{"k", {1.0f}}});
         },
         4},
        {"constants empty", [](CDisplayObject& o) { o.SetShaderConstants({}); }, 0},
        {"visible", [](CDisplayObject& o) { o.SetVisible(false); }, 0x20},
    };
    for (const Case& c : cases) {
        Probe p;
        // Update, Draw and clear bring the object to zero pending flags before the setter runs.
        p.Update(CMatrix2D(), 1.0f);
        p.Draw(CMatrix2D(), 1.0f);
        p.ClearHandledChanges();
        c.set(p);
        EXPECT_EQ(p.GetChangeFlags(), c.bits) << c.what;
    }
}

TEST(CDisplayObjectTest, RotationIsReducedIntoOneTurn)
{
    // Pairs of input and expected angle: the result keeps the input's sign and stays within one
    // turn, so 370.5 becomes 10.5 and -370 becomes -10, while 359 and -45 are unchanged.
    const float cases[][2] = {{370.5f, 10.5f}, {-370.0f, -10.0f}, {720.0f, 0.0f}, {359.0f, 359.0f}, {-45.0f, -45.0f}};
    for (const auto& c : cases) {
        Probe p;
        p.SetRotate(c[0]);
        EXPECT_EQ(p.GetRotate(), c[1]) << c[0];
    }
}

TEST(CDisplayObjectTest, TransparentObjectWithOnlyAppearanceChangeAsksNoRedraw)
{
    Probe p;
    p.SetAlpha(0.0f);
    EXPECT_EQ(p.GetChangeFlags(), 7u);  // more than bit 4 pending: reported
    p.Update(CMatrix2D(), 1.0f);
    p.Draw(CMatrix2D(), 1.0f);
    p.ClearHandledChanges();
    // Drawing at opacity 0 skips OnDraw: bit 4 stays pending but asks for no redraw.
    EXPECT_EQ(p.draws, 0);
    EXPECT_EQ(p.GetChangeFlags(), 0u);
    // Adding bit 1 makes the still stored bit 4 visible again: 1 | 4 reports 5.
    p.AddChangeFlags(1);
    EXPECT_EQ(p.GetChangeFlags(), 5u);
}

TEST(CDisplayObjectTest, NonPositiveScaleSkipsEverything)
{
    Probe p;
    // A zero scale counts as non-positive.
    p.SetXScale(0.0f);
    p.Update(CMatrix2D(), 1.0f);
    p.Draw(CMatrix2D(), 1.0f);
    p.ClearHandledChanges();
    // Neither hook runs and nothing is handled, so the 5 of a new object survives the clear.
    EXPECT_EQ(p.updates + p.draws, 0);
    EXPECT_EQ(p.GetChangeFlags(), 5u);
}

TEST(CDisplayObjectTest, InvisibleObjectRebuildsMatrixButRunsNoHooks)
{
    Probe p;
    p.SetVisible(false);
    p.SetLeft(10);
    p.Update(CMatrix2D(), 1.0f);
    p.Draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(p.updates + p.draws, 0);
    // The world matrix still picks up the left offset of 10 though no hook ran.
    EXPECT_EQ(p.GetWorldMatrix().Tx(), 10.0f);
    p.ClearHandledChanges();
    EXPECT_EQ(p.GetChangeFlags(), 4u);  // geometry and visibility handled, appearance kept
}

TEST(CDisplayObjectTest, ParentMovesGivePassBitsWithoutStoringThem)
{
    Probe p;
    p.Update(CMatrix2D(), 1.0f);
    p.Draw(CMatrix2D(), 1.0f);
    p.ClearHandledChanges();

    CMatrix2D moved;
    moved.Translate(3, 0);
    p.Update(moved, 1.0f);
    // A translated parent passes bit 1 to the hook, but the stored flags are untouched, so the
    // later clear finds none.
    EXPECT_EQ(p.lastFlags, 1u);
    EXPECT_EQ(p.GetWorldMatrix().Tx(), 3.0f);

    CMatrix2D scaled = moved;
    scaled.Scale(2, 2);
    p.Update(scaled, 1.0f);
    // Scaling the parent passes bits 1 and 4, as SetXScale does on the object itself.
    EXPECT_EQ(p.lastFlags, 5u);
    p.ClearHandledChanges();
    EXPECT_EQ(p.GetChangeFlags(), 0u);

    p.Update(scaled, 1.0f);  // same parent again: nothing
    // The parent matrix of the previous Update is kept, so an unchanged parent passes nothing.
    EXPECT_EQ(p.lastFlags, 0u);
}

TEST(CDisplayObjectTest, TransparentDrawHandlesAlphaModeAndVisibilityButNotAppearance)
{
    Probe p;
    p.SetAlpha(0.5f);
    // Mode 1 raises bit 8 and alpha raises bit 2; with the new object's 5 the pending set is 0xF,
    // of which Update handles bit 1.
    p.SetLayerMode(1);
    p.Update(CMatrix2D(), 1.0f);
    p.ClearHandledChanges();
    // 0.5 times 1e-7 counts as zero opacity, so OnDraw is skipped.
    p.Draw(CMatrix2D(), 1.0e-7f);
    EXPECT_EQ(p.draws, 0);
    // 0x2A is bits 2, 8 and 0x20: alpha, mode and visibility count as handled without drawing,
    // while bit 4 waits for a visible draw.
    EXPECT_EQ(p.GetHandledFlags(), 0x2Au);
    p.ClearHandledChanges();
    EXPECT_EQ(p.GetChangeFlags(), 4u);

    p.Draw(CMatrix2D(), 0.5f);
    EXPECT_EQ(p.draws, 1);
    // 0.25 is the object's 0.5 times the parent's 0.5.
    EXPECT_EQ(p.lastAlpha, 0.25f);
}

TEST(CDisplayObjectTest, BoundsGrowFromTheGivenBox)
{
    Probe p(10, 5);
    p.SetLeft(100);
    p.SetTop(50);
    TRect<float> box;
    // The box starts at the origin and is only grown, so left and top stay 0 rather than becoming
    // 100 and 50.
    p.ExtendBounds(box, CMatrix2D(), false);
    EXPECT_EQ(box.GetLeft(), 0.0f);
    EXPECT_EQ(box.GetTop(), 0.0f);
    // Right and bottom are inclusive pixel edges: 100 + 10 - 1 = 109 and 50 + 5 - 1 = 54, so the
    // width 109 - 0 + 1 is 110.
    EXPECT_EQ(box.GetRight(), 109.0f);
    EXPECT_EQ(box.GetBottom(), 54.0f);
    EXPECT_EQ(box.GetWidth(), 110.0f);

    Probe empty(0, 5);
    TRect<float> untouched = MakeRect(1.0f, 1.0f, 2.0f, 2.0f);
    // A zero-width object leaves the box unchanged and, below, adds no outline.
    empty.ExtendBounds(untouched, CMatrix2D(), false);
    EXPECT_TRUE(SameRect(untouched, MakeRect(1.0f, 1.0f, 2.0f, 2.0f)));

    OutlineList outlines;
    p.AppendOutline(outlines, CMatrix2D(), false);
    empty.AppendOutline(outlines, CMatrix2D(), false);
    ASSERT_EQ(outlines.size(), 1u);
    // Corner 2 of the outer ring is the bottom right, the same inclusive 109, 54.
    EXPECT_EQ(outlines[0].outer()[2].GetX(), 109.0f);
    EXPECT_EQ(outlines[0].outer()[2].GetY(), 54.0f);
}

TEST(CDisplayObjectTest, RotationTurnsAboutTheAnchor)
{
    Probe p;
    p.SetAnchorX(5);
    p.SetAnchorY(5);
    p.SetRotate(90);
    CMatrix2D m;
    p.ApplyLocalTransform(m);
    float x = 0;
    float y = 0;
    // The anchor is the pivot, so (5, 5) stays put.
    m.Transform(5, 5, x, y);
    EXPECT_EQ(x, 5.0f);
    EXPECT_EQ(y, 5.0f);
    // (0, 0) lies at (-5, -5) from the anchor; a 90 degree turn takes it to (5, -5), which is (10,
    // 0) once the anchor is added back.
    m.Transform(0, 0, x, y);
    EXPECT_EQ(x, 10.0f);
    EXPECT_EQ(y, 0.0f);
}

TEST(CDisplayObjectTest, CloneCopiesStateOnlyWhenAsked)
{
    Probe p;
    p.SetLeft(7);
    p.SetLayerMode(2);
    CDisplayObject& base = p;
    // The qualified call runs CDisplayObject's own Clone, bypassing virtual dispatch.
    auto copy = base.CDisplayObject::Clone(true);
    auto fresh = base.CDisplayObject::Clone(false);
    EXPECT_EQ(copy->GetLeft(), 7.0f);
    EXPECT_EQ(copy->GetLayerMode(), 2);
    EXPECT_EQ(copy->GetChangeFlags(), p.GetChangeFlags());
    EXPECT_EQ(fresh->GetLeft(), 0.0f);
    // Without state the clone is like a new object: position 0 and flags 5.
    EXPECT_EQ(fresh->GetChangeFlags(), 5u);
}

}  // namespace
}  // namespace solvane
