// The crosswalk of a regular grid against 3,000 polygons (a synthetic map of
// county-like shapes with irregular borders over 40 x 25 degrees), next to the
// bare cost of the same overlay done directly with GEOS: an STR tree over the
// polygons, a query per cell and the area of each intersection, in the same
// run. The ratio to the bare overlay is what holds between machines; the
// crosswalk must stay within 2x of it on one thread and grow linearly in
// cells (10,000 cells cover a tenth of the map, 100,000 all of it). The
// crosswalk of the polygons onto the cells is measured beside them.
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "core/GridDefinitionPercentages.h"
#include "objects/base/dGlobals.h"
#include "objects/entities/bGridDefinition.h"
#include "platform/GISLayer.h"
#include "platform/GeosShapes.h"

using namespace kestro;

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace crosswalk_bench {
namespace {

constexpr int Columns = 60, Rows = 50;  // 3,000 polygons
constexpr double Width = 40.0, Height = 25.0;
constexpr int EdgePoints = 8;  // inner points of each border

// The map: a jittered lattice of corners, each border a wiggly line of its own
// that both of its polygons share, so the polygons tile the map.
class TMap {
public:
    TMap() {
        std::mt19937 random(20240607);
        std::uniform_real_distribution<double> jitter(-0.3, 0.3);
        const double dx = Width / Columns, dy = Height / Rows;
        FCorners.resize(static_cast<size_t>(Columns + 1) * (Rows + 1));
        for (int c = 0; c <= Columns; ++c)
            for (int r = 0; r <= Rows; ++r) {
                const bool edge = c == 0 || r == 0 || c == Columns || r == Rows;
                Corner(c, r) = {c * dx + (edge ? 0 : jitter(random) * dx), r * dy + (edge ? 0 : jitter(random) * dy)};
            }
        Name = "bench_map_" + std::to_string(::getpid());
        std::filesystem::create_directories(GetShapefileFolder());
        TGISLayer layer;
        layer.AddField("COL", gftNumber, 8, 0);
        layer.AddField("ROW", gftNumber, 8, 0);
        for (int c = 0; c < Columns; ++c)
            for (int r = 0; r < Rows; ++r) {
                TGISShape& s = layer.AddShape(GISShapePolygon);
                s.AddPart();
                // Clockwise: up the west side, east along the north, down the east, west along the south.
                Border(s, Corner(c, r), Corner(c, r + 1));
                Border(s, Corner(c, r + 1), Corner(c + 1, r + 1));
                Border(s, Corner(c + 1, r + 1), Corner(c + 1, r));
                Border(s, Corner(c + 1, r), Corner(c, r));
                s.AddPoint(Corner(c, r)[0], Corner(c, r)[1]);
                s.SetField("COL", c + 1);
                s.SetField("ROW", r + 1);
            }
        layer.SaveToShapefile(GetShapefileFolder() + Name + ".shp");
        Layer.LoadFromShapefile(GetShapefileFolder() + Name + ".shp");
    }
    ~TMap() {
        for (const char* ext : {".shp", ".shx", ".dbf"}) std::filesystem::remove(GetShapefileFolder() + Name + ext);
    }

    std::unique_ptr<TbGridDefinition> Definition() const {
        auto d = std::make_unique<TbGridDefinition>(nullptr);
        d->Rec.GridDefinitionName = "Map";
        d->Rec.GridType = GridTypeShapefile;
        d->Rec.Columns = Columns;
        d->Rec.Rows = Rows;
        d->Rec.ShapefileName = Name;
        return d;
    }

    std::string Name;
    TGISLayer Layer;

private:
    TGISPoint& Corner(int c, int r) { return FCorners[static_cast<size_t>(c) * (Rows + 1) + static_cast<size_t>(r)]; }

    // The points from a (included) towards b (excluded); the wiggle depends
    // only on the two ends, so the neighbour draws the same line backwards.
    static void Border(TGISShape& s, const TGISPoint& a, const TGISPoint& b) {
        s.AddPoint(a[0], a[1]);
        const bool forward = a < b;
        const TGISPoint& p = forward ? a : b;
        const TGISPoint& q = forward ? b : a;
        const double length = std::hypot(q[0] - p[0], q[1] - p[1]);
        for (int k = 1; k <= EdgePoints; ++k) {
            const int i = forward ? k : EdgePoints + 1 - k;
            const double t = static_cast<double>(i) / (EdgePoints + 1);
            const double wiggle = 0.04 * length * std::sin(7.0 * i + 13.0 * p[0] + 17.0 * p[1]);
            const double nx = -(q[1] - p[1]) / length, ny = (q[0] - p[0]) / length;
            s.AddPoint(p[0] + t * (q[0] - p[0]) + wiggle * nx, p[1] + t * (q[1] - p[1]) + wiggle * ny);
        }
    }

    std::vector<TGISPoint> FCorners;
};

TMap& Map() {
    static TMap map;
    return map;
}

// 10 cells per degree: all 400 columns for 100,000 cells, the first 40 for 10,000.
std::unique_ptr<TbGridDefinition> Cells(int64_t cells) {
    auto d = std::make_unique<TbGridDefinition>(nullptr);
    d->Rec.GridDefinitionName = "Cells";
    d->Rec.GridType = GridTypeRegular;
    d->Rec.Rows = 250;
    d->Rec.Columns = static_cast<int32_t>(cells / 250);
    d->Rec.StartingPoint = {0.0f, 0.0f};
    d->Rec.ColumnsPerLongitude = 10;
    d->Rec.RowsPerLatitude = 10;
    return d;
}

void GridCrosswalk(benchmark::State& state, unsigned threads) {
    auto source = Cells(state.range(0));
    auto target = Map().Definition();
    TGridDefinitionPercentages crosswalk(nullptr, threads);
    size_t entries = 0;
    for (auto _ : state) entries = crosswalk.Compute(*source, *target).size();
    state.counters["entries"] = static_cast<double>(entries);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(GridCrosswalk, OneThread, 1u)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GridCrosswalk, AllCores, 0u)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The other way: the polygons onto the cells, each polygon over some 33 cells (with
// 10,000 cells, the polygons of the first tenth of the map over them).
void PolygonsOntoCells(benchmark::State& state, unsigned threads) {
    auto source = Map().Definition();
    auto target = Cells(state.range(0));
    TGridDefinitionPercentages crosswalk(nullptr, threads);
    size_t entries = 0;
    for (auto _ : state) entries = crosswalk.Compute(*source, *target).size();
    state.counters["entries"] = static_cast<double>(entries);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(PolygonsOntoCells, OneThread, 1u)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PolygonsOntoCells, AllCores, 0u)->Arg(100000)->Unit(benchmark::kMillisecond);

// The reference: what a user of GEOS would write for the same overlay.
void ReferenceBareGeos(benchmark::State& state) {
    const TGISLayer& map = Map().Layer;
    const int32_t columns = static_cast<int32_t>(state.range(0) / 250);
    size_t pairs = 0;
    for (auto _ : state) {
        TGeosContext geos;
        GEOSContextHandle_t h = geos.Handle();
        std::vector<TGeosGeometry> polygons;
        GEOSSTRtree* tree = GEOSSTRtree_create_r(h, 10);
        for (int32_t i = 0; i < map.ShapeCount(); ++i) {
            polygons.emplace_back(h, ShapeGeometry(h, map.Shape(i)));
            GEOSSTRtree_insert_r(h, tree, polygons.back().Get(), polygons.back().Get());
        }
        struct TCell {
            GEOSContextHandle_t Context;
            GEOSGeometry* Cell;
            double Area = 0;
            size_t Pairs = 0;
        } cell{h, nullptr};
        for (int32_t c = 0; c < columns; ++c)
            for (int32_t r = 0; r < 250; ++r) {
                cell.Cell = GEOSGeom_createRectangle_r(h, c / 10.0, r / 10.0, (c + 1) / 10.0, (r + 1) / 10.0);
                GEOSSTRtree_query_r(
                    h, tree, cell.Cell,
                    [](void* item, void* data) {
                        auto* q = static_cast<TCell*>(data);
                        GEOSGeometry* common =
                            GEOSIntersection_r(q->Context, q->Cell, static_cast<const GEOSGeometry*>(item));
                        double area = 0;
                        GEOSArea_r(q->Context, common, &area);
                        GEOSGeom_destroy_r(q->Context, common);
                        if (area > 0) ++q->Pairs;
                        q->Area += area;
                    },
                    &cell);
                GEOSGeom_destroy_r(h, cell.Cell);
            }
        GEOSSTRtree_destroy_r(h, tree);
        benchmark::DoNotOptimize(cell.Area);
        pairs = cell.Pairs;
    }
    state.counters["entries"] = static_cast<double>(pairs);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReferenceBareGeos)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace crosswalk_bench
