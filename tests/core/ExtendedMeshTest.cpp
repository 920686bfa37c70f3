#include <gtest/gtest.h>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/natural_neighbor_coordinates_2.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "MeshTestSupport.h"
#include "core/interpolation/ExtendedMesh.h"
#include "core/interpolation/GreatCircle.h"

using namespace kestro;
using kestro::test::IsDelaunay;
using kestro::test::SiteIndexes;

namespace {

const uint8_t AllSchemes[] = {nstInverseDistance, nstInverseDistanceSquared, nstAreaReduction, nstVoronoiEdgeLength,
                              nstMeanValueCoordinate};

double WeightSum(const TNeighbors& neighbors, uint8_t scheme) {
    double sum = 0;
    for (int32_t i = 0; i < neighbors.Count(); ++i) sum += neighbors.GetNeighbor(i).Weight(scheme);
    return sum;
}

std::map<int32_t, const TNeighbor*> BySite(const TNeighbors& neighbors) {
    std::map<int32_t, const TNeighbor*> sites;
    for (int32_t i = 0; i < neighbors.Count(); ++i)
        sites[neighbors.GetNeighbor(i).SiteIndex] = &neighbors.GetNeighbor(i);
    return sites;
}

// A mesh of longitude and latitude, sites on a lattice of one degree:
// longitudes -100 .. -90, latitudes 30 .. 40. Site index = 100·column + row.
struct LatticeMesh {
    LatticeMesh() {
        Mesh.Init(-180, -90, 180, 90);
        for (int32_t column = 0; column <= 10; ++column)
            for (int32_t row = 0; row <= 10; ++row)
                Mesh.InsertSite(100 * column + row, 30.0 + row, -100.0 + column, 1e-6);
    }
    TExtMesh Mesh;
};

// CGAL's natural-neighbour coordinates as the reference of the area weights.
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<int32_t, Kernel>;
using Delaunay = CGAL::Delaunay_triangulation_2<Kernel, CGAL::Triangulation_data_structure_2<VertexBase>>;

struct SiteOfVertex {
    using result_type = std::pair<int32_t, double>;
    result_type operator()(const std::pair<Delaunay::Vertex_handle, Kernel::FT>& p) const {
        return {p.first->info(), p.second};
    }
};

std::map<int32_t, double> ReferenceWeights(const Delaunay& dt, double x, double y) {
    std::vector<std::pair<int32_t, double>> coordinates;
    const auto result = CGAL::natural_neighbor_coordinates_2(dt, Kernel::Point_2(x, y), std::back_inserter(coordinates),
                                                             SiteOfVertex());
    std::map<int32_t, double> weights;
    if (!result.third) return weights;
    for (const auto& [site, coordinate] : coordinates) weights[site] = coordinate / result.second;
    return weights;
}

}  // namespace

TEST(StereographicProjection, ForwardAndInverseMeet) {
    struct Case {
        const char* name;
        double centreLatitude, centreLongitude, longitude, latitude;
    };
    const Case cases[] = {
        {"the centre", 37, -96, -96, 37},
        {"Florida", 37, -96, -80, 25},
        {"the north-west", 37, -96, -125, 49},
        {"near the date line", 37, -96, 179.9, 10},
        {"the southern hemisphere", 37, -96, -60, -45},
        {"near the pole", 37, -96, 0, 89},
        {"polar centre", 90, 0, 45, 60},
        {"south polar centre", -90, 0, -120, -70},
        {"equatorial centre", 0, 0, 30, 20},
    };
    for (const Case& c : cases) {
        const TSTProj projection(c.centreLatitude, c.centreLongitude);
        double x = 0, y = 0, longitude = 0, latitude = 0;
        ASSERT_TRUE(projection.Forward(c.longitude, c.latitude, x, y)) << c.name;
        projection.Inverse(x, y, longitude, latitude);
        EXPECT_NEAR(longitude, c.longitude, 1e-9) << c.name;
        EXPECT_NEAR(latitude, c.latitude, 1e-9) << c.name;
    }
    const TSTProj projection(37, -96);
    double x = 5, y = 5;
    ASSERT_TRUE(projection.Forward(-96, 37, x, y));
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 0, 1e-6);
    // 180 comes back as 180 or -180, never beyond.
    double longitude = 0, latitude = 0;
    ASSERT_TRUE(projection.Forward(180, 0, x, y));
    projection.Inverse(x, y, longitude, latitude);
    EXPECT_NEAR(std::abs(longitude), 180, 1e-9);
    EXPECT_LE(std::abs(longitude), 180);
    // The antipode of the centre has no image: X and Y stay as they were.
    x = 1.5;
    y = 2.5;
    EXPECT_FALSE(projection.Forward(84, -37, x, y));
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, 2.5);
}

