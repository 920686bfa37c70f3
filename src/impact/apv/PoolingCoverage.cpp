#include "impact/apv/PoolingCoverage.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "impact/apv/PoolingTree.h"
#include "impact/results/MissingResult.h"
#include "impact/results/ResultGrid.h"
#include "objects/base/StringUtilities.h"

namespace kestro {

namespace {

// Whether fixed or random effects weigh inputs at Node or below it: their
// weights come from the national totals, sums over every cell.
bool WeighsByTotals(const TPoolingNode& node) {
    if (node.PoolingMethod() == pmFixedEffects || node.PoolingMethod() == pmRandomFixedEffects) return true;
    for (int32_t i = 0; i < node.ChildCount(); ++i)
        if (WeighsByTotals(*node.GetChild(i))) return true;
    return false;
}

// Keys joined as the description of a window writes a node: "Mortality |
// Mortality, All Cause"; empty keys (the levels above a node) left out.
std::string JoinedKeys(const TStringArray& keys, size_t from) {
    std::string text;
    for (size_t k = from; k < keys.size(); ++k)
        if (!keys[k].empty()) text += (text.empty() ? "" : " | ") + keys[k];
    return text;
}

// The whole key path of a pooled leaf node: the keys above it and its own.
std::string NodeName(const TPooledLeafNode& leaf) {
    TStringArray keys(leaf.Keys.begin(), leaf.Keys.end() - (leaf.Keys.empty() ? 0 : 1));
    const TStringArray& own = leaf.Node->Keys();
    for (size_t k = keys.size(); k < own.size(); ++k) keys.push_back(own[k]);
    return JoinedKeys(keys, 0);
}

struct TCoverage {
    int64_t Cells = 0;
    double People = 0;
};

// Calls Visit(results) for each cell of Grid that holds results.
template <class Visit>
void ForEachCellResults(const TResultGrid& grid, Visit&& visit) {
    grid.ForEachCell([&](TGridCell& cell) {
        auto& resultCell = static_cast<TResultGridCell&>(cell);
        if (resultCell.HasResults()) visit(resultCell.GetResults());
    });
}

// Whether some cell of Grid holds a result of every input, none missing.
bool AnyCellWithEvery(const TResultGrid& grid, const TIntegerArray& inputs) {
    bool found = false;
    ForEachCellResults(grid, [&](const TResultCollection& results) {
        found = found || std::all_of(inputs.begin(), inputs.end(), [&](int32_t i) {
                    return i >= 0 && i < results.Count() && !IsMissingResult(results.GetItem(i));
                });
    });
    return found;
}

}  // namespace

std::vector<std::string> UnequalCoverageWarnings(TPoolingTree& tree, const TResultGrid& results,
                                                 const TResultGrid& pooled, bool cellsCombined) {
    std::vector<std::string> warnings;
    std::map<int32_t, const TElement*> elements;
    for (int32_t e = 0; e < tree.ElementCount(); ++e)
        if (const TElement* element = tree.GetElement(e)) elements[element->Index()] = element;
    for (int32_t r = 0; r < tree.PooledLeafNodeCount(); ++r) {
        const TPooledLeafNode& leaf = *tree.GetPooledLeafNode(r);
        const TIntegerArray& inputs = leaf.ElementIndices;
        if (!leaf.Node || leaf.Node->PoolingMethod() == pmNone || inputs.size() < 2) continue;
        if (!cellsCombined && !WeighsByTotals(*leaf.Node)) continue;
        std::vector<TCoverage> coverage(inputs.size());
        bool unequal = false;
        ForEachCellResults(results, [&](const TResultCollection& cellResults) {
            size_t held = 0, present = 0;
            for (size_t i = 0; i < inputs.size(); ++i) {
                if (inputs[i] < 0 || inputs[i] >= cellResults.Count()) continue;
                ++held;
                const TResult& result = cellResults.GetItem(inputs[i]);
                if (IsMissingResult(result)) continue;
                ++present;
                ++coverage[i].Cells;
                if (std::isfinite(result.GetPopulation()) && result.GetPopulation() > 0)
                    coverage[i].People += result.GetPopulation();
            }
            unequal = unequal || (present > 0 && present < held);
        });
        // A node whose pooled results are all missing combines nothing.
        if (!unequal || !AnyCellWithEvery(pooled, inputs)) continue;
        bool people = false;
        for (const TCoverage& c : coverage) people = people || c.People > 0;
        const size_t levels = leaf.Node->Keys().size();
        std::string text = "Warning: Pooling window \"" + tree.PoolingWindowName() +
                           "\" pools inputs of unequal coverage at node \"" + NodeName(leaf) + "\": ";
        for (size_t i = 0; i < inputs.size(); ++i) {
            const auto element = elements.find(inputs[i]);
            std::string name = element == elements.end() ? "" : JoinedKeys(element->second->Keys(), levels);
            if (name.empty() && element != elements.end()) name = JoinedKeys(element->second->Keys(), 0);
            text += (i == 0 ? "" : ", ") + ("\"" + name + "\"") + (i == 0 ? " has results in " : " in ") +
                    CountText(coverage[i].Cells, "cell", "cells") +
                    (people ? " (" + GroupedCount(std::llround(coverage[i].People)) + " people)" : "");
        }
        warnings.push_back(text + "; its pooled figures combine results over different people.");
    }
    return warnings;
}

}  // namespace kestro
