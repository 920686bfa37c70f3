#include "core/CellSpans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "GridTestSupport.h"
#include "core/Grid.h"
#include "core/interpolation/GreatCircle.h"

namespace kestro {
namespace {

// Every position of a definition, its centroid and its great-circle distance in kilometres to the
// nearest of the points, as the closest-monitor method measures it.
struct TPositionDistance {
    int32_t Column, Row;
    double Distance;
};
std::vector<TPositionDistance> Distances(const TbGridDefinition& definition, const std::vector<TSpherePoint>& points) {
    TGrid grid(const_cast<TbGridDefinition*>(&definition));
    std::vector<TPositionDistance> all;
    grid.ForEachValidPosition([&](int32_t column, int32_t row) {
        const TGridPoint c = grid.GetCentroid(column, row);
        double nearest = INFINITY;
        for (const TSpherePoint& p : points)
            nearest = std::min(nearest, GreatCircleDistance(c[0], c[1], p.Latitude, p.Longitude) / 1000);
        all.push_back({column, row, nearest});
    });
    return all;
}

// The spans within a distance hold every position whose centroid lies within it of a point, on
// grids that stay on the sphere and on grids whose columns go round it more than once and whose
// rows run past the poles (where a centroid stands for the point beyond the pole), and hardly
// more: nothing farther than the distance and the diagonal of a cell besides.
TEST(CellSpans, WithinADistanceHoldEveryPositionThatReachesAPointAndLittleMore) {
    const struct Case {
        std::string Name;
        int32_t Columns, Rows;
        float Latitude, Longitude;
        int32_t PerDegree;
        double Kilometres;
    } cases[] = {
        {"tenth degrees over the states", 600, 250, 25.0f, -125.0f, 10, 60},
        {"a few kilometres on a fine grid", 800, 600, 33.0f, -85.0f, 100, 3},
        {"round the sphere twice, past both poles", 800, 400, -150.0f, -200.0f, 1, 900},
        {"beyond a pole from the start", 180, 120, 95.0f, 10.0f, 2, 400},
    };
    std::mt19937 random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto definition =
            test::RegularDefinition("Reach", c.Columns, c.Rows, c.Latitude, c.Longitude, c.PerDegree, c.PerDegree);
        std::uniform_real_distribution<double> latitude(c.Latitude, c.Latitude + double(c.Rows) / c.PerDegree),
            longitude(c.Longitude, c.Longitude + double(c.Columns) / c.PerDegree);
        std::vector<TSpherePoint> points;
        // Points on the grid, as it places them (a latitude past a pole too), and one in the far south.
        for (int i = 0; i < 6; ++i) points.push_back({latitude(random), longitude(random)});
        points.push_back({-89.5, 17.0});
        const double radius = static_cast<double>(EarthRadius) / 1000;
        const std::optional<TCellSpans> spans = RegularSpansWithin(definition->Rec, points, c.Kilometres / radius);
        ASSERT_TRUE(spans);
        const double diagonal = std::hypot(111.2 / c.PerDegree, 111.2 / c.PerDegree);
        int64_t within = 0;
        for (const TPositionDistance& p : Distances(*definition, points)) {
            const bool held = SpansHold(*spans, p.Column, p.Row);
            if (p.Distance <= c.Kilometres) {
                ++within;
                EXPECT_TRUE(held) << "column " << p.Column << ", row " << p.Row << " at " << p.Distance << " km";
            }
            if (held) {
                EXPECT_LE(p.Distance, c.Kilometres + diagonal) << "column " << p.Column << ", row " << p.Row;
            }
        }
        EXPECT_GT(within, 0);
    }
}

// Points that are no numbers reach nothing; a reach of a quarter of the circle or more, or one
// across too many columns to work out, is not worked out: any position may be within it.
TEST(CellSpans, WithinADistanceAreLeftUnworkedOnlyWhereTheyWouldCostMuch) {
    auto definition = test::RegularDefinition("Reach", 10'000, 9'999, 33.8f, -84.4f, 10, 10);
    EXPECT_EQ(RegularSpansWithin(definition->Rec, {{NAN, 10}, {35, INFINITY}}, 0.01), TCellSpans());
    EXPECT_FALSE(RegularSpansWithin(definition->Rec, {{35, -79}}, 1.6));
    std::vector<TSpherePoint> many(20'000, TSpherePoint{35, -79});
    EXPECT_FALSE(RegularSpansWithin(definition->Rec, many, 0.5));
    // One monitor a kilometre away on the 10,000 x 9,999 grid: a few positions of each turn.
    const std::optional<TCellSpans> few = RegularSpansWithin(definition->Rec, {{35.0, -78.95}}, 1.0 / 6366.7);
    ASSERT_TRUE(few);
    EXPECT_LE(SpanPositionCount(*few), 200);
}

TEST(CellSpans, IntersectAndHoldPositionByPosition) {
    const TCellSpans a{{1, 1, 5}, {1, 8, 9}, {3, 2, 2}, {4, 1, 10}};
    const TCellSpans b{{1, 4, 8}, {2, 1, 3}, {4, 3, 3}, {4, 5, 6}, {5, 1, 1}};
    const TCellSpans both{{1, 4, 5}, {1, 8, 8}, {4, 3, 3}, {4, 5, 6}};
    EXPECT_EQ(IntersectSpans(a, b), both);
    EXPECT_EQ(IntersectSpans(b, a), both);
    EXPECT_EQ(SpanPositionCount(a), 5 + 2 + 1 + 10);
    for (int32_t column = 0; column <= 6; ++column)
        for (int32_t row = 0; row <= 11; ++row) {
            bool held = false;
            for (const TCellSpan& s : a) held = held || (s.Column == column && row >= s.FirstRow && row <= s.LastRow);
            EXPECT_EQ(SpansHold(a, column, row), held) << column << ", " << row;
        }
}

}  // namespace
}  // namespace kestro
