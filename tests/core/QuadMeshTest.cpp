#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>

#include "MeshTestSupport.h"
#include "core/interpolation/QuadMesh.h"

using namespace kestro;
using kestro::test::IsDelaunay;
using kestro::test::SiteIndexes;

namespace {

// A mesh over a box of +-Half.
struct BoxMesh {
    explicit BoxMesh(double half = 1000) { Mesh.Init(-half, -half, half, half); }
    // Inserts a site; its index in the mesh when it is new.
    TEdge* Insert(int32_t index, double x, double y, double tolerance = 0.01) {
        bool found = false;
        TEdge* e = Mesh.InsertSite(found, index, x, y, tolerance);
        Found = found;
        if (e && !found) Expected[index] = TPoint2D{x, y, index};
        return e;
    }
    std::vector<int32_t> ExpectedIndexes() const {
        std::vector<int32_t> indexes;
        for (const auto& [index, point] : Expected) indexes.push_back(index);
        return indexes;
    }
    // Every site is where it was put and the walk finds it there.
    ::testing::AssertionResult EverySiteReachable() {
        if (SiteIndexes(Mesh) != ExpectedIndexes()) return ::testing::AssertionFailure() << "sites differ";
        for (const auto& [index, point] : Expected) {
            TEdge* e = Mesh.Locate(point);
            if (!e || e->Org->SiteIndex != index || e->Org->X != point.X || e->Org->Y != point.Y)
                return ::testing::AssertionFailure() << "site " << index << " not found at its place";
        }
        return ::testing::AssertionSuccess();
    }
    // A temporary site at (x, y) inserted and removed again.
    ::testing::AssertionResult Visit(double x, double y) {
        bool found = false;
        TEdge* e = Mesh.InsertSite(found, -99, x, y, 1e-6);
        if (!e) return ::testing::AssertionFailure() << "(" << x << ", " << y << ") not located";
        if (!found) Mesh.RemoveSite(e);
        return ::testing::AssertionSuccess();
    }

    TMesh Mesh;
    std::map<int32_t, TPoint2D> Expected;
    bool Found = false;
};

}  // namespace

TEST(QuadMesh, FreshMeshIsTheBoxAndOneDiagonal) {
    TMesh mesh;
    EXPECT_EQ(mesh.Locate({0, 0}), nullptr);  // no box yet
    mesh.Init(-10, -5, 30, 15);
    EXPECT_EQ(mesh.Edges().Count(), 5);
    EXPECT_TRUE(mesh.Sites().empty());
    EXPECT_TRUE(IsDelaunay(mesh));
    for (const TPoint2D& outside : {TPoint2D{-11, 0}, TPoint2D{31, 0}, TPoint2D{0, 16}, TPoint2D{0, -5}})
        EXPECT_EQ(mesh.Locate(outside), nullptr) << outside.X << ", " << outside.Y;
    TEdge* corner = mesh.Locate({30, 15});
    EXPECT_EQ(corner, nullptr);  // a corner is on the box, not inside it
    TEdge* e = mesh.Locate({1, 1});
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->Org->IsCorner);
}

TEST(QuadMesh, SiteWithinToleranceOfAVertexIsThatVertex) {
    BoxMesh box;
    const TPoint2D sites[] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}, {50, 20}, {-300, 400}};
    for (int32_t i = 0; i < 6; ++i) box.Insert(i, sites[i].X, sites[i].Y);
    const double offsets[][2] = {{0, 0}, {0.006, 0.006}, {-0.009, 0}, {0, 0.0099}, {-0.005, -0.007}};
    for (int32_t i = 0; i < 6; ++i) {
        for (const auto& d : offsets) {
            TEdge* e = box.Insert(100, sites[i].X + d[0], sites[i].Y + d[1]);
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE(box.Found);
            EXPECT_EQ(e->Org->SiteIndex, i) << "offset " << d[0] << ", " << d[1];
        }
    }
    // A thin triangle: the point lies in the triangle below A–B while the
    // site within tolerance is the apex above it.
    BoxMesh thin(1e5);
    thin.Insert(0, 0, 0);
    thin.Insert(1, 10, 0);
    thin.Insert(2, 5, 0.001);
    TEdge* e = thin.Insert(3, 5, -0.005);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(thin.Found);
    EXPECT_EQ(e->Org->SiteIndex, 2);
    EXPECT_TRUE(thin.EverySiteReachable());
    EXPECT_TRUE(IsDelaunay(thin.Mesh));
    // Just beyond the tolerance it is a site of its own.
    thin.Insert(4, 5, -0.0095);
    EXPECT_FALSE(thin.Found);
    EXPECT_TRUE(thin.EverySiteReachable());
    EXPECT_TRUE(IsDelaunay(thin.Mesh));
}