TEST(ExtendedMesh, ProjectedMeshSpansTheGlobe) {
    TExtMesh mesh;
    mesh.EnableProjection();
    EXPECT_TRUE(mesh.Projected());
    EXPECT_EQ(mesh.Edges().Count(), 5);
    EXPECT_LT(mesh.XMin(), -1e7);
    EXPECT_GT(mesh.XMax(), 1e7);
    EXPECT_LT(mesh.YMin(), -1e7);
    EXPECT_GT(mesh.YMax(), 1e7);
    // Every point of the graticule, and the poles, fall inside.
    for (double latitude : {-89.0, -45.0, 0.0, 45.0, 89.0})
        for (double longitude : {-179.0, -96.0, 0.0, 90.0, 179.0}) {
            double x, y;
            ASSERT_TRUE(mesh.ToMesh(latitude, longitude, x, y));
            EXPECT_TRUE(x > mesh.XMin() && x < mesh.XMax() && y > mesh.YMin() && y < mesh.YMax())
                << latitude << ", " << longitude;
        }
}

TEST(ExtendedMesh, InsertionReportsCoincidentAndOutsideSites) {
    TExtMesh mesh;
    mesh.EnableProjection();
    TEdge* first = mesh.InsertSite(0, 35.5, -80.25, 1e-6);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mesh.LastInsertion(), TSiteInsertion::Inserted);
    EXPECT_EQ(mesh.LastInsertedEdge(), first);
    // 1e-8 degrees is about a millimetre: within the 0.01 m of a projected mesh.
    TEdge* same = mesh.InsertSite(1, 35.5, -80.25 + 1e-8, 1e-6);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(mesh.LastInsertion(), TSiteInsertion::Coincident);
    EXPECT_EQ(same->Org->SiteIndex, 0);
    EXPECT_EQ(mesh.LastInsertedEdge(), nullptr);
    // A metre away it is a site of its own.
    ASSERT_NE(mesh.InsertSite(2, 35.5, -80.25 + 1e-5, 1e-6), nullptr);
    EXPECT_EQ(mesh.LastInsertion(), TSiteInsertion::Inserted);
    // The antipode of the projection's centre cannot be a site.
    EXPECT_EQ(mesh.InsertSite(3, -37, 84, 1e-6), nullptr);
    EXPECT_EQ(mesh.LastInsertion(), TSiteInsertion::OutsideMesh);
    EXPECT_EQ(SiteIndexes(mesh), (std::vector<int32_t>{0, 2}));

    TExtMesh plain;
    plain.Init(-130, 20, -60, 55);
    EXPECT_EQ(plain.InsertSite(0, 10, -100, 1e-6), nullptr);
    EXPECT_EQ(plain.LastInsertion(), TSiteInsertion::OutsideMesh);
}

// The area weights beside CGAL's natural-neighbour coordinates of the same
// projected points; tiny weights (slivers of cells) agree as closely as the
// large ones.
TEST(ExtendedMesh, AreaWeightsAgreeWithCgal) {
    std::mt19937_64 random(2024);
    std::uniform_real_distribution<double> siteLatitude(30, 45), siteLongitude(-110, -85);
    std::uniform_real_distribution<double> queryLatitude(34, 41), queryLongitude(-103, -92);
    TExtMesh mesh;
    mesh.EnableProjection();
    Delaunay dt;
    for (int32_t i = 0; i < 1000; ++i) {
        const double latitude = siteLatitude(random), longitude = siteLongitude(random);
        ASSERT_NE(mesh.InsertSite(i, latitude, longitude, 1e-6), nullptr);
        double x, y;
        mesh.ToMesh(latitude, longitude, x, y);
        dt.insert(Kernel::Point_2(x, y))->info() = i;
    }
    TNeighbors neighbors;
    for (int32_t k = 0; k < 5000; ++k) {
        const double latitude = queryLatitude(random), longitude = queryLongitude(random);
        mesh.FindNeighbors(neighbors, -1, dkKilometres, true, latitude, longitude);
        const std::map<int32_t, double> reference = ReferenceWeights(dt, neighbors.QueryX(), neighbors.QueryY());
        const auto found = BySite(neighbors);
        ASSERT_EQ(found.size(), reference.size()) << "query " << k;
        for (const auto& [site, weight] : reference) {
            ASSERT_TRUE(found.count(site)) << "query " << k << " lacks site " << site;
            EXPECT_NEAR(found.at(site)->AreaReductionWeight, weight, 1e-9 * weight)
                << "query " << k << " site " << site;
        }
        for (uint8_t scheme : AllSchemes) EXPECT_NEAR(WeightSum(neighbors, scheme), 1, 1e-12) << int(scheme);
        // The areas taken from the neighbours make up the query point's own cell.
        if (k < 50) {
            bool coincident = false;
            TEdge* q = mesh.InsertSite(coincident, QuerySiteIndex, neighbors.QueryX(), neighbors.QueryY(), 0.01);
            ASSERT_FALSE(coincident);
            EXPECT_NEAR(VoronoiCellArea(q), neighbors.SumAreaStolen(), 1e-9 * neighbors.SumAreaStolen());
            mesh.RemoveSite(q);
        }
        for (int32_t i = 1; i < neighbors.Count(); ++i)
            EXPECT_LE(neighbors.GetNeighbor(i - 1).Distance, neighbors.GetNeighbor(i).Distance);
    }
    EXPECT_TRUE(IsDelaunay(mesh));
    EXPECT_EQ(static_cast<int32_t>(mesh.Sites().size()), 1000);
}

