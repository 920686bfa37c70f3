/*
 * Values the pooled results of each cell that holds enough of them, once per valuation, and
 * collects warnings for gridded setup variables that lack a value in valued cells. Value gives
 * each worker thread its own TValuationFunctions, because that object reuses its draws and buffers
 * from call to call. It scales each value by the valuation's income growth factor and counts what
 * the missing-value rule changed, per valuation and worker. LackingVariableWarnings selects cells
 * by the same test as Value, so it counts exactly the cells Value valued.
 */
#include "impact/apv/ValuationPass.h"

#include <algorithm>
#include <memory>

#include "impact/apv/Valuation.h"
#include "impact/apv/ValuationFunctions.h"
#include "impact/datagrids/VariableGrid.h"
#include "impact/results/MissingResult.h"
#include "impact/results/ResultGrid.h"
#include "objects/base/StringUtilities.h"
#include "objects/base/dDefTypes.h"
#include "platform/Parallel.h"
#include "platform/ProgressLine.h"

namespace kestro {

void AdjustForIncomeGrowth(TResult& result, float f) {
    // Written as !(f > 0) so that zero, a negative factor and a NaN factor all leave the result
    // unchanged; with f = 1.1 a point estimate of 100 becomes 110.
    if (!(f > 0)) return;
    if (result.GetPointEstimate() != MissingValue) result.SetPointEstimate(result.GetPointEstimate() * f);
    for (int32_t p = 0; p < result.GetPercentileCount(); ++p)
        if (result.GetPercentile(p) != MissingValue)
            result.SetPercentile(p, static_cast<float>(static_cast<double>(result.GetPercentile(p)) * f));
}

TNotANumbersByColumn TValuationPass::Value(const std::vector<TResultGridCell*>& cells, size_t pooledCount,
                                           TResultGrid& values, int32_t percentiles, const std::string& windowName,
                                           unsigned threads) const {
    // Each target collection is looked up here, on the calling thread, so the workers only add to
    // collections that already exist.
    std::vector<TResultCollection*> targets;
    targets.reserve(cells.size());
    for (TResultGridCell* cell : cells) targets.push_back(&values.CellAt(cell->Column, cell->Row).GetResults());
    const unsigned workers = WorkerCount(threads, cells.size());
    std::vector<std::unique_ptr<TValuationFunctions>> functions(workers);
    // A constructor failure, such as a currency year the inflation dataset lacks, ends the pass
    // before any cell is valued.
    for (auto& f : functions) f = std::make_unique<TValuationFunctions>(Inflation, CurrencyYear, LagAdjustmentText);
    // Every worker's object is built from the same inflation dataset and year, so checking the
    // valuations against the first one covers all of them.
    if (!functions.empty())
        for (const TValuation* valuation : Valuations) functions.front()->CheckInflationRead(*valuation);
    // Sized by valuation and worker so that each worker counts into its own slots without sharing.
    TNotANumberCounter kept(Valuations.size(), workers);
    TProgressLine progress("Valuing pooling window \"" + windowName + "\"", "cells", cells.size());
    ParallelFor(cells.size(), threads, [&](size_t c, unsigned worker) {
        TResultGridCell& cell = *cells[c];
        TResultCollection& pooled = cell.GetResults();
        // A cell with fewer pooled results than pooledCount gets no values, but it still advances
        // the progress line.
        if (pooled.Count() >= static_cast<int32_t>(pooledCount)) {
            const TVariableGridCell* variableCell =
                Variables ? Variables->GetVariableCell(cell.Column, cell.Row) : nullptr;
            // Left empty when there is no variable grid or no cell at this position; a valuation
            // that then reads a setup variable raises EValuationError.
            TCellVariables cellVariables;
            if (variableCell)
                cellVariables = [variableCell](const std::string& name) { return variableCell->GetValue(name); };
            for (size_t v = 0; v < Valuations.size(); ++v) {
                TResult& input = pooled.GetItem(PooledOfValuation[v]);
                // A missing pooled result has a missing value; a value that comes out
                // not a number (beyond single precision) follows the rule of MissingResult.h.
                std::unique_ptr<TPopulationResult> value =
                    IsMissingResult(input)
                        ? CreateMissingResult(percentiles)
                        : functions[worker]->ValueResult(*Valuations[v], input, cellVariables, cell.Column, cell.Row);
                // This also runs on a missing result, whose missing values stay as they are.
                AdjustForIncomeGrowth(*value, IncomeGrowth[v]);
                // Counted before the move below, which leaves value empty.
                kept.Keep(*value, v, worker);
                targets[c]->Add(std::move(value));
            }
        }
        progress.Advance();
    });
    return kept.Totals();
}

std::vector<std::string> TValuationPass::LackingVariableWarnings(const std::vector<TResultGridCell*>& cells,
                                                                 size_t pooledCount,
                                                                 const std::string& windowName) const {
    std::vector<std::string> warnings;
    // Without a variable grid, no variable can lack a value.
    if (!Variables) return warnings;
    for (size_t v = 0; v < Valuations.size(); ++v) {
        std::vector<int32_t> read;
        // A function text the engine cannot compile raises its error here.
        for (const std::string& name : ValuationSetupVariables(Valuations[v]->GetFunctionText())) {
            const TVariableRef ref = Variables->Find(name);
            // Only gridded variables are counted, and a gridded index is counted once per
            // valuation even when the text writes its name more than once.
            if (ref.Gridded < 0 || std::find(read.begin(), read.end(), ref.Gridded) != read.end()) continue;
            read.push_back(ref.Gridded);
            int64_t lacking = 0;
            for (TResultGridCell* cell : cells) {
                TResultCollection& pooled = cell->GetResults();
                // This is the same selection as Value: enough pooled results and a pooled result
                // for this valuation that is not missing.
                if (pooled.Count() < static_cast<int32_t>(pooledCount) ||
                    IsMissingResult(pooled.GetItem(PooledOfValuation[v])))
                    continue;
                const TVariableGridCell* variableCell = Variables->GetVariableCell(cell->Column, cell->Row);
                // A cell with no variable cell at all is not counted here.
                if (variableCell && !variableCell->HasValueAt(ref)) ++lacking;
            }
            if (lacking > 0)
                warnings.push_back(
                    "Warning: Setup variable \"" + Variables->GriddedNames()[static_cast<size_t>(ref.Gridded)] +
                    "\" has no value in " + CountText(lacking, "cell", "cells") + " valued by valuation \"" +
                    Valuations[v]->Name() + "\" of pooling window \"" + windowName + "\"; it counts as 0 there.");
        }
    }
    return warnings;
}

}  // namespace kestro
