#pragma once
// The valuation pass of a pooling window in a run of an APV configuration:
// the pooled results of every cell valued by the window's valuations on every
// core, each thread with valuation functions of its own
// (ValuationFunctions.h), the values adjusted for income growth and held to
// the rule of impact/results/MissingResult.h, what it changed counted per
// valuation (impact/results/NotANumberCounter.h); and the valued cells where
// a gridded setup variable that a valuation reads has no value. Valuation
// draws no random numbers: the values are the same whatever the number of
// threads.
#include <cstdint>
#include <string>
#include <vector>

#include "impact/results/NotANumberCounter.h"

namespace kestro {

class TResult;
class TResultGrid;
class TResultGridCell;
class TValuation;
class TVariableGrid;
class TbInflationDataSet;

// Scales Result by the income growth factor F (not when F is not positive);
// missing values stay.
void AdjustForIncomeGrowth(TResult& result, float f);

struct TValuationPass {
    // The valuations in row order, the pooled result each values and the
    // income growth factor of each (MissingValue without an adjustment).
    std::vector<TValuation*> Valuations{};
    std::vector<int32_t> PooledOfValuation{};
    std::vector<float> IncomeGrowth{};
    // The setup variables of the cells (none: no variable cell), and what
    // the valuation functions of each thread are made with.
    const TVariableGrid* Variables = nullptr;
    TbInflationDataSet* Inflation = nullptr;
    int32_t CurrencyYear = 2000;
    std::string LagAdjustmentText = "1";

    // Values, of each of Cells that holds PooledCount pooled results or more,
    // its pooled results into the cell at its position of Values (made there
    // on the calling thread), Percentiles each, on Threads threads (0: one per
    // core). A missing pooled result has a missing value. WindowName names
    // the window in the progress line. Gives per valuation what the rule
    // changed.
    TNotANumbersByColumn Value(const std::vector<TResultGridCell*>& cells, size_t pooledCount, TResultGrid& values,
                               int32_t percentiles, const std::string& windowName, unsigned threads) const;

    // A gridded setup variable counts as 0 in a cell that none of its values
    // reached; a valuation that reads it there values the cell as if it were
    // 0. The warnings that say so, once per valuation and variable, with the
    // cells valued (of Cells, those that hold PooledCount pooled results and
    // the valuation's is not missing).
    std::vector<std::string> LackingVariableWarnings(const std::vector<TResultGridCell*>& cells, size_t pooledCount,
                                                     const std::string& windowName) const;
};

}  // namespace kestro
