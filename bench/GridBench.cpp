// Air quality grids at national size: 100,000 cells, each with a year of daily PM2.5
// values (a daily metric with quarterly means). The road from a CSV model table to an AQG
// file, beside a plain std::from_chars parse of the same file in the same run; the peak
// memory of saving and of loading an AQG, against the size of its file; what the reading's
// check of every cell's record against itself costs, beside the whole reading.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "core/ModelDirectGrid.h"
#include "objects/entities/MathHelpers.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bPollutant.h"
#include "platform/DataSources.h"

using namespace kestro;

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace grid_bench {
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

// A folder of this run, removed at exit.
const std::string& Folder() {
    static const std::string folder = [] {
        std::string dir =
            (std::filesystem::temp_directory_path() / ("kestro-gridbench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
        std::atexit([] { std::filesystem::remove_all(folder); });
        return dir;
    }();
    return folder;
}

// The model table: one row per cell with its 365 values, written once per run (211 MB).
const std::string& ModelTable() {
    static const std::string path = [] {
        std::string file = Folder() + "/model.csv";
        std::FILE* out = std::fopen(file.c_str(), "wb");
        std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
        std::fputs("Col,Row,Metric,Seasonal Metric,Annual Metric,Values\n", out);
        std::mt19937 random(11);
        for (int32_t c = 1; c <= Columns; ++c)
            for (int32_t r = 1; r <= Rows; ++r) {
                std::fprintf(out, "%d,%d,D24HourMean,,,\"", c, r);
                TSingleArray year = Year(random);
                for (int d = 0; d < Days; ++d) std::fprintf(out, d ? ",%.2f" : "%.2f", year[static_cast<size_t>(d)]);
                std::fputs("\"\n", out);
            }
        std::fclose(out);
        return file;
    }();
    return path;
}

// The reference: the file read in blocks and every number in it parsed with from_chars.
double ParseEveryNumber(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    std::vector<char> buffer(1 << 20);
    size_t kept = 0;
    double sum = 0;
    auto isNumberChar = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; };
    for (;;) {
        const size_t got = std::fread(buffer.data() + kept, 1, buffer.size() - kept, in);
        const size_t size = kept + got;
        const bool last = got == 0;
        // Up to the last separator: a number cut by the block's end waits for the next block.
        size_t end = size;
        if (!last)
            while (end > 0 && isNumberChar(buffer[end - 1])) --end;
        const char* p = buffer.data();
        const char* stop = buffer.data() + end;
        while (p < stop) {
            if (!isNumberChar(*p)) {
                ++p;
                continue;
            }
            double value;
            auto [next, ec] = std::from_chars(p, stop, value);
            if (ec == std::errc()) sum += value;
            p = next > p ? next : p + 1;
        }
        kept = size - end;
        std::copy(buffer.data() + end, buffer.data() + size, buffer.data());
        if (last) break;
    }
    std::fclose(in);
    return sum;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// CSV model table to AQG file, end to end (the table read, the grid built with its
// statistics and seasonal values, the file saved), beside the plain parse of the same file;
// rounds alternate the two. Counters: each side's speed in MB of CSV per second, and
// "aqg/from_chars", the share of the plain parse's speed that the road reaches. The argument
// is the number of threads the grid takes its rows on (0: one per core; the plain parse has one).
void GridAqgFromCsv(benchmark::State& state) {
    const std::string& csv = ModelTable();
    const double megabytes = static_cast<double>(std::filesystem::file_size(csv)) / (1024.0 * 1024.0);
    auto pollutant = PM25();
    auto definition = National();
    const std::string source = MakeOdbcConnectionString(TextFilesDataSource, Folder());
    std::vector<double> plain, build, save;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ParseEveryNumber(csv));
        plain.push_back(Seconds(start));

        start = std::chrono::steady_clock::now();
        TUSModelDirectGrid grid(definition.get(), pollutant.get());
        auto table = OpenDataTable(source, "model.csv");
        if (!grid.LoadFromQuery(*table, static_cast<unsigned>(state.range(0))))
            state.SkipWithError("model table not read");
        build.push_back(Seconds(start));
        start = std::chrono::steady_clock::now();
        grid.SaveToFile(Folder() + "/model.aqg");
        save.push_back(Seconds(start));
    }
    std::vector<double> road(build.size());
    for (size_t i = 0; i < road.size(); ++i) road[i] = build[i] + save[i];
    state.counters["csv_MB"] = megabytes;
    state.counters["from_chars_MBps"] = megabytes / Median(plain);
    state.counters["aqg_MBps"] = megabytes / Median(road);
    state.counters["build_s"] = Median(build);
    state.counters["save_s"] = Median(save);
    state.counters["aqg/from_chars"] = Median(plain) / Median(road);
}
BENCHMARK(GridAqgFromCsv)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(3);

// Every cell of the national grid with a year of daily values, the same in every call.
void FillNational(TAirQualityGrid& grid) {
    std::mt19937 random(7);
    for (int32_t c = 1; c <= Columns; ++c)
        for (int32_t r = 1; r <= Rows; ++r) {
            grid.SetAirQualityCell(c, r, std::make_unique<TAirQualityGridCell>());
            grid.GetAirQualityCell(c, r)->GetMetricCollection()->At(0).SetValues(Year(random));
        }
}

// Peak memory of the process, as the kernel counts it since the last reset.
double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
// Memory the heap keeps after frees goes back first, so that it is not counted as held.
void ResetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Saving and loading a national AQG. The peaks count from just before the grid is built
// (saving) or read (loading), less what the process held then, against the size of the file
// ("the data"); the save's time stands beside writing as many bytes with fwrite.
void GridAqgSaveAndLoadMemory(benchmark::State& state) {
    auto pollutant = PM25();
    auto definition = National();
    const std::string file = Folder() + "/national.aqg";
    double savePeak = 0, loadPeak = 0, saveSeconds = 0, writeSeconds = 0, fileMegabytes = 0;
    for (auto _ : state) {
        ResetPeak();
        double base = PeakMegabytes();
        {
            TAirQualityGrid grid(definition.get(), pollutant.get());
            FillNational(grid);
            auto start = std::chrono::steady_clock::now();
            grid.SaveToFile(file);
            saveSeconds = Seconds(start);
        }
        savePeak = PeakMegabytes() - base;
        fileMegabytes = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);

        ResetPeak();
        base = PeakMegabytes();
        {
            auto loaded = TGrid::LoadWholeGridFromFile(file, {});
            benchmark::DoNotOptimize(loaded->CellCount());
        }
        loadPeak = PeakMegabytes() - base;

        const std::string plain = Folder() + "/plain.bin";
        std::vector<char> block(1 << 20, 'x');
        auto start = std::chrono::steady_clock::now();
        std::FILE* out = std::fopen(plain.c_str(), "wb");
        for (double written = 0; written < fileMegabytes; ++written) std::fwrite(block.data(), 1, block.size(), out);
        std::fclose(out);
        writeSeconds = Seconds(start);
        std::filesystem::remove(plain);
    }
    state.counters["file_MB"] = fileMegabytes;
    state.counters["save_peak/file"] = savePeak / fileMegabytes;
    state.counters["load_peak/file"] = loadPeak / fileMegabytes;
    state.counters["save_s"] = saveSeconds;
    state.counters["fwrite_s"] = writeSeconds;
    state.counters["save/fwrite"] = saveSeconds / writeSeconds;
}
BENCHMARK(GridAqgSaveAndLoadMemory)->Unit(benchmark::kSecond)->Iterations(1);