TEST(ExtendedMesh, QueryAtASiteGivesThatSite) {
    TExtMesh mesh;
    mesh.EnableProjection();
    const double sites[][2] = {{35.0, -80.0}, {36.0, -79.0}, {34.5, -78.0}, {35.5, -77.5}};
    for (int32_t i = 0; i < 4; ++i) mesh.InsertSite(i, sites[i][0], sites[i][1], 1e-6);
    TNeighbors neighbors;
    for (bool areas : {false, true}) {
        for (double nudge : {0.0, 1e-9}) {
            mesh.FindNeighbors(neighbors, -1, dkKilometres, areas, sites[2][0] + nudge, sites[2][1]);
            ASSERT_TRUE(neighbors.AtSite());
            ASSERT_EQ(neighbors.Count(), 1);
            const TNeighbor& n = neighbors.GetNeighbor(0);
            EXPECT_EQ(n.SiteIndex, 2);
            EXPECT_LT(n.Distance, 1e-5);
            for (uint8_t scheme : AllSchemes) EXPECT_EQ(n.Weight(scheme), 1) << int(scheme);
        }
    }
    // A metre away the site is the nearest of its natural neighbours.
    mesh.FindNeighbors(neighbors, -1, dkKilometres, true, sites[2][0] + 1e-5, sites[2][1]);
    EXPECT_FALSE(neighbors.AtSite());
    ASSERT_GT(neighbors.Count(), 1);
    EXPECT_EQ(neighbors.GetNeighbor(0).SiteIndex, 2);
    EXPECT_NEAR(neighbors.GetNeighbor(0).Distance, 0.00111, 1e-4);
    EXPECT_GT(neighbors.GetNeighbor(0).AreaReductionWeight, 0.99);
    EXPECT_EQ(static_cast<int32_t>(mesh.Sites().size()), 4);
}

TEST(ExtendedMesh, OneSiteAndTheBoxCorners) {
    TExtMesh mesh;
    mesh.EnableProjection();
    mesh.InsertSite(7, 40, -100, 1e-6);
    TNeighbors neighbors;
    for (const auto& [latitude, longitude] : {std::pair{40.0, -101.0}, {-30.0, 150.0}, {80.0, 20.0}}) {
        mesh.FindNeighbors(neighbors, -1, dkKilometres, true, latitude, longitude);
        ASSERT_EQ(neighbors.Count(), 1) << latitude << ", " << longitude;
        const TNeighbor& n = neighbors.GetNeighbor(0);
        EXPECT_EQ(n.SiteIndex, 7);
        EXPECT_NEAR(n.Distance, GreatCircleDistance(latitude, longitude, 40, -100) / 1000, 1e-6);
        for (uint8_t scheme : {nstInverseDistance, nstInverseDistanceSquared, nstAreaReduction, nstVoronoiEdgeLength})
            EXPECT_DOUBLE_EQ(n.Weight(scheme), 1) << int(scheme);
        // The maximum distance holds for the one neighbour too.
        EXPECT_EQ(neighbors.ZeroWeightsBeyond(n.Distance / 2), 0);
        for (uint8_t scheme : {nstInverseDistance, nstInverseDistanceSquared, nstAreaReduction, nstVoronoiEdgeLength})
            EXPECT_EQ(n.Weight(scheme), 0) << int(scheme);
    }
    EXPECT_EQ(SiteIndexes(mesh), (std::vector<int32_t>{7}));
}

