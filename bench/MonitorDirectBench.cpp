// A monitor-direct grid by Voronoi neighbourhood averaging: monitors with a
// year of daily PM2.5 values (four seasons, a seasonal metric)
// interpolated onto a regular grid of tenth-degree cells, for 10,000 and
// 100,000 cells and 100 and 1,000 monitors, on one thread and on every core.
// Then monitors along a road beside as many scattered ones, over 10,000
// cells: every site on a line is a natural neighbour of nearly every cell
// off it, so the work per cell grows with the count of monitors, in the
// reference as in the grid.
//
// The reference does the same interpolation with what a programmer would
// pick instead: CGAL's Delaunay triangulation of the projected monitors, the
// natural neighbours of each cell centroid from CGAL, inverse great-circle
// distances as weights, and the weighted mean of the monitors' ranked daily
// values in plain arrays, with the cell's annual mean and median and its
// four quarterly means, and a line per neighbour kept for the cell (its
// name, its share of the weight and its distance), as the grid keeps them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../tests/core/GridTestSupport.h"
#include "NaturalNeighbours.h"
#include "core/MonitorDirectGrid.h"

using namespace kestro;
using kestro::bench::Delaunay;
using kestro::bench::Kernel;

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace monitor_direct_bench {
namespace {

constexpr int32_t Quarters[4][2] = {{0, 89}, {90, 180}, {181, 272}, {273, 364}};

// A regular grid of 10 cells per degree, 500 columns wide, from 28 N, 125 W.
std::unique_ptr<TbGridDefinition> Definition(int64_t cells) {
    return test::RegularDefinition("Bench", 500, static_cast<int32_t>(cells / 500), 28.0f, -125.0f, 10, 10);
}

// Daily PM2.5 with seasons by quarter (metric D24HourMean with a seasonal metric).
std::unique_ptr<TbPollutant> Pm25() {
    std::vector<std::pair<int32_t, int32_t>> seasons;
    for (const auto& q : Quarters) seasons.emplace_back(q[0], q[1]);
    return test::TestPollutant("PM2.5", seasons, otDaily);
}

struct Site {
    float Latitude, Longitude;
    TSingleArray Values;
};

// Monitors at random places over the grid and around it (layout 0), or
// 0.001 degree apart on a diagonal from (28.52 N, 100.5 W) that no cell
// centre lies on (layout 1), a year of daily values each with a few missing
// days.
std::vector<Site> Sites(size_t count, int64_t layout = 0) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<float> latitude(27, 49), longitude(-126, -74), level(4, 14);
    std::lognormal_distribution<float> spread(0, 0.35f);
    std::uniform_int_distribution<int> gap(0, 30);
    std::vector<Site> sites(count);
    for (size_t i = 0; i < count; ++i) {
        Site& s = sites[i];
        s.Latitude = latitude(random);
        s.Longitude = longitude(random);
        if (layout == 1) {
            const double step = 0.001 * static_cast<double>(i);
            s.Latitude = static_cast<float>(28.52 + step);
            s.Longitude = static_cast<float>(-100.5 + step);
        }
        const float base = level(random);
        s.Values.resize(365);
        for (float& v : s.Values) v = gap(random) == 0 ? MissingValue : base * spread(random);
    }
    return sites;
}

void MonitorDirectVNA(benchmark::State& state, unsigned threads) {
    const auto definition = Definition(state.range(0));
    const auto pollutant = Pm25();
    const std::vector<Site> sites = Sites(static_cast<size_t>(state.range(1)), state.range(2));
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = TAirQualityGrid::CreateWithPollutant<TMonitorDirectGrid>(definition.get(), pollutant.get());
        grid->Settings.InterpolationMethod = imVoronoiOriginal;
        TMonitorCollection& monitors = grid->Monitors();
        for (size_t i = 0; i < sites.size(); ++i) {
            auto m = monitors.NewMonitor("M" + std::to_string(i), "", sites[i].Latitude, sites[i].Longitude);
            m->Metrics().At(0).SetValues(sites[i].Values);
            monitors.AddMonitor(std::move(m));
        }
        state.ResumeTiming();
        grid->Generate(nullptr, threads);
        benchmark::DoNotOptimize(grid->CellCount());
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The reference: the same interpolation in plain arrays around CGAL; beside
// a road, its triangulation takes the corners of the mesh's box too
// (bench::BoxCorners).

// Kilometres between two points in degrees, as a programmer would write it.
double Haversine(double lat1, double lon1, double lat2, double lon2) {
    constexpr double radians = std::numbers::pi / 180, radius = 6366.707444;
    const double a = std::sin((lat2 - lat1) * radians / 2), b = std::sin((lon2 - lon1) * radians / 2);
    const double h = a * a + std::cos(lat1 * radians) * std::cos(lat2 * radians) * b * b;
    return 2 * radius * std::asin(std::sqrt(std::min(h, 1.0)));
}

void ReferenceCgalVNA(benchmark::State& state) {
    const auto definition = Definition(state.range(0));
    const std::vector<Site> sites = Sites(static_cast<size_t>(state.range(1)), state.range(2));
    std::vector<std::string> names;
    for (size_t i = 0; i < sites.size(); ++i) names.push_back("M" + std::to_string(i));
    const TSTProj projection(37, -96);
    const std::vector<Kernel::Point_2> corners = bench::BoxCorners();
    for (auto _ : state) {
        // Each monitor's days ranked within each quarter, valid values
        // stretched over the quarter's days (the rank statistic of the grid).
        std::vector<TSingleArray> ranked(sites.size());
        Delaunay dt;
        std::vector<std::pair<Kernel::Point_2, size_t>> points;
        for (size_t i = 0; i < sites.size(); ++i) {
            TSingleArray& r = ranked[i];
            r.assign(365, MissingValue);
            for (const auto& q : Quarters) {
                TSingleArray valid;
                for (int32_t d = q[0]; d <= q[1]; ++d)
                    if (IsValidValue(sites[i].Values[d])) valid.push_back(sites[i].Values[d]);
                std::sort(valid.begin(), valid.end());
                const int32_t days = q[1] - q[0] + 1;
                for (int32_t k = 0; k < days && !valid.empty(); ++k)
                    r[q[0] + k] = valid[static_cast<size_t>((k + 0.5) / days * static_cast<double>(valid.size()))];
            }
            double x = 0, y = 0;
            projection.Forward(sites[i].Longitude, sites[i].Latitude, x, y);
            points.emplace_back(Kernel::Point_2(x, y), i);
        }
        if (state.range(2) == 1)
            for (const Kernel::Point_2& c : corners) dt.insert(c)->info() = bench::CornerInfo;
        for (const auto& [p, i] : points) dt.insert(p)->info() = i;
        std::vector<bench::VertexWeight> scratch;
        std::vector<std::pair<size_t, double>> kept;
        std::vector<double> sum(365), weight(365);
        TSingleArray cell(365), sorted;
        std::vector<std::string> lines;
        lines.reserve(static_cast<size_t>(state.range(0)));
        double total = 0;
        for (int32_t column = 1; column <= definition->Rec.Columns; ++column)
            for (int32_t row = 1; row <= definition->Rec.Rows; ++row) {
                const double lat = 28 + (row - 0.5) / 10, lon = -125 + (column - 0.5) / 10;
                double x = 0, y = 0;
                projection.Forward(lon, lat, x, y);
                bench::NaturalNeighbours(dt, x, y, scratch);
                kept.clear();
                double weights = 0;
                for (const auto& [vertex, coordinate] : scratch) {
                    const size_t i = vertex->info();
                    if (i == bench::CornerInfo) continue;
                    const double km = Haversine(lat, lon, sites[i].Latitude, sites[i].Longitude);
                    kept.emplace_back(i, km);
                    weights += 1 / km;
                }
                std::string& text = lines.emplace_back();
                char number[64];
                for (const auto& [i, km] : kept) {
                    text += names[i];
                    text += '\t';
                    text.append(number, std::to_chars(number, number + sizeof number, 1 / km / weights,
                                                      std::chars_format::fixed, 6)
                                            .ptr);
                    text += '\t';
                    text.append(number,
                                std::to_chars(number, number + sizeof number, km, std::chars_format::fixed, 3).ptr);
                    text += '\n';
                }
                std::fill(sum.begin(), sum.end(), 0.0);
                std::fill(weight.begin(), weight.end(), 0.0);
                for (const auto& [i, km] : kept) {
                    const double w = 1 / km;
                    for (size_t d = 0; d < 365; ++d)
                        if (IsValidValue(ranked[i][d])) sum[d] += w * ranked[i][d], weight[d] += w;
                }
                for (size_t d = 0; d < 365; ++d)
                    cell[d] = weight[d] > 0 ? static_cast<float>(sum[d] / weight[d]) : MissingValue;
                sorted.clear();
                double mean = 0;
                for (float v : cell)
                    if (IsValidValue(v)) sorted.push_back(v), mean += v;
                std::sort(sorted.begin(), sorted.end());
                total += mean + (sorted.empty() ? 0 : sorted[sorted.size() / 2]);
                for (const auto& q : Quarters) {
                    double quarter = 0;
                    for (int32_t d = q[0]; d <= q[1]; ++d) quarter += cell[d];
                    total += quarter;
                }
            }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(lines.data());
        state.PauseTiming();
        lines = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"cells", "monitors", "layout"})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
    for (int64_t cells : {10000, 100000})
        for (int64_t monitors : {100, 1000}) b->Args({cells, monitors, 0});
}

void RoadSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"cells", "monitors", "layout"})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
    for (int64_t layout : {0, 1}) b->Args({10000, 500, layout});
}

BENCHMARK_CAPTURE(MonitorDirectVNA, OneThread, 1u)->Apply(Sizes)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(MonitorDirectVNA, EveryCore, 0u)->Apply(Sizes)->UseRealTime();
BENCHMARK(ReferenceCgalVNA)->Apply(Sizes);
BENCHMARK_CAPTURE(MonitorDirectVNA, RoadOneThread, 1u)->Apply(RoadSizes)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(MonitorDirectVNA, RoadEveryCore, 0u)->Apply(RoadSizes)->UseRealTime();
BENCHMARK(ReferenceCgalVNA)->Name("ReferenceCgalVNA/Road")->Apply(RoadSizes);

}  // namespace

}  // namespace monitor_direct_bench