TEST(QuadMesh, SiteOnAnEdgeIsJoinedToBothOppositeVertices) {
    BoxMesh box;
    box.Insert(0, 0, 0);
    box.Insert(1, 10, 0);
    box.Insert(2, 5, 5);
    box.Insert(3, 5, -5);
    // (5, 0) is on the edge 0–1 or on 2–3 (the square's two diagonals cross there).
    TEdge* e = box.Insert(4, 5, 0);
    ASSERT_NE(e, nullptr);
    std::vector<int32_t> joined;
    TEdge* f = e;
    do {
        joined.push_back(f->Dest()->SiteIndex);
        f = f->Onext();
    } while (f != e);
    std::sort(joined.begin(), joined.end());
    EXPECT_EQ(joined, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(IsDelaunay(box.Mesh));
    EXPECT_TRUE(box.EverySiteReachable());
}

TEST(QuadMesh, RandomInsertionsAndRemovalsKeepTheMeshDelaunay) {
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> coordinate(-900, 900);
    BoxMesh box;
    for (int32_t i = 0; i < 300; ++i) box.Insert(i, coordinate(random), coordinate(random));
    EXPECT_TRUE(IsDelaunay(box.Mesh));
    EXPECT_TRUE(box.EverySiteReachable());

    // Remove a third of the sites, in random order, then put new ones in.
    std::vector<int32_t> order = box.ExpectedIndexes();
    std::shuffle(order.begin(), order.end(), random);
    for (size_t k = 0; k < 100; ++k) {
        const TPoint2D p = box.Expected.at(order[k]);
        TEdge* e = box.Mesh.Locate(p);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->Org->SiteIndex, order[k]);
        box.Mesh.RemoveSite(e);
        box.Expected.erase(order[k]);
    }
    EXPECT_TRUE(IsDelaunay(box.Mesh));
    EXPECT_TRUE(box.EverySiteReachable());
    for (int32_t i = 300; i < 350; ++i) box.Insert(i, coordinate(random), coordinate(random));
    // Temporary sites leave the sites as they were.
    for (int32_t k = 0; k < 200; ++k) ASSERT_TRUE(box.Visit(coordinate(random), coordinate(random)));
    EXPECT_TRUE(IsDelaunay(box.Mesh));
    EXPECT_TRUE(box.EverySiteReachable());
    ASSERT_NE(box.Mesh.StartingEdge(), nullptr);
    EXPECT_NE(box.Mesh.StartingEdge()->Org, nullptr);
    EXPECT_FALSE(box.Mesh.BruteForce());
}