TEST(ExtendedMesh, DistanceKinds) {
    TExtMesh mesh;
    mesh.EnableProjection();
    mesh.InsertSite(0, 36, -79, 1e-6);
    mesh.InsertSite(1, 34, -82, 1e-6);
    const double latitude = 35.1, longitude = -80.2;
    double qx, qy, sx, sy;
    mesh.ToMesh(latitude, longitude, qx, qy);
    mesh.ToMesh(36, -79, sx, sy);
    const double metres = GreatCircleDistance(latitude, longitude, 36, -79);
    const struct {
        int32_t kind;
        double distance;
    } cases[] = {
        {dkDegrees, std::hypot(36 - latitude, -79 - longitude)},
        {dkMetres, metres},
        {dkKilometres, metres / 1000},
        {dkMeshUnits, std::hypot(sx - qx, sy - qy)},
    };
    TNeighbors neighbors;
    for (const auto& c : cases) {
        mesh.FindNeighbors(neighbors, -1, c.kind, false, latitude, longitude);
        const auto sites = BySite(neighbors);
        ASSERT_TRUE(sites.count(0));
        EXPECT_NEAR(sites.at(0)->Distance, c.distance, 1e-9 * c.distance) << "kind " << c.kind;
        EXPECT_EQ(neighbors.DistanceKind(), c.kind);
    }
}

// Cocircular and collinear sites: the weights follow the lattice's symmetry.
TEST(ExtendedMesh, LatticeWeights) {
    LatticeMesh lattice;
    TNeighbors neighbors;
    // The centre of a square: its four corners, equally.
    lattice.Mesh.FindNeighbors(neighbors, -1, dkMeshUnits, true, 35.5, -95.5);
    ASSERT_EQ(neighbors.Count(), 4);
    for (int32_t i = 0; i < 4; ++i)
        for (uint8_t scheme : AllSchemes) EXPECT_NEAR(neighbors.GetNeighbor(i).Weight(scheme), 0.25, 1e-12);
    EXPECT_NEAR(neighbors.SumAreaStolen(), 0.5, 1e-12);  // the cell of the centre: a square of side 1/√2
    // The cell of an inner lattice site is the unit square about it.
    TEdge* site = lattice.Mesh.Locate({-95, 35});
    ASSERT_NE(site, nullptr);
    ASSERT_EQ(site->Org->SiteIndex, 505);
    EXPECT_NEAR(VoronoiCellArea(site), 1, 1e-12);
    // Halfway along a side: the two ends weigh the same, and so do the four beyond.
    lattice.Mesh.FindNeighbors(neighbors, -1, dkMeshUnits, true, 35, -95.5);
    const auto sites = BySite(neighbors);
    ASSERT_EQ(sites.size(), 6u);
    EXPECT_NEAR(sites.at(400 + 5)->AreaReductionWeight, sites.at(500 + 5)->AreaReductionWeight, 1e-12);
    for (int32_t index : {406, 506, 404, 504})
        EXPECT_NEAR(sites.at(index)->AreaReductionWeight, sites.at(406)->AreaReductionWeight, 1e-12);
    for (uint8_t scheme : AllSchemes) EXPECT_NEAR(WeightSum(neighbors, scheme), 1, 1e-12);
    // At a lattice site: that site.
    lattice.Mesh.FindNeighbors(neighbors, -1, dkMeshUnits, true, 33, -97);
    ASSERT_EQ(neighbors.Count(), 1);
    EXPECT_EQ(neighbors.GetNeighbor(0).SiteIndex, 303);
    // Queries everywhere leave the lattice whole.
    for (int32_t i = 0; i <= 40; ++i)
        for (int32_t j = 0; j <= 40; ++j)
            lattice.Mesh.FindNeighbors(neighbors, -1, dkMeshUnits, true, 29.5 + j * 0.275, -100.5 + i * 0.275);
    EXPECT_EQ(lattice.Mesh.Sites().size(), 121u);
    EXPECT_TRUE(IsDelaunay(lattice.Mesh));
}

