#pragma once
// Pooling trees: which result columns are pooled together, and how.
//
// Every result column (a health impact function, or a function and a
// valuation) is an element with a key path, one key per level (dataset,
// endpoint group, endpoint, ...). The tree merges equal key prefixes into
// shared nodes; a node spans one or more levels, and any node may carry a
// pooling method that combines the results below it. The pooled leaf nodes,
// the nodes that pool something or stand for one element, in depth-first
// order, are the output columns of pooling.
//
// Pooling itself (PoolingMethods.cpp) runs twice per tree: the national pass
// (GeneratePoolingWeights) over the national totals stores the fixed- and
// random-effects weights in the nodes; the cell pass (Pool) pools each cell
// with those weights; PoolCells runs it over a whole grid on every core.
//
// Stream form (little-endian; strings are an Int32 length and the bytes):
//   tree: advanced method (byte), iterations (Int32), root count, roots,
//         level-name count, level names, window name;
//   node: key count, keys, method (byte), advanced method (byte), weights,
//         means, standard deviations (each an Int32 count and Singles),
//         iterations (Int32), child count, children, has element (byte),
//         element when present;
//   element: key count, keys, index (Int32).
// Counts are checked against the bytes left and nesting against a depth
// limit; a damaged stream raises EStreamError.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "impact/apv/OwningList.h"
#include "impact/results/Uncertainty.h"
#include "objects/base/dDefTypes.h"

namespace kestro {

class TKestroLog;
class TRandomSource;
class TStream;

enum TPoolingMethod : uint8_t {
    pmNone = 0,
    pmSumDependent = 1,
    pmSumIndependent = 2,
    pmSubtractionDependent = 3,
    pmSubtractionIndependent = 4,
    pmSubjectiveWeights = 5,
    pmFixedEffects = 6,
    pmRandomFixedEffects = 7
};

enum TAdvancedPoolingMethod : uint8_t { apRoundToTwoDigits = 0, apRoundToThreeDigits = 1, apExactMonteCarlo = 2 };

constexpr int32_t DefaultMonteCarloIterations = 5000;
// The most Monte Carlo iterations a tree or node may ask for: a node's draws
// are held in memory for every cell it pools, and each costs as many random draws.
constexpr int32_t MaxMonteCarloIterations = 1000000;

// Level names that trees of older files carry and this system no longer
// keeps: a tree read from a file drops them, and their keys go with them.
bool IsDroppedLevelName(const std::string& name);

// Pooled results: new results owned by whoever holds the array.
using TPooledResults = std::vector<std::unique_ptr<TResult>>;

// What one pooling call works with: the random source it draws from and the
// sample buffer of its thread. The tree's Pool with a random source alone
// uses a buffer of the tree's own.
struct TPoolingContext {
    TRandomSource* Random = nullptr;
    TSampleBuffer* Buffer = nullptr;
};

class TElement {
public:
    TElement(TStringArray keys, int32_t index) : FKeys(std::move(keys)), FIndex(index) {}
    // A copy of Source, or empty keys and index -1 when Source is nullptr.
    static std::unique_ptr<TElement> CreateCopy(const TElement* source);

    int32_t Index() const { return FIndex; }
    const TStringArray& Keys() const { return FKeys; }

    void SaveToStream(TStream& stream) const;
    static std::unique_ptr<TElement> LoadFromStream(TStream& stream);

private:
    TStringArray FKeys;
    int32_t FIndex;
};

class TPoolingNode;
using TPoolingNodeList = std::vector<std::unique_ptr<TPoolingNode>>;

struct TPooledLeafNode {
    // The key of each level on the way down, ending with the node's own key
    // at its first level.
    TStringArray Keys;
    // The indices of every element below the node, depth-first.
    TIntegerArray ElementIndices;
    TPoolingNode* Node = nullptr;  // not owned
};

class TPoolingNode {
public:
    TPoolingNode() = default;
    ~TPoolingNode();
    TPoolingNode(const TPoolingNode&) = delete;
    TPoolingNode& operator=(const TPoolingNode&) = delete;

