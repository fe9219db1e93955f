// The cubic spline over its own points: the solved curve against hand values, its ends,
// the nearest-parameter halving, the walk by arc length, and a spline without a table
// (count 0, or reset and not yet solved).
#include "Code/Game/items/XSpline.h"
#include "tests/support/engine/HeapWalker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

XSpline* Make(const std::vector<KWVector>& points)
{
    auto* s = new XSpline;
    s->Reset(int32_t(points.size()));
    for (const KWVector& p : points) s->AddPoint(p);
    s->Solve();
    return s;
}

// Points 0 .. n-1 on the x axis at unit spacing (a straight spline).
XSpline* Straight(int n)
{
    std::vector<KWVector> points;
    for (int i = 0; i < n; ++i) points.push_back({float(i), 0, 0, 1});
    return Make(points);
}

}  // namespace

TEST(XSpline, SolvedCurveMatchesTheNaturalSplineAndEndsOnItsControlPoints)
{
    // Second derivatives of 0, 1, 0, 1 are 0, -4, 4, 0: mid-span values 0.75, 0.5, 0.25.
    XSpline* s = Make({{0, 10, 0, 1}, {1, 10, 0, 1}, {0, 10, 0, 1}, {1, 10, 0, 1}});
    EXPECT_FLOAT_EQ(s->Evaluate(0.5f).x, 0.75f);
    EXPECT_FLOAT_EQ(s->Evaluate(1.5f).x, 0.5f);
    EXPECT_FLOAT_EQ(s->Evaluate(2.5f).x, 0.25f);
    EXPECT_FLOAT_EQ(s->Evaluate(1.5f).y, 10.0f);
    EXPECT_FLOAT_EQ(s->Evaluate(1.0f).x, 1.0f);  // passes through its control points
    // Last point exactly at and past count - 1; the first for negative t. w = 0.
    for (float t : {3.0f, 3.5f, 100.0f}) {
        const KWVector p = s->Evaluate(t);
        EXPECT_EQ(p.x, 1.0f);
        EXPECT_EQ(p.w, 0.0f);
    }
    EXPECT_EQ(s->Evaluate(-2.0f).x, 0.0f);
    // Control points outside [0, count) read as (0, 0, 0, 1).
    EXPECT_EQ(s->GetControlPoint(4).w, 1.0f);
    EXPECT_EQ(s->GetControlPoint(-1).w, 1.0f);
    // Tangent and heading at the middle of the first span point along +x.
    EXPECT_GT(s->GetTangent(0.25f, 0.1f).x, 0.0f);
    EXPECT_NEAR(s->GetHeading(0.25f, 0.1f), 1.5707964f, 1e-4f);
    delete s;

    // Two points: the straight segment.
    XSpline* two = Make({{0, 0, 0, 1}, {4, 2, 0, 1}});
    EXPECT_FLOAT_EQ(two->Evaluate(0.25f).x, 1.0f);
    EXPECT_FLOAT_EQ(two->Evaluate(0.25f).y, 0.5f);
    delete two;
}

TEST(XSpline, NearestParameterHalvesTheRangeEightTimes)
{
    XSpline* s = Straight(5);
    const struct {
        float x, from, to, expected;
    } cases[] = {
        {1.0f, 0, 4, 1.0f},      // stops early at distance 0
        {3.3f, 0, 4, 3.3125f},   // eight halvings
        {3.3f, -1, 9, 0.0f},     // an invalid from reads as 0, an invalid to as from
        {3.3f, 2, 9, 2.0f},
        {3.3f, 5, 5, 0.0f},      // the count itself is past the end: invalid
        {0.2f, 2, 0, 0.0f},      // to = 0 is valid: b at 0 is nearer from the first halving on
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(s->FindNearestParameter({c.x, 0, 0, 1}, c.from, c.to), c.expected) << c.x;
    EXPECT_EQ(s->FindNearestPointAll({2.2f, 0, 0, 0}), 2);
    EXPECT_EQ(s->FindNearestPoint({2.2f, 0, 0, 0}, 3, 5), 3);
    delete s;
}

TEST(XSpline, AdvanceByDistanceWalksTheArcAndClampsToTheEnds)
{
    XSpline* s = Straight(5);
    const struct {
        float t, d, expected;
    } cases[] = {
        {0.3f, 2.25f, 2.55f}, {3.0f, -1.5f, 1.5f}, {3.5f, 10.0f, 4.0f}, {1.0f, -10.0f, 0.0f}, {1.7f, 0.0f, 1.7f},
    };
    for (const auto& c : cases) EXPECT_NEAR(s->AdvanceByDistance(c.t, c.d), c.expected, 0.001f) << c.t << " " << c.d;
    EXPECT_FLOAT_EQ(s->ArcLength(0.5f, 3.0f), 2.5f);
    delete s;
}

TEST(XSpline, WithoutATableItEvaluatesItsControlPointsOnly)
{
    // Count 0: no table, nothing written; the lower bound for the nearest parameter.
    auto* empty = new XSpline;
    empty->Reset(0);
    empty->Solve();
    EXPECT_FALSE(empty->HasTable());
    EXPECT_EQ(empty->Evaluate(0.5f).w, 1.0f);
    EXPECT_EQ(empty->FindNearestParameter({1, 0, 0, 1}, 0, 0), 0.0f);
    delete empty;

    // A reset frees the old (shorter) table: before the next Solve the spline runs
    // straight between its new points.
    XSpline* s = Make({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}});
    s->Reset(6);
    for (int i = 0; i < 6; ++i) s->AddPoint({float(i % 2), 0, 0, 1});
    EXPECT_FALSE(s->HasTable());
    EXPECT_FLOAT_EQ(s->Evaluate(4.5f).x, 0.5f);
    EXPECT_FLOAT_EQ(s->Evaluate(0.5f).x, 0.5f);
    s->Solve();
    EXPECT_NE(s->Evaluate(0.5f).x, 0.5f);
    delete s;
}

// Solving again, resetting and destroying give every block back: a camera re-solves its
// spline often, so a table left behind would use the heap up.
using XSplineHeap = TestHeapFixture;

TEST_F(XSplineHeap, SolvingAgainAndDestroyingLeaveNothingBehind)
{
    XSpline* s = Make({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}});
    for (int i = 0; i < 3; ++i) s->Solve();
    s->Reset(2);
    s->AddPoint({0, 0, 0, 1});
    s->AddPoint({2, 0, 0, 1});
    s->Solve();
    EXPECT_TRUE(s->HasTable());
    delete s;
    EXPECT_TRUE(HeapIsEmpty()) << "spline storage leaked";
}