// A point on an edge of the mesh, or at a vertex of it, lies in two triangles
// or more, and a walk to it could end in either: the queries before it
// decide nothing, its neighbours come in the same order with the same
// weights after a query from any side.
TEST(ExtendedMesh, AnswerDoesNotDependOnTheQueriesBefore) {
    LatticeMesh lattice;
    TNeighbors neighbors;
    const auto answer = [&](double latitude, double longitude) {
        lattice.Mesh.FindNeighbors(neighbors, 3, dkMeshUnits, true, latitude, longitude);
        std::string text;
        for (int32_t i = 0; i < neighbors.Count(); ++i) {
            const TNeighbor& n = neighbors.GetNeighbor(i);
            text += std::to_string(n.SiteIndex) + ":";
            for (uint8_t scheme : AllSchemes) text += std::to_string(std::bit_cast<uint64_t>(n.Weight(scheme))) + ",";
            text += " ";
        }
        return text;
    };
    // On the edge between sites 405 and 505, on the one between 505 and 506, at site 505.
    for (const auto& [latitude, longitude] : {std::pair{35.0, -95.5}, {35.5, -95.0}, {35.0, -95.0}}) {
        const std::string alone = answer(latitude, longitude);
        for (const auto& [fromLatitude, fromLongitude] :
             {std::pair{35.2, -99.7}, {35.2, -90.3}, {39.6, -95.4}, {30.4, -95.4}, {35.1, -95.6}, {34.9, -95.4}}) {
            answer(fromLatitude, fromLongitude);
            EXPECT_EQ(answer(latitude, longitude), alone)
                << latitude << ", " << longitude << " after " << fromLatitude << ", " << fromLongitude;
        }
    }
}

TEST(ExtendedMesh, RadiusDropsAndAddsSites) {
    LatticeMesh lattice;
    TNeighbors neighbors;
    // From a square's centre: the four corners at 0.707 stay, the eight
    // sites at 1.58 join with neither area nor edge weight.
    lattice.Mesh.FindNeighbors(neighbors, 1.6, dkMeshUnits, true, 35.5, -95.5);
    ASSERT_EQ(neighbors.Count(), 12);
    for (int32_t i = 0; i < 12; ++i) {
        const TNeighbor& n = neighbors.GetNeighbor(i);
        const bool natural = i < 4;
        EXPECT_NEAR(n.Distance, natural ? std::sqrt(0.5) : std::sqrt(2.5), 1e-12);
        EXPECT_NEAR(n.AreaReductionWeight, natural ? 0.25 : 0, 1e-12);
        EXPECT_NEAR(n.EdgeLengthWeight, natural ? 0.25 : 0, 1e-12);
        if (!natural) {
            EXPECT_EQ(n.BisectorSlope, -1);
        }
    }
    for (uint8_t scheme : AllSchemes) EXPECT_NEAR(WeightSum(neighbors, scheme), 1, 1e-12) << int(scheme);

    // Near a side the natural neighbours beyond the radius go, and with them
    // the edge, area and mean value weights.
    lattice.Mesh.FindNeighbors(neighbors, 1.0, dkMeshUnits, true, 35.2, -95.5);
    const auto sites = BySite(neighbors);
    EXPECT_EQ(sites.size(), 4u);
    for (int32_t site : {405, 505, 406, 506}) EXPECT_TRUE(sites.count(site)) << site;
    for (const auto& [site, n] : sites) {
        EXPECT_LE(n->Distance, 1.0);
        EXPECT_EQ(n->AreaReductionWeight, 0);
        EXPECT_EQ(n->EdgeLengthWeight, 0);
        EXPECT_EQ(n->MeanValueWeight, 0);
    }
    EXPECT_NEAR(WeightSum(neighbors, nstInverseDistance), 1, 1e-12);
    EXPECT_EQ(lattice.Mesh.Sites().size(), 121u);
}

TEST(ExtendedMesh, ZeroWeightsBeyondADistance) {
    LatticeMesh lattice;
    TNeighbors neighbors;
    lattice.Mesh.FindNeighbors(neighbors, -1, dkMeshUnits, true, 35.2, -95.5);
    ASSERT_EQ(neighbors.Count(), 6);
    // A neighbour at exactly the distance goes.
    const double second = neighbors.GetNeighbor(2).Distance;
    EXPECT_EQ(neighbors.ZeroWeightsBeyond(second), 2);
    for (int32_t i = 0; i < neighbors.Count(); ++i) {
        const TNeighbor& n = neighbors.GetNeighbor(i);
        for (uint8_t scheme : {nstInverseDistance, nstInverseDistanceSquared, nstAreaReduction, nstVoronoiEdgeLength})
            EXPECT_NEAR(n.Weight(scheme), i < 2 ? 0.5 : 0, 1e-12) << i << " scheme " << int(scheme);
    }
    // Every neighbour beyond: no weight at all, which the caller must see.
    lattice.Mesh.FindNeighbors(neighbors, -1, dkMeshUnits, true, 35.2, -95.5);
    EXPECT_EQ(neighbors.ZeroWeightsBeyond(0.1), 0);
    for (uint8_t scheme : {nstInverseDistance, nstInverseDistanceSquared, nstAreaReduction, nstVoronoiEdgeLength})
        EXPECT_EQ(WeightSum(neighbors, scheme), 0) << int(scheme);
}

