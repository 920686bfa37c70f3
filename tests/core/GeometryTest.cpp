/*
 * Checks the interpolation geometry helpers against hand-worked answers: bisectors and line
 * intersections, the areas of closed rings, point and line tolerances, projections, circumcentres,
 * great-circle distances, the circular list and the exact sign predicates. The sentinel results
 * InfiniteSlope and NoIntersection, and the ERangeError thrown for an overlong ring, are checked
 * as much as the plain numbers. The predicate tests first show that the naive determinant fails on
 * their points, so a passing predicate means more than luck.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/interpolation/DLinkList.h"
#include "core/interpolation/Geometry.h"
#include "core/interpolation/GreatCircle.h"
#include "core/interpolation/Predicates.h"
#include "platform/Exception.h"

using namespace kestro;

TEST(Geometry, PerpendicularBisectorAndIntersection) {
    // Each case is a segment and the bisector y = m x + c it should give. For the diagonal
    // (0,0)-(2,2), the midpoint is (1,1) and the segment's slope is 1, so m = -1 and c = 1 + 1 =
    // 2. The falling segment has midpoint (2,2) and slope -1, so m = 1 and c = 0. A horizontal
    // segment has a vertical bisector, which comes back as InfiniteSlope with c = -InfiniteSlope.
    struct Case {
        const char* name;
        double x1, y1, x2, y2, m, c;
    };
    const Case cases[] = {
        {"vertical segment gives a horizontal line", 0, 0, 0, 2, 0, 1},
        {"horizontal segment gives the infinite slope", 0, 0, 2, 0, InfiniteSlope, -InfiniteSlope},
        {"diagonal", 0, 0, 2, 2, -1, 2},
        {"falling", 1, 3, 3, 1, 1, 0},
    };
    for (const Case& t : cases) {
        double m = 0, c = 0;
        PerpendicularBisector(t.x1, t.y1, t.x2, t.y2, m, c);
        EXPECT_EQ(m, t.m) << t.name;
        EXPECT_EQ(c, t.c) << t.name;
    }
    double x = 0, y = 0;
    // The lines y = x and y = -x + 2 meet where x = 2 - x, which is (1,1).
    IntersectLines(1, 0, -1, 2, x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    // Equal slopes meet nowhere, even when the lines are one.
    IntersectLines(2, 5, 2, 5, x, y);
    EXPECT_EQ(x, NoIntersection);
    EXPECT_EQ(y, NoIntersection);
}

TEST(Geometry, PolygonAreaOfClosedRings) {
    // Each ring repeats its first point at the end. The count passed is the number of distinct
    // vertices, so the function reads count + 1 points.
    const std::vector<TPoint2D> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
    const std::vector<TPoint2D> clockwise{{0, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 0}};
    const std::vector<TPoint2D> triangle{{1, 1}, {4, 1}, {1, 5}, {1, 1}};
    EXPECT_EQ(PolygonArea(square, 4), 4);
    // The same square traced clockwise still gives 4, so the area returned carries no sign. The
    // triangle has legs of 3 and 4, so its area is 3 * 4 / 2 = 6.
    EXPECT_EQ(PolygonArea(clockwise, 4), 4);
    EXPECT_EQ(PolygonArea(triangle, 3), 6);
    // Fewer than three vertices enclose nothing and give 0 rather than an error.
    for (int32_t n : {0, 1, 2}) EXPECT_EQ(PolygonArea(square, n), 0) << n << " vertices";
    // A ring that would read past its points.
    EXPECT_THROW(PolygonArea(square, 5), ERangeError);
}

TEST(Geometry, PointsLinesAndTolerances) {
    // Points 1e-6 apart count as the same and points 1.1e-6 apart do not, so the bound lies
    // between the two.
    EXPECT_TRUE(SamePoint({0, 0}, {1e-6, 0}));
    EXPECT_FALSE(SamePoint({0, 0}, {1.1e-6, 0}));
    // The tolerance is a radius. (0.006, 0.006) lies about 0.0085 away and passes, while (0.008,
    // 0.008) lies about 0.0113 away and fails.
    EXPECT_TRUE(WithinTolerance({0, 0}, {0.006, 0.006}, 0.01));
    EXPECT_FALSE(WithinTolerance({0, 0}, {0.008, 0.008}, 0.01));  // inside the box, outside the circle
    EXPECT_FALSE(WithinTolerance({0, 0}, {0.011, 0}, 0.01));

    // The distance to the x-axis is |y| = 4. From (0,2) to y = x it is |0 - 2| / sqrt 2 = sqrt 2.
    EXPECT_DOUBLE_EQ(DistanceToLine({3, 4}, {0, 0}, {10, 0}), 4);
    EXPECT_DOUBLE_EQ(DistanceToLine({0, 2}, {0, 0}, {1, 1}), std::sqrt(2.0));
    TPoint2D foot{3, 4, 7};
    // ProjectOnLine moves the point onto the line in place, and the SiteIndex of 7 survives the
    // move.
    ProjectOnLine(foot, {0, 0}, {10, 0});
    EXPECT_DOUBLE_EQ(foot.X, 3);
    EXPECT_DOUBLE_EQ(foot.Y, 0);
    EXPECT_EQ(foot.SiteIndex, 7);
    foot = {9, -1};
    // Projecting (9,-1) onto y = x gives ((9 - 1) / 2) on both axes, which is (4,4).
    ProjectOnLine(foot, {0, 0}, {10, 10});
    EXPECT_DOUBLE_EQ(foot.X, 4);
    EXPECT_DOUBLE_EQ(foot.Y, 4);

    // The line through two points has a unit normal: its value is the signed
    // distance, positive on the right of P -> Q.
    TLine2D line;
    LineThrough(line, {0, 0}, {4, 0});
    EXPECT_DOUBLE_EQ(LineValue(line, {1, -3}), 3);
    EXPECT_DOUBLE_EQ(LineValue(line, {1, 2}), -2);
    // OnLine accepts 1e-7 off the line but not 2e-6.
    EXPECT_TRUE(OnLine(line, {7, 1e-7}));
    EXPECT_FALSE(OnLine(line, {7, 2e-6}));

    // A right triangle's circumcentre is the midpoint of its hypotenuse from (4,0) to (0,2), which
    // is (2,1).
    const TPoint2D centre = Circumcentre({0, 0}, {4, 0}, {0, 2});
    EXPECT_DOUBLE_EQ(centre.X, 2);
    EXPECT_DOUBLE_EQ(centre.Y, 1);
    // Collinear points have no circle through them, so the centre's X comes back as
    // NoIntersection.
    EXPECT_EQ(Circumcentre({0, 0}, {1, 1}, {3, 3}).X, NoIntersection);
}

TEST(Geometry, GreatCircleDistances) {
    // This is the length of one degree of arc on a sphere of radius 6366707.444 m, which is about
    // 111120 m.
    const double degree = 6366707.444 * std::numbers::pi / 180;
    struct Case {
        const char* name;
        double lat1, lon1, lat2, lon2, metres;
    };
    // For the case at 60 N the expected value follows the haversine form 2R asin(cos 60 * sin(0.5
    // degree)), with cos 60 = 0.5. From longitude 179.5 to -179.5 the distance is one degree
    // across the date line, not 359 degrees.
    const Case cases[] = {
        {"a point to itself", 35.5, -80.25, 35.5, -80.25, 0},
        {"one degree of a meridian", 0, 0, 0, 1, degree},
        {"one degree of the equator", 0, 0, 1, 0, degree},
        {"antipodes on the equator", 0, 0, 0, 180, 180 * degree},
        {"pole to pole", 90, 0, -90, 0, 180 * degree},
        {"one degree of longitude at 60 N", 60, 0, 60, 1,
         2 * 6366707.444 * std::asin(0.5 * std::sin(std::numbers::pi / 360))},
        {"across the date line", 0, 179.5, 0, -179.5, degree},
        {"Raleigh to Greensboro", 35.7796, -78.6382, 36.0726, -79.7920, 108805.929433},
    };
    // The tolerance is 1e-6 m plus one part in 1e9 of the expected distance, so the long cases get
    // a little more room.
    for (const Case& t : cases)
        EXPECT_NEAR(GreatCircleDistance(t.lat1, t.lon1, t.lat2, t.lon2), t.metres, 1e-6 + 1e-9 * t.metres) << t.name;
    EXPECT_NEAR(degree, 111120.007, 5e-4);
    EXPECT_NEAR(static_cast<double>(RadToDeg(DegToRad(123.456))), 123.456, 1e-12);
}

TEST(Geometry, LinkedListRunsNewestFirst) {
    // The list is a ring around a head item, First. Inserting after First puts the newest item at
    // the front.
    TLList<int> list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.IsEmpty());
    int a = 1, b = 2, c = 3;
    list.InsertAfter(list.First(), &a);
    list.DeleteAfter(list.First());
    EXPECT_TRUE(list.IsEmpty());

    for (int* data : {&a, &b, &c}) list.InsertAfter(list.First(), data);
    EXPECT_EQ(list.Count(), 3);
    std::vector<int> order;
    // The walk starts at First's successor and stops when it comes back round to First.
    for (auto* item = list.Next(list.First()); item != list.First(); item = list.Next(item))
        order.push_back(*item->Data);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    // Prev(First) is the tail, and with this order of insertion that is the oldest item.
    EXPECT_TRUE(list.IsLast(list.Prev(list.First())));
    EXPECT_EQ(*TLList<int>::DataOfNext(list.First()), 3);
    // Unlinking an item in the middle through the one before it.
    TListItem<int>* middle = list.Next(list.Next(list.First()));
    // DeleteAfter(Prev(middle)) takes out the item holding 2, which leaves 3 then 1.
    list.DeleteAfter(list.Prev(middle));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(*list.Prev(list.First())->Data, 1);
    EXPECT_EQ(a, 1);  // the data stays the caller's
}

// Points within a few units in the last place of the line y = x: the plain
// determinant in doubles gets many of their sides wrong, the tests none.
TEST(Predicates, OrientationSignIsExact) {
    // This is 2^-53, one unit in the last place of numbers between 0.5 and 1. Each px and py is
    // therefore 0.5 plus i or j such units.
    const double unit = std::ldexp(1.0, -53);
    int wrongInDoubles = 0;
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            const double px = 0.5 + i * unit, py = 0.5 + j * unit;
            // The line runs from (12,12) to (24,24) along y = x, so a point is above it exactly
            // when j > i. The sign it should give is +1 above, -1 below and 0 on the line.
            const int truth = (j > i) - (j < i);
            const double sign = OrientSign(px, py, 12, 12, 24, 24);
            EXPECT_EQ((sign > 0) - (sign < 0), truth) << i << ", " << j;
            const double plain = (12 - px) * (24 - py) - (12 - py) * (24 - px);
            wrongInDoubles += ((plain > 0) - (plain < 0)) != truth;
        }
    }
    // The naive determinant must get at least one case wrong, which shows that the points really
    // test exactness.
    EXPECT_GT(wrongInDoubles, 0);
}

TEST(Predicates, InCircleSignIsExactFarFromTheOrigin) {
    // A circle of radius 5 about (4e8, 4e8), the size of the projected globe's box.
    const double c = 4e8;
    // The three points sit at offsets (3,4), (-4,3) and (-3,-4) from the centre, each 5 away since
    // 9 + 16 = 25. In that order they run counter-clockwise.
    const double ax = c + 3, ay = c + 4, bx = c - 4, by = c + 3, cx = c - 3, cy = c - 4;
    EXPECT_EQ(InCircleSign(ax, ay, bx, by, cx, cy, c + 5, c), 0);
    EXPECT_EQ(InCircleSign(ax, ay, bx, by, cx, cy, c, c - 5), 0);
    // The nearest double inside (c + 5, c) gives a positive sign and the nearest one outside gives
    // a negative sign. For a counter-clockwise triangle, positive means inside the circle.
    EXPECT_GT(InCircleSign(ax, ay, bx, by, cx, cy, std::nextafter(c + 5, 0.0), c), 0);
    EXPECT_LT(InCircleSign(ax, ay, bx, by, cx, cy, std::nextafter(c + 5, 1e300), c), 0);
    // A clockwise triangle turns the sign.
    EXPECT_LT(InCircleSign(bx, by, ax, ay, cx, cy, c, c), 0);
    // Three collinear points near 4e8 still give exactly zero.
    EXPECT_EQ(OrientSign(c, c, c + 1, c + 1, c + 3, c + 3), 0);
}
