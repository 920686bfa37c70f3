// Air quality grids at national size: about 100,000 cells, each with a year
// of daily PM2.5 values (a daily metric with quarterly means). Saving and
// loading the AQG file and building a model-direct grid from a CSV model
// table must both stay linear in the number of cells.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/ModelDirectGrid.h"
#include "objects/MathHelpers.h"
#include "objects/bGridDefinition.h"
#include "objects/bPollutant.h"
#include "platform/DataAccess.h"

using namespace kestro;

namespace {

constexpr int32_t Columns = 400, Rows = 250;  // 100,000 cells
constexpr int Days = 365;

std::unique_ptr<TbPollutant> PM25() {
    auto p = std::make_unique<TbPollutant>(nullptr);
    p->SetName("PM2.5");
    p->Rec.ObservationType = otDaily;
    TbMetric* daily = p->GetMetrics().NewMetric();
    daily->SetName("D24HourMean");
    daily->Rec.HourlyMetricGeneration = hmgNone;
    auto quarterly = std::make_unique<TbSeasonalMetric>(nullptr, daily);
    quarterly->SetName("QuarterlyMean");
    for (auto [start, end] : {std::pair{0, 89}, {90, 180}, {181, 272}, {273, 364}}) {
        TSeasonalMetricSeasonRecord r;
        r.StartDay = start, r.EndDay = end, r.SeasonalMetricType = smtStatistic, r.Statistic = stMean;
        quarterly->GetSeasons().Add(r);
    }
    daily->GetSeasonalMetrics().Add(std::move(quarterly));
    return p;
}

std::unique_ptr<TbGridDefinition> National() {
    auto d = std::make_unique<TbGridDefinition>(nullptr);
    d->Rec.GridDefinitionName = "National";
    d->Rec.Columns = Columns;
    d->Rec.Rows = Rows;
    d->Rec.StartingPoint = {24.0f, -125.0f};
    d->Rec.ColumnsPerLongitude = 10;
    d->Rec.RowsPerLatitude = 10;
    return d;
}

TSingleArray Year(std::mt19937& random) {
    std::gamma_distribution<float> concentration(2.0f, 5.0f);
    TSingleArray values(Days);
    for (float& v : values) v = concentration(random);
    return values;
}

std::string TempFolder() {
    std::string dir =
        std::filesystem::temp_directory_path().string() + "/kestro-gridbench-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    return dir;
}

void PeakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_AqgSaveAndLoad(benchmark::State& state) {
    auto pollutant = PM25();
    auto definition = National();
    TAirQualityGrid grid(definition.get(), pollutant.get());
    std::mt19937 random(7);
    for (int32_t c = 1; c <= Columns; ++c)
        for (int32_t r = 1; r <= Rows; ++r) {
            grid.SetAirQualityCell(c, r, std::make_unique<TAirQualityGridCell>());
            grid.GetAirQualityCell(c, r)->GetMetricCollection()->At(0).SetValues(Year(random));
        }
    const std::string dir = TempFolder(), file = dir + "/national.aqg";
    for (auto _ : state) {
        grid.SaveToFile(file);
        auto loaded = TGrid::LoadWholeGridFromFile(file, {});
        benchmark::DoNotOptimize(loaded->CellCount());
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    PeakMemory(state);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AqgSaveAndLoad)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ModelDirectFromCsv(benchmark::State& state) {
    const std::string dir = TempFolder();
    {
        std::ofstream out(dir + "/model.csv");
        out << "Col,Row,Metric,Seasonal Metric,Annual Metric,Values\n";
        std::mt19937 random(11);
        char number[32];
        for (int32_t c = 1; c <= Columns; ++c)
            for (int32_t r = 1; r <= Rows; ++r) {
                out << c << ',' << r << ",D24HourMean,,,\"";
                TSingleArray year = Year(random);
                for (int d = 0; d < Days; ++d) {
                    std::snprintf(number, sizeof number, d ? ",%.2f" : "%.2f", year[static_cast<size_t>(d)]);
                    out << number;
                }
                out << "\"\n";
            }
    }
    auto pollutant = PM25();
    auto definition = National();
    for (auto _ : state) {
        TUSModelDirectGrid grid(definition.get(), pollutant.get());
        auto table = OpenDataTable(MakeOdbcConnectionString("Text Files", dir), "model.csv");
        if (!grid.LoadFromQuery(*table)) state.SkipWithError("model table not read");
        benchmark::DoNotOptimize(grid.CellCount());
    }
    state.counters["csv_MB"] = static_cast<double>(std::filesystem::file_size(dir + "/model.csv")) / (1024.0 * 1024.0);
    PeakMemory(state);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ModelDirectFromCsv)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
