#pragma once
// The pooling of a whole result grid in a run of an APV configuration: the
// trees' weights from the national totals of the grid, the grid that holds a
// tree's pooled results, and the cell pass that pools every cell of a grid by
// each tree on every core. The totals and the pooled results follow the rule
// of impact/results/MissingResult.h, and what it changed is counted
// (impact/results/NotANumberCounter.h): the weights warn of the totals, the
// cell pass gives its counts per tree to the caller, which words them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "impact/results/NotANumberCounter.h"

namespace kestro {

class TPoolingTree;
class TRandomSource;
class TResultGrid;
class TResultGridCell;
class TbGridDefinition;

// The key of a pooled grid that names the pooling window of its results.
inline constexpr char PoolingWindowKey[] = "Pooling Window";

// The name of column I of a grid, as warnings give it in a sentence
// ("health impact function ...", "valuation ...").
using TColumnName = std::function<std::string(size_t column)>;

// The cells of a grid in the order of a pass over columns, then rows.
std::vector<TResultGridCell*> CellsOf(const TResultGrid& grid);

// The fixed- and random-effects weights of each tree in turn from the
// national totals of Grid (summed on Threads threads), one group per column,
// drawing from Random. Warns of each total that comes out not a number, its
// column named by Name.
void WeighByNationalTotals(const std::vector<TPoolingTree*>& trees, const TResultGrid& grid, TRandomSource& random,
                           unsigned threads, std::vector<std::string>& warnings, const TColumnName& name);

// The grid of a tree's pooled results: on Definition, the tree's level names
// and "Pooling Window" as keys and, when WithRows, one row per pooled leaf
// node holding its keys and the window name.
std::unique_ptr<TResultGrid> PooledGrid(TbGridDefinition* definition, int32_t percentiles, TPoolingTree& tree,
                                        const std::string& windowName, bool withRows = true);

// The cell pass of pooling: every cell of Source pooled by each tree into the
// cell at its position of the tree's target grid (made here, on the calling
// thread, before the threads fill them). A pooled result with a missing
// result below it is missing: it is pooled all the same, so that the random
// numbers drawn do not depend on which results are missing. Any other pooled
// result follows the rule of MissingResult.h (a sum beyond single precision
// has no number); what it changed is given per tree.
TNotANumbersByColumn PoolGrid(const TResultGrid& source, const std::vector<TPoolingTree*>& trees,
                              const std::vector<TResultGrid*>& targets, TRandomSource& random, unsigned threads);

}  // namespace kestro
