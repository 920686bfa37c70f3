// Result grids at national size: 100,000 cells with 4 result columns of 50
// Latin hypercube points each. National totals and a regrid onto a grid half
// as fine in each direction (every source cell split over two target cells by
// the crosswalk shares) beside plain C++ doing the same sums over flat arrays
// of the same values on one thread, and the grid file written and read back
// beside the same number of bytes written and read as one block. Each round
// runs the reference and the grid in turn (bench/BenchSupport.h).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "BenchSupport.h"
#include "impact/results/ResultGrid.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/storage/Stream.h"
#include "objects/storage/StructuredStorage.h"

using namespace kestro;

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace result_grid_bench {
namespace {

constexpr int32_t Columns = 400, Rows = 250;  // 100,000 cells
constexpr int32_t Results = 4, Points = 50;

std::unique_ptr<TbGridDefinition> Regular(const char* name, int32_t columns, int32_t rows, int32_t density) {
    auto d = std::make_unique<TbGridDefinition>(nullptr);
    d->Rec.GridDefinitionName = name;
    d->Rec.Columns = columns;
    d->Rec.Rows = rows;
    d->Rec.StartingPoint = {24.0f, -125.0f};
    d->Rec.ColumnsPerLongitude = density;
    d->Rec.RowsPerLatitude = density;
    return d;
}

// The values of every cell, flat: per cell and result the four Doubles and the points.
struct TFlatResults {
    std::vector<double> PointEstimate, Baseline, Population, Delta;
    std::vector<float> Percentiles;  // cell-major, then result, then point
};

struct TNational {
    std::unique_ptr<TbGridDefinition> Fine = Regular("Fine", Columns, Rows, 10);
    std::unique_ptr<TbGridDefinition> Coarse = Regular("Coarse", (Columns + 1) / 2, (Rows + 1) / 2, 5);
    std::unique_ptr<TResultGrid> Grid = std::make_unique<TResultGrid>(Fine.get());
    TColRowPctArray Entries;
    TFlatResults Flat;

    TNational() {
        std::mt19937 random(20240601);
        std::gamma_distribution<float> value(2.0f, 5.0f);
        Grid->Infos().GetKeys().push_back("Name");
        for (int32_t i = 0; i < Results; ++i) Grid->Infos().AddNew().SetValue("Name", "F" + std::to_string(i));
        Grid->SetPercentileCount(Points);
        for (int32_t c = 1; c <= Columns; ++c)
            for (int32_t r = 1; r <= Rows; ++r) {
                TResultCollection& results = Grid->CellAt(c, r).GetResults();
                for (int32_t i = 0; i < Results; ++i) {
                    TVec points(Points);
                    for (double& p : points) p = value(random);
                    const double pe = value(random), pop = 100 * value(random), delta = value(random) / 10;
                    results.Add(TPopulationResult::FromVec(points, pe, 2 * pe, pop, delta));
                    Flat.PointEstimate.push_back(pe);
                    Flat.Baseline.push_back(2 * pe);
                    Flat.Population.push_back(pop);
                    Flat.Delta.push_back(delta);
                    for (double p : points) Flat.Percentiles.push_back(static_cast<float>(p));
                }
                // The fine cell's shares of the coarse cell it lies in and of
                // its neighbour, as a crosswalk of shifted grids gives them.
                const int32_t tc = (c + 1) / 2, tr = (r + 1) / 2;
                Entries.push_back({c, r, tc, tr, 0.75f});
                Entries.push_back({c, r, std::min(tc + 1, (Columns + 1) / 2), tr, 0.25f});
            }
    }
};

TNational& National() {
    static TNational national;
    return national;
}

// The national totals as flat sums, percentiles in Single as the grid keeps them.
void NationalTotalsPlain(const TFlatResults& f) {
    std::vector<double> pe(Results), base(Results), pop(Results), delta(Results);
    std::vector<float> points(static_cast<size_t>(Results) * Points);
    for (size_t k = 0; k < f.PointEstimate.size(); ++k) {
        const size_t i = k % Results;
        pe[i] += f.PointEstimate[k];
        base[i] += f.Baseline[k];
        pop[i] += f.Population[k];
        delta[i] += f.Population[k] * f.Delta[k];
        for (int32_t j = 0; j < Points; ++j) points[i * Points + j] += f.Percentiles[k * Points + j];
    }
    for (size_t i = 0; i < Results; ++i) delta[i] /= pop[i];
    benchmark::DoNotOptimize(points.data());
    benchmark::DoNotOptimize(delta.data());
}

void ResultGridNationalTotals(benchmark::State& state) {
    TNational& n = National();
    bench::CompareInRounds(state, Columns * Rows,
                           {{"plain", [&] { NationalTotalsPlain(n.Flat); }},
                            {"grid", [&] { benchmark::DoNotOptimize(n.Grid->NationalTotals(0)); }}});
}
BENCHMARK(ResultGridNationalTotals)->Unit(benchmark::kMillisecond)->Iterations(10);

// The crosswalk shares summed into flat target arrays (one slot per target
// cell and result) in extended precision, then the deltas divided.
void RegridPlain(const TNational& n) {
    const TFlatResults& f = n.Flat;
    const int32_t targetRows = n.Coarse->Rec.Rows;
    const size_t targets = static_cast<size_t>(n.Coarse->Rec.Columns) * targetRows;
    std::vector<double> pe(targets * Results), base(targets * Results), pop(targets * Results),
        delta(targets * Results);
    std::vector<float> points(targets * Results * Points);
    for (const TColRowPct& e : n.Entries) {
        const size_t source = (static_cast<size_t>(e.SourceCol - 1) * Rows + (e.SourceRow - 1)) * Results;
        const size_t target = (static_cast<size_t>(e.TargetCol - 1) * targetRows + (e.TargetRow - 1)) * Results;
        const long double p = e.Percentage;
        for (size_t i = 0; i < Results; ++i) {
            pe[target + i] = static_cast<double>(pe[target + i] + f.PointEstimate[source + i] * p);
            base[target + i] = static_cast<double>(base[target + i] + f.Baseline[source + i] * p);
            pop[target + i] = static_cast<double>(pop[target + i] + f.Population[source + i] * p);
            delta[target + i] =
                static_cast<double>(delta[target + i] + f.Population[source + i] * p * f.Delta[source + i]);
            for (int32_t j = 0; j < Points; ++j) {
                float& t = points[(target + i) * Points + j];
                t = static_cast<float>(t + f.Percentiles[(source + i) * Points + j] * p);
            }
        }
    }
    for (size_t k = 0; k < delta.size(); ++k) delta[k] /= pop[k];
    benchmark::DoNotOptimize(points.data());
}

void ResultGridRegrid(benchmark::State& state) {
    TNational& n = National();
    bench::CompareInRounds(
        state, static_cast<double>(n.Entries.size()),
        {{"plain", [&] { RegridPlain(n); }},
         {"grid", [&] { benchmark::DoNotOptimize(n.Grid->RegridThrough(n.Coarse.get(), n.Entries, false, 0)); }}});
}
BENCHMARK(ResultGridRegrid)->Unit(benchmark::kMillisecond)->Iterations(10);

// The grid file written and read back beside the same number of bytes
// written to a file and read back whole.
void ResultGridSaveAndLoad(benchmark::State& state) {
    TNational& n = National();
    const TFlatResults& f = n.Flat;
    const std::string file = "/tmp/kestro_bench_results_" + std::to_string(::getpid()) + ".cfgr";
    const std::string plainFile = file + ".plain";
    std::string data(f.Percentiles.size() * 4 + f.PointEstimate.size() * 16, '\0');
    std::memcpy(data.data(), f.Percentiles.data(), f.Percentiles.size() * 4);
    bench::CompareInRounds(state, Columns * Rows,
                           {{"plain",
                             [&] {
                                 FILE* out = std::fopen(plainFile.c_str(), "wb");
                                 std::fwrite(data.data(), 1, data.size(), out);
                                 std::fclose(out);
                                 std::string back(data.size(), '\0');
                                 FILE* in = std::fopen(plainFile.c_str(), "rb");
                                 benchmark::DoNotOptimize(std::fread(back.data(), 1, back.size(), in));
                                 std::fclose(in);
                             }},
                            {"grid", [&] {
                                 n.Grid->SaveToFile(file);
                                 benchmark::DoNotOptimize(TGrid::LoadWholeGridFromFile(file, {}));
                             }}});
    std::remove(file.c_str());
    std::remove(plainFile.c_str());
}
BENCHMARK(ResultGridSaveAndLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

}  // namespace result_grid_bench