    // A deep copy without parent; replication counts are not copied.
    static std::unique_ptr<TPoolingNode> CreateCopy(const TPoolingNode& source);
    // FirstLevel empty keys, then Keys[FirstLevel ..]; an element (Keys,
    // ElementIndex) unless ElementIndex is -1.
    static std::unique_ptr<TPoolingNode> CreateLeaf(const TStringArray& keys, int32_t elementIndex, int32_t firstLevel);
    // FirstLevel empty keys, then the list's entries from FirstLevel on.
    static std::unique_ptr<TPoolingNode> CreateFromKeys(const TStringArray& keys, int32_t firstLevel);

    // The key at Level; empty past the end.
    std::string GetKey(int32_t level) const;
    int32_t KeyCount() const { return static_cast<int32_t>(FKeys.size()); }
    const TStringArray& Keys() const { return FKeys; }
    const TElement* Element() const { return FElement.get(); }
    // The element's index; -1 without element.
    int32_t ElementIndex() const { return FElement ? FElement->Index() : -1; }

    uint8_t PoolingMethod() const { return FPoolingMethod; }
    // A switch between no method and some method marks the node changed and
    // clears the subjective weights above it; Subjective Weights also sets the
    // advanced method to 0.
    void SetPoolingMethod(uint8_t method);
    uint8_t AdvancedPoolingMethod() const { return FAdvancedPoolingMethod; }
    // Stores Method, or 0 on a Subjective Weights node.
    void SetAdvancedPoolingMethod(uint8_t method);
    int32_t MonteCarloIterations() const { return FMonteCarloIterations; }
    void SetMonteCarloIterations(int32_t iterations) { FMonteCarloIterations = iterations; }

    const TSingleArray& Weights() const { return FWeights; }
    // The user's subjective weights (not yet normalised).
    void SetWeights(const TSingleArray& weights);
    const TSingleArray& Means() const { return FMeans; }
    const TSingleArray& StdDevs() const { return FStdDevs; }
    bool WeightsNormalised() const { return FWeightsNormalised; }
    const TIntegerArray& ReplicationCounts() const { return FReplicationCounts; }
    int32_t ReplicationTotal() const { return FReplicationTotal; }

    int32_t ChildCount() const { return static_cast<int32_t>(FChildren.size()); }
    TPoolingNode* GetChild(int32_t index) const;
    TPoolingNode* Parent() const { return FParent; }

    // Starting here and walking up through parents without a method, the
    // first Subjective Weights node loses its weights; any other method stops.
    void ClearSubjectiveWeights();
    // This node's changed flag or any descendant's.
    bool IsChanged() const;

    // Inserts the key path below this node from Level; True when the tree
    // changed.
    bool InsertPath(const TStringArray& keys, int32_t elementIndex, int32_t iterations, uint8_t advancedMethod,
                    int32_t level);

    void CollectLeaves(std::vector<TPooledLeafNode>& leaves, std::vector<const TElement*>& elements,
                       const TStringArray& path);
    void CollectPooledLeafNodes(std::vector<TPooledLeafNode>& leaves, const TStringArray& path);
    void CollectElements(std::vector<const TElement*>& elements) const;
    void CollectElementIndices(TIntegerArray& indices) const;

    // Adds the node to Log, consuming the front of the weight, mean and
    // standard-deviation queues it is given.
    struct TLogArrays;
    void AddToLog(TKestroLog& log, TLogArrays& arrays) const;

    void SaveToStream(TStream& stream) const;
    // Depth counts the nodes above this one (a limit guards against damage).
    static std::unique_ptr<TPoolingNode> LoadFromStream(TStream& stream, int32_t version, int32_t depth = 0);
    // Removes the key of Level from this node and every descendant.
    void DropLevel(int32_t level);

