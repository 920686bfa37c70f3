// The Delaunay mesh of monitor sites and its natural-neighbour weights,
// beside CGAL's Delaunay triangulation and natural-neighbour coordinates of
// the same projected points: building the mesh of 100 and 1,000 sites, and
// the area weights of 1,000 query points (a temporary site inserted and
// removed per query). Monitors along a road beside as many scattered ones.
#include <benchmark/benchmark.h>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/natural_neighbor_coordinates_2.h>

#include <random>
#include <vector>

#include "NaturalNeighbours.h"
#include "core/interpolation/ExtendedMesh.h"

using namespace kestro;

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace interpolation_bench {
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
    std::vector<TSiteLocation> locations;
    for (size_t i = 0; i < sites.size(); ++i)
        locations.push_back({static_cast<int32_t>(i), sites[i].Latitude, sites[i].Longitude});
    mesh.InsertSites(locations, 1e-6);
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

// Monitors along a road: sites 0.001 degree apart on a diagonal from (35 N,
// 80 W) (layout 1), the same nudged off it by up to 0.1 m (layout 2), or as
// many scattered over the state they cross (layout 0). Their natural
// neighbours and inverse-distance weights (the command's VNA) at 300 cell
// centroids over the state: beside the box's far corners, almost every site
// on a line is a natural neighbour of every centroid, so the work per
// centroid grows with the count; the items are the neighbours found.
std::vector<LatLon> RoadSites(size_t count, int64_t layout) {
    if (layout == 0) return Places(count, 34, 36.3, -83.5, -76, 3);
    std::mt19937_64 random(4);
    std::uniform_real_distribution<double> nudge(-1e-6, 1e-6);  // degrees: up to 0.1 m
    std::vector<LatLon> sites(count);
    for (size_t i = 0; i < count; ++i) {
        const double step = 0.001 * static_cast<double>(i);
        sites[i] = {35 + step + (layout == 2 ? nudge(random) : 0), -80 + step};
    }
    return sites;
}

std::vector<LatLon> StateCentroids() {
    std::vector<LatLon> centroids;
    for (int32_t column = 0; column < 30; ++column)
        for (int32_t row = 0; row < 10; ++row) centroids.push_back({33.85 + 0.3 * row, -84.25 + 0.3 * column});
    return centroids;
}

void RoadArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sites", "layout"})->Unit(benchmark::kMillisecond);
    for (int64_t sites : {500, 2000})
        for (int64_t layout : {0, 1, 2}) b->Args({sites, layout});
}

// Building the mesh of the road's sites, in their order along it.
void RoadMeshBuild(benchmark::State& state) {
    const std::vector<LatLon> sites = RoadSites(static_cast<size_t>(state.range(0)), state.range(1));
    for (auto _ : state) {
        TExtMesh mesh;
        Fill(mesh, sites);
        benchmark::DoNotOptimize(mesh.StartingEdge());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(RoadMeshBuild)->Apply(RoadArgs);

// CGAL's triangulation of the road takes the corners of the mesh's box too
// (bench::BoxCorners), which are not counted.
void RoadMeshBuildCgal(benchmark::State& state) {
    const std::vector<Kernel::Point_2> points =
        Projected(RoadSites(static_cast<size_t>(state.range(0)), state.range(1)));
    const std::vector<Kernel::Point_2> corners = bench::BoxCorners();
    for (auto _ : state) {
        bench::Delaunay dt;
        for (const Kernel::Point_2& c : corners) dt.insert(c)->info() = bench::CornerInfo;
        for (size_t i = 0; i < points.size(); ++i) dt.insert(points[i])->info() = i;
        benchmark::DoNotOptimize(dt.number_of_vertices());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(RoadMeshBuildCgal)->Apply(RoadArgs);

void RoadNeighbourWeights(benchmark::State& state) {
    TExtMesh mesh;
    Fill(mesh, RoadSites(static_cast<size_t>(state.range(0)), state.range(1)));
    const std::vector<LatLon> centroids = StateCentroids();
    TNeighbors neighbors;
    int64_t found = 0;
    for (auto _ : state) {
        for (const LatLon& q : centroids) {
            mesh.FindNeighbors(neighbors, -1, dkKilometres, false, q.Latitude, q.Longitude);
            found += neighbors.Count();
            benchmark::DoNotOptimize(neighbors.SumInverseDistance());
        }
    }
    state.SetItemsProcessed(found);
}
BENCHMARK(RoadNeighbourWeights)->Apply(RoadArgs);

// The reference: CGAL's natural neighbours with inverse-distance weights of
// the same projected points, in the same box.
void RoadNeighbourWeightsCgal(benchmark::State& state) {
    bench::Delaunay dt;
    const std::vector<Kernel::Point_2> points =
        Projected(RoadSites(static_cast<size_t>(state.range(0)), state.range(1)));
    for (const Kernel::Point_2& c : bench::BoxCorners()) dt.insert(c)->info() = bench::CornerInfo;
    for (size_t i = 0; i < points.size(); ++i) dt.insert(points[i])->info() = i;
    const std::vector<Kernel::Point_2> centroids = Projected(StateCentroids());
    std::vector<bench::VertexWeight> scratch;
    std::vector<std::pair<size_t, double>> neighbours;
    int64_t found = 0;
    for (auto _ : state) {
        for (const Kernel::Point_2& q : centroids) {
            bench::NeighbourWeights(dt, q.x(), q.y(), scratch, neighbours);
            for (const auto& [site, weight] : neighbours) found += site != bench::CornerInfo ? 1 : 0;
            benchmark::DoNotOptimize(neighbours.data());
        }
    }
    state.SetItemsProcessed(found);
}
BENCHMARK(RoadNeighbourWeightsCgal)->Apply(RoadArgs);

}  // namespace

}  // namespace interpolation_bench
