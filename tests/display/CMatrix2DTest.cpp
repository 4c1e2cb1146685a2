/*
 * Tests CMatrix2D: its entries after composed operations, how it maps points, and the rectangle
 * outlines it yields. Each case builds a matrix in a lambda and compares the six entries exactly.
 * The expected arrays therefore rely on near-zero entries snapping to zero, including entries the
 * last call did not touch. The outline tests pass RectOutline results to Boost.Geometry for area
 * and intersection, which need closed rings in the order that library expects.
 */
#include "display/CMatrix2D.h"

#include "display/RectMaking.h"

#include <boost/geometry.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace solvane {
namespace {

// Entries run row by row: the translate case shows entries 2 and 5 holding the translation.
void ExpectEntries(const CMatrix2D& m, const float (&expected)[6], const std::string& what)
{
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m.Entry(i), expected[i]) << what << ", entry " << i;
    }
}

TEST(CMatrix2DTest, ComposingOperationsGiveExactEntries)
{
    struct Case {
        std::string what;
        std::function<CMatrix2D()> build;
        float expected[6];
    };
    const Case cases[] = {
        {"identity", [] { return CMatrix2D(); }, {1, 0, 0, 0, 1, 0}},
        {"translate",
         [] {
             CMatrix2D m;
             m.Translate(5, 7);
             return m;
         },
         {1, 0, 5, 0, 1, 7}},
        // cos 90 is about -4.37e-8 and snaps to zero
        {"rotate 90",
         [] {
             CMatrix2D m;
             m.Rotate(90);
             return m;
         },
         {0, -1, 0, 1, 0, 0}},
        {"rotate 180",
         [] {
             CMatrix2D m;
             m.Rotate(180);
             return m;
         },
         {-1, 0, 0, 0, -1, 0}},
        // translation goes through the existing linear part
        {"scale then translate",
         [] {
             CMatrix2D m;
             m.Scale(2, 3);
             // Scale (2, 3) then Translate (5, 7) gives tx 2 x 5 = 10 and ty 3 x 7 = 21.
             m.Translate(5, 7);
             return m;
         },
         {2, 0, 10, 0, 3, 21}},
        {"inverse", [] { return CMatrix2D(1, 0, 5, 0, 1, 7).Inverse(); }, {1, 0, -5, 0, 1, -7}},
        {"inverse of scale", [] { return CMatrix2D(2, 0, 4, 0, 4, 8).Inverse(); }, {0.5f, 0, -2, 0, 0.25f, -2}},
        {"singular inverse", [] { return CMatrix2D(1, 2, 0, 2, 4, 0).Inverse(); }, {1, 2, 0, 2, 4, 0}},
        // every entry is tested by the snap, also one the operation did not change
        {"threshold survives",
         [] {
             // 1.1920929e-7 is the float epsilon; an entry of that size survives the snap
             // unchanged.
             CMatrix2D m(1, 0, 1.1920929e-7f, 0, 1, 0);
             m.Scale(1, 1);
             return m;
         },
         {1, 0, 1.1920929e-7f, 0, 1, 0}},
        {"below threshold snaps",
         [] {
             // Entries of magnitude 1.0e-7 are below epsilon, so even the Scale (1, 1) that
             // changes nothing snaps them to zero.
             CMatrix2D m(1, 0, 1.0e-7f, 0, 1, -1.0e-7f);
             m.Scale(1, 1);
             return m;
         },
         {1, 0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        ExpectEntries(c.build(), c.expected, c.what);
    }
}

TEST(CMatrix2DTest, MirrorAfterTranslateMapsPoint)
{
    CMatrix2D m;
    m.Translate(10, 0);
    // The translation stays 10 and only x flips, so x 3 maps to 10 - 3 = 7.
    m.Scale(-1, 1);
    float x = 0;
    float y = 0;
    m.Transform(3, 0, x, y);
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(y, 0.0f);
}

TEST(CMatrix2DTest, PositiveRotationTurnsClockwiseOnScreen)
{
    CMatrix2D m;
    m.Rotate(90);
    float x = 0;
    float y = 0;
    m.Transform(1, 0, x, y);  // +x turns to +y, which points down on screen
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 1.0f);
}

TEST(CMatrix2DTest, RectOutlineUsesInclusiveCornersAndCloses)
{
    const OutlinePolygon identity = RectOutline(CMatrix2D(), MakeRect(0.0f, 0.0f, 10.0f, 5.0f));
    // Corners are inclusive pixels: a 10 x 5 rect runs 0..9 by 0..4, and the ring repeats its
    // first point to close.
    const float expected[5][2] = {{0, 0}, {9, 0}, {9, 4}, {0, 4}, {0, 0}};
    ASSERT_EQ(identity.outer().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(identity.outer()[i].GetX(), expected[i][0]) << i;
        EXPECT_EQ(identity.outer()[i].GetY(), expected[i][1]) << i;
    }
    EXPECT_TRUE(identity.inners().empty());
    // The ring runs clockwise on screen; the geometry library must see a valid ring of area 9 x 4
    // and intersect two outlines to their overlap.
    EXPECT_EQ(boost::geometry::area(identity), 36.0f);
    CMatrix2D shifted;
    shifted.Translate(5, 2);
    OutlineList overlap;
    // The shifted 16 x 9 rect covers 5..20 by 2..10, so it overlaps the first outline in one
    // region from (5, 2) to (9, 4).
    boost::geometry::intersection(identity, RectOutline(shifted, MakeRect(0.0f, 0.0f, 16.0f, 9.0f)), overlap);
    ASSERT_EQ(overlap.size(), 1u);
    EXPECT_EQ(boost::geometry::area(overlap[0]), 8.0f);  // (9 - 5) x (4 - 2)

    CMatrix2D moved;
    moved.Translate(100, 50);
    moved.Scale(2, 2);
    const OutlinePolygon scaled = RectOutline(moved, MakeRect(0.0f, 0.0f, 10.0f, 5.0f));
    // The far corner (9, 4), scaled by 2 and moved by (100, 50), lands at (118, 58).
    EXPECT_EQ(scaled.outer()[2].GetX(), 118.0f);
    EXPECT_EQ(scaled.outer()[2].GetY(), 58.0f);
}

}  // namespace
}  // namespace solvane