// Monitors on a regular lattice of longitude and latitude, some twice, in
// the projected mesh: every site kept, any query answered.
TEST(ExtendedMesh, ProjectedLatticeWithDuplicates) {
    TExtMesh mesh;
    mesh.EnableProjection();
    int32_t index = 0;
    std::set<int32_t> kept;
    for (int32_t column = 0; column < 20; ++column) {
        for (int32_t row = 0; row < 15; ++row) {
            for (int32_t copy = 0; copy < (row % 4 == 0 ? 2 : 1); ++copy) {
                TEdge* e = mesh.InsertSite(index, 30 + row * 0.5, -100 + column * 0.5, 1e-6);
                ASSERT_NE(e, nullptr);
                if (copy == 0) {
                    EXPECT_EQ(mesh.LastInsertion(), TSiteInsertion::Inserted);
                    kept.insert(index);
                } else {
                    EXPECT_EQ(mesh.LastInsertion(), TSiteInsertion::Coincident);
                    EXPECT_EQ(e->Org->SiteIndex, index - 1);
                }
                ++index;
            }
        }
    }
    TNeighbors neighbors;
    for (int32_t i = 0; i <= 80; ++i) {
        for (int32_t j = 0; j <= 60; ++j) {
            mesh.FindNeighbors(neighbors, -1, dkKilometres, true, 29.9 + j * 0.125, -100.1 + i * 0.125);
            ASSERT_GT(neighbors.Count(), 0);
            for (uint8_t scheme : AllSchemes) ASSERT_NEAR(WeightSum(neighbors, scheme), 1, 1e-9) << i << ", " << j;
        }
    }
    const std::vector<int32_t> sites = SiteIndexes(mesh);
    EXPECT_EQ(std::set<int32_t>(sites.begin(), sites.end()), kept);
    EXPECT_TRUE(IsDelaunay(mesh));
}

// Sites on one line, and the same nudged off it by a millionth of their
// spacing, with queries near the line and far from it: the natural
// neighbours are the sites of every triangle whose circle holds the query
// point (nearly all of them, the box's corners being far), the areas of the
// exact line are mirrored about the middle of the box, the nudge moves them
// by a few percent at most (far cell edges tilt with it), and each query
// leaves the triangulation as it was.
TEST(ExtendedMesh, SitesOnALine) {
    struct Case {
        const char* name;
        double nudge;  // off the line, in spacings
    };
    const Case cases[] = {{"on a line", 0}, {"nearly on a line", 1e-6}};
    const double spacing = 0.01;
    std::map<std::pair<double, double>, std::map<int32_t, double>> onTheLine;  // query -> area weights
    for (const Case& c : cases) {
        TExtMesh mesh;
        mesh.Init(-180, -90, 180, 90);
        std::mt19937_64 random(5);
        std::uniform_real_distribution<double> nudge(-c.nudge * spacing, c.nudge * spacing);
        // Site 200 + i at i spacings from the middle (a negative index is no site).
        for (int32_t i = -200; i <= 200; ++i)
            ASSERT_NE(mesh.InsertSite(200 + i, nudge(random), i * spacing, 1e-9), nullptr);
        ASSERT_TRUE(IsDelaunay(mesh)) << c.name;
        const auto before = test::Triangles(mesh);
        std::set<std::array<int32_t, 3>> triangles;
        for (const auto& t : before) triangles.insert({t[0]->SiteIndex, t[1]->SiteIndex, t[2]->SiteIndex});
        TNeighbors neighbors;
        for (const auto& [y, x] : {std::pair{0.3, 0.0}, {0.001, 0.0}, {-2.0, 0.0}, {5.0, 1.005}, {-0.02, -1.9}}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(x) + ", " + std::to_string(y));
            mesh.FindNeighbors(neighbors, -1, dkMeshUnits, true, y, x);
            const auto found = BySite(neighbors);
            std::set<int32_t> expected;
            for (const auto& t : before) {
                if (InCircleSign(t[0]->X, t[0]->Y, t[1]->X, t[1]->Y, t[2]->X, t[2]->Y, x, y) <= 0) continue;
                for (const TQEPoint* v : t)
                    if (!v->IsCorner) expected.insert(v->SiteIndex);
            }
            std::set<int32_t> sites;
            for (const auto& [site, n] : found) sites.insert(site);
            EXPECT_EQ(sites, expected);
            EXPECT_GT(sites.size(), 50u);
            for (uint8_t scheme : AllSchemes) EXPECT_NEAR(WeightSum(neighbors, scheme), 1, 1e-12) << int(scheme);
            std::map<int32_t, double>& exact = onTheLine[{x, y}];
            for (const auto& [site, n] : found) {
                if (c.nudge == 0) {
                    exact[site] = n->AreaReductionWeight;
                    // Mirrored about the middle of the box.
                    if (x == 0 && found.count(400 - site)) {
                        EXPECT_NEAR(n->AreaReductionWeight, found.at(400 - site)->AreaReductionWeight, 1e-9) << site;
                    }
                } else if (exact.count(site)) {
                    EXPECT_NEAR(n->AreaReductionWeight, exact.at(site), 0.1 * exact.at(site) + 1e-6) << site;
                }
            }
        }
        std::set<std::array<int32_t, 3>> after;
        for (const auto& t : test::Triangles(mesh)) after.insert({t[0]->SiteIndex, t[1]->SiteIndex, t[2]->SiteIndex});
        EXPECT_EQ(after, triangles) << c.name;
    }
}