    // ---- pooling (PoolingMethods.cpp)
    // The cell pass: the node's outputs appended to Pooled.
    void Pool(const TResultArrayArray& results, TPooledResults& pooled, TPoolingContext& context);
    // The national pass: fixed and random effects compute their weights.
    void PoolNational(const TResultArrayArray& results, TPooledResults& pooled, TPoolingContext& context);
    // Normalises subjective weights and fixes their replication counts for
    // results of PercentileCount percentiles, as the first pooling would.
    void PrepareSubjectiveWeights(int32_t percentileCount);
    // How many random numbers the cell pass of these results takes below
    // this node; the percentile counts of its outputs are appended.
    int64_t CountDraws(const TResultArrayArray& results, std::vector<int32_t>& outputCounts) const;

private:
    friend class TPoolingTree;

    void PoolRecursive(const TResultArrayArray& results, TPooledResults& pooled, TPoolingContext& context,
                       bool national);
    void Dispatch(const TResultArrayArray& groups, TPooledResults& pooled, TPoolingContext& context,
                  bool computeWeights);
    void PoolDependent(const TResultArray& inputs, uint8_t mode, TPooledResults& pooled);
    void PoolIndependent(const TResultArray& inputs, uint8_t mode, TPooledResults& pooled, TPoolingContext& context);
    void PoolSubjectiveWeights(const TResultArray& inputs, TPooledResults& pooled, TPoolingContext& context);
    void PoolFixedEffects(const TResultArray& inputs, TPooledResults& pooled, TPoolingContext& context,
                          bool computeWeights);
    void PoolRandomFixedEffects(const TResultArray& inputs, TPooledResults& pooled, TPoolingContext& context,
                                bool computeWeights);
    void ComputeFixedEffectsWeights(const TResultArray& inputs);
    void ComputeReplicationCounts(int32_t percentileCount, bool reduce);
    void PoolByRoundedWeights(const TResultArray& inputs, TPooledResults& pooled, TPoolingContext& context);
    void PoolByMonteCarloWeights(const TResultArray& inputs, TPooledResults& pooled, TPoolingContext& context);
    void CheckWeightCount(size_t inputs, size_t weights) const;
    std::string DisplayName() const;
    std::string DisplayNameForErrors() const;
    std::string PoolingMethodText() const;
    int64_t MethodDraws(const std::vector<std::vector<int32_t>>& groups) const;

    TStringArray FKeys;
    std::unique_ptr<TElement> FElement;
    uint8_t FPoolingMethod = pmNone;
    uint8_t FAdvancedPoolingMethod = apRoundToTwoDigits;
    bool FWeightsNormalised = false;
    int32_t FMonteCarloIterations = DefaultMonteCarloIterations;
    TPoolingNodeList FChildren;
    TPoolingNode* FParent = nullptr;
    bool FChanged = false;
    TIntegerArray FReplicationCounts;
    int32_t FReplicationTotal = 0;
    TSingleArray FWeights;
    TSingleArray FMeans;
    TSingleArray FStdDevs;
};

class TPoolingTree {
public:
    TPoolingTree();
    ~TPoolingTree();
    TPoolingTree(const TPoolingTree&) = delete;
    TPoolingTree& operator=(const TPoolingTree&) = delete;

    static std::unique_ptr<TPoolingTree> CreateCopy(const TPoolingTree& source);

    // Inserts a key path (one key per level, not empty; keys compared
    // exactly); True when the tree changed.
    bool AddElement(const TStringArray& keys, int32_t elementIndex);

    int32_t NodeCount() const { return static_cast<int32_t>(FRoots.size()); }
    // The root; nullptr past the end.
    TPoolingNode* GetNode(int32_t index) const;

