// A national population grid: 100,000 cells (400 x 250 at ten cells per
// degree) x 2 races x 2 ethnicities x 2 genders x 20 age ranges, 160 Singles a
// cell, loaded from a library database and carried to 3,000 cells (60 x 50)
// through a crosswalk of about 1.3 entries per cell.
//
// Each benchmark runs beside a reference of the same work measured in the
// same rounds:
// - loading: the bare cursor read of the same rows into a plain array by
//   cell (a hash of positions to slots), the least any loader must do;
// - regridding: the same spread written as a plain loop over flat arrays.
// The memory counters give the peak resident growth of a load and regrid
// (the process's peak reset first) against the size of the flat array.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchSupport.h"
#include "impact/datagrids/PopulationGrid.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bPopulationConfiguration.h"
#include "objects/entities/bPopulationDataSet.h"
#include "objects/entities/bSetup.h"
#include "objects/library/CmdGlobals.h"
#include "platform/FirebirdDb.h"
#include "support/TestDatabase.h"

using namespace kestro;

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace population_grid_bench {
namespace {

constexpr int32_t Races = 2, Ethnicities = 2, Genders = 2, Ages = 20;
constexpr int32_t Stride = Races * Ethnicities * Genders * Ages;
constexpr int32_t SourceRows = 250, TargetColumns = 60, TargetRows = 50;

// Kilobytes of a line of /proc/self/status ("VmHWM", "VmRSS").
long StatusKB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return 0;
}

// Starts a new peak: memory the C library holds free goes back to the
// system (else earlier rounds' freed blocks would hide what this one takes),
// then the peak resident size becomes the present one.
void ResetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A library with the configuration, the grids "Cells" (Columns x 250) and
// "Regions" (60 x 50), and a population dataset of year 2020 with every
// value of every cell of "Cells".
class TLibrary {
public:
    // Rows: whether the population rows go in (the regridding needs none).
    TLibrary(int32_t columns, bool rows) : FColumns(columns) {
        TFbConnection* conn = GetDatabaseConnection();
        auto run = [conn](const std::string& sql) { conn->Execute(sql); };
        run("INSERT INTO Setups (SetupID, SetupName) VALUES (1, 'Bench')");
        run("INSERT INTO GridDefinitions VALUES (1, 1, 'Cells', " + std::to_string(columns) + ", 250, 0)");
        run("INSERT INTO RegularGridDefinitionDetails VALUES (1, 0, 0, 10, 10)");
        run("INSERT INTO GridDefinitions VALUES (2, 1, 'Regions', 60, 50, 0)");
        run("INSERT INTO RegularGridDefinitionDetails VALUES (2, 0, 0, 1, 1)");
        run("INSERT INTO PopulationConfigurations VALUES (1, 'Bench Census')");
        for (int32_t i = 1; i <= 2; ++i) {
            const std::string id = std::to_string(i);
            run("INSERT INTO Races VALUES (" + id + ", 'RACE" + id + "')");
            run("INSERT INTO PopConfigRaceMap VALUES (1, " + id + ")");
            run("INSERT INTO Ethnicity VALUES (" + id + ", 'ETHNICITY" + id + "')");
            run("INSERT INTO PopConfigEthnicityMap VALUES (1, " + id + ")");
            run("INSERT INTO Genders VALUES (" + id + ", 'GENDER" + id + "')");
            run("INSERT INTO PopConfigGenderMap VALUES (1, " + id + ")");
        }
        for (int32_t a = 0; a < Ages; ++a)
            run("INSERT INTO AgeRanges VALUES (" + std::to_string(a + 1) + ", 1, '" + std::to_string(5 * a) + "TO" +
                std::to_string(5 * a + 4) + "', " + std::to_string(5 * a) + ", " + std::to_string(5 * a + 4) + ")");
        run("INSERT INTO PopulationDataSets VALUES (1, 1, 'Bench Population', 1, 1)");
        // One statement per column: 250 rows x 160 classes.
        for (int32_t c = 1; rows && c <= columns; ++c)
            run("INSERT INTO PopulationEntries WITH RECURSIVE r (n) AS (SELECT 1 FROM RDB$DATABASE UNION ALL SELECT "
                "n + 1 FROM r WHERE n < 250), k (n) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT n + 1 FROM k "
                "WHERE n < 159) SELECT 1, k.n / 80 + 1, MOD(k.n / 20, 2) + 1, MOD(k.n, 20) + 1, " +
                std::to_string(c) + ", r.n, 2020, MOD(" + std::to_string(c * 7) +
                " + r.n * 13 + k.n * 3, 1000) + 0.5, MOD(k.n / 40, 2) + 1 FROM r CROSS JOIN k");
        TbSetup* setup = GetSetupCollection().FindByName("Bench");
        Cells = setup->GetGridDefinitions().FindByName("Cells");
        Regions = setup->GetGridDefinitions().FindByName("Regions");
        DataSet = setup->GetPopulationDataSets().FindByName("Bench Population");
        Configuration = std::make_unique<TPopulationConfiguration>(
            *GetPopulationConfigurationCollection().FindByName("Bench Census"));
    }

    int32_t CellTotal() const { return FColumns * SourceRows; }

    // Each source cell goes to the region under it; every third cell gives
    // 30% to the region east of it (or west, at the east edge).
    TColRowPctArray Crosswalk() const {
        TColRowPctArray entries;
        for (int32_t c = 1; c <= FColumns; ++c)
            for (int32_t r = 1; r <= SourceRows; ++r) {
                const int32_t tc = (c - 1) * TargetColumns / FColumns + 1, tr = (r - 1) * TargetRows / SourceRows + 1;
                if ((c + r) % 3 != 0) {
                    entries.push_back({c, r, tc, tr, 1.0f});
                    continue;
                }
                entries.push_back({c, r, tc, tr, 0.7f});
                entries.push_back({c, r, tc < TargetColumns ? tc + 1 : tc - 1, tr, 0.3f});
            }
        return entries;
    }

    kestro::test::TestDatabase Database;
    TbGridDefinition* Cells = nullptr;
    TbGridDefinition* Regions = nullptr;
    TbPopulationDataSet* DataSet = nullptr;
    std::unique_ptr<TPopulationConfiguration> Configuration;

private:
    int32_t FColumns;
};

TLibrary& Library(int64_t cells, bool rows) {
    static std::unique_ptr<TLibrary> library;
    static int64_t made = 0;
    static bool madeRows = false;
    if (made != cells || madeRows != rows) {
        library.reset();
        FreeGlobals();
        library = std::make_unique<TLibrary>(static_cast<int32_t>(cells / SourceRows), rows);
        made = cells;
        madeRows = rows;
    }
    return *library;
}

// The rows of the dataset read straight into a plain array by cell.
std::vector<float> PlainLoad(TLibrary& library) {
    std::vector<float> values;
    std::unordered_map<int64_t, size_t> slots;
    auto rows = library.DataSet->ReadEntriesForYear(2020);
    const int col = rows.FieldIndex("CColumn"), row = rows.FieldIndex("ROW"), race = rows.FieldIndex("RaceID"),
              eth = rows.FieldIndex("EthnicityID"), gender = rows.FieldIndex("GenderID"),
              age = rows.FieldIndex("AgeRangeID"), value = rows.FieldIndex("VValue");
    for (; !rows.Eof(); rows.Next()) {
        const int64_t key = (static_cast<int64_t>(rows.Field(col).AsInteger()) << 20) + rows.Field(row).AsInteger();
        auto [it, added] = slots.emplace(key, values.size() / Stride);
        if (added) values.resize(values.size() + Stride, 0.0f);
        const size_t i = ((static_cast<size_t>(rows.Field(race).AsInteger() - 1) * Ethnicities +
                           static_cast<size_t>(rows.Field(eth).AsInteger() - 1)) *
                              Genders +
                          static_cast<size_t>(rows.Field(gender).AsInteger() - 1)) *
                             Ages +
                         static_cast<size_t>(rows.Field(age).AsInteger() - 1);
        values[it->second * Stride + i] = static_cast<float>(rows.Field(value).AsFloat());
    }
    return values;
}

void PopulationLoad(benchmark::State& state) {
    TLibrary& library = Library(state.range(0), true);
    double total = 0;
    const double bytes = static_cast<double>(library.CellTotal()) * Stride * sizeof(float);
    double peakRatio = 0;
    kestro::bench::CompareInRounds(state, static_cast<double>(library.CellTotal()) * Stride,
                                   {{"plain_read",
                                     [&] {
                                         auto values = PlainLoad(library);
                                         benchmark::DoNotOptimize(values.data());
                                     }},
                                    {"grid_load", [&] {
                                         ResetPeak();
                                         const long before = StatusKB("VmRSS");
                                         auto rows = library.DataSet->ReadEntriesForYear(2020);
                                         auto grid = TPopulationGrid::Create(library.Cells, *library.Configuration,
                                                                             rows, "bench");
                                         total = static_cast<double>(grid->Total());
                                         peakRatio = static_cast<double>(StatusKB("VmHWM") - before) * 1024 / bytes;
                                     }}});
    state.counters["total"] = total;
    state.counters["flat_MB"] = bytes / (1 << 20);
    state.counters["peak_growth/flat"] = peakRatio;
}
// 100,000 cells are 16 million library rows: a minute or more per load.
BENCHMARK(PopulationLoad)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

void PopulationRegrid(benchmark::State& state, unsigned threads) {
    TLibrary& library = Library(state.range(0), false);
    // The source filled in memory with the values the library rows would hold.
    auto source = std::make_unique<TPopulationGrid>(library.Cells, *library.Configuration);
    for (int32_t c = 1; c <= library.CellTotal() / SourceRows; ++c)
        for (int32_t r = 1; r <= SourceRows; ++r) {
            auto v = source->AddCell(c, r)->Values();
            for (int32_t k = 0; k < Stride; ++k)
                v[static_cast<size_t>(k)] = static_cast<float>((c * 7 + r * 13 + k * 3) % 1000) + 0.5f;
        }
    const TColRowPctArray entries = library.Crosswalk();

    // The reference: the source values in a plain array by position, the
    // targets in a plain array by region, spread in the crosswalk's order.
    const size_t cells = static_cast<size_t>(library.CellTotal());
    std::vector<float> plainSource(cells * Stride);
    source->ForEachCell([&](TGridCell& cell) {
        auto v = static_cast<TPopulationGridCell&>(cell).Values();
        std::memcpy(&plainSource[(static_cast<size_t>(cell.Column - 1) * SourceRows + cell.Row - 1) * Stride], v.data(),
                    v.size_bytes());
    });
    std::vector<float> plainTarget;
    double total = 0;
    const double bytes = static_cast<double>(cells) * Stride * sizeof(float);
    double peakRatio = 0;
    kestro::bench::CompareInRounds(
        state, static_cast<double>(cells),
        {{"plain_loop",
          [&] {
              plainTarget.assign(static_cast<size_t>(TargetColumns) * TargetRows * Stride, 0.0f);
              for (const TColRowPct& e : entries) {
                  const float* from =
                      &plainSource[(static_cast<size_t>(e.SourceCol - 1) * SourceRows + e.SourceRow - 1) * Stride];
                  float* to =
                      &plainTarget[(static_cast<size_t>(e.TargetCol - 1) * TargetRows + e.TargetRow - 1) * Stride];
                  for (int32_t i = 0; i < Stride; ++i) to[i] = to[i] + from[i] * e.Percentage;
              }
              benchmark::DoNotOptimize(plainTarget.data());
          }},
         {"regrid", [&] {
              ResetPeak();
              const long before = StatusKB("VmRSS");
              auto target = TPopulationGrid::CreateRegriddedThrough(library.Regions, *source, entries, threads);
              total = static_cast<double>(target->Total());
              peakRatio = static_cast<double>(StatusKB("VmHWM") - before) * 1024 / bytes;
          }}});
    state.counters["total"] = total;
    state.counters["source_total"] = static_cast<double>(source->Total());
    state.counters["peak_growth/flat"] = peakRatio;
}
BENCHMARK_CAPTURE(PopulationRegrid, OneThread, 1u)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PopulationRegrid, AllCores, 0u)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace population_grid_bench