// The configurations that break meshes built on plain doubles: every site
// is kept, no walk runs away, temporary sites anywhere come and go, and the
// mesh stays Delaunay.
TEST(QuadMesh, DegenerateSiteSetsAreHandled) {
    struct Case {
        const char* name;
        std::vector<TPoint2D> sites;
        int32_t expectedSites;
        double half = 1000;  // of the box
    };
    std::vector<TPoint2D> lattice, row, twice, farLattice;
    for (int32_t i = 0; i < 12; ++i)
        for (int32_t j = 0; j < 12; ++j) lattice.push_back({i * 10.0 - 60, j * 10.0 - 60});
    for (int32_t i = 0; i < 40; ++i) row.push_back({i * 7.0 - 140, 2 * (i * 7.0 - 140) + 1});
    for (int32_t i = 0; i < 30; ++i) {
        twice.push_back({std::cos(i) * 300, std::sin(i) * 300});
        twice.push_back({std::cos(i) * 300, std::sin(i) * 300});
    }
    // A lattice of 1 km far from the origin, as monitors in projected metres.
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = 0; j < 8; ++j) farLattice.push_back({1.5e6 + i * 1000.0, -2.5e6 + j * 1000.0});
    const Case cases[] = {
        {"cocircular and collinear lattice", lattice, 144},
        {"sites on one line", row, 40},
        {"every site twice", twice, 30},
        {"one site", {{3, 4}}, 1},
        {"lattice far from the origin", farLattice, 64, 4e8},
    };
    for (const Case& c : cases) {
        BoxMesh box(c.half);
        for (size_t i = 0; i < c.sites.size(); ++i) box.Insert(static_cast<int32_t>(i), c.sites[i].X, c.sites[i].Y);
        EXPECT_EQ(static_cast<int32_t>(box.Mesh.Sites().size()), c.expectedSites) << c.name;
        EXPECT_TRUE(IsDelaunay(box.Mesh)) << c.name;
        // Temporary sites at the sites, halfway between them and in the centres of lattice squares.
        const TPoint2D origin = c.sites.front();
        const double step = c.sites.size() > 1 ? std::hypot(c.sites[1].X - origin.X, c.sites[1].Y - origin.Y) : 1;
        for (const TPoint2D& s : c.sites) {
            for (const auto& d : {std::pair{0.0, 0.0}, {0.5, 0.0}, {0.0, 0.5}, {0.5, 0.5}, {-0.5, 0.5}}) {
                ASSERT_TRUE(box.Visit(s.X + d.first * step, s.Y + d.second * step)) << c.name;
            }
        }
        EXPECT_EQ(static_cast<int32_t>(box.Mesh.Sites().size()), c.expectedSites) << c.name;
        EXPECT_TRUE(IsDelaunay(box.Mesh)) << c.name;
        EXPECT_TRUE(box.EverySiteReachable()) << c.name;
    }
}

// A triangulation that is not Delaunay (three diagonals turned by hand) in
// which the walk from one triangle to a point runs in a circle. The location
// falls back to a search of every triangle, and the mesh keeps taking sites.
TEST(QuadMesh, LocationSurvivesAWalkInACircle) {
    BoxMesh box(100);
    const TPoint2D sites[] = {{-23, 54}, {82, -57}, {42, 51}, {18, 18}, {-62, -10}, {-62, -72}, {-80, -7}};
    for (int32_t i = 0; i < 7; ++i) box.Insert(i, sites[i].X, sites[i].Y, 0.5);
    const auto edgeBetween = [&](int32_t a, int32_t b) -> TEdge* {
        for (TListItem<TQuadEdge>* item = box.Mesh.Edges().First()->Next; item != box.Mesh.Edges().First();
             item = item->Next) {
            TEdge* e = &const_cast<TQuadEdge*>(item->Data)->Edges[0];
            if ((e->Org->SiteIndex == a && e->Dest()->SiteIndex == b) ||
                (e->Org->SiteIndex == b && e->Dest()->SiteIndex == a))
                return e;
        }
        return nullptr;
    };
    for (const auto& [a, b] : {std::pair{-101, 5}, {-102, 1}, {6, 0}}) {
        TEdge* e = edgeBetween(a, b);
        ASSERT_NE(e, nullptr) << a << "-" << b;
        box.Mesh.Swap(e);
    }
    ASSERT_NE(box.Mesh.Locate({40.25, 29.25}), nullptr);
    const TPoint2D p{-34.75, 12.25};
    TEdge* e = box.Mesh.Locate(p);
    EXPECT_TRUE(box.Mesh.BruteForce());
    ASSERT_NE(e, nullptr);
    const TQEPoint& a = *e->Org;
    const TQEPoint& b = *e->Dest();
    const TQEPoint& c = *e->Lprev()->Org;
    EXPECT_TRUE(IsTriangleOnLeft(e));
    EXPECT_GE(OrientSign(a.X, a.Y, b.X, b.Y, p.X, p.Y), 0);
    EXPECT_GE(OrientSign(b.X, b.Y, c.X, c.Y, p.X, p.Y), 0);
    EXPECT_GE(OrientSign(c.X, c.Y, a.X, a.Y, p.X, p.Y), 0);
    // Later sites are still inserted, and found where they are.
    box.Insert(7, p.X, p.Y);
    EXPECT_FALSE(box.Found);
    box.Insert(8, 60.5, -20.5);
    EXPECT_TRUE(box.EverySiteReachable());
}
