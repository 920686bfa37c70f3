/*
 * Element key paths are kept in a prefix tree. Each node holds a run of keys indexed by absolute
 * level, a pooling method with its weights, and optionally an element (a result column index).
 * Inserting a path descends while keys match, splits a node where they diverge, and clears the
 * subjective weights of the nearest pooling node above, whose inputs have changed. Changes mark
 * the tree dirty, and the list of pooled leaf nodes and elements is rebuilt on the next count or
 * get. Trees copy deeply, write a log that pairs each pooled input with its weight, and save to
 * and load from a stream. Loading drops key levels according to the file version.
 */
#include "impact/apv/PoolingTree.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <string>

#include "objects/db/dUtils.h"
#include "objects/storage/KestroLog.h"
#include "objects/storage/Stream.h"
#include "platform/Exception.h"

namespace kestro {

namespace {

// Deeper nesting than this is taken for a damaged stream: a tree has one
// level per key, and no configuration has nearly so many.
constexpr int32_t MaxNodeDepth = 256;

// Fixed notation with the given decimals, as printf writes it; non-finite values come out as
// printf's text for them.
std::string DecimalsText(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Fixed notation with 2 decimals and "," between groups of thousands.
std::string GroupedText(double value) {
    // For -1234567.891: the plain text is "-1234567.89", the digits are "1234567", commas go
    // before positions 1 and 4, and the result is "-1,234,567.89".
    std::string plain = DecimalsText(value, 2);
    // Non-finite text has no decimal point to split on, so it is returned as printed.
    if (!std::isfinite(value)) return plain;
    const size_t start = plain[0] == '-' ? 1 : 0;
    const size_t point = plain.find('.');
    std::string out = plain.substr(0, start);
    const std::string digits = plain.substr(start, point - start);
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out + plain.substr(point);
}

void WriteSingles(TStream& stream, const TSingleArray& values) {
    stream.WriteInt32(static_cast<int32_t>(values.size()));
    for (float v : values) stream.WriteSingle(v);
}

TSingleArray ReadSingles(TStream& stream, const char* what) {
    // The 4 is the bytes each value takes, the least per counted item, as with the 27 passed for
    // nodes below.
    TSingleArray values(static_cast<size_t>(stream.ReadCount(4, what)));
    for (float& v : values) v = stream.ReadSingle();
    return values;
}

}  // namespace

// Levels with these names are removed from trees read by TPoolingTree::LoadFromStream.
bool IsDroppedLevelName(const std::string& name) { return name == "Reference" || name == "FunctionGroup"; }

// ---------------------------------------------------------------- TElement

std::unique_ptr<TElement> TElement::CreateCopy(const TElement* source) {
    // A null source yields an element without keys and with index -1, not a null pointer.
    if (!source) return std::make_unique<TElement>(TStringArray{}, -1);
    return std::make_unique<TElement>(source->FKeys, source->FIndex);
}

// Key count, keys, then index; LoadFromStream reads back in the same order.
void TElement::SaveToStream(TStream& stream) const {
    stream.WriteInt32(static_cast<int32_t>(FKeys.size()));
    for (const std::string& key : FKeys) stream.WriteString(key);
    stream.WriteInt32(FIndex);
}

std::unique_ptr<TElement> TElement::LoadFromStream(TStream& stream) {
    TStringArray keys(static_cast<size_t>(stream.ReadCount(4, "element key count")));
    for (std::string& key : keys) key = stream.ReadString();
    const int32_t index = stream.ReadInt32();
    return std::make_unique<TElement>(std::move(keys), index);
}

// ---------------------------------------------------------------- TPoolingNode

TPoolingNode::~TPoolingNode() = default;

// The copy is deep, and each child copy's FParent points at its new parent. Replication counts and
// totals are not copied: subjective weights rebuild them lazily, and fixed or random effects with
// rounded weights need another national pass.
std::unique_ptr<TPoolingNode> TPoolingNode::CreateCopy(const TPoolingNode& source) {
    auto copy = std::make_unique<TPoolingNode>();
    copy->FChanged = source.FChanged;
    copy->FKeys = source.FKeys;
    if (source.FElement) copy->FElement = TElement::CreateCopy(source.FElement.get());
    copy->FAdvancedPoolingMethod = source.FAdvancedPoolingMethod;
    // Set through SetPoolingMethod, so a subjective-weights copy also keeps two-digit rounding.
    copy->SetPoolingMethod(source.FPoolingMethod);
    copy->FWeights = source.FWeights;
    copy->FMeans = source.FMeans;
    copy->FStdDevs = source.FStdDevs;
    copy->FWeightsNormalised = source.FWeightsNormalised;
    copy->FMonteCarloIterations = source.FMonteCarloIterations;
    for (const auto& child : source.FChildren) {
        auto childCopy = CreateCopy(*child);
        childCopy->FParent = copy.get();
        copy->FChildren.push_back(std::move(childCopy));
    }
    return copy;
}

// Levels below firstLevel are filled with empty keys, so FKeys stays indexed by absolute level.
// Keys {A, B, C} at firstLevel 1 give {"", B, C}.
std::unique_ptr<TPoolingNode> TPoolingNode::CreateFromKeys(const TStringArray& keys, int32_t firstLevel) {
    auto node = std::make_unique<TPoolingNode>();
    node->FKeys.assign(static_cast<size_t>(firstLevel), std::string());
    for (size_t i = static_cast<size_t>(firstLevel); i < keys.size(); ++i) node->FKeys.push_back(keys[i]);
    return node;
}

std::unique_ptr<TPoolingNode> TPoolingNode::CreateLeaf(const TStringArray& keys, int32_t elementIndex,
                                                       int32_t firstLevel) {
    auto node = CreateFromKeys(keys, firstLevel);
    // An index of -1 makes an inner node without an element.
    if (elementIndex != -1) node->FElement = std::make_unique<TElement>(keys, elementIndex);
    return node;
}

std::string TPoolingNode::GetKey(int32_t level) const {
    // Out-of-range levels read as an empty key, so InsertPath and AddElement can compare any level
    // without checks.
    if (level < 0 || level >= KeyCount()) return std::string();
    return FKeys[static_cast<size_t>(level)];
}

void TPoolingNode::SetPoolingMethod(uint8_t method) {
    // Switching between pooling and passing through changes how many results the node passes up
    // (one pooled result, or all of its children's results). The weights of the pooling node above
    // it then no longer fit, so they are cleared.
    if ((FPoolingMethod == pmNone) != (method == pmNone)) {
        FChanged = true;
        if (FParent) FParent->ClearSubjectiveWeights();
    }
    FPoolingMethod = method;
    // Subjective weights always round to two digits, whatever advanced method was set before;
    // SetAdvancedPoolingMethod keeps to this too.
    if (method == pmSubjectiveWeights) FAdvancedPoolingMethod = apRoundToTwoDigits;
}

void TPoolingNode::SetAdvancedPoolingMethod(uint8_t method) {
    FAdvancedPoolingMethod = FPoolingMethod == pmSubjectiveWeights ? uint8_t(apRoundToTwoDigits) : method;
}

// New weights drop the normalisation and the counts, so PrepareSubjectiveWeights redoes both on
// the next pooling.
void TPoolingNode::SetWeights(const TSingleArray& weights) {
    FWeights = weights;
    FWeightsNormalised = false;
    FReplicationCounts.clear();
    FReplicationTotal = 0;
}

TPoolingNode* TPoolingNode::GetChild(int32_t index) const {
    if (index < 0 || index >= ChildCount()) return nullptr;
    return FChildren[static_cast<size_t>(index)].get();
}

// The walk starts at this node and climbs through pass-through nodes, whose results reach the
// first pooling node above. It clears weights only if that node pools by subjective weights, and
// stops at any other method.
void TPoolingNode::ClearSubjectiveWeights() {
    for (TPoolingNode* node = this; node; node = node->FParent) {
        if (node->FPoolingMethod == pmSubjectiveWeights) {
            node->FWeights.clear();
            node->FWeightsNormalised = false;
            node->FReplicationCounts.clear();
            node->FReplicationTotal = 0;
            return;
        }
        if (node->FPoolingMethod != pmNone) return;
    }
}

bool TPoolingNode::IsChanged() const {
    if (FChanged) return true;
    for (const auto& child : FChildren)
        if (child->IsChanged()) return true;
    return false;
}

// i counts the keys from level on that this node shares with the path. If the path runs out inside
// this node, it is already present and nothing is added (false).
bool TPoolingNode::InsertPath(const TStringArray& keys, int32_t elementIndex, int32_t iterations,
                              uint8_t advancedMethod, int32_t level) {
    const int32_t length = static_cast<int32_t>(keys.size());
    int32_t i = level;
    while (i < length && i < KeyCount() && FKeys[static_cast<size_t>(i)] == keys[static_cast<size_t>(i)]) ++i;
    if (i == length) return false;

    auto addLeaf = [&] {
        auto leaf = CreateLeaf(keys, elementIndex, i);
        leaf->SetAdvancedPoolingMethod(advancedMethod);
        leaf->FMonteCarloIterations = iterations;
        leaf->FParent = this;
        FChildren.push_back(std::move(leaf));
        // The new child adds an input to the nearest pooling node at or above this one, so its
        // subjective weights are dropped.
        ClearSubjectiveWeights();
        return true;
    };

    // All of this node's keys match: the path continues in the child whose key at level i matches,
    // or else becomes a new leaf here.
    if (i == KeyCount()) {
        for (const auto& child : FChildren)
            if (child->GetKey(i) == keys[static_cast<size_t>(i)])
                return child->InsertPath(keys, elementIndex, iterations, advancedMethod, i);
        return addLeaf();
    }

    // The keys differ inside this node: the part from level i on moves to a
    // new node that takes over the children and the element.
    auto split = CreateFromKeys(FKeys, i);
    // Node {M, A, X} meeting path {M, A, Y} splits at i = 2: this node keeps {M, A} with its
    // method and weights, a new child {"", "", X} takes the children and the element, and a leaf
    // {"", "", Y} is added beside it.
    split->SetAdvancedPoolingMethod(advancedMethod);
    split->FMonteCarloIterations = iterations;
    FKeys.resize(static_cast<size_t>(i));
    split->FChildren = std::move(FChildren);
    // A moved-from vector is only valid and unspecified, so it is emptied explicitly before the
    // new child is added.
    FChildren.clear();
    for (const auto& child : split->FChildren) child->FParent = split.get();
    split->FElement = std::move(FElement);
    split->FParent = this;
    FChildren.push_back(std::move(split));
    return addLeaf();
}

void TPoolingNode::CollectLeaves(std::vector<TPooledLeafNode>& leaves, std::vector<const TElement*>& elements,
                                 const TStringArray& path) {
    CollectPooledLeafNodes(leaves, path);
    CollectElements(elements);
}

// A node that pools or holds an element becomes one pooled leaf node, and the recursion stops
// there. Its Keys are the path plus only its key at the path's depth. Pass-through nodes extend
// the path with all of their keys and recurse.
void TPoolingNode::CollectPooledLeafNodes(std::vector<TPooledLeafNode>& leaves, const TStringArray& path) {
    const int32_t depth = static_cast<int32_t>(path.size());
    if (FPoolingMethod != pmNone || FElement) {
        TPooledLeafNode leaf;
        leaf.Keys = path;
        leaf.Keys.push_back(GetKey(depth));
        CollectElementIndices(leaf.ElementIndices);
        leaf.Node = this;
        leaves.push_back(std::move(leaf));
        return;
    }
    TStringArray extended = path;
    for (int32_t level = depth; level < KeyCount(); ++level) extended.push_back(FKeys[static_cast<size_t>(level)]);
    for (const auto& child : FChildren) child->CollectPooledLeafNodes(leaves, extended);
}

void TPoolingNode::CollectElements(std::vector<const TElement*>& elements) const {
    if (FElement) {
        elements.push_back(FElement.get());
        return;
    }
    for (const auto& child : FChildren) child->CollectElements(elements);
}

// Depth first, in child order, stopping at element nodes. This gives the column order that pooling
// and coverage checks match against FWeights.
void TPoolingNode::CollectElementIndices(TIntegerArray& indices) const {
    if (FElement) {
        indices.push_back(FElement->Index());
        return;
    }
    for (const auto& child : FChildren) child->CollectElementIndices(indices);
}

// The weights, means and standard deviations a node receives for its log,
// consumed from the front.
struct TPoolingNode::TLogArrays {
    // A pooling node fills these from its own weights. Each child that pools or holds an element
    // takes the front entries, and pass-through children hand them on to their own children
    // unchanged.
    std::deque<float> Weights, Means, StdDevs;
};

// Leading empty levels left by CreateFromKeys are skipped. {"", "Mortality", "All Cause"} gives
// "Mortality, All Cause".
std::string TPoolingNode::DisplayName() const {
    size_t first = 0;
    while (first < FKeys.size() && FKeys[first].empty()) ++first;
    std::string name;
    for (size_t i = first; i < FKeys.size(); ++i) {
        if (i > first) name += ", ";
        name += FKeys[i];
    }
    return name;
}

void TPoolingNode::AddToLog(TKestroLog& log, TLogArrays& arrays) const {
    std::string text;
    if (!arrays.Weights.empty() && (FPoolingMethod != pmNone || FElement)) {
        // Weight decimals follow the parent's rounding: 2 for two digits, 3 for three, and 4 for
        // anything else. A root without a parent uses 2.
        const uint8_t parentMethod = FParent ? FParent->FAdvancedPoolingMethod : uint8_t(apRoundToTwoDigits);
        const int decimals = parentMethod == apRoundToTwoDigits ? 2 : parentMethod == apRoundToThreeDigits ? 3 : 4;
        text = "[Weight: " + DecimalsText(arrays.Weights.front(), decimals);
        if (!arrays.Means.empty()) {
            const float stdDev = arrays.StdDevs.empty() ? 0.0f : arrays.StdDevs.front();
            text += ", Mean: " + GroupedText(arrays.Means.front()) + ", StdDev: " + GroupedText(stdDev);
            arrays.Means.pop_front();
            if (!arrays.StdDevs.empty()) arrays.StdDevs.pop_front();
        }
        text += "] ";
        arrays.Weights.pop_front();
    }
    const std::string name = DisplayName();
    if (FPoolingMethod != pmNone) text += " [Pooling Method: " + PoolingMethodToText(FPoolingMethod) + "]";
    if (FPoolingMethod == pmFixedEffects || FPoolingMethod == pmRandomFixedEffects)
        text += " [Advanced Pooling Method: " + AdvancedPoolingMethodToText(FAdvancedPoolingMethod) + "]";
    if (FPoolingMethod == pmSumIndependent || FPoolingMethod == pmSubtractionIndependent ||
        ((FPoolingMethod == pmFixedEffects || FPoolingMethod == pmRandomFixedEffects) &&
         FAdvancedPoolingMethod == apExactMonteCarlo))
        text += " [Monte Carlo Iterations: " + std::to_string(FMonteCarloIterations) + "]";

    if (FChildren.empty()) {
        // A childless node logs "[]" when it has nothing to show, so every leaf still gets an
        // entry.
        log.SetValue(name, text.empty() ? "[]" : text);
        return;
    }
    auto childLog = std::make_unique<TKestroLog>();
    // A pooling node's children consume its own weights, while a pass-through node lets its
    // children consume the arrays of the pooling node above. This matches the flat input order of
    // pooling.
    if (FPoolingMethod != pmNone) {
        TLogArrays own;
        own.Weights.assign(FWeights.begin(), FWeights.end());
        own.Means.assign(FMeans.begin(), FMeans.end());
        own.StdDevs.assign(FStdDevs.begin(), FStdDevs.end());
        for (const auto& child : FChildren) child->AddToLog(*childLog, own);
    } else {
        for (const auto& child : FChildren) child->AddToLog(*childLog, arrays);
    }
    log.SetChild(name + " " + text, std::move(childLog));
}

// Replication counts, the normalisation flag and the changed flag are not written; loaded nodes
// rebuild counts as pooling needs them.
void TPoolingNode::SaveToStream(TStream& stream) const {
    stream.WriteInt32(static_cast<int32_t>(FKeys.size()));
    for (const std::string& key : FKeys) stream.WriteString(key);
    stream.WriteByte(FPoolingMethod);
    stream.WriteByte(FAdvancedPoolingMethod);
    WriteSingles(stream, FWeights);
    WriteSingles(stream, FMeans);
    WriteSingles(stream, FStdDevs);
    stream.WriteInt32(FMonteCarloIterations);
    stream.WriteInt32(static_cast<int32_t>(FChildren.size()));
    for (const auto& child : FChildren) child->SaveToStream(stream);
    // The element flag comes after the children, so LoadFromStream reads all children before it.
    stream.WriteByte(FElement ? 1 : 0);
    if (FElement) FElement->SaveToStream(stream);
}

std::unique_ptr<TPoolingNode> TPoolingNode::LoadFromStream(TStream& stream, int32_t version, int32_t depth) {
    // Each recursion passes depth + 1, so a stream that nests without end is rejected through Fail
    // at MaxNodeDepth.
    if (depth >= MaxNodeDepth)
        stream.Fail("pooling nodes nested deeper than " + std::to_string(MaxNodeDepth) + " levels");
    auto node = std::make_unique<TPoolingNode>();
    const int32_t keyCount = stream.ReadCount(4, "pooling node key count");
    node->FKeys.reserve(static_cast<size_t>(keyCount));
    for (int32_t i = 0; i < keyCount; ++i) {
        std::string key = stream.ReadString();
        // Files before 40002 carry one more key level at index 9.
        if (i == 9 && version <= 40001) continue;
        node->FKeys.push_back(std::move(key));
    }
    node->FPoolingMethod = stream.ReadByte();
    node->FAdvancedPoolingMethod = stream.ReadByte();
    node->FWeights = ReadSingles(stream, "weight count");
    node->FMeans = ReadSingles(stream, "mean count");
    node->FStdDevs = ReadSingles(stream, "standard deviation count");
    // The count is accepted only within 1 to MaxMonteCarloIterations.
    node->FMonteCarloIterations = stream.ReadInt32Within(1, MaxMonteCarloIterations, "Monte Carlo iteration count");
    // A child takes at least its key count, two method bytes, three counts,
    // the iterations, its child count and the element byte: 27 bytes.
    const int32_t childCount = stream.ReadCount(27, "pooling node child count");
    for (int32_t i = 0; i < childCount; ++i) {
        auto child = LoadFromStream(stream, version, depth + 1);
        child->FParent = node.get();
        node->FChildren.push_back(std::move(child));
    }
    // Any non-zero flag byte means an element follows.
    if (stream.ReadByte() != 0) node->FElement = TElement::LoadFromStream(stream);
    return node;
}

// Removes the key at that absolute level from every node deep enough to have one. Nodes with fewer
// keys keep theirs, and element keys are left as they are.
void TPoolingNode::DropLevel(int32_t level) {
    if (level < KeyCount()) FKeys.erase(FKeys.begin() + level);
    for (const auto& child : FChildren) child->DropLevel(level);
}

// ---------------------------------------------------------------- TPoolingTree

TPoolingTree::TPoolingTree() = default;
TPoolingTree::~TPoolingTree() = default;

std::unique_ptr<TPoolingTree> TPoolingTree::CreateCopy(const TPoolingTree& source) {
    auto copy = std::make_unique<TPoolingTree>();
    for (const auto& root : source.FRoots) copy->FRoots.push_back(TPoolingNode::CreateCopy(*root));
    copy->FLevelNames = source.FLevelNames;
    copy->FAdvancedPoolingMethod = source.FAdvancedPoolingMethod;
    copy->FMonteCarloIterations = source.FMonteCarloIterations;
    copy->FPoolingWindowName = source.FPoolingWindowName;
    // The lists are rebuilt from the copied nodes; otherwise they would point into the source
    // tree.
    copy->RebuildLists();
    return copy;
}

// The path goes under the root with the same first key, or else becomes a new root leaf. Returns
// whether anything was added; a path that is already present changes nothing.
bool TPoolingTree::AddElement(const TStringArray& keys, int32_t elementIndex) {
    if (keys.empty()) throw ERangeError("A pooling tree element needs at least one key.");
    for (const auto& root : FRoots)
        if (root->GetKey(0) == keys[0]) {
            const bool changed = root->InsertPath(keys, elementIndex, FMonteCarloIterations, FAdvancedPoolingMethod, 0);
            if (changed) FDirty = true;
            return changed;
        }
    FDirty = true;
    auto root = TPoolingNode::CreateLeaf(keys, elementIndex, 0);
    root->SetAdvancedPoolingMethod(FAdvancedPoolingMethod);
    root->FMonteCarloIterations = FMonteCarloIterations;
    FRoots.push_back(std::move(root));
    return true;
}

TPoolingNode* TPoolingTree::GetNode(int32_t index) const {
    if (index < 0 || index >= NodeCount()) return nullptr;
    return FRoots[static_cast<size_t>(index)].get();
}

bool TPoolingTree::IsDirty() const {
    if (FDirty) return true;
    for (const auto& root : FRoots)
        if (root->IsChanged()) return true;
    return false;
}

// Rebuilding replaces every stored TPooledLeafNode and element pointer, so those returned earlier
// by GetPooledLeafNode and GetElement hold only until the next rebuild. Only the roots' changed
// flags are reset here.
void TPoolingTree::RebuildLists() {
    FPooledLeafNodes.clear();
    FElements.clear();
    for (const auto& root : FRoots) {
        root->CollectLeaves(FPooledLeafNodes, FElements, TStringArray{});
        root->FChanged = false;
    }
    FDirty = false;
}

// This can rebuild the lists, which is why the getters are not const.
int32_t TPoolingTree::PooledLeafNodeCount() {
    if (IsDirty()) RebuildLists();
    return static_cast<int32_t>(FPooledLeafNodes.size());
}

TPooledLeafNode* TPoolingTree::GetPooledLeafNode(int32_t index) {
    if (index < 0 || index >= PooledLeafNodeCount()) return nullptr;
    return &FPooledLeafNodes[static_cast<size_t>(index)];
}

int32_t TPoolingTree::ElementCount() {
    if (IsDirty()) RebuildLists();
    return static_cast<int32_t>(FElements.size());
}

const TElement* TPoolingTree::GetElement(int32_t index) {
    if (index < 0 || index >= ElementCount()) return nullptr;
    return FElements[static_cast<size_t>(index)];
}

std::unique_ptr<TKestroLog> TPoolingTree::BuildLog() const {
    auto log = std::make_unique<TKestroLog>();
    // The roots are logged from last to first.
    for (size_t i = FRoots.size(); i-- > 0;) {
        TPoolingNode::TLogArrays none;
        FRoots[i]->AddToLog(*log, none);
    }
    return log;
}

void TPoolingTree::SaveToStream(TStream& stream) const {
    stream.WriteByte(FAdvancedPoolingMethod);
    stream.WriteInt32(FMonteCarloIterations);
    stream.WriteInt32(static_cast<int32_t>(FRoots.size()));
    for (const auto& root : FRoots) root->SaveToStream(stream);
    stream.WriteInt32(static_cast<int32_t>(FLevelNames.size()));
    for (const std::string& name : FLevelNames) stream.WriteString(name);
    stream.WriteString(FPoolingWindowName);
}

std::unique_ptr<TPoolingTree> TPoolingTree::LoadFromStream(TStream& stream, int32_t version) {
    auto tree = std::make_unique<TPoolingTree>();
    tree->FAdvancedPoolingMethod = stream.ReadByte();
    tree->FMonteCarloIterations = stream.ReadInt32Within(1, MaxMonteCarloIterations, "Monte Carlo iteration count");
    // 27 is the fewest bytes a serialized node can take, per the comment in
    // TPoolingNode::LoadFromStream.
    const int32_t rootCount = stream.ReadCount(27, "pooling tree root count");
    for (int32_t i = 0; i < rootCount; ++i) tree->FRoots.push_back(TPoolingNode::LoadFromStream(stream, version));
    const int32_t nameCount = stream.ReadCount(4, "level name count");
    // The names of levels this system no longer keeps are dropped. From
    // version 40004 on their keys go with them, so a file that carries such a
    // level reads back with every other level in place and a file without one
    // reads back whole; 40002 and 40003 keep every key, and files before 40002
    // lost their extra level at index 9 above.
    std::vector<int32_t> dropped;
    for (int32_t i = 0; i < nameCount; ++i) {
        std::string name = stream.ReadString();
        if (IsDroppedLevelName(name)) {
            // The index of each dropped name is kept, since it is also the key level to remove
            // from every node.
            if (version >= 40004) dropped.push_back(i);
            continue;
        }
        tree->FLevelNames.push_back(std::move(name));
    }
    // Levels are dropped from the highest index down, so earlier indices still point at the right
    // level: dropping {2, 5} removes 5 first, then 2.
    for (size_t k = dropped.size(); k-- > 0;)
        for (const auto& root : tree->FRoots) root->DropLevel(dropped[k]);
    tree->FPoolingWindowName = stream.ReadString();
    // The derived lists are built on first use.
    tree->FDirty = true;
    return tree;
}

}  // namespace kestro
