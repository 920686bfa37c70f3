#include "impact/apv/PoolingCoverage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "impact/apv/PoolingTree.h"
#include "impact/results/MissingResult.h"
#include "impact/results/ResultGrid.h"
#include "objects/base/StringUtilities.h"
#include "platform/Parallel.h"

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

// The cells of a grid that hold results, in the order of a pass over them.
std::vector<const TResultCollection*> CellResults(const TResultGrid& grid) {
    std::vector<const TResultCollection*> cells;
    grid.ForEachCell([&](TGridCell& cell) {
        auto& resultCell = static_cast<TResultGridCell&>(cell);
        if (resultCell.HasResults()) cells.push_back(&resultCell.GetResults());
    });
    return cells;
}

// What a cell holds of a column.
enum TSeen : uint8_t { seNone, seResult, seMissing };

// Whether some cell of Grid holds a result of every input, none missing.
bool AnyCellWithEvery(const TResultGrid& grid, const TIntegerArray& inputs) {
    for (const TResultCollection* results : CellResults(grid))
        if (std::all_of(inputs.begin(), inputs.end(), [&](int32_t i) {
                return i >= 0 && i < results->Count() && !IsMissingResult(results->GetItem(i));
            }))
            return true;
    return false;
}

// A node to look at: its tree and pooled leaf.
struct TNode {
    TPoolingTree* Tree;
    const TPooledLeafNode* Leaf;
};

// The warning of a node whose inputs have unequal coverage: the cells of
// Cells where each input has a result, and their people.
std::string CoverageWarning(const TNode& node, const std::vector<const TResultCollection*>& cells) {
    const TIntegerArray& inputs = node.Leaf->ElementIndices;
    std::vector<int64_t> withResults(inputs.size(), 0);
    std::vector<double> people(inputs.size(), 0);
    for (const TResultCollection* results : cells)
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i] < 0 || inputs[i] >= results->Count()) continue;
            const TResult& result = results->GetItem(inputs[i]);
            if (IsMissingResult(result)) continue;
            ++withResults[i];
            if (std::isfinite(result.GetPopulation()) && result.GetPopulation() > 0)
                people[i] += result.GetPopulation();
        }
    const bool anyPeople = std::any_of(people.begin(), people.end(), [](double p) { return p > 0; });
    std::map<int32_t, const TElement*> elements;
    for (int32_t e = 0; e < node.Tree->ElementCount(); ++e)
        if (const TElement* element = node.Tree->GetElement(e)) elements[element->Index()] = element;
    const size_t levels = node.Leaf->Node->Keys().size();
    std::string text = "Warning: Pooling window \"" + node.Tree->PoolingWindowName() +
                       "\" pools inputs of unequal coverage at node \"" + NodeName(*node.Leaf) + "\": ";
    for (size_t i = 0; i < inputs.size(); ++i) {
        const auto element = elements.find(inputs[i]);
        std::string name = element == elements.end() ? "" : JoinedKeys(element->second->Keys(), levels);
        if (name.empty() && element != elements.end()) name = JoinedKeys(element->second->Keys(), 0);
        text += (i == 0 ? "" : ", ") + ("\"" + name + "\"") + (i == 0 ? " has results in " : " in ") +
                CountText(withResults[i], "cell", "cells") +
                (anyPeople ? " (" + GroupedCount(std::llround(people[i])) + " people)" : "");
    }
    return text + "; its pooled figures combine results over different people.";
}

}  // namespace

std::vector<std::string> UnequalCoverageWarnings(const std::vector<TPoolingTree*>& trees, const TResultGrid& results,
                                                 const TResultGrid& pooled, bool cellsCombined, unsigned threads) {
    // The nodes that pool two or more inputs and whose figures combine cells,
    // and the columns they read, each given a slot.
    std::vector<TNode> nodes;
    std::map<int32_t, size_t> slots;
    for (TPoolingTree* tree : trees)
        for (int32_t r = 0; r < tree->PooledLeafNodeCount(); ++r) {
            const TPooledLeafNode& leaf = *tree->GetPooledLeafNode(r);
            if (!leaf.Node || leaf.Node->PoolingMethod() == pmNone || leaf.ElementIndices.size() < 2) continue;
            if (!cellsCombined && !WeighsByTotals(*leaf.Node)) continue;
            nodes.push_back({tree, &leaf});
            for (int32_t column : leaf.ElementIndices) slots.emplace(column, slots.size());
        }
    if (nodes.empty()) return {};

    // One pass over the cells, on every core, notes what each holds of each
    // column read; the nodes then read those notes.
    const std::vector<const TResultCollection*> cells = CellResults(results);
    std::vector<uint8_t> seen(cells.size() * slots.size(), seNone);
    ParallelFor(cells.size(), threads, [&](size_t c, unsigned) {
        const TResultCollection& cellResults = *cells[c];
        for (const auto& [column, slot] : slots)
            if (column >= 0 && column < cellResults.Count())
                seen[c * slots.size() + slot] =
                    IsMissingResult(cellResults.GetItem(column)) ? uint8_t(seMissing) : uint8_t(seResult);
    });

    std::vector<std::string> warnings;
    for (const TNode& node : nodes) {
        std::vector<size_t> own;
        for (int32_t column : node.Leaf->ElementIndices) own.push_back(slots.at(column));
        bool unequal = false;
        for (size_t c = 0; c < cells.size() && !unequal; ++c) {
            size_t held = 0, present = 0;
            for (size_t slot : own) {
                const uint8_t s = seen[c * slots.size() + slot];
                held += s != seNone ? 1 : 0;
                present += s == seResult ? 1 : 0;
            }
            unequal = present > 0 && present < held;
        }
        // A node whose pooled results are all missing combines nothing.
        if (unequal && AnyCellWithEvery(pooled, node.Leaf->ElementIndices))
            warnings.push_back(CoverageWarning(node, cells));
    }
    return warnings;
}

}  // namespace kestro
