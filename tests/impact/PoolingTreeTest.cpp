#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "impact/apv/PoolingTree.h"
#include "impact/sampling/RandomSource.h"
#include "objects/storage/KestroLog.h"
#include "objects/storage/Stream.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {
using test::Keys;

TEST(PoolingTree, InsertionMergesPrefixesAndSplitsNodes) {
    TPoolingTree tree;
    EXPECT_TRUE(tree.AddElement(Keys({"a", "b", "c"}), 0));
    EXPECT_TRUE(tree.AddElement(Keys({"a", "b", "d"}), 1));
    EXPECT_FALSE(tree.AddElement(Keys({"a", "b", "d"}), 1));  // already there
    ASSERT_EQ(tree.NodeCount(), 1);
    TPoolingNode* root = tree.GetNode(0);
    EXPECT_EQ(root->Keys(), Keys({"a", "b"}));
    EXPECT_EQ(root->ElementIndex(), -1);
    ASSERT_EQ(root->ChildCount(), 2);
    EXPECT_EQ(root->GetChild(0)->Keys(), Keys({"", "", "c"}));
    EXPECT_EQ(root->GetChild(0)->ElementIndex(), 0);
    EXPECT_EQ(root->GetChild(1)->Keys(), Keys({"", "", "d"}));
    EXPECT_EQ(root->GetChild(1)->ElementIndex(), 1);
    EXPECT_EQ(tree.GetNode(1), nullptr);

    // (a, x, y) splits the root at level 1: the root keeps (a) and its
    // method, the old part (b) moves to a new node with the old children.
    root->SetPoolingMethod(pmSumDependent);
    EXPECT_TRUE(tree.AddElement(Keys({"a", "x", "y"}), 2));
    EXPECT_EQ(root->Keys(), Keys({"a"}));
    EXPECT_EQ(root->PoolingMethod(), pmSumDependent);
    ASSERT_EQ(root->ChildCount(), 2);
    TPoolingNode* split = root->GetChild(0);
    EXPECT_EQ(split->Keys(), Keys({"", "b"}));
    EXPECT_EQ(split->PoolingMethod(), pmNone);
    EXPECT_EQ(split->ChildCount(), 2);
    EXPECT_EQ(split->GetChild(0)->Parent(), split);
    EXPECT_EQ(root->GetChild(1)->Keys(), Keys({"", "x", "y"}));
    EXPECT_EQ(root->GetChild(1)->ElementIndex(), 2);

    // A split of a leaf moves its element down.
    TPoolingTree leafTree;
    leafTree.AddElement(Keys({"a", "b", "c"}), 0);
    leafTree.AddElement(Keys({"a", "x", "y"}), 1);
    EXPECT_EQ(leafTree.GetNode(0)->ElementIndex(), -1);
    EXPECT_EQ(leafTree.GetNode(0)->GetChild(0)->ElementIndex(), 0);
    EXPECT_EQ(leafTree.GetNode(0)->GetChild(0)->Keys(), Keys({"", "b", "c"}));
}

TEST(PoolingTree, PooledLeafNodesFollowTheMethods) {
    TPoolingTree tree;
    tree.AddElement(Keys({"r", "l1"}), 0);
    tree.AddElement(Keys({"r", "l2"}), 1);
    // Without a method: one pooled leaf per leaf, keys down the path.
    ASSERT_EQ(tree.PooledLeafNodeCount(), 2);
    EXPECT_EQ(tree.GetPooledLeafNode(0)->Keys, Keys({"r", "l1"}));
    EXPECT_EQ(tree.GetPooledLeafNode(1)->Keys, Keys({"r", "l2"}));
    EXPECT_EQ(tree.GetPooledLeafNode(1)->ElementIndices, (TIntegerArray{1}));
    EXPECT_EQ(tree.GetPooledLeafNode(2), nullptr);
    ASSERT_EQ(tree.ElementCount(), 2);
    EXPECT_EQ(tree.GetElement(1)->Keys(), Keys({"r", "l2"}));
    // A method on the root: one pooled leaf for the root over both.
    tree.GetNode(0)->SetPoolingMethod(pmSumDependent);
    EXPECT_TRUE(tree.IsDirty());
    ASSERT_EQ(tree.PooledLeafNodeCount(), 1);
    EXPECT_FALSE(tree.IsDirty());
    EXPECT_EQ(tree.GetPooledLeafNode(0)->Keys, Keys({"r"}));
    EXPECT_EQ(tree.GetPooledLeafNode(0)->ElementIndices, (TIntegerArray{0, 1}));
    EXPECT_EQ(tree.GetPooledLeafNode(0)->Node, tree.GetNode(0));
}

