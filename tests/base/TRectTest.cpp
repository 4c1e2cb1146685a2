/*
 * Typed tests run each TRect case for 32-bit integers and for floats. They check that left, top,
 * width and height stay consistent with right and bottom under the inclusive rule right = left +
 * width - 1. A plain edge setter moves that edge and resizes. The Keep form with true moves the
 * whole rectangle and keeps its size, while with false it resizes like the plain setter.
 * ExpectRect checks all six getters at once, Make builds a rectangle through the setters, and a
 * last test covers TPoint.
 */
#include "base/TRect.h"
#include "base/TPoint.h"

#include <gtest/gtest.h>

#include <limits>

namespace solvane {
namespace {

// The empty fixture exists only so that TYPED_TEST_SUITE can instantiate each test for both
// element types.
template <typename T>
class TRectTest : public ::testing::Test {
};
using ElementTypes = ::testing::Types<std::int32_t, float>;
TYPED_TEST_SUITE(TRectTest, ElementTypes);

template <typename T>
void ExpectRect(const TRect<T>& r, T left, T top, T width, T height, T right, T bottom)
{
    EXPECT_EQ(r.GetLeft(), left);
    EXPECT_EQ(r.GetTop(), top);
    EXPECT_EQ(r.GetWidth(), width);
    EXPECT_EQ(r.GetHeight(), height);
    EXPECT_EQ(r.GetRight(), right);
    EXPECT_EQ(r.GetBottom(), bottom);
}

// Sets the edges before the size, so width and height are measured from the final left and top.
// For example, left 10 and width 100 give right 109.
template <typename T>
TRect<T> Make(T left, T top, T width, T height)
{
    TRect<T> r;
    r.SetLeft(left);
    r.SetTop(top);
    r.SetWidth(width);
    r.SetHeight(height);
    return r;
}

TYPED_TEST(TRectTest, DefaultIsAllZero)
{
    TRect<TypeParam> r;
    ExpectRect<TypeParam>(r, 0, 0, 0, 0, 0, 0);
}

TYPED_TEST(TRectTest, BuildingFromZerosKeepsEdgesInStep)
{
    TRect<TypeParam> r;
    r.SetLeft(10);
    // Right was still 0, so the width becomes 0 - 10 + 1.
    EXPECT_EQ(r.GetWidth(), TypeParam(-9));
    r.SetTop(20);
    r.SetWidth(100);
    r.SetHeight(50);
    // 10 + 100 - 1 = 109 and 20 + 50 - 1 = 69. The area is width times height, 5000.
    ExpectRect<TypeParam>(r, 10, 20, 100, 50, 109, 69);
    EXPECT_EQ(r.GetArea(), TypeParam(5000));
}

TYPED_TEST(TRectTest, EdgeSettersResizeOrMove)
{
    using T = TypeParam;
    struct Case {
        const char* name;
        void (*apply)(TRect<T>&);
        T left, top, width, height, right, bottom;
    };
    // Each starts from left 10, top 20, 100 x 50 (right 109, bottom 69).
    const Case cases[] = {
        {"SetLeft", [](TRect<T>& r) { r.SetLeft(20); }, 20, 20, 90, 50, 109, 69},
        {"SetLeftKeep", [](TRect<T>& r) { r.SetLeftKeep(20, true); }, 20, 20, 100, 50, 119, 69},
        {"SetTop", [](TRect<T>& r) { r.SetTop(30); }, 10, 30, 100, 40, 109, 69},
        {"SetTopKeep", [](TRect<T>& r) { r.SetTopKeep(30, true); }, 10, 30, 100, 50, 109, 79},
        {"SetRight", [](TRect<T>& r) { r.SetRightKeep(50, false); }, 10, 20, 41, 50, 50, 69},
        {"SetRightKeep", [](TRect<T>& r) { r.SetRightKeep(50, true); }, -49, 20, 100, 50, 50, 69},
        {"SetBottom", [](TRect<T>& r) { r.SetBottom(29); }, 10, 20, 100, 10, 109, 29},
        {"SetBottomKeep", [](TRect<T>& r) { r.SetBottomKeep(29, true); }, 10, -20, 100, 50, 109, 29},
        {"SetWidthZero", [](TRect<T>& r) { r.SetWidth(0); }, 10, 20, 0, 50, 9, 69},
        {"SetHeightNegative", [](TRect<T>& r) { r.SetHeight(-5); }, 10, 20, 100, -5, 109, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRect<T> r = Make<T>(10, 20, 100, 50);
        c.apply(r);
        ExpectRect<T>(r, c.left, c.top, c.width, c.height, c.right, c.bottom);
    }
}

TYPED_TEST(TRectTest, UsableThroughBasePointer)
{
    // The override only takes effect through the base reference if GetArea is virtual in TRect.
    struct Derived : TRect<TypeParam> {
        TypeParam GetArea() const override { return TypeParam(-1); }
    };
    Derived d;
    const TRect<TypeParam>& base = d;
    EXPECT_EQ(base.GetArea(), TypeParam(-1));
}

TEST(TRectTest, FloatKeepsTheMinusOneRule)
{
    TRect<float> r = Make<float>(0.5f, 0.0f, 2.0f, 10.0f);
    // Floats also subtract one: 0.5 + 2 - 1 = 1.5, and 0 + 10 - 1 = 9.
    EXPECT_FLOAT_EQ(r.GetRight(), 1.5f);
    EXPECT_FLOAT_EQ(r.GetBottom(), 9.0f);
}

TEST(TRectTest, IntegerExtremesWrapInsteadOfTrapping)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    TRect<std::int32_t> r;
    // With keep false only the left edge moves and right stays 0, before the size setters
    // recompute right and bottom.
    r.SetLeftKeep(kMax, false);
    r.SetWidth(kMax);
    r.SetHeight(kMax);
    EXPECT_EQ(r.GetRight(), std::int32_t(-3));  // 2^31 - 1 + 2^31 - 1 - 1 wraps to -3
    EXPECT_EQ(r.GetArea(), std::int32_t(1));  // (2^31 - 1)^2 = 2^62 - 2^32 + 1
}

TEST(TPointTest, HoldsAndSetsCoordinates)
{
    // A default point starts at 0, 0.
    TPoint<std::int32_t> p;
    EXPECT_EQ(p.GetX(), 0);
    EXPECT_EQ(p.GetY(), 0);
    p.SetX(-7);
    p.SetY(12);
    EXPECT_EQ(p.GetX(), -7);
    EXPECT_EQ(p.GetY(), 12);
    TPoint<float> f(1.5f, -2.25f);
    EXPECT_EQ(f.GetX(), 1.5f);
    EXPECT_EQ(f.GetY(), -2.25f);
}

}  // namespace
}  // namespace solvane