namespace {

// Everything a query gives, bit for bit.
bool SameNeighbors(const TNeighbors& a, const TNeighbors& b, std::string& difference) {
    const auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    if (a.Count() != b.Count() || a.AtSite() != b.AtSite()) {
        difference = std::to_string(a.Count()) + " neighbours against " + std::to_string(b.Count());
        return false;
    }
    for (int32_t i = 0; i < a.Count(); ++i) {
        const TNeighbor& m = a.GetNeighbor(i);
        const TNeighbor& n = b.GetNeighbor(i);
        const double fields[][2] = {
            {m.Distance, n.Distance},
            {m.BisectorSlope, n.BisectorSlope},
            {m.BisectorIntercept, n.BisectorIntercept},
            {m.AreaStolen, n.AreaStolen},
            {m.EdgeLengthRaw, n.EdgeLengthRaw},
            {m.MeanValueRaw, n.MeanValueRaw},
            {m.InverseDistanceWeight, n.InverseDistanceWeight},
            {m.InverseDistanceSquaredWeight, n.InverseDistanceSquaredWeight},
            {m.AreaReductionWeight, n.AreaReductionWeight},
            {m.EdgeLengthWeight, n.EdgeLengthWeight},
            {m.MeanValueWeight, n.MeanValueWeight},
        };
        bool equal = m.SiteIndex == n.SiteIndex;
        for (const auto& f : fields) equal = equal && same(f[0], f[1]);
        if (!equal) {
            difference = "neighbour " + std::to_string(i) + " (site " + std::to_string(m.SiteIndex) + " against " +
                         std::to_string(n.SiteIndex) + ")";
            return false;
        }
    }
    return true;
}

}  // namespace

