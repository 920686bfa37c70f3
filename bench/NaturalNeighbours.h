#pragma once
// What a programmer would pick for Voronoi neighbourhood averaging in plain
// C++: CGAL's Delaunay triangulation of the projected monitors, each vertex
// knowing its monitor, and the natural neighbours of a point from CGAL with
// the inverse distance of each as its weight.
#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/natural_neighbor_coordinates_2.h>

#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "core/interpolation/ExtendedMesh.h"

namespace kestro::bench {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<size_t, Kernel>;
using Delaunay = CGAL::Delaunay_triangulation_2<
    Kernel, CGAL::Triangulation_data_structure_2<VertexBase, CGAL::Triangulation_face_base_2<Kernel>>>;
using VertexWeight = std::pair<Delaunay::Vertex_handle, Kernel::FT>;

// Natural neighbours as vertices (rather than points) with their coordinates.
struct KeepVertex {
    VertexWeight operator()(const VertexWeight& v) const { return v; }
};

// The natural neighbours of the point (x, y), as vertices with their coordinates.
inline void NaturalNeighbours(const Delaunay& dt, double x, double y, std::vector<VertexWeight>& found) {
    found.clear();
    CGAL::natural_neighbor_coordinates_2(dt, Kernel::Point_2(x, y), std::back_inserter(found), KeepVertex());
}

// The monitors (their index) around the point (x, y) with the inverse
// distance of each.
inline void NeighbourWeights(const Delaunay& dt, double x, double y, std::vector<VertexWeight>& scratch,
                             std::vector<std::pair<size_t, double>>& neighbours) {
    NaturalNeighbours(dt, x, y, scratch);
    neighbours.clear();
    for (const auto& [v, area] : scratch)
        neighbours.emplace_back(v->info(), 1 / std::hypot(v->point().x() - x, v->point().y() - y));
}

// The corners of the mesh's box. CGAL gives natural neighbours only inside
// the hull, and monitors on a line have no inside: a triangulation that
// takes these corners too (as the mesh does) has a point off the line inside
// its hull, with the same natural neighbours as in the mesh and the corners,
// which carry no monitor (CornerInfo).
inline std::vector<Kernel::Point_2> BoxCorners() {
    TExtMesh mesh;
    mesh.EnableProjection();
    return {
        {mesh.XMin(), mesh.YMin()}, {mesh.XMax(), mesh.YMin()}, {mesh.XMax(), mesh.YMax()}, {mesh.XMin(), mesh.YMax()}};
}

inline constexpr size_t CornerInfo = static_cast<size_t>(-1);

}  // namespace kestro::bench
