/*
 * Tests two parts of the polygon overlay. The first checks that GEOS relate patterns shorter than
 * nine characters still work, and that T*****FF* reads as containment. The second runs
 * OverlayLayers over one source layer and one target layer, with 1 and 3 threads. For each source
 * in order, it expects whether the source is a point, its area, and each target whose interior it
 * shares, with the area they share. The last test checks the callback, which is given the count of
 * source and target pairs once and returns the progress line.
 */
#include "platform/LayerOverlay.h"

#include <gtest/gtest.h>

#include "platform/GeosShapes.h"
#include "platform/ProgressLine.h"
#include "support/PseudoTerminal.h"

namespace kestro {
namespace {

using TRing = std::vector<TGISPoint>;

// Takes four corners, with no repeat of the first point at the end; Box(2, 2, 4, 3) has area 2 × 1
// = 2.
TRing Box(double west, double south, double east, double north) {
    return {{west, south}, {west, north}, {east, north}, {east, south}};  // clockwise
}

// Makes each ring one part of the new shape. For a hole, the test passes a second ring that turns
// the other way.
void AddShape(TGISLayer& layer, int32_t type, const std::vector<TRing>& rings) {
    TGISShape& s = layer.AddShape(type);
    for (const TRing& ring : rings) {
        s.AddPart();
        for (const TGISPoint& p : ring) s.AddPoint(p[0], p[1]);
    }
}

TEST(GeosShapes, ShortPatternsArePaddedAndContainmentIsTStarFF) {
    TGISLayer layer;
    AddShape(layer, GISShapePolygon, {Box(0, 0, 4, 4)});
    AddShape(layer, GISShapePolygon, {Box(1, 1, 2, 2)});
    AddShape(layer, GISShapePolygon, {Box(3, 3, 5, 5)});
    AddShape(layer, GISShapePoint, {{{2, 2}}});
    AddShape(layer, GISShapePoint, {{{4, 2}}});  // on the big square's edge
    TGeosContext geos;
    std::vector<TGeosGeometry> g;
    for (int32_t i = 0; i < layer.ShapeCount(); ++i)
        g.emplace_back(geos.Handle(), ShapeGeometry(geos.Handle(), layer.Shape(i)));
    // A point on the big square's edge shares no interior with it, so "T" gives false. In
    // T*****FF*, the two Fs at places 7 and 8 say b's interior and boundary miss a's exterior, so
    // b lies within a.
    struct Case {
        const char* name;
        size_t a, b;
        const char* pattern;
        bool expected;
    } cases[] = {
        {"point inside", 0, 3, "T", true},          {"point on the edge", 0, 4, "T", false},
        {"square within", 0, 1, "T*****FF*", true}, {"square across the edge", 0, 2, "T*****FF*", false},
        {"areas overlap", 0, 2, "2", true},         {"disjoint areas", 1, 2, "2********", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RelatePattern(geos, g[c.a].Get(), g[c.b].Get(), c.pattern), c.expected) << c.name;
}

TEST(LayerOverlay, EachKindOfSourceFindsTheTargetsItOverlapsWithTheirAreas) {
    // Target 3 has north equal to south, and target 4 is an arc. No case expects either one among
    // its targets.
    TGISLayer target;
    AddShape(target, GISShapePolygon, {Box(0, 0, 10, 10)});             // 0: a big square
    AddShape(target, GISShapePolygon, {Box(10, 0, 20, 10)});            // 1: its neighbour
    AddShape(target, GISShapePolygon, {{{20, 0}, {20, 10}, {30, 0}}});  // 2: a triangle
    AddShape(target, GISShapePolygon, {Box(0, 10, 10, 10)});            // 3: no area
    AddShape(target, GISShapeArc, {{{0, 0}, {30, 10}}});                // 4: not a polygon
    // Worked areas: the box from x 20 to 25 over the triangle is 5 × 10 − 5 × 5 / 2 = 37.5. For
    // the ring with a hole, the outer ring is 24 × 14 = 336 and the hole is 22 × 12 = 264. The
    // hole covers targets 0 and 1 whole, so only the band from x 21 to 22 reaches the triangle, (9
    // + 8) / 2 = 8.5.
    struct Case {
        const char* name;
        int32_t type;
        std::vector<TRing> rings;
        bool point;
        double area;
        std::vector<TShapeOverlap> expected;
    } cases[] = {
        {"rectangle inside one target", GISShapePolygon, {Box(2, 2, 4, 3)}, false, 2, {{0, 2}}},
        {"rectangle across two", GISShapePolygon, {Box(8, 1, 12, 2)}, false, 4, {{0, 2}, {1, 2}}},
        {"polygon holding a target",
         GISShapePolygon,
         {{{-1, -1}, {-1, 11}, {12, 11}, {12, -1}}},
         false,
         156,
         {{0, 100}, {1, 20}}},
        {"over part of the triangle", GISShapePolygon, {Box(20, 0, 25, 10)}, false, 50, {{2, 37.5}}},
        {"touching an edge only", GISShapePolygon, {Box(-5, 0, 0, 10)}, false, 50, {}},
        {"self-crossing ring, mended", GISShapePolygon, {{{2, 2}, {4, 4}, {4, 2}, {2, 4}}}, false, 2, {{0, 2}}},
        {"ring with a hole over targets",
         GISShapePolygon,
         {{{-2, -2}, {-2, 12}, {22, 12}, {22, -2}}, {{-1, -1}, {21, -1}, {21, 11}, {-1, 11}}},
         false,
         336 - 264,
         {{2, 8.5}}},  // the band x 21..22 over the triangle
        {"point inside", GISShapePoint, {{{5, 5}}}, true, 0, {{0, 0}}},
        {"point on a shared edge", GISShapePoint, {{{10, 5}}}, true, 0, {}},
        {"line", GISShapeArc, {{{1, 1}, {15, 5}}}, false, 0, {}},
        {"polygon without area", GISShapePolygon, {{{1, 1}, {2, 2}, {3, 3}}}, false, 0, {}},
    };
    TGISLayer source;
    for (const Case& c : cases) AddShape(source, c.type, c.rings);
    // With any thread count, the results must come back in source order with the same values.
    for (unsigned threads : {1u, 3u}) {
        std::vector<TSourceOverlaps> result = OverlayLayers(source, target, threads);
        ASSERT_EQ(result.size(), std::size(cases));
        for (size_t i = 0; i < result.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(result[i].IsPoint, c.point);
            EXPECT_DOUBLE_EQ(result[i].SourceArea, c.area);
            // The targets of a source are compared in place, so they must come in ascending target
            // index.
            ASSERT_EQ(result[i].Targets.size(), c.expected.size());
            for (size_t k = 0; k < c.expected.size(); ++k) {
                EXPECT_EQ(result[i].Targets[k].Target, c.expected[k].Target);
                EXPECT_NEAR(result[i].Targets[k].Area, c.expected[k].Area, 1e-12);
            }
        }
    }
}

// The progress of an overlay counts the pairs of a source and a target whose
// extents meet, several steps within one source: one shape over a fine grid
// (a county over 1,800 x 560 cells) is seconds of work that a count of the
// sources would show only as it ends.
TEST(LayerOverlay, ProgressCountsThePairsWithinASource) {
    test::TPseudoTerminal terminal;
    if (terminal.Slave < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
    TGISLayer source, target;
    // The source's extent meets every cell's extent, and its interior meets every cell's interior.
    // The top edge rises from 99.5 to 120, so even the top row is covered.
    AddShape(source, GISShapePolygon, {{{0.5, 0.5}, {0.5, 99.5}, {50, 120}, {99.5, 99.5}, {99.5, 0.5}}});
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 100; ++y) AddShape(target, GISShapePolygon, {Box(x, y, x + 1, y + 1)});
    std::vector<size_t> totals;
    // The callback runs once, before the work, with the count of pairs. The line it returns has no
    // delay, so the first step shows at once.
    const std::vector<TSourceOverlaps> result = OverlayLayers(source, target, 1, [&](size_t pairs) {
        totals.push_back(pairs);
        return std::make_unique<TProgressLine>("Overlay", "pairs", pairs, terminal.Slave, std::chrono::seconds(0));
    });
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].Targets.size(), 10000u);
    EXPECT_EQ(totals, std::vector<size_t>{10000});
    // The first step shows at once (no delay here), long before the source is done.
    const std::string shown = terminal.Drain();
    // 4096 of 10000 pairs is 40.96 percent, shown with the fraction dropped as 40%.
    EXPECT_TRUE(shown.starts_with("\rOverlay: 4096 of 10000 pairs (40%)")) << shown;
}

}  // namespace
}  // namespace kestro