    // The derived lists, rebuilt first when the tree is dirty; the getters
    // give nullptr past the end.
    int32_t PooledLeafNodeCount();
    TPooledLeafNode* GetPooledLeafNode(int32_t index);
    int32_t ElementCount();
    const TElement* GetElement(int32_t index);
    bool IsDirty() const;
    void RebuildLists();

    TStringArray& LevelNames() { return FLevelNames; }
    const TStringArray& LevelNames() const { return FLevelNames; }
    uint8_t AdvancedPoolingMethod() const { return FAdvancedPoolingMethod; }
    void SetAdvancedPoolingMethod(uint8_t method) { FAdvancedPoolingMethod = method; }
    int32_t MonteCarloIterations() const { return FMonteCarloIterations; }
    void SetMonteCarloIterations(int32_t iterations) { FMonteCarloIterations = iterations; }
    const std::string& PoolingWindowName() const { return FPoolingWindowName; }
    void SetPoolingWindowName(const std::string& name) { FPoolingWindowName = name; }

    // A new log of the tree (the caller owns it).
    std::unique_ptr<TKestroLog> BuildLog() const;

    void SaveToStream(TStream& stream) const;
    // Version is that of the enclosing file. The derived lists are built on
    // first use.
    static std::unique_ptr<TPoolingTree> LoadFromStream(TStream& stream, int32_t version);

    // ---- pooling (PoolingMethods.cpp)
    // One cell: each root's outputs in order. Draws from Random.
    void Pool(const TResultArrayArray& results, TPooledResults& pooled, TRandomSource& random);
    void Pool(const TResultArrayArray& results, TPooledResults& pooled, TPoolingContext& context);
    // The national pass over one group per column; only the weights, means,
    // standard deviations and counts stored in the nodes remain. Draws from
    // Random (independent sums and sampling take numbers here too).
    void GeneratePoolingWeights(const TResultArrayArray& nationalResults, TRandomSource& random);

    // The cell pass over CellCount cells on Threads threads (0: every core).
    // Fill(cell, results) gives a cell's columns; it is called from any
    // thread, twice per cell. Store(cell, pooled) takes the cell's pooled
    // results, once per cell, from any thread. The random numbers are those a
    // pass over the cells in order would take from Random, which is left
    // where that pass would leave it, so the results are the same whatever
    // the number of threads. PercentileCount is that of the cells'
    // results (for the replication of subjective weights).
    using TCellFill = std::function<void(size_t cell, TResultArrayArray& results)>;
    using TCellStore = std::function<void(size_t cell, TPooledResults& pooled)>;
    void PoolCells(size_t cellCount, int32_t percentileCount, const TCellFill& fill, const TCellStore& store,
                   TRandomSource& random, unsigned threads);
    // The same for several trees over the same cells: each cell is pooled by
    // every tree in order before the next cell, as one pass over the cells
    // would pool them. Store(cell, tree, pooled, worker) gets each tree's
    // results on worker 0..WorkerCount(Threads, CellCount) - 1
    // (platform/Parallel.h), the number of the thread that pooled them.
    using TTreeCellStore = std::function<void(size_t cell, size_t tree, TPooledResults& pooled, unsigned worker)>;
    static void PoolCells(const std::vector<TPoolingTree*>& trees, size_t cellCount, int32_t percentileCount,
                          const TCellFill& fill, const TTreeCellStore& store, TRandomSource& random, unsigned threads);

private:
    bool FDirty = false;
    TPoolingNodeList FRoots;
    std::vector<TPooledLeafNode> FPooledLeafNodes;
    std::vector<const TElement*> FElements;
    TStringArray FLevelNames;
    uint8_t FAdvancedPoolingMethod = apRoundToTwoDigits;
    int32_t FMonteCarloIterations = DefaultMonteCarloIterations;
    std::string FPoolingWindowName;
    TSampleBuffer FBuffer;  // the command thread's sample
};

// An owning list of trees.
using TPoolingTreeCollection = TOwningList<TPoolingTree>;

}  // namespace kestro
