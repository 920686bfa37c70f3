/*
 * Pools a result grid in a run. WeighByNationalTotals gives each tree its weights from the grid's
 * national totals, one group per column. PooledGrid builds the empty target grid for a tree.
 * PoolGrid runs the parallel cell pass that fills those targets. CellsOf fixes one cell order, and
 * PoolGrid uses that order to index both its fill and store callbacks, so cell index i names the
 * same source cell and target collection in both.
 */
#include "impact/apv/PoolGrid.h"

#include "impact/apv/PoolingTree.h"
#include "impact/results/MissingResult.h"
#include "impact/results/ResultGrid.h"
#include "platform/Parallel.h"

namespace kestro {

namespace {

// One group per result of the collection, holding that result alone.
void GroupsOf(const TResultCollection& results, TResultArrayArray& groups) {
    groups.resize(static_cast<size_t>(results.Count()));
    // Each group holds a pointer into the collection, so it stays valid only while that collection
    // lives. For the totals, the owning pointer lasts until WeighByNationalTotals returns.
    for (int32_t i = 0; i < results.Count(); ++i) groups[static_cast<size_t>(i)].assign(1, &results.GetItem(i));
}

// Whether a result of Results that Indices name is missing.
bool AnyMissing(const TResultCollection& results, const TIntegerArray& indices) {
    // Indices outside the collection are skipped rather than raising. A leaf naming a column this
    // cell lacks therefore does not make its pooled result missing.
    for (int32_t i : indices)
        if (i >= 0 && i < results.Count() && IsMissingResult(results.GetItem(i))) return true;
    return false;
}

}  // namespace

std::vector<TResultGridCell*> CellsOf(const TResultGrid& grid) {
    std::vector<TResultGridCell*> cells;
    cells.reserve(static_cast<size_t>(grid.CellCount()));
    // The static_cast assumes every cell the grid visits is a TResultGridCell.
    grid.ForEachCell([&](TGridCell& cell) { cells.push_back(static_cast<TResultGridCell*>(&cell)); });
    return cells;
}

void WeighByNationalTotals(const std::vector<TPoolingTree*>& trees, const TResultGrid& grid, TRandomSource& random,
                           unsigned threads, std::vector<std::string>& warnings, const TColumnName& name) {
    TNotANumbersByColumn notANumbers;
    // The totals that come out not a number are only warned of; weighing still goes ahead with
    // them.
    std::unique_ptr<TResultCollection> totals = grid.NationalTotals(threads, &notANumbers);
    AddNotANumberWarnings(
        warnings, notANumbers, grid.PercentileCount(),
        [&](size_t column) { return "The national total of " + name(column) + ", from which pooling weighs it,"; },
        {.One = nullptr,
         .Draws = "percentiles",
         .AloneMissing = " and gives it no weight",
         .AloneLeftOut = ", which its weight leaves out"});
    TResultArrayArray groups;
    GroupsOf(*totals, groups);
    // The trees draw from the same sequence one after another, so their order changes the numbers
    // each tree draws.
    for (TPoolingTree* tree : trees) tree->GeneratePoolingWeights(groups, random);
}

std::unique_ptr<TResultGrid> PooledGrid(TbGridDefinition* definition, int32_t percentiles, TPoolingTree& tree,
                                        const std::string& windowName, bool withRows) {
    auto grid = std::make_unique<TResultGrid>(definition);
    grid->SetPercentileCount(percentiles);
    TResultInfoCollection& infos = grid->Infos();
    const TStringArray& levels = tree.LevelNames();
    infos.GetKeys() = levels;
    infos.GetKeys().push_back(PoolingWindowKey);
    if (!withRows) return grid;
    for (int32_t r = 0; r < tree.PooledLeafNodeCount(); ++r) {
        const TStringArray& keys = tree.GetPooledLeafNode(r)->Keys;
        TResultInfo& info = infos.AddNew();
        // The loop stops at the shorter of keys and levels. With 3 levels and 2 keys, only the
        // first two levels get a value.
        for (size_t k = 0; k < keys.size() && k < levels.size(); ++k) info.SetValue(levels[k], keys[k]);
        info.SetValue(PoolingWindowKey, windowName);
    }
    return grid;
}

TNotANumbersByColumn PoolGrid(const TResultGrid& source, const std::vector<TPoolingTree*>& trees,
                              const std::vector<TResultGrid*>& targets, TRandomSource& random, unsigned threads) {
    const std::vector<TResultGridCell*> cells = CellsOf(source);
    std::vector<std::vector<TResultCollection*>> targetCells(targets.size());
    // targetCells[t][i] is the target collection for cells[i], matching the index the cell pass
    // stores by.
    for (size_t t = 0; t < targets.size(); ++t)
        for (TResultGridCell* cell : cells)
            targetCells[t].push_back(&targets[t]->CellAt(cell->Column, cell->Row).GetResults());
    // Per tree, the columns below each pooled result.
    std::vector<std::vector<TIntegerArray>> below(trees.size());
    for (size_t t = 0; t < trees.size(); ++t)
        for (int32_t r = 0; r < trees[t]->PooledLeafNodeCount(); ++r)
            below[t].push_back(trees[t]->GetPooledLeafNode(r)->ElementIndices);
    // Counted per tree, each worker on its own counts.
    TNotANumberCounter kept(trees.size(), WorkerCount(threads, cells.size()));
    TPoolingTree::PoolCells(
        trees, cells.size(), source.PercentileCount(),
        [&](size_t cell, TResultArrayArray& groups) { GroupsOf(cells[cell]->GetResults(), groups); },
        [&](size_t cell, size_t tree, TPooledResults& pooled, unsigned worker) {
            const TResultCollection& inputs = cells[cell]->GetResults();
            for (size_t r = 0; r < pooled.size(); ++r) {
                // A pooled result with no matching leaf entry, when r reaches below[tree].size(),
                // is counted as kept without a missing check.
                if (r < below[tree].size() && AnyMissing(inputs, below[tree][r]))
                    MarkMissing(*pooled[r]);
                else
                    kept.Keep(*pooled[r], tree, worker);
            }
            TResultCollection& results = *targetCells[tree][cell];
            // The results are moved only after marking and counting, which leaves the entries of
            // pooled empty afterwards.
            for (auto& result : pooled) results.Add(std::move(result));
        },
        random, threads);
    return kept.Totals();
}

}  // namespace kestro
