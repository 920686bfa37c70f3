// Pooling and valuation of national grids, each beside plain C++ of the same
// work: the replicated or sampled values of a cell gathered into a vector made
// for the cell, sorted, and the equal-rank bin medians read off.
//
//   NationalGridPooling: 100,000 cells of six functions with 100 percentiles;
//     a subjective-weights node over three functions and a fixed-effects node
//     over the other three. The pooling runs on one thread and on every core.
//   ValuationOfPooledInputs: 3,000 cells x 20 pooled inputs x 3 valuations
//     (a fixed A, a normal A, a triangular A) with 20 percentiles.
//   SubjectiveWeights5 / MonteCarloWeights5: 3,000 cells of 5 inputs, pooled
//     by subjective weights (replication) and by exact weights at 5,000 Monte
//     Carlo iterations.
// Counters give the cost per cell and the ratio to the plain reference.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "impact/apv/PoolingTree.h"
#include "impact/apv/Valuation.h"
#include "impact/apv/ValuationFunctions.h"
#include "impact/sampling/RandomSource.h"

namespace kestro::bench {
// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace pooling_bench {
namespace {

using TOwned = std::vector<std::unique_ptr<TPopulationResult>>;

// Cells of Columns results with N percentiles each.
std::vector<TOwned> MakeGrid(size_t cells, int columns, int32_t n) {
    // Each call draws a fresh grid from its own source seeded with 42; every cell gets Columns
    // results, each with n sorted values.
    TRandomSource random(42);
    std::vector<TOwned> grid(cells);
    for (TOwned& cell : grid)
        for (int c = 0; c < columns; ++c) {
            std::vector<float> p(static_cast<size_t>(n));
            // The scale is drawn once per result, so results in one cell differ in size; with
            // Real() in [0, 1) it lies in [1, 51).
            const double scale = 1 + random.Real() * 50;
            // Values are uniform on [0, scale), and sorting them makes the vector ascending like
            // percentiles; scale / 2, passed below as the point estimate, is that range's mean
            // (scale 11 gives values below 11 and 5.5).
            for (float& v : p) v = static_cast<float>(random.Real() * scale);
            std::sort(p.begin(), p.end());
            cell.push_back(TPopulationResult::FromSingles(p, scale / 2, 0, 0, 0));
        }
    return grid;
}

// Each result becomes a one-element column of its own; the pointers are borrowed from cell, which
// must outlive the returned columns.
TResultArrayArray Columns(const TOwned& cell) {
    TResultArrayArray columns;
    for (const auto& r : cell) columns.push_back({r.get()});
    return columns;
}

// The tree's pass over the cells from the seed the plain reference starts each round from.
void PoolFromSeed(TPoolingTree& tree, size_t cells, int32_t n, const TPoolingTree::TCellFill& fill,
                  const TPoolingTree::TCellStore& store, unsigned threads) {
    TRandomSource random(9);
    // Passing 0 threads is how the benchmarks below ask for every core, and 1 for a single thread.
    tree.PoolCells(cells, n, fill, store, random, threads);
}

// Plain C++: equal-rank medians of a sorted sample (the same rank rule).
std::vector<float> PlainMedians(std::vector<float>& sample, int32_t bins) {
    // The caller's sample is sorted in place, so it comes back reordered.
    std::sort(sample.begin(), sample.end());
    std::vector<float> medians(static_cast<size_t>(bins));
    const int32_t n = static_cast<int32_t>(sample.size());
    int32_t j = 0, start = 0;
    // An odd count takes the middle value; an even count averages the two middle ones in long
    // double before halving, so the sum is not rounded to float first.
    auto median = [&](int32_t from, int32_t count) {
        if (count % 2) return sample[static_cast<size_t>(from) + static_cast<size_t>(count / 2)];
        return static_cast<float>((static_cast<long double>(sample[static_cast<size_t>(from + count / 2 - 1)]) +
                                   sample[static_cast<size_t>(from) + static_cast<size_t>(count / 2)]) /
                                  2);
    };
    for (int32_t i = 0; i < n; ++i) {
        // e is the mid-rank of element i. Once e reaches the next bin edge (j + 1) / bins, bin j
        // closes with elements start to i - 1. For n = 300 and 100 bins, i = 2 gives e ≈ 0.0083 <
        // 0.01, but i = 3 gives 0.0117, so bin 0 holds elements 0 to 2 and its median is
        // sample[1].
        const float e = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        // j stops at bins - 1, so the last bin is never closed inside the loop; it is closed after
        // it.
        while (j < bins - 1 && !(e < static_cast<float>(j + 1) / static_cast<float>(bins))) {
            medians[static_cast<size_t>(j)] = median(start, i - start);
            start = i;
            ++j;
        }
    }
    // The last bin takes every element from start to the end.
    medians[static_cast<size_t>(j)] = median(start, n - start);
    return medians;
}

// Replication by counts: every percentile of input w appended Counts[w] times.
std::unique_ptr<TPopulationResult> PlainReplicated(const TOwned& cell, size_t first, const std::vector<int>& counts,
                                                   const std::vector<float>& weights, int32_t n) {
    // The sample holds n × the sum of counts values: counts {2, 3, 5} with n = 100 give 1,000
    // values, which then fall 10 to a bin.
    std::vector<float> sample;
    double pointEstimate = 0;
    for (size_t w = 0; w < counts.size(); ++w) {
        const TPopulationResult& r = *cell[first + w];
        for (float v : r.Percentiles())
            for (int c = 0; c < counts[w]; ++c) sample.push_back(v);
        // The point estimate uses the weights, not the counts.
        pointEstimate += weights[w] * r.GetPointEstimate();
    }
    return TPopulationResult::FromSingles(PlainMedians(sample, n), pointEstimate, 0, 0, 0);
}

void NationalGridPooling(benchmark::State& state) {
    const size_t cells = 100000;
    const int32_t n = 100;
    const auto grid = MakeGrid(cells, 6, n);
    auto tree = std::make_unique<TPoolingTree>();
    // Three elements, f0 to f2, go under "Mortality" and three, f3 to f5, under "Asthma"; the
    // element index c ties each element to column c of a cell.
    for (int c = 0; c < 6; ++c) tree->AddElement({c < 3 ? "Mortality" : "Asthma", "f" + std::to_string(c)}, c);
    tree->GetNode(0)->SetPoolingMethod(pmSubjectiveWeights);
    // The weights 0.2, 0.3 and 0.5 stand in the ratio 2 : 3 : 5, the replication counts the plain
    // reference uses for this node.
    tree->GetNode(0)->SetWeights({0.2f, 0.3f, 0.5f});
    tree->GetNode(1)->SetPoolingMethod(pmFixedEffects);
    TOwned national;
    // The fixed-effects weights come from copies of the first cell's results, generated once
    // before timing.
    TRandomSource weightsRandom(9);
    for (int c = 0; c < 6; ++c) national.push_back(TPopulationResult::Copy(*grid[0][static_cast<size_t>(c)]));
    tree->GeneratePoolingWeights(Columns(national), weightsRandom);
    // Counts and weights are read back after generation, so the plain reference replicates the
    // fixed-effects inputs with the very numbers the tree computed.
    const TIntegerArray fixedCounts = tree->GetNode(1)->ReplicationCounts();
    const TSingleArray fixedWeights = tree->GetNode(1)->Weights();

    // The tree's output and the reference's are kept in separate vectors so that neither run
    // overwrites the other.
    std::vector<TPooledResults> pooled(cells);
    // fill hands the tree one cell's columns; store moves the pooled results into the slot for
    // that cell.
    auto fill = [&](size_t cell, TResultArrayArray& results) { results = Columns(grid[cell]); };
    auto store = [&](size_t cell, TPooledResults& out) { pooled[cell] = std::move(out); };
    std::vector<TPooledResults> plain(cells);
    CompareInRounds(state, static_cast<double>(cells),
                    {{"plain",
                      [&] {
                          const std::vector<int> counts{2, 3, 5};
                          const std::vector<float> weights{0.2f, 0.3f, 0.5f};
                          // The arrays are copied to std::vector once per round, in the form
                          // PlainReplicated takes.
                          const std::vector<int> fixed(fixedCounts.begin(), fixedCounts.end());
                          const std::vector<float> fixedW(fixedWeights.begin(), fixedWeights.end());
                          for (size_t cell = 0; cell < cells; ++cell) {
                              // Each round pushes two results per cell, so the vector must be
                              // emptied first or it would keep growing.
                              plain[cell].clear();
                              plain[cell].push_back(PlainReplicated(grid[cell], 0, counts, weights, n));
                              // first = 3 selects the three columns under the fixed-effects node.
                              plain[cell].push_back(PlainReplicated(grid[cell], 3, fixed, fixedW, n));
                          }
                      }},
                     {"tree_1thread", [&] { PoolFromSeed(*tree, cells, n, fill, store, 1); }},
                     {"tree_allcores", [&] { PoolFromSeed(*tree, cells, n, fill, store, 0); }}});
    // Marking the stored results as used keeps the compiler from dropping the tree's work.
    benchmark::DoNotOptimize(pooled.data());
}
BENCHMARK(NationalGridPooling)->Unit(benchmark::kMillisecond)->Iterations(2);

void ValuationOfPooledInputs(benchmark::State& state) {
    const size_t cells = 3000;
    const int32_t n = 20;
    const auto grid = MakeGrid(cells, 20, n);
    // Every valuation has A = 100 and the form "A*AllGoodsIndex"; only A's distribution and its
    // two parameters vary.
    auto makeValuation = [](uint8_t dist, float p1, float p2) {
        auto function = std::make_shared<TbValuationFunction>();
        function->Rec.FunctionalForm = "A*AllGoodsIndex";
        function->Rec.A = 100;
        function->Rec.DistA = dist;
        function->Rec.P1A = p1;
        function->Rec.P2A = p2;
        auto v = std::make_unique<TValuation>();
        v->SetFunction(function);
        return v;
    };
    std::vector<std::unique_ptr<TValuation>> valuations;
    valuations.push_back(makeValuation(dsNone, 0, 0));
    valuations.push_back(makeValuation(dsNormal, 20, 0));
    valuations.push_back(makeValuation(dsTriangular, 50, 150));
    TValuationFunctions functions(nullptr, 2010, "");
    const TCellVariables noCell;
    // One slot per cell, input and valuation (3,000 × 20 × 3 = 180,000); both runs fill the slots
    // in that same nested order.
    std::vector<std::unique_ptr<TPopulationResult>> out(cells * 20 * 3);
    // The plain reference: the draws once, then per value the products,
    // sorted, and the medians.
    std::vector<TVec> draws;
    for (auto& v : valuations) {
        // A fixed A gives one draw, the value of A itself. The other two each get 100 draws, taken
        // before timing so that drawing is not counted.
        if (v->GetDistributionA() == dsNone) {
            draws.push_back({v->GetA()});
            continue;
        }
        draws.push_back(DrawCoefficient(v->GetDistributionA(), LatinHypercubePercentiles(100), {}, 100,
                                        static_cast<float>(v->GetP1A()), static_cast<float>(v->GetP2A())));
    }
    CompareInRounds(state, static_cast<double>(cells),
                    {{"plain",
                      [&] {
                          size_t k = 0;
                          for (const TOwned& cell : grid)
                              for (const auto& r : cell)
                                  for (const TVec& d : draws) {
                                      // With 100 draws and 20 percentiles the sample has 2,000
                                      // products, which fall 20 to each of the 100 bins.
                                      std::vector<float> sample;
                                      for (double a : d)
                                          for (float p : r->Percentiles()) sample.push_back(static_cast<float>(p * a));
                                      // The point estimate scales by the first draw, which for the
                                      // fixed valuation is A.
                                      out[k++] = TPopulationResult::FromSingles(PlainMedians(sample, 100),
                                                                                d[0] * r->GetPointEstimate(), 0, 0, 0);
                                  }
                      }},
                     {"valuation", [&] {
                          size_t k = 0;
                          for (size_t c = 0; c < cells; ++c)
                              for (const auto& r : grid[c])
                                  for (auto& v : valuations)
                                      out[k++] = functions.ValueResult(*v, *r, noCell, static_cast<int32_t>(c), 1);
                      }}});
}
BENCHMARK(ValuationOfPooledInputs)->Unit(benchmark::kMillisecond)->Iterations(3);

void WeightedPoolingOfFiveInputs(benchmark::State& state, bool monteCarlo) {
    const size_t cells = 3000;
    const int32_t n = 100;
    const auto grid = MakeGrid(cells, 5, n);
    auto tree = std::make_unique<TPoolingTree>();
    // All five elements sit under a single "root", addressed below as node 0.
    for (int c = 0; c < 5; ++c) tree->AddElement({"root", "f" + std::to_string(c)}, c);
    const std::vector<float> weights{0.1f, 0.15f, 0.2f, 0.25f, 0.3f};
    if (monteCarlo) {
        // Fixed-effects pooling with exact Monte Carlo weights at 5,000 iterations, generated from
        // copies of the first cell's results as in NationalGridPooling.
        tree->GetNode(0)->SetPoolingMethod(pmFixedEffects);
        tree->GetNode(0)->SetAdvancedPoolingMethod(apExactMonteCarlo);
        tree->GetNode(0)->SetMonteCarloIterations(5000);
        TOwned national;
        TRandomSource weightsRandom(9);
        for (int c = 0; c < 5; ++c) national.push_back(TPopulationResult::Copy(*grid[0][static_cast<size_t>(c)]));
        tree->GeneratePoolingWeights(Columns(national), weightsRandom);
    } else {
        tree->GetNode(0)->SetPoolingMethod(pmSubjectiveWeights);
        tree->GetNode(0)->SetWeights(TSingleArray(weights.begin(), weights.end()));
    }
    // The weights are read back from the node; the Monte Carlo reference uses them both for its
    // draw counts and for the point estimate.
    const TSingleArray stored = tree->GetNode(0)->Weights();
    std::vector<TPooledResults> pooled(cells);
    std::vector<std::unique_ptr<TPopulationResult>> plain(cells);
    auto fill = [&](size_t cell, TResultArrayArray& results) { results = Columns(grid[cell]); };
    auto store = [&](size_t cell, TPooledResults& out) { pooled[cell] = std::move(out); };
    CompareInRounds(state, static_cast<double>(cells),
                    {{"plain",
                      [&] {
                          // Each round restarts from seed 9, the seed PoolFromSeed also gives the
                          // tree.
                          TRandomSource random(9);
                          for (size_t cell = 0; cell < cells; ++cell) {
                              if (!monteCarlo) {
                                  // 10, 15, 20, 25, 30 reduce by 5 to 2, 3, 4, 5, 6.
                                  plain[cell] = PlainReplicated(grid[cell], 0, {2, 3, 4, 5, 6}, weights, n);
                                  continue;
                              }
                              std::vector<float> sample;
                              double pointEstimate = 0;
                              for (size_t w = 0; w < 5; ++w) {
                                  const TPopulationResult& r = *grid[cell][w];
                                  // Input w gets floor(5000 × weight) + 1 draws, so a weight of
                                  // 0.25 gives 1,251 draws; the product is taken in long double
                                  // before flooring.
                                  const int64_t m = static_cast<int64_t>(std::floor(5000.0L * stored[w])) + 1;
                                  for (int64_t d = 0; d < m; ++d)
                                      sample.push_back(r.Percentiles()[static_cast<size_t>(random.Below(n))]);
                                  pointEstimate += stored[w] * r.GetPointEstimate();
                              }
                              plain[cell] =
                                  TPopulationResult::FromSingles(PlainMedians(sample, n), pointEstimate, 0, 0, 0);
                          }
                      }},
                     {"tree_1thread", [&] { PoolFromSeed(*tree, cells, n, fill, store, 1); }},
                     {"tree_allcores", [&] { PoolFromSeed(*tree, cells, n, fill, store, 0); }}});
}
// The third argument picks the branch: false for subjective weights by replication, true for Monte
// Carlo weights.
BENCHMARK_CAPTURE(WeightedPoolingOfFiveInputs, SubjectiveWeights5, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(WeightedPoolingOfFiveInputs, MonteCarloWeights5, true)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace pooling_bench
}  // namespace kestro::bench