// Reading a national AQG, which checks every cell's record against itself (its statistics
// against those its values give, a seasonal metric without values against what the daily
// values give) on every core once the cells are read, beside those checks run alone on one
// thread over the cells read, in the same rounds. Counters: the reading's seconds, the
// one-thread checks' and "checks/load", what the checks would add to the reading, as a share
// of it, were they made on one thread as each cell is read.
void GridAqgLoadChecks(benchmark::State& state) {
    auto pollutant = PM25();
    auto definition = National();
    const std::string file = Folder() + "/checked.aqg";
    {
        TAirQualityGrid grid(definition.get(), pollutant.get());
        FillNational(grid);
        grid.SaveToFile(file);
    }
    std::vector<double> load, checks;
    const std::vector<bool> whole;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto loaded = TGrid::LoadWholeGridFromFile(file, {});
        load.push_back(Seconds(start));
        start = std::chrono::steady_clock::now();
        size_t faults = 0;
        loaded->ForEachCell([&](TGridCell& cell) {
            faults +=
                !static_cast<TAirQualityGridCell&>(cell).GetMetricCollection()->StoredContradiction(whole).empty();
        });
        checks.push_back(Seconds(start));
        if (faults > 0) state.SkipWithError("a cell written whole reads as damaged");
    }
    state.counters["load_s"] = Median(load);
    state.counters["checks_s"] = Median(checks);
    state.counters["checks/load"] = Median(checks) / Median(load);
}
BENCHMARK(GridAqgLoadChecks)->Unit(benchmark::kSecond)->Iterations(5);

}  // namespace

}  // namespace grid_bench