// Subjective weights go when the inputs below their node change: a leaf
// added below, or a node below switching between no method and a method.
TEST(PoolingTree, SubjectiveWeightsClearWhenTheInputsChange) {
    TPoolingTree tree;
    tree.AddElement(Keys({"r", "g", "a"}), 0);
    tree.AddElement(Keys({"r", "g", "b"}), 1);
    tree.AddElement(Keys({"r", "h"}), 2);
    TPoolingNode* root = tree.GetNode(0);
    root->SetPoolingMethod(pmSubjectiveWeights);
    root->SetAdvancedPoolingMethod(apRoundToThreeDigits);
    EXPECT_EQ(root->AdvancedPoolingMethod(), apRoundToTwoDigits);  // never on subjective weights
    root->SetWeights({1, 1, 2});
    root->GetChild(0)->GetChild(0)->SetPoolingMethod(pmNone);  // no switch: weights stay
    EXPECT_EQ(root->Weights().size(), 3u);
    root->GetChild(0)->SetPoolingMethod(pmSumDependent);  // g now pools: root's inputs change
    EXPECT_TRUE(root->Weights().empty());
    root->SetWeights({1, 2});
    tree.AddElement(Keys({"r", "g", "c"}), 3);  // below g, which has a method: root keeps its weights
    EXPECT_EQ(root->Weights().size(), 2u);
    tree.AddElement(Keys({"r", "k"}), 4);
    EXPECT_TRUE(root->Weights().empty());
}

TEST(PoolingTree, CopyIsDeep) {
    TPoolingTree tree;
    tree.AddElement(Keys({"a", "b"}), 0);
    tree.AddElement(Keys({"a", "c"}), 1);
    tree.GetNode(0)->SetPoolingMethod(pmSubjectiveWeights);
    tree.GetNode(0)->SetWeights({1, 3});
    tree.LevelNames() = Keys({"Endpoint", "Author"});
    tree.SetPoolingWindowName("W");
    tree.SetMonteCarloIterations(77);
    auto copy = TPoolingTree::CreateCopy(tree);
    EXPECT_NE(copy->GetNode(0), tree.GetNode(0));
    EXPECT_EQ(copy->GetNode(0)->Weights(), (TSingleArray{1, 3}));
    EXPECT_EQ(copy->GetNode(0)->PoolingMethod(), pmSubjectiveWeights);
    EXPECT_EQ(copy->GetNode(0)->GetChild(1)->Parent(), copy->GetNode(0));
    EXPECT_EQ(copy->GetNode(0)->GetChild(1)->ElementIndex(), 1);
    EXPECT_EQ(copy->LevelNames(), tree.LevelNames());
    EXPECT_EQ(copy->PoolingWindowName(), "W");
    EXPECT_EQ(copy->MonteCarloIterations(), 77);
    EXPECT_EQ(copy->PooledLeafNodeCount(), 1);
}

std::string Saved(const TPoolingTree& tree) {
    TMemoryStream stream;
    tree.SaveToStream(stream);
    return stream.Bytes();
}

std::unique_ptr<TPoolingTree> Loaded(const std::string& bytes, int32_t version) {
    TMemoryStream stream(bytes, "pooling tree");
    auto tree = TPoolingTree::LoadFromStream(stream, version);
    EXPECT_EQ(stream.Remaining(), 0);
    return tree;
}

// A tree written by this system reads back whole, nodes of more than nine
// keys included (the version written is 40004).
TEST(PoolingTreeStream, RoundTripKeepsEveryKey) {
    TPoolingTree tree;
    TStringArray deep;
    for (int i = 0; i < 12; ++i) deep.push_back("k" + std::to_string(i));
    TStringArray other = deep;
    other[11] = "z";
    tree.AddElement(deep, 0);
    tree.AddElement(other, 1);
    tree.AddElement(Keys({"b"}), 2);
    tree.GetNode(0)->SetPoolingMethod(pmRandomFixedEffects);
    tree.GetNode(0)->SetAdvancedPoolingMethod(apExactMonteCarlo);
    tree.GetNode(0)->SetMonteCarloIterations(123);
    tree.SetAdvancedPoolingMethod(apRoundToThreeDigits);
    tree.SetMonteCarloIterations(4321);
    tree.SetPoolingWindowName("Window 1");
    for (int i = 0; i < 12; ++i) tree.LevelNames().push_back("L" + std::to_string(i));
    const std::string bytes = Saved(tree);

    auto back = Loaded(bytes, CurrentVersion);
    EXPECT_EQ(Saved(*back), bytes);
    ASSERT_EQ(back->NodeCount(), 2);
    EXPECT_EQ(back->GetNode(0)->KeyCount(), 11);
    EXPECT_EQ(back->GetNode(0)->GetChild(1)->Keys().back(), "z");
    EXPECT_EQ(back->GetNode(0)->GetChild(1)->Element()->Keys(), other);
    EXPECT_EQ(back->GetNode(0)->AdvancedPoolingMethod(), apExactMonteCarlo);
    EXPECT_EQ(back->GetNode(0)->MonteCarloIterations(), 123);
    EXPECT_EQ(back->AdvancedPoolingMethod(), apRoundToThreeDigits);
    EXPECT_EQ(back->MonteCarloIterations(), 4321);
    EXPECT_EQ(back->PoolingWindowName(), "Window 1");
    EXPECT_EQ(back->LevelNames().size(), 12u);
    EXPECT_EQ(back->PooledLeafNodeCount(), 2);
}

