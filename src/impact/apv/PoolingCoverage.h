#pragma once
// The coverage of what a pooling node pools: per input (an element below the
// node, a result column) the cells where it has a result, not a missing one,
// and the people of those results. A column whose results are missing in
// cells where another input of the node has results (a function that lacks
// its rates or air quality there, or comes out not a number) covers fewer
// people; the pooled figures that combine cells then combine results over
// different people: an aggregation onto another grid (a state total of one
// function over all its counties, of the other over some), and the national
// totals from which fixed and random effects weigh the inputs. The arithmetic
// stays as it is; the run says so, once per node.
#include <string>
#include <vector>

namespace kestro {

class TPoolingTree;
class TResultGrid;

// The warnings of the nodes of Trees that pool inputs of unequal coverage,
// tree by tree: Results holds the results the trees' elements index (one
// column per element) before any aggregation, Pooled those the trees pool
// (Results aggregated onto another grid definition when CellsCombined, else
// Results). The cells are looked at on Threads threads (0: every core), with
// the same warnings on any number.
// A node is named when some cell of Results holds results of some of its
// elements and missing results of others, some cell of Pooled holds results
// of all of them (a pooled result that is not missing), and its figures
// combine cells (CellsCombined, or weights of fixed or random effects at or
// below it): "Warning: Pooling window "PM2.5"
// pools inputs of unequal coverage at node "Mortality | Mortality, All
// Cause": "Krewski et al." has results in 4 cells (51,518 people), "Some" in
// 3 cells (38,639 people); its pooled figures combine results over different
// people." (the people left out where the results hold none).
std::vector<std::string> UnequalCoverageWarnings(const std::vector<TPoolingTree*>& trees, const TResultGrid& results,
                                                 const TResultGrid& pooled, bool cellsCombined, unsigned threads);

}  // namespace kestro
