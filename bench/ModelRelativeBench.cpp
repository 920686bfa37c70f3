// A monitor-model relative grid by Voronoi neighbourhood averaging: 200
// hourly ozone monitors (a year of hours each) onto a regular grid of
// 10,000 tenth-degree cells, the monitors scaled by two model grids of
// daily maxima, with spatial scaling (every monitor scaled again for every
// cell it reaches) and with temporal scaling (every monitor scaled once), on
// one thread. The reference is the same interpolation of the same monitors
// without scaling (a monitor-direct grid), so the ratio is what scaling costs.
#include <benchmark/benchmark.h>

#include <random>

#include "../tests/core/GridTestSupport.h"
#include "core/MonitorModelRelativeGrid.h"

using namespace kestro;

namespace {

constexpr int32_t Columns = 100, Rows = 100, Monitors = 200, Hours = 365 * 24;

std::unique_ptr<TbGridDefinition> Definition() {
    return test::RegularDefinition("Bench", Columns, Rows, 30.0f, -90.0f, 10, 10);
}

std::unique_ptr<TbPollutant> Ozone() { return test::TestPollutant("Ozone", {{0, 364}}, otHourly); }

template <class Grid>
std::unique_ptr<Grid> NewGrid(TbGridDefinition* definition, TbPollutant* pollutant) {
    auto grid = TAirQualityGrid::CreateWithPollutant<Grid>(definition, pollutant);
    grid->Threads = 1;
    grid->Settings.InterpolationMethod = imVoronoiOriginal;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<float> latitude(30, 40), longitude(-90, -80), level(20, 60);
    for (int32_t i = 0; i < Monitors; ++i) {
        auto m = grid->Monitors().NewMonitor("M" + std::to_string(i), "", latitude(random), longitude(random));
        TSingleArray hours(Hours);
        const float base = level(random);
        for (int32_t h = 0; h < Hours; ++h) hours[h] = base * (0.5f + 0.5f * static_cast<float>((h % 24) / 23.0));
        m->SetObservations(std::move(hours));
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
            for (int32_t d = 0; d < 365; ++d) days[d] = scale * (40 + (c + r + d) % 20);
            model->GetAirQualityCell(c, r)->GetMetricCollection()->At(1).SetValues(std::move(days));
        }
    return model;
}

// Times Generate alone: the grid is made and freed outside the timing.
template <class Make>
void TimeGenerate(benchmark::State& state, Make make) {
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = make();
        state.ResumeTiming();
        grid->Generate(nullptr);
        benchmark::DoNotOptimize(grid->CellCount());
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Columns * Rows);
}

void BM_ModelRelative(benchmark::State& state, TScalingMethod scaling) {
    const auto definition = Definition();
    const auto pollutant = Ozone();
    TimeGenerate(state, [&] {
        auto grid = NewGrid<TMonitorModelRelativeGrid>(definition.get(), pollutant.get());
        grid->ModelSettings.ScalingMethod = scaling;
        grid->BaseYearGrid = Model(definition.get(), pollutant.get(), 1);
        if (scaling != smSpatial) grid->FutureYearGrid = Model(definition.get(), pollutant.get(), 0.8f);
        return grid;
    });
}

void BM_ReferenceUnscaled(benchmark::State& state) {
    const auto definition = Definition();
    const auto pollutant = Ozone();
    TimeGenerate(state, [&] { return NewGrid<TMonitorDirectGrid>(definition.get(), pollutant.get()); });
}

BENCHMARK_CAPTURE(BM_ModelRelative, Spatial, smSpatial)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(BM_ModelRelative, Temporal, smTemporal)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ReferenceUnscaled)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