// Old files: before 40002 a node carries one more key at index 9. The level
// names "Reference" and "FunctionGroup" are dropped in every version; from
// 40004 on their keys go with them, in 40002 and 40003 every key stays.
TEST(PoolingTreeStream, OlderLayoutsAndDroppedLevels) {
    TPoolingTree tree;
    TStringArray keys;
    for (int i = 0; i < 10; ++i) keys.push_back("k" + std::to_string(i));
    tree.AddElement(keys, 0);
    tree.LevelNames() = Keys({"L0", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "FunctionGroup", "L9"});
    const std::string bytes = Saved(tree);
    struct Case {
        int32_t version;
        size_t keys;
        const char* ninth;
    };
    for (const Case& c : {Case{40001, 9, "k8"}, Case{40003, 10, "k8"}, Case{40004, 9, "k9"}}) {
        auto back = Loaded(bytes, c.version);
        EXPECT_EQ(back->GetNode(0)->Keys().size(), c.keys) << c.version;
        EXPECT_EQ(back->GetNode(0)->GetKey(8), c.ninth) << c.version;
        EXPECT_EQ(back->LevelNames().size(), 9u) << c.version;
        for (const std::string& name : back->LevelNames()) EXPECT_NE(name, "FunctionGroup");
    }
}

// Counts and nesting are checked against what the stream holds.
TEST(PoolingTreeStream, DamagedStreamsAreErrors) {
    TPoolingTree tree;
    tree.AddElement(Keys({"a", "b"}), 0);
    tree.AddElement(Keys({"a", "c"}), 1);
    const std::string bytes = Saved(tree);
    // Every truncation fails cleanly.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_THROW(Loaded(bytes.substr(0, cut), CurrentVersion), EStreamError) << cut;
    // A root count far beyond the bytes left.
    std::string huge = bytes;
    huge[5] = '\x7f';
    huge[8] = '\x7f';
    EXPECT_THROW(Loaded(huge, CurrentVersion), EStreamError);
    // Nodes nested without end: each claims one child.
    TMemoryStream deep;
    deep.WriteByte(0);
    deep.WriteInt32(5000);
    deep.WriteInt32(1);
    for (int i = 0; i < 300; ++i) {
        deep.WriteInt32(0);                              // keys
        deep.WriteByte(0);                               // method
        deep.WriteByte(0);                               // advanced method
        for (int k = 0; k < 3; ++k) deep.WriteInt32(0);  // weights, means, deviations
        deep.WriteInt32(5000);
        deep.WriteInt32(1);  // one child
    }
    deep.WriteBuffer(std::string(300 * 27, '\0').data(), 300 * 27);
    try {
        Loaded(deep.Bytes(), CurrentVersion);
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_NE(std::string(e.what()).find("nested deeper"), std::string::npos) << e.what();
    }
}

// The log: roots last first; method texts; weights with the decimals of the
// parent's advanced method; mean and deviation with thousands separators.
TEST(PoolingTreeLog, NamesMethodsAndWeights) {
    TPoolingTree tree;
    tree.AddElement(Keys({"a", "b"}), 0);
    tree.AddElement(Keys({"a", "c"}), 1);
    tree.AddElement(Keys({"z"}), 2);
    TPoolingNode* root = tree.GetNode(0);
    root->SetPoolingMethod(pmFixedEffects);
    root->SetAdvancedPoolingMethod(apExactMonteCarlo);
    // The national pass's weights, as it stores them.
    TResultArrayArray national;
    std::vector<std::unique_ptr<TPopulationResult>> owned;
    owned.push_back(TPopulationResult::FromSingles({1000, 2000, 3000}, 2000, 0, 0, 0));
    owned.push_back(TPopulationResult::FromSingles({1500, 2500, 3500}, 2500, 0, 0, 0));
    owned.push_back(TPopulationResult::FromSingles({1, 2, 3}, 2, 0, 0, 0));
    for (auto& r : owned) national.push_back({r.get()});
    TRandomSource random;
    tree.GeneratePoolingWeights(national, random);

    auto log = tree.BuildLog();
    ASSERT_EQ(log->ValueCount(), 1);
    EXPECT_EQ(log->Lines()[0], "z=[]");
    ASSERT_EQ(log->ChildCount(), 1);
    EXPECT_EQ(log->ChildName(0),
              "a  [Pooling Method: Fixed Effects] [Advanced Pooling Method: Use Exact Weights for Monte Carlo] "
              "[Monte Carlo Iterations: 5000]");
    TKestroLog* child = log->FindChild(log->ChildName(0));
    ASSERT_EQ(child->ValueCount(), 2);
    EXPECT_EQ(child->GetValue("b"), "[Weight: 0.5000, Mean: 2,000.00, StdDev: 816.50] ");
    EXPECT_EQ(child->GetValue("c"), "[Weight: 0.5000, Mean: 2,500.00, StdDev: 816.50] ");
}

}  // namespace
}  // namespace kestro
