// An APV run at national size: a configuration results grid of 100,000 cells
// with 10 functions of 20 Latin hypercube points, aggregated onto 3,000 cells,
// pooled into 2 windows (subjective weights over five functions each), each
// pooled result valued with 3 valuations (A x AllGoodsIndex), income growth
// applied, the valuations pooled per window (subjective weights 1, 1, 1).
// Beside it, plain C++ of the same arithmetic over flat arrays on one thread:
// the crosswalk sums (the run's own crosswalk entries, percentiles sorted
// first), the replicated samples sorted and cut into bin medians, the
// products of the valuation draws with the percentiles cut into 100 bins, the
// growth factor and the valuation pooling. The run goes on one thread and on
// every core. Each round builds the results grid anew (not timed: the run
// takes it over) and times each contender in turn; the counters are medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

#include "core/GridDefinitionPercentages.h"
#include "impact/apv/APVConfigurationResult.h"
#include "impact/apv/ApvConfiguration.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "objects/base/dGlobals.h"
#include "objects/db/DbObject.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/dGridDefinition.h"
#include "objects/library/CmdGlobals.h"
#include "support/OwnerStandIn.h"
#include "support/TestDatabase.h"

using namespace kestro;

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace apv_run_bench {
namespace {

// 400 x 250 = 100,000 fine cells. Every flat array here puts them column-major: cell index =
// (column - 1) x Rows + (row - 1).
constexpr int32_t Columns = 400, Rows = 250;                  // 100,000 cells, 10 per degree
// 40 x 75 = 3,000 coarse cells, laid out column-major like the fine ones, with CoarseRows as the
// stride.
constexpr int32_t CoarseColumns = 40, CoarseRows = 75;        // 3,000 cells, 1 x 3 per degree
// Valued is the number of bins the reference cuts each valuation result into. It is also the
// number of valuation draws it replicates.
constexpr int32_t Functions = 10, Points = 20, Valued = 100;  // per window: 5 functions, 3 valuations
// One row of weights per window. Counts turns {1, 2, 3, 4, 5} into replication counts 7, 13, 20,
// 27, 33, which add up to 100.
const float IncidenceWeights[2][5] = {{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}};
const float ValuationA[3] = {1000, 2500, 4000};
const char* const Groups[2] = {"Mortality", "Asthma"};
// Applied to window 0 (Mortality) only, both in the configuration and in the reference.
constexpr float MortalityGrowth = 1.2f;

// Built once: the setup row, both grid definitions written to the test database, and the crosswalk
// the reference reads.
struct TLibrary {
    test::TestDatabase Db;
    test::TOwnerStandIn Setup{1};
    std::unique_ptr<TbGridDefinition> Fine, Coarse;
    TColRowPctArray Entries;  // the run's crosswalk from Fine to Coarse

    TLibrary() {
        TDbObject sql(GetDatabaseConnection());
        // The setup row must exist before Definition inserts records with SetupID 1.
        sql.ExecSQL("INSERT INTO Setups (SetupID, SetupName) VALUES (1, 'Bench')");
        Fine = Definition("Fine", Columns, Rows, 10, 10);
        Coarse = Definition("Coarse", CoarseColumns, CoarseRows, 1, 3);
        // Computed after both definitions exist, so the reference sums over the same entries the
        // run derives.
        Entries = LibraryCrosswalk(TRunContext{GetDatabaseConnection()}).GetPercentages(*Fine, *Coarse, 1);
    }

    // Writes the record to the database and returns an object holding a copy of it. Both grids
    // share the starting point 24, -125.
    std::unique_ptr<TbGridDefinition> Definition(const char* name, int32_t columns, int32_t rows, int32_t cpl,
                                                 int32_t rpl) {
        TGridDefinitionRecord rec;
        rec.SetupID = 1;
        rec.GridDefinitionName = name;
        rec.Columns = columns;
        rec.Rows = rows;
        rec.StartingPoint = {24.0f, -125.0f};
        rec.ColumnsPerLongitude = cpl;
        rec.RowsPerLatitude = rpl;
        TdGridDefinition(GetDatabaseConnection()).Insert(rec);
        auto d = std::make_unique<TbGridDefinition>(GetDatabaseConnection(), &Setup);
        d->Rec = rec;
        return d;
    }
};

// The static is first reached from the benchmark before its loop, so building the database and
// crosswalk is never inside a timed lambda.
TLibrary& Library() {
    static TLibrary library;
    return library;
}

// The values of every cell: point estimates and percentiles, cell-major.
struct TValues {
    // Index i = cell x Functions + function. Its percentiles start at i x Points.
    std::vector<double> PointEstimates;   // [cell][function]
    std::vector<float> PercentileValues;  // [cell][function][point]
    TValues() {
        // A fixed seed gives every process the same values. A gamma with shape 2 and scale 0.01
        // has mean 0.02.
        std::mt19937 random(20240611);
        std::gamma_distribution<float> value(2.0f, 0.01f);
        const size_t cells = static_cast<size_t>(Columns) * Rows;
        PointEstimates.resize(cells * Functions);
        PercentileValues.resize(cells * Functions * Points);
        for (size_t i = 0; i < PointEstimates.size(); ++i) {
            float* p = &PercentileValues[i * Points];
            for (int32_t k = 0; k < Points; ++k) p[k] = value(random);
            // The point estimate is the mean of the cell's 20 percentile values, summed in double.
            PointEstimates[i] = std::accumulate(p, p + Points, 0.0) / Points;
        }
    }
};

const TValues& Values() {
    static const TValues values;
    return values;
}

// Made anew each round because the configuration takes ownership of it. Cells are filled column by
// column, then row, then function, so i walks TValues in step.
std::unique_ptr<TConfigurationResultsGrid> ResultsGrid() {
    const TValues& v = Values();
    auto grid = std::make_unique<TConfigurationResultsGrid>(Library().Fine.get());
    // Functions 0 to 4 get group Mortality and 5 to 9 get Asthma (f / 5). Authors F0 to F9 match
    // the pooling tree elements below.
    grid->Infos().GetKeys() = {"Endpoint Group", "Author"};
    for (int32_t f = 0; f < Functions; ++f) {
        TResultInfo& info = grid->Infos().AddNew();
        info.SetValue("Endpoint Group", Groups[f / 5]);
        info.SetValue("Author", "F" + std::to_string(f));
    }
    // Set before any result is added, matching the 20 values each result carries.
    grid->SetPercentileCount(Points);
    size_t i = 0;
    for (int32_t c = 1; c <= Columns; ++c)
        for (int32_t r = 1; r <= Rows; ++r) {
            TResultCollection& results = grid->CellAt(c, r).GetResults();
            for (int32_t f = 0; f < Functions; ++f, ++i)
                results.Add(TPopulationResult::FromSingles(
                    std::vector<float>(v.PercentileValues.begin() + static_cast<ptrdiff_t>(i * Points),
                                       v.PercentileValues.begin() + static_cast<ptrdiff_t>((i + 1) * Points)),
                    v.PointEstimates[i], 0, 1000, 1));
        }
    return grid;
}

// Threads 0 is the every-core contender and 1 the single-thread one.
std::unique_ptr<TApvConfiguration> Configuration(unsigned threads) {
    TRunContext context{GetDatabaseConnection()};
    context.Threads = threads;
    auto c = std::make_unique<TApvConfiguration>(context);
    c->RandomSeed = 7;
    c->IGAFDataSetName = "Bench growth";
    // The growth factor is attached to endpoint group Mortality only. Window 1 is valued without
    // growth.
    c->SetIncomeGrowthAdjustmentFactor({-1, 2020, MortalityGrowth, "", 0, 0, "Mortality"}, 0);
    c->SetIncidenceAggregation(Library().Coarse.get());
    for (int32_t t = 0; t < 2; ++t) {
        auto tree = std::make_unique<TPoolingTree>();
        tree->SetPoolingWindowName(Groups[t]);
        tree->LevelNames() = {"Endpoint Group", "Author"};
        // Element 5t + f names the function's group and author as ResultsGrid gave them.
        for (int32_t f = 0; f < 5; ++f) tree->AddElement({Groups[t], "F" + std::to_string(5 * t + f)}, 5 * t + f);
        // Five weights, one per pooled function, on the tree's root node.
        tree->GetNode(0)->SetWeights(TSingleArray(IncidenceWeights[t], IncidenceWeights[t] + 5));
        tree->GetNode(0)->SetPoolingMethod(pmSubjectiveWeights);
        c->IncidenceTrees().Add(std::move(tree));
        auto list = std::make_unique<TValuationCollectionAndCRFunction>();
        for (int32_t v = 0; v < 3; ++v) {
            auto function = std::make_shared<TbValuationFunction>();
            function->Rec.FunctionalForm = "A*AllGoodsIndex";
            function->Rec.A = ValuationA[v];
            function->Rec.Qualifier = "V" + std::to_string(v);
            auto valuation = std::make_unique<TValuation>();
            valuation->SetFunction(function);
            list->Add(std::move(valuation));
        }
        // A new inner list per window holds that window's three valuations.
        c->ValuationLists().emplace_back().push_back(std::move(list));
        auto valuationTree = std::make_unique<TPoolingTree>();
        valuationTree->SetPoolingWindowName(Groups[t]);
        valuationTree->LevelNames() = {"Endpoint Group"};
        valuationTree->AddElement({Groups[t]}, 0);
        c->ValuationTrees().Add(std::move(valuationTree));
    }
    c->PrepareValuationTrees();
    // The valuation roots get their three equal weights and method only after
    // PrepareValuationTrees.
    for (int32_t t = 0; t < 2; ++t) {
        TPoolingNode& node = *c->ValuationTrees().GetItem(t)->GetNode(0);
        node.SetWeights({1, 1, 1});
        node.SetPoolingMethod(pmSubjectiveWeights);
    }
    return c;
}

// ---- the reference: the same arithmetic over flat arrays

// Sorts Sample and cuts it into Bins medians of equal runs.
void BinMediansBySort(std::vector<float>& sample, int32_t bins, float* out) {
    // Sorts in place, so the caller's sample is reordered. The size must divide into bins.
    // Example: 2,000 values in 20 bins gives runs of 100, and the even count takes the mean of
    // run[49] and run[50].
    std::sort(sample.begin(), sample.end());
    const size_t per = sample.size() / static_cast<size_t>(bins);
    for (int32_t b = 0; b < bins; ++b) {
        const float* run = sample.data() + static_cast<size_t>(b) * per;
        out[b] = per % 2 ? run[per / 2] : (run[per / 2 - 1] + run[per / 2]) / 2;
    }
}

// Replication counts of weights rounded to two digits, reduced by their
// greatest common divisor.
std::vector<int32_t> Counts(const float* weights, int32_t n) {
    // Weights are normalised to percent and rounded. The gcd starts at 0 because gcd(0, x) = x.
    // max(g, 1) keeps an all-zero set from dividing by zero.
    const float sum = std::accumulate(weights, weights + n, 0.0f);
    std::vector<int32_t> counts(static_cast<size_t>(n));
    int32_t g = 0;
    for (int32_t i = 0; i < n; ++i)
        g = std::gcd(g, counts[static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(weights[i] / sum * 100)));
    for (int32_t& c : counts) c /= std::max(g, 1);
    return counts;
}

// Two phases. First, crosswalk sums onto coarse cells. Then, per coarse cell and window, pooling,
// valuation, growth and valuation pooling. The returned sum keeps the work from being discarded.
double Reference(const TValues& v, const TColRowPctArray& entries) {
    const size_t coarseCells = static_cast<size_t>(CoarseColumns) * CoarseRows;
    std::vector<double> points(coarseCells * Functions, 0.0);
    std::vector<double> sums(coarseCells * Functions * Points, 0.0);
    std::vector<float> sorted(Points);
    for (const TColRowPct& e : entries) {
        // The source cell index uses the fine grid's column-major layout. The target index uses
        // the coarse one.
        const size_t source = static_cast<size_t>(e.SourceCol - 1) * Rows + static_cast<size_t>(e.SourceRow - 1);
        const size_t target = static_cast<size_t>(e.TargetCol - 1) * CoarseRows + static_cast<size_t>(e.TargetRow - 1);
        for (int32_t f = 0; f < Functions; ++f) {
            const size_t i = source * Functions + static_cast<size_t>(f);
            std::copy_n(&v.PercentileValues[i * Points], Points, sorted.begin());
            // Sorting first makes sums[k] the weighted sum of each source cell's k-th smallest
            // value, not of unsorted draws.
            std::sort(sorted.begin(), sorted.end());
            points[target * Functions + static_cast<size_t>(f)] += e.Percentage * v.PointEstimates[i];
            double* sum = &sums[(target * Functions + static_cast<size_t>(f)) * Points];
            for (int32_t k = 0; k < Points; ++k) sum[k] += e.Percentage * sorted[static_cast<size_t>(k)];
        }
    }
    double check = 0;
    std::vector<float> sample, pooled(Points), valued(static_cast<size_t>(Valued) * 3), pooledValue(Valued);
    for (size_t cell = 0; cell < coarseCells; ++cell)
        for (int32_t t = 0; t < 2; ++t) {
            // Each of function f's 20 summed percentiles is pushed counts[f] times. That gives 20
            // x 100 = 2,000 values per window.
            const std::vector<int32_t> counts = Counts(IncidenceWeights[t], 5);
            const float wsum = std::accumulate(IncidenceWeights[t], IncidenceWeights[t] + 5, 0.0f);
            sample.clear();
            double point = 0;
            for (int32_t f = 0; f < 5; ++f) {
                const size_t i = cell * Functions + static_cast<size_t>(5 * t + f);
                // The point estimate is pooled by the normalised weights, not by the rounded
                // counts.
                point += IncidenceWeights[t][f] / wsum * points[i];
                for (int32_t k = 0; k < Points; ++k)
                    for (int32_t n = 0; n < counts[static_cast<size_t>(f)]; ++n)
                        sample.push_back(static_cast<float>(sums[i * Points + static_cast<size_t>(k)]));
            }
            // Cut into 20 bins of 100, giving 20 pooled values.
            BinMediansBySort(sample, Points, pooled.data());
            const float growth = t == 0 ? MortalityGrowth : 1.0f;
            double valuePoint = 0;
            for (int32_t a = 0; a < 3; ++a) {
                sample.clear();
                // The sample is 100 identical copies of the 20 pooled values times A. After
                // sorting, each value fills 100 places, so bins of 20 fall within one value's
                // copies. Bins 0 to 4 all equal the smallest pooled value times A.
                for (int32_t d = 0; d < Valued; ++d)
                    for (float p : pooled) sample.push_back(static_cast<float>(p * ValuationA[a]));
                BinMediansBySort(sample, Valued, &valued[static_cast<size_t>(a) * Valued]);
                // Growth is applied after binning. Multiplying by a positive factor keeps the
                // order.
                for (int32_t k = 0; k < Valued; ++k)
                    valued[static_cast<size_t>(a) * Valued + static_cast<size_t>(k)] *= growth;
                // Equal weights over three valuations make the valued point estimate equal point x
                // 2500 x growth.
                valuePoint += point * ValuationA[a] * growth / 3;
            }
            // The 300 valued bins are cut into 100 runs of 3, so each pooled value is run[1].
            sample.assign(valued.begin(), valued.end());
            BinMediansBySort(sample, Valued, pooledValue.data());
            // Adds the middle bin, index 50, to the valued point estimate for the checksum.
            check += valuePoint + pooledValue[Valued / 2];
        }
    return check;
}

void ApvRunOfANationalGrid(benchmark::State& state) {
    const TLibrary& library = Library();
    const TValues& values = Values();
    std::vector<double> reference, oneThread, everyCore;
    // Wall-clock seconds of one call to work.
    auto seconds = [](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        reference.push_back(seconds([&] { benchmark::DoNotOptimize(Reference(values, library.Entries)); }));
        // A fresh configuration and grid for each contender. They are built outside the timed
        // lambda, so only Run is measured.
        for (auto [threads, times] : {std::pair{1u, &oneThread}, std::pair{0u, &everyCore}}) {
            auto configuration = Configuration(threads);
            configuration->ResultsGrids().push_back(ResultsGrid());
            std::unique_ptr<TAPVConfigurationResult> result;
            times->push_back(seconds([&] { result = configuration->Run(); }));
            // The result is freed when the loop body ends, after its time is taken.
            benchmark::DoNotOptimize(result.get());
        }
    }
    // Takes v by value so the timing vectors keep their order. With 3 rounds it returns the middle
    // one, index 1.
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double r = median(reference), one = median(oneThread), every = median(everyCore);
    state.counters["plain_s"] = r;
    state.counters["run_1_thread_s"] = one;
    state.counters["run_every_core_s"] = every;
    // A ratio above 1 means the run takes longer than the plain arithmetic.
    state.counters["run_1_thread/plain"] = one / r;
    state.counters["run_every_core/plain"] = every / r;
}

}  // namespace

// Three iterations give three rounds, so each median is one of three timings.
BENCHMARK(ApvRunOfANationalGrid)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace apv_run_bench