// Sites handed over in one batch give what the same sites inserted one by one
// give: the same sites kept and coincident, the same triangles and the same
// neighbours and weights, bit for bit, of every query after them, in order
// (the queries near the line, at sites, within a radius and with areas). A
// line, a nearly straight one and a scattered set go in the near-linear order;
// a lattice (cocircular sites) and sites closer than twice the tolerance
// without being one go one by one.
TEST(ExtendedMesh, SitesInABatchAsOneByOne) {
    struct Case {
        const char* name;
        std::vector<TSiteLocation> sites;
        bool reordered;
        bool projected = true;  // else longitude and latitude
    };
    const auto road = [](int32_t count, double nudge) {
        std::mt19937_64 random(4);
        std::uniform_real_distribution<double> off(-nudge, nudge);
        std::vector<TSiteLocation> sites;
        for (int32_t i = 0; i < count; ++i) sites.push_back({i, 35 + 0.001 * i + off(random), -80 + 0.001 * i});
        return sites;
    };
    std::vector<TSiteLocation> scattered;
    std::mt19937_64 random(9);
    std::uniform_real_distribution<double> latitude(34, 36.3), longitude(-83.5, -76);
    for (int32_t i = 0; i < 400; ++i) scattered.push_back({i, latitude(random), longitude(random)});
    // A line with a monitor twice (exactly, and a millimetre off), the last one
    // twice, and one at the antipode of the projection's centre.
    std::vector<TSiteLocation> repeated = road(300, 0);
    repeated.push_back({300, repeated[120].Latitude, repeated[120].Longitude});
    repeated.push_back({301, repeated[40].Latitude + 1e-8, repeated[40].Longitude});
    repeated.push_back({302, -37, 84});
    repeated.insert(repeated.begin() + 150, TSiteLocation{303, repeated[10].Latitude, repeated[10].Longitude});
    repeated.push_back({304, repeated[298].Latitude, repeated[298].Longitude});
    std::vector<TSiteLocation> lattice;
    for (int32_t i = 0; i < 20; ++i)
        for (int32_t j = 0; j < 15; ++j) lattice.push_back({15 * i + j, 34 + j * 0.25, -84 + i * 0.5});
    std::vector<TSiteLocation> close = road(200, 1e-6);
    close.push_back({200, close[70].Latitude + 1.4e-7, close[70].Longitude});  // 1.6 cm: beyond 0.01 m, within twice it
    const Case cases[] = {
        {"on a line", road(600, 0), true},       {"nearly on a line", road(600, 1e-6), true},
        {"scattered", scattered, true},          {"on a line, some twice and one outside", repeated, true},
        {"on a lattice", lattice, false, false}, {"two within twice the tolerance", close, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TExtMesh one, batch;
        for (TExtMesh* mesh : {&one, &batch}) {
            if (c.projected)
                mesh->EnableProjection();
            else
                mesh->Init(-180, -90, 180, 90);
        }
        std::vector<TSitePlacement> expected;
        for (const TSiteLocation& s : c.sites) {
            TEdge* e = one.InsertSite(s.SiteIndex, s.Latitude, s.Longitude, 1e-6);
            expected.push_back({one.LastInsertion(), e ? e->Org->SiteIndex : 0});
        }
        const std::vector<TSitePlacement> placements = batch.InsertSites(c.sites, 1e-6);
        EXPECT_EQ(batch.BatchReordered(), c.reordered);
        ASSERT_EQ(placements.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(placements[i].Insertion, expected[i].Insertion) << "site " << i;
            EXPECT_EQ(placements[i].At, expected[i].At) << "site " << i;
        }
        const auto triangles = [](const TMesh& mesh) {
            std::set<std::array<int32_t, 3>> set;
            for (const auto& t : test::Triangles(mesh)) {
                std::array<int32_t, 3> v = {t[0]->SiteIndex, t[1]->SiteIndex, t[2]->SiteIndex};
                std::rotate(v.begin(), std::min_element(v.begin(), v.end()), v.end());
                set.insert(v);
            }
            return set;
        };
        EXPECT_EQ(triangles(batch), triangles(one));
        EXPECT_EQ(batch.StartingEdge()->Org->SiteIndex, one.StartingEdge()->Org->SiteIndex);
        EXPECT_EQ(batch.StartingEdge()->Dest()->SiteIndex, one.StartingEdge()->Dest()->SiteIndex);
        TNeighbors a, b;
        std::string difference;
        int32_t queries = 0;
        const auto query = [&](double radius, bool areas, double lat, double lon) {
            one.FindNeighbors(a, radius, dkKilometres, areas, lat, lon);
            batch.FindNeighbors(b, radius, dkKilometres, areas, lat, lon);
            ++queries;
            return SameNeighbors(a, b, difference);
        };
        for (int32_t i = 0; i < 12; ++i) {
            for (int32_t j = 0; j < 12; ++j) {
                const double lat = 33.9 + 0.25 * i, lon = -84 + 0.7 * j;
                ASSERT_TRUE(query(-1, true, lat, lon)) << difference << " at " << lat << ", " << lon;
                ASSERT_TRUE(query(-1, false, lat, lon)) << difference << " at " << lat << ", " << lon;
                ASSERT_TRUE(query(40, true, lat, lon)) << difference << " at " << lat << ", " << lon;
            }
        }
        for (size_t k = 0; k < c.sites.size(); k += 7) {
            const TSiteLocation& s = c.sites[k];
            ASSERT_TRUE(query(-1, true, s.Latitude, s.Longitude)) << difference << " at site " << s.SiteIndex;
            ASSERT_TRUE(query(5, false, s.Latitude, s.Longitude)) << difference << " at site " << s.SiteIndex;
            ASSERT_TRUE(query(-1, true, s.Latitude + 0.0004, s.Longitude)) << difference << " by " << s.SiteIndex;
        }
        EXPECT_GT(queries, 400);
    }
}
