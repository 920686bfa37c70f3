// The cell pass of a pooling tree over a whole grid on every core.
//
// Independent sums and sampling by exact weights draw from the run's random
// sequence in cell order. A first, cheap walk counts the numbers each cell
// takes; every cell then starts a source of its own where the sequence would
// stand when a single thread reached it (TRandomSource::Skip), so the results
// are the same whatever the number of threads, and the run's sequence is left
// where a single pass would leave it.
#include <vector>

#include "impact/apv/PoolingTree.h"
#include "impact/sampling/RandomSource.h"
#include "platform/Parallel.h"
#include "platform/ProgressLine.h"

namespace kestro {

namespace {

// Subjective weights are normalised and replicated on first use; that
// happens here, before the threads share the tree.
void PrepareSubtree(TPoolingNode& node, int32_t percentileCount) {
    node.PrepareSubjectiveWeights(percentileCount);
    for (int32_t i = 0; i < node.ChildCount(); ++i) PrepareSubtree(*node.GetChild(i), percentileCount);
}

struct TWorkerState {
    TResultArrayArray Results;
    TSampleBuffer Buffer;
    TRandomSource Random;
};

}  // namespace

void TPoolingTree::PoolCells(size_t cellCount, int32_t percentileCount, const TCellFill& fill, const TCellStore& store,
                             TRandomSource& random, unsigned threads) {
    PoolCells(
        {this}, cellCount, percentileCount, fill,
        [&](size_t cell, size_t, TPooledResults& pooled, unsigned) { store(cell, pooled); }, random, threads);
}

void TPoolingTree::PoolCells(const std::vector<TPoolingTree*>& trees, size_t cellCount, int32_t percentileCount,
                             const TCellFill& fill, const TTreeCellStore& store, TRandomSource& random,
                             unsigned threads) {
    for (TPoolingTree* tree : trees)
        for (const auto& root : tree->FRoots) PrepareSubtree(*root, percentileCount);

    std::vector<uint64_t> offsets(cellCount + 1, 0);
    {
        TResultArrayArray results;
        std::vector<int32_t> outputCounts;
        for (size_t cell = 0; cell < cellCount; ++cell) {
            fill(cell, results);
            uint64_t draws = 0;
            if (!results.empty())
                for (TPoolingTree* tree : trees)
                    for (const auto& root : tree->FRoots)
                        draws += static_cast<uint64_t>(root->CountDraws(results, outputCounts));
            outputCounts.clear();
            offsets[cell + 1] = offsets[cell] + draws;
        }
    }

    const TRandomSource start = random;
    std::vector<TWorkerState> workers(WorkerCount(threads, cellCount));
    TProgressLine progress("Pooling", "cells", cellCount);
    ParallelFor(cellCount, threads, [&](size_t cell, unsigned worker) {
        TWorkerState& state = workers[worker];
        fill(cell, state.Results);
        state.Random = start;
        state.Random.Skip(offsets[cell]);
        TPoolingContext context{&state.Random, &state.Buffer};
        for (size_t t = 0; t < trees.size(); ++t) {
            TPooledResults pooled;
            trees[t]->Pool(state.Results, pooled, context);
            store(cell, t, pooled, worker);
        }
        progress.Advance();
    });
    random.Skip(offsets[cellCount]);
}

}  // namespace kestro
