// A monitor-model relative grid by Voronoi neighbourhood averaging: 200
// hourly ozone monitors (a year of hours each) onto a regular grid of
// 10,000 tenth-degree cells, the monitors scaled by two model grids of
// daily maxima, with spatial scaling (every monitor scaled again for every
// cell it reaches) and with temporal scaling (every monitor scaled once),
// on one thread and on every core.
//
// Each round runs, beside the grid, two references of the same work: the
// same work in plain C++ around CGAL's natural neighbours on one thread
// (below), the first, so the ratios are what the grid costs over a bare
// loop; and the same interpolation of the same monitors without scaling (a
// monitor-direct grid) on one thread, so its ratio is what scaling leaves
// out. "speedup" is the grid's one-thread time over its all-core time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <thread>

#include "../tests/core/GridTestSupport.h"
#include "BenchSupport.h"
#include "NaturalNeighbours.h"
#include "core/MonitorModelRelativeGrid.h"

using namespace kestro;

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace model_relative_bench {
namespace {

constexpr int32_t Columns = 100, Rows = 100, Monitors = 200, Hours = 365 * 24;

std::unique_ptr<TbGridDefinition> Definition() {
    return test::RegularDefinition("Bench", Columns, Rows, 30.0f, -90.0f, 10, 10);
}

std::unique_ptr<TbPollutant> Ozone() { return test::TestPollutant("Ozone", {{0, 364}}, otHourly); }

struct TSite {
    float Latitude, Longitude;
    TSingleArray Hours;
};

std::vector<TSite> Sites() {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<float> latitude(30, 40), longitude(-90, -80), level(20, 60);
    std::vector<TSite> sites;
    for (int32_t i = 0; i < Monitors; ++i) {
        TSite& s = sites.emplace_back();
        s.Latitude = latitude(random);
        s.Longitude = longitude(random);
        s.Hours.resize(Hours);
        const float base = level(random);
        for (int32_t h = 0; h < Hours; ++h) s.Hours[h] = base * (0.5f + 0.5f * static_cast<float>((h % 24) / 23.0));
    }
    return sites;
}

// A model value of a day in a cell.
float ModelValue(int32_t column, int32_t row, int32_t day, float scale) {
    return scale * static_cast<float>(40 + (column + row + day) % 20);
}

template <class Grid>
std::unique_ptr<Grid> NewGrid(TbGridDefinition* definition, TbPollutant* pollutant) {
    auto grid = TAirQualityGrid::CreateWithPollutant<Grid>(definition, pollutant);
    grid->Settings.InterpolationMethod = imVoronoiOriginal;
    for (const TSite& s : Sites()) {
        auto m =
            grid->Monitors().NewMonitor("M" + std::to_string(grid->Monitors().Count()), "", s.Latitude, s.Longitude);
        m->SetObservations(s.Hours);
        grid->Monitors().AddMonitor(std::move(m));
    }
    return grid;
}

// A model grid of daily maxima on every cell.
std::unique_ptr<TModelDirectGrid> Model(TbGridDefinition* definition, TbPollutant* pollutant, float scale) {
    auto model = TAirQualityGrid::CreateWithPollutant<TModelDirectGrid>(definition, pollutant);
    for (int32_t c = 1; c <= Columns; ++c)
        for (int32_t r = 1; r <= Rows; ++r) {
            model->SetAirQualityCell(c, r, std::make_unique<TModelDirectGridCell>());
            TSingleArray days(365);
            for (int32_t d = 0; d < 365; ++d) days[d] = ModelValue(c, r, d, scale);
            model->GetAirQualityCell(c, r)->GetMetricCollection()->At(1).SetValues(std::move(days));
        }
    return model;
}

// ---------------------------------------------------------------- plain C++

constexpr int32_t Days = 365, Bins = 4;

// A series of days in four bins by rank, each day's bin and each bin's mean.
struct TBinned {
    std::array<int8_t, Days> Bin{};
    std::array<double, Bins> Mean{};
};

TBinned BinByRank(const float* days) {
    std::array<int16_t, Days> order;
    std::iota(order.begin(), order.end(), int16_t{0});
    std::sort(order.begin(), order.end(), [days](int16_t a, int16_t b) { return days[a] < days[b]; });
    TBinned binned;
    std::array<int32_t, Bins> count{};
    for (int32_t k = 0; k < Days; ++k) {
        const int32_t bin = k * Bins / Days;
        binned.Bin[order[k]] = static_cast<int8_t>(bin);
        binned.Mean[bin] += days[order[k]];
        ++count[bin];
    }
    for (int32_t b = 0; b < Bins; ++b) binned.Mean[b] /= count[b];
    return binned;
}

// The monitor's days times the ratio of two model cells' bin means, ranked.
void ScaleAndRank(const float* days, const TBinned& monitor, const TBinned& numerator, const TBinned& denominator,
                  std::array<float, Days>& ranked) {
    std::array<double, Bins> ratio;
    for (int32_t b = 0; b < Bins; ++b) ratio[b] = numerator.Mean[b] / denominator.Mean[b];
    for (int32_t d = 0; d < Days; ++d) ranked[d] = static_cast<float>(days[d] * ratio[monitor.Bin[d]]);
    std::sort(ranked.begin(), ranked.end());
}

// The plain C++ of the same work. Made once: each monitor's daily maxima
// from its hours (as the grid's monitors make theirs when their hours are
// set) and the model grids' days by cell. Run: the model cells binned, the
// monitors triangulated, scaled and ranked (once under temporal scaling, for
// every cell under spatial), and every cell's weighted mean days with their
// mean and median.
class TPlainScaling {
public:
    explicit TPlainScaling(TScalingMethod scaling) : FSites(Sites()), FSpatial(scaling == smSpatial) {
        FMaxima.resize(FSites.size() * Days);
        for (size_t i = 0; i < FSites.size(); ++i)
            for (int32_t d = 0; d < Days; ++d)
                FMaxima[i * Days + d] =
                    *std::max_element(&FSites[i].Hours[size_t{24} * d], &FSites[i].Hours[size_t{24} * d] + 24);
        FBaseDays.resize(static_cast<size_t>(Cells) * Days);
        FFutureDays.resize(FBaseDays.size());
        for (int32_t c = 1; c <= Columns; ++c)
            for (int32_t r = 1; r <= Rows; ++r)
                for (int32_t d = 0; d < Days; ++d) {
                    const size_t at = (static_cast<size_t>((c - 1) * Rows + r - 1)) * Days + d;
                    FBaseDays[at] = ModelValue(c, r, d, 1);
                    FFutureDays[at] = ModelValue(c, r, d, 0.8f);
                }
    }

    void Run() const {
        const bool spatial = FSpatial;
        const std::vector<TSite>& sites = FSites;
        const std::vector<float>& maxima = FMaxima;
        std::vector<TBinned> base(static_cast<size_t>(Cells)), future(spatial ? 0 : static_cast<size_t>(Cells));
        for (int32_t k = 0; k < Cells; ++k) {
            base[k] = BinByRank(&FBaseDays[static_cast<size_t>(k) * Days]);
            if (!spatial) future[k] = BinByRank(&FFutureDays[static_cast<size_t>(k) * Days]);
        }
        std::vector<TBinned> monitors(sites.size());
        std::vector<int32_t> home(sites.size());
        std::vector<std::array<float, Days>> ranked(sites.size());
        bench::Delaunay dt;
        for (size_t i = 0; i < sites.size(); ++i) {
            monitors[i] = BinByRank(&maxima[i * Days]);
            const int32_t c = static_cast<int32_t>(std::floor((sites[i].Longitude + 90) * 10));
            const int32_t r = static_cast<int32_t>(std::floor((sites[i].Latitude - 30) * 10));
            home[i] = c * Rows + r;
            if (!spatial) ScaleAndRank(&maxima[i * Days], monitors[i], future[home[i]], base[home[i]], ranked[i]);
            double x = 0, y = 0;
            FProjection.Forward(sites[i].Longitude, sites[i].Latitude, x, y);
            dt.insert(bench::Kernel::Point_2(x, y))->info() = i;
        }
        std::vector<bench::VertexWeight> scratch;
        std::vector<std::pair<size_t, double>> neighbours;
        std::array<double, Days> sum;
        std::array<float, Days> scaled, cell;
        double total = 0;
        for (int32_t c = 1; c <= Columns; ++c)
            for (int32_t r = 1; r <= Rows; ++r) {
                double x = 0, y = 0;
                FProjection.Forward(-90 + (c - 0.5) / 10, 30 + (r - 0.5) / 10, x, y);
                bench::NeighbourWeights(dt, x, y, scratch, neighbours);
                sum.fill(0);
                double weight = 0;
                for (const auto& [i, w] : neighbours) {
                    const std::array<float, Days>* days = &ranked[i];
                    if (spatial) {
                        ScaleAndRank(&maxima[i * Days], monitors[i], base[(c - 1) * Rows + r - 1], base[home[i]],
                                     scaled);
                        days = &scaled;
                    }
                    for (int32_t d = 0; d < Days; ++d) sum[d] += w * (*days)[d];
                    weight += w;
                }
                double mean = 0;
                for (int32_t d = 0; d < Days; ++d) mean += cell[d] = static_cast<float>(sum[d] / weight);
                std::nth_element(cell.begin(), cell.begin() + Days / 2, cell.end());
                total += mean / Days + cell[Days / 2];
            }
        benchmark::DoNotOptimize(total);
    }

private:
    static constexpr int32_t Cells = Columns * Rows;
    std::vector<TSite> FSites;
    bool FSpatial;
    std::vector<float> FMaxima, FBaseDays, FFutureDays;
    TSTProj FProjection{35, -85};
};

// Per round: the plain reference, the grid on one thread and on every core
// (each made afresh outside the timing), and the unscaled grid on one thread.
void ModelRelativeScaling(benchmark::State& state, TScalingMethod scaling) {
    const auto definition = Definition();
    const auto pollutant = Ozone();
    const TPlainScaling plain(scaling);
    std::unique_ptr<TMonitorDirectGrid> grid;
    unsigned gridThreads = 1;  // the threads the grid made last is generated on
    auto scaled = [&](unsigned threads) {
        return [&, threads] {
            grid.reset();
            gridThreads = threads;
            auto made = NewGrid<TMonitorModelRelativeGrid>(definition.get(), pollutant.get());
            made->ModelSettings.ScalingMethod = scaling;
            made->BaseYearGrid = Model(definition.get(), pollutant.get(), 1);
            if (scaling != smSpatial) made->FutureYearGrid = Model(definition.get(), pollutant.get(), 0.8f);
            grid = std::move(made);
        };
    };
    auto unscaled = [&] {
        grid.reset();
        gridThreads = 1;
        grid = NewGrid<TMonitorDirectGrid>(definition.get(), pollutant.get());
    };
    auto generate = [&] {
        grid->Generate(nullptr, gridThreads);
        benchmark::DoNotOptimize(grid->CellCount());
    };
    const double loadBefore = bench::LoadAverage();
    bench::CompareInRounds(state, Columns * Rows,
                           {{"plain", [&] { plain.Run(); }},
                            {"grid1", generate, scaled(1)},
                            {"gridAll", generate, scaled(0)},
                            {"unscaled1", generate, unscaled}},
                           false, true);
    grid.reset();
    state.counters["speedup"] = state.counters["grid1_ns"] / state.counters["gridAll_ns"];
    state.counters["cores"] = std::thread::hardware_concurrency();
    state.counters["load"] = (loadBefore + bench::LoadAverage()) / 2;
}

BENCHMARK_CAPTURE(ModelRelativeScaling, Spatial, smSpatial)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(ModelRelativeScaling, Temporal, smTemporal)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

}  // namespace model_relative_bench
