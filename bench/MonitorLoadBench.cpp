// Loading a national set of hourly monitors: 1,000 ozone monitors with a year
// of hourly values each (8,760, some missing), one CSV row per monitor (or,
// in the wide format, one column per monitor and one row per hour), every
// metric of the pollutant generated from the observations. The reference is
// the same file read and the same three window metrics computed by plain
// loops, in the same run; the ratio to it is what holds between machines.
#include <benchmark/benchmark.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/MonitorCollection.h"
#include "objects/entities/MathHelpers.h"
#include "objects/entities/bPollutant.h"
#include "platform/DataSources.h"

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace monitor_load_bench {
namespace {

using namespace kestro;

// Also the count every loader must return in full, and the source of each monitor's name,
// 370000000 plus its index.
constexpr int MonitorCount = 1000;
// One value per hour of a 365-day year (365 × 24), so each monitor's series splits into whole
// days.
constexpr int Hours = 8760;

// The input file, written once per run.
struct MonitorFile {
    // Writes the row file, the definitions file and the wide file from one shared set of values;
    // the folder is named by process id, so runs side by side write to different folders.
    MonitorFile() {
        Folder =
            (std::filesystem::temp_directory_path() / ("kestro_monitor_bench_" + std::to_string(::getpid()))).string() +
            "/";
        std::filesystem::create_directories(Folder);
        // Fixed seeds, so every run writes the same numbers; a gap draw of 0 in 0..19 makes about
        // one value in twenty missing, written as ".".
        std::mt19937 gen(11);
        std::uniform_real_distribution<float> value(5.0f, 90.0f);
        std::uniform_int_distribution<int> gap(0, 19);
        // 1,000 × 8,760 = 8,760,000 texts, made before any file is written so the row and the wide
        // layouts hold the same values.
        std::vector<std::string> values(static_cast<size_t>(MonitorCount) * Hours);
        char number[32];
        // Rounded to one decimal before formatting, e.g. 47.36 → 473.6 → 474 → 47.4, written by
        // to_chars in its shortest form.
        for (std::string& v : values)
            v = gap(gen) == 0
                    ? "."
                    : std::string(number,
                                  std::to_chars(number, number + sizeof number, std::round(value(gen) * 10) / 10).ptr);
        // One line per monitor: the quoted name, latitude, longitude, then every hour inside one
        // quoted field; ReferencePlainLoad finds the values by those quotes.
        std::ofstream rows(Folder + "monitors.csv", std::ios::binary);
        std::ofstream definitions(Folder + "definitions.csv", std::ios::binary);
        rows << "Monitor Name,Latitude,Longitude,Values\n";
        definitions << "Monitor Name,Latitude,Longitude\n";
        for (int m = 0; m < MonitorCount; ++m) {
            // Monitors step 0.003° north and 0.007° east from (34, -84); the last one (m = 999)
            // sits at 36.997, -77.007.
            const std::string place = std::to_string(34.0 + m * 0.003) + ',' + std::to_string(-84.0 + m * 0.007);
            definitions << 370000000 + m << ',' << place << '\n';
            rows << '"' << 370000000 + m << "\"," << place << ",\"";
            for (int h = 0; h < Hours; ++h) rows << (h ? "," : "") << values[static_cast<size_t>(m) * Hours + h];
            rows << "\"\n";
        }
        // Wide layout: a header of "Metric" and the monitor names, then one row per hour whose
        // first field is empty and whose following fields are the monitors' values in order.
        std::ofstream columns(Folder + "observations.csv", std::ios::binary);
        columns << "Metric";
        for (int m = 0; m < MonitorCount; ++m) columns << ',' << 370000000 + m;
        columns << '\n';
        for (int h = 0; h < Hours; ++h) {
            for (int m = 0; m < MonitorCount; ++m) columns << ',' << values[static_cast<size_t>(m) * Hours + h];
            columns << '\n';
        }
    }
    // The object lives in a function-local static, so the folder is removed at program exit.
    ~MonitorFile() { std::filesystem::remove_all(Folder); }
    std::string Path() const { return Folder + "monitors.csv"; }
    std::string Folder;
};

// The files are written on the first call only and shared by every benchmark; LoadTextFile makes
// that call before its timed loop.
const MonitorFile& File() {
    static MonitorFile file;
    return file;
}

// The sample library's ozone: D1HourMax, D8HourMax (8-hour moving means,
// their maximum) and D24HourMean; with formula, also a custom metric.
std::unique_ptr<TbPollutant> Ozone(bool formula) {
    auto ozone = std::make_unique<TbPollutant>(nullptr);
    ozone->SetName("Ozone");
    ozone->Rec.ObservationType = otHourly;
    // Metrics are added in the order D1HourMax, D8HourMax, D24HourMean, then the custom one when
    // asked for.
    TbMetric* d1 = ozone->GetMetrics().NewMetric();
    d1->SetName("D1HourMax");
    d1->Rec.HourlyMetricGeneration = hmgFixedWindow;
    d1->Rec.StartHour = 0, d1->Rec.EndHour = 23, d1->Rec.Statistic = stMax;
    TbMetric* d8 = ozone->GetMetrics().NewMetric();
    d8->SetName("D8HourMax");
    d8->Rec.HourlyMetricGeneration = hmgMovingWindow;
    d8->Rec.WindowSize = 8, d8->Rec.WindowStatistic = stMean, d8->Rec.DailyStatistic = stMax;
    TbMetric* mean = ozone->GetMetrics().NewMetric();
    mean->SetName("D24HourMean");
    mean->Rec.HourlyMetricGeneration = hmgFixedWindow;
    mean->Rec.StartHour = 0, mean->Rec.EndHour = 23, mean->Rec.Statistic = stMean;
    if (formula) {
        TbMetric* custom = ozone->GetMetrics().NewMetric();
        custom->SetName("DNoonOrMean");
        custom->Rec.HourlyMetricGeneration = hmgCustom;
        // Takes the noon hour (index 12) when it was observed and falls back to the day's mean
        // otherwise.
        custom->Rec.MetricFunction = "IIF(DailyObservations[12] = NoObservation, Mean, DailyObservations[12])";
    }
    return ozone;
}

// range(0) picks whether the pollutant carries the formula metric.
void LoadTextFile(benchmark::State& state) {
    const std::string path = File().Path();
    auto ozone = Ozone(state.range(0) != 0);
    for (auto _ : state) {
        // A fresh collection each iteration, so every load starts empty; its destruction falls
        // inside the timing.
        TMonitorCollection monitors(ozone.get());
        monitors.LoadFromTextFile(path);
        if (monitors.Count() != MonitorCount) state.SkipWithError("monitors missing");
    }
    state.SetItemsProcessed(state.iterations() * MonitorCount);
}
// Without and with the formula metric.
BENCHMARK(LoadTextFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

void LoadDatabaseRows(benchmark::State& state) {
    auto ozone = Ozone(false);
    for (auto _ : state) {
        TMonitorCollection monitors(ozone.get());
        // The connection and table are opened inside the loop, so their cost is counted with the
        // load.
        auto table = OpenDataTable(MakeOdbcConnectionString(TextFilesDataSource, File().Folder), "monitors.csv");
        monitors.LoadFromDataSet(*table, false);
        if (monitors.Count() != MonitorCount) state.SkipWithError("monitors missing");
    }
    state.SetItemsProcessed(state.iterations() * MonitorCount);
}
BENCHMARK(LoadDatabaseRows)->Unit(benchmark::kMillisecond)->Iterations(2);

void LoadWideFormat(benchmark::State& state) {
    auto ozone = Ozone(false);
    const std::string connection = MakeOdbcConnectionString(TextFilesDataSource, File().Folder);
    for (auto _ : state) {
        TMonitorCollection monitors(ozone.get());
        auto definitions = OpenDataTable(connection, "definitions.csv");
        auto observations = OpenDataTable(connection, "observations.csv");
        // The check also requires the first monitor to hold all 8,760 hours, since the wide layout
        // spreads each monitor down a column.
        monitors.LoadFromDataSets(*definitions, *observations);
        if (monitors.Count() != MonitorCount || monitors.GetMonitor(0)->GetObservations().size() != Hours)
            state.SkipWithError("monitors missing");
    }
    state.SetItemsProcessed(state.iterations() * MonitorCount);
}
BENCHMARK(LoadWideFormat)->Unit(benchmark::kMillisecond)->Iterations(2);

// Plain C++: the lines read, the values parsed, the three window metrics of
// every day computed in place.
void ReferencePlainLoad(benchmark::State& state) {
    const std::string path = File().Path();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        // Skips the header line.
        std::getline(in, line);
        std::vector<float> hours;
        std::vector<float> d1, d8, d24;
        int monitors = 0;
        while (std::getline(in, line)) {
            hours.clear();
            // Past the comma after the name, past the one after the latitude, then to the `,"`
            // after the longitude; +2 steps over the comma and the opening quote.
            size_t p = line.find(",\"", line.find(',', line.find(',') + 1)) + 2;
            while (p < line.size() && line[p] != '"') {
                size_t end = line.find_first_of(",\"", p);
                // Only a field that is exactly "." counts as missing.
                if (line[p] == '.' && end == p + 1) {
                    hours.push_back(MissingValue);
                } else {
                    float v = 0;
                    std::from_chars(line.data() + p, line.data() + end, v);
                    hours.push_back(v);
                }
                // Steps over a separating comma; at the closing quote p stays put, which ends the
                // loop.
                p = line[end] == ',' ? end + 1 : end;
            }
            const size_t days = hours.size() / 24;
            // 8,760 / 24 = 365 days; each day starts missing and stays so if it has no valid hour.
            d1.assign(days, MissingValue), d8.assign(days, MissingValue), d24.assign(days, MissingValue);
            for (size_t d = 0; d < days; ++d) {
                const float* h = hours.data() + 24 * d;
                double sum = 0;
                int n = 0;
                for (int i = 0; i < 24; ++i)
                    if (IsValidValue(h[i])) {
                        sum += h[i], ++n;
                        d1[d] = std::max(d1[d], h[i]);
                    }
                if (n) d24[d] = static_cast<float>(sum / n);
                // Seventeen 8-hour windows (starting at hours 0 to 16) inside the day, none
                // crossing into the next; each window averages its valid hours, and the day keeps
                // the largest window mean.
                for (int w = 0; w + 8 <= 24; ++w) {
                    double ws = 0;
                    int wn = 0;
                    for (int i = w; i < w + 8; ++i)
                        if (IsValidValue(h[i])) ws += h[i], ++wn;
                    if (wn) d8[d] = std::max(d8[d], static_cast<float>(ws / wn));
                }
            }
            ++monitors;
        }
        // Keeps the last monitor's results observable so the metric loops are not optimised away.
        benchmark::DoNotOptimize(d8.data());
        if (monitors != MonitorCount) state.SkipWithError("monitors missing");
    }
    state.SetItemsProcessed(state.iterations() * MonitorCount);
}
BENCHMARK(ReferencePlainLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

}  // namespace monitor_load_bench
