// The Delaunay mesh of monitor sites and its natural-neighbour weights,
// beside CGAL's Delaunay triangulation and natural-neighbour coordinates of
// the same projected points: building the mesh of 100 and 1,000 sites, and
// the area weights of 1,000 query points (a temporary site inserted and
// removed per query).
#include <benchmark/benchmark.h>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/natural_neighbor_coordinates_2.h>

#include <random>
#include <vector>

#include "core/interpolation/ExtendedMesh.h"

using namespace kestro;

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Delaunay = CGAL::Delaunay_triangulation_2<Kernel>;

struct LatLon {
    double Latitude, Longitude;
};

// Sites over the conterminous states, queries over their middle.
std::vector<LatLon> Places(size_t count, double south, double north, double west, double east, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> latitude(south, north), longitude(west, east);
    std::vector<LatLon> places(count);
    for (LatLon& p : places) p = {latitude(random), longitude(random)};
    return places;
}

std::vector<LatLon> Sites(size_t count) { return Places(count, 25, 49, -124, -67, 1); }
std::vector<LatLon> Queries() { return Places(1000, 32, 42, -105, -85, 2); }

std::vector<Kernel::Point_2> Projected(const std::vector<LatLon>& places) {
    const TSTProj projection(37, -96);
    std::vector<Kernel::Point_2> points;
    for (const LatLon& p : places) {
        double x = 0, y = 0;
        projection.Forward(p.Longitude, p.Latitude, x, y);
        points.emplace_back(x, y);
    }
    return points;
}

void Fill(TExtMesh& mesh, const std::vector<LatLon>& sites) {
    mesh.EnableProjection();
    for (size_t i = 0; i < sites.size(); ++i)
        mesh.InsertSite(static_cast<int32_t>(i), sites[i].Latitude, sites[i].Longitude, 1e-6);
}

void MeshBuild(benchmark::State& state) {
    const std::vector<LatLon> sites = Sites(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        TExtMesh mesh;
        Fill(mesh, sites);
        benchmark::DoNotOptimize(mesh.StartingEdge());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MeshBuild)->Arg(100)->Arg(1000);

// The reference: CGAL's triangulation of the projected sites, one by one.
void MeshBuildCgal(benchmark::State& state) {
    const std::vector<Kernel::Point_2> points = Projected(Sites(static_cast<size_t>(state.range(0))));
    for (auto _ : state) {
        Delaunay dt;
        for (const Kernel::Point_2& p : points) dt.insert(p);
        benchmark::DoNotOptimize(dt.number_of_vertices());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MeshBuildCgal)->Arg(100)->Arg(1000);

// Natural neighbours with their weights: with areas (area reduction and mean
// value), and without (the closest-monitor and inverse-distance paths).
void MeshNeighbourWeights(benchmark::State& state, bool computeAreas) {
    TExtMesh mesh;
    Fill(mesh, Sites(static_cast<size_t>(state.range(0))));
    const std::vector<LatLon> queries = Queries();
    TNeighbors neighbors;
    for (auto _ : state) {
        for (const LatLon& q : queries) {
            mesh.FindNeighbors(neighbors, -1, dkKilometres, computeAreas, q.Latitude, q.Longitude);
            benchmark::DoNotOptimize(neighbors.SumInverseDistance());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries.size()));
}
BENCHMARK_CAPTURE(MeshNeighbourWeights, AreaWeights, true)->Arg(100)->Arg(1000);
BENCHMARK_CAPTURE(MeshNeighbourWeights, NeighboursOnly, false)->Arg(100)->Arg(1000);

// The reference: CGAL's natural-neighbour coordinates of the projected queries.
void AreaWeightsCgal(benchmark::State& state) {
    Delaunay dt;
    for (const Kernel::Point_2& p : Projected(Sites(static_cast<size_t>(state.range(0))))) dt.insert(p);
    const std::vector<Kernel::Point_2> queries = Projected(Queries());
    std::vector<std::pair<Kernel::Point_2, Kernel::FT>> coordinates;
    for (auto _ : state) {
        for (const Kernel::Point_2& q : queries) {
            coordinates.clear();
            const auto result = CGAL::natural_neighbor_coordinates_2(dt, q, std::back_inserter(coordinates));
            benchmark::DoNotOptimize(result.second);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries.size()));
}
BENCHMARK(AreaWeightsCgal)->Arg(100)->Arg(1000);

}  // namespace
