#pragma once
// Checks of a Delaunay mesh shared by the mesh and neighbour tests.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/interpolation/Predicates.h"
#include "core/interpolation/QuadMesh.h"

namespace kestro::test {

// Every triangle of the mesh, as its three vertices counter-clockwise.
inline std::vector<std::array<const TQEPoint*, 3>> Triangles(const TMesh& mesh) {
    std::vector<std::array<const TQEPoint*, 3>> triangles;
    for (const TListItem<TQuadEdge>* item = mesh.Edges().First()->Next; item != mesh.Edges().First();
         item = item->Next) {
        for (int i : {0, 2}) {
            const TEdge* e = &item->Data->Edges[i];
            if (!IsTriangleOnLeft(e)) continue;
            const TQEPoint* a = e->Org;
            const TQEPoint* b = e->Dest();
            const TQEPoint* c = e->Lnext()->Dest();
            // Each triangle once: from its first vertex in memory order.
            if (a < b && a < c) triangles.push_back({a, b, c});
        }
    }
    return triangles;
}

inline std::vector<const TQEPoint*> Vertices(const TMesh& mesh) {
    std::set<const TQEPoint*> vertices;
    for (const TListItem<TQuadEdge>* item = mesh.Edges().First()->Next; item != mesh.Edges().First();
         item = item->Next) {
        vertices.insert(item->Data->Edges[0].Org);
        vertices.insert(item->Data->Edges[2].Org);
    }
    return {vertices.begin(), vertices.end()};
}

// The mesh is a triangulation of its box (Euler's count of edges and
// triangles, every triangle counter-clockwise, the outer face the four
// sides) whose every triangle has no vertex strictly inside its circle.
inline ::testing::AssertionResult IsDelaunay(const TMesh& mesh) {
    const std::vector<const TQEPoint*> vertices = Vertices(mesh);
    const auto triangles = Triangles(mesh);
    const int64_t n = static_cast<int64_t>(vertices.size()) - 4;
    if (mesh.Edges().Count() != 3 * n + 5)
        return ::testing::AssertionFailure() << mesh.Edges().Count() << " edges for " << n << " sites";
    if (static_cast<int64_t>(triangles.size()) != 2 * n + 2)
        return ::testing::AssertionFailure() << triangles.size() << " triangles for " << n << " sites";
    for (const auto& t : triangles) {
        if (OrientSign(t[0]->X, t[0]->Y, t[1]->X, t[1]->Y, t[2]->X, t[2]->Y) <= 0)
            return ::testing::AssertionFailure() << "a triangle turns clockwise at site " << t[0]->SiteIndex;
        for (const TQEPoint* w : vertices) {
            if (InCircleSign(t[0]->X, t[0]->Y, t[1]->X, t[1]->Y, t[2]->X, t[2]->Y, w->X, w->Y) > 0)
                return ::testing::AssertionFailure()
                       << "site " << w->SiteIndex << " inside the circle of the triangle of sites " << t[0]->SiteIndex
                       << ", " << t[1]->SiteIndex << ", " << t[2]->SiteIndex;
        }
    }
    return ::testing::AssertionSuccess();
}

inline std::vector<int32_t> SiteIndexes(const TMesh& mesh) {
    std::vector<int32_t> indexes;
    for (const TQEPoint* site : mesh.Sites()) indexes.push_back(site->SiteIndex);
    return indexes;
}

}  // namespace kestro::test
