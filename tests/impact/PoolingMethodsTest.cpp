#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "impact/apv/PoolingTree.h"
#include "impact/sampling/MedianBinner.h"
#include "impact/sampling/RandomSource.h"
#include "platform/Exception.h"

namespace kestro {
namespace {

using TOwned = std::vector<std::unique_ptr<TPopulationResult>>;

std::unique_ptr<TPopulationResult> R(double pointEstimate, std::vector<float> percentiles) {
    return TPopulationResult::FromSingles(std::move(percentiles), pointEstimate, 0, 0, 0);
}

// One result per column.
TResultArrayArray ResultColumns(const TOwned& results) {
    TResultArrayArray columns;
    for (const auto& r : results) columns.push_back({r.get()});
    return columns;
}

// A root "r" over one leaf per column, with the root's method.
std::unique_ptr<TPoolingTree> Star(size_t leaves, uint8_t method, uint8_t advanced = apRoundToTwoDigits) {
    auto tree = std::make_unique<TPoolingTree>();
    for (size_t i = 0; i < leaves; ++i) tree->AddElement({"r", "leaf" + std::to_string(i)}, static_cast<int32_t>(i));
    tree->GetNode(0)->SetPoolingMethod(method);
    tree->GetNode(0)->SetAdvancedPoolingMethod(advanced);
    return tree;
}

std::vector<float> PercentilesOf(const TResult& result) {
    return dynamic_cast<const TPopulationResult&>(result).Percentiles();
}

TEST(PoolingMethods, LeavesCopiesSumsAndDifferences) {
    TRandomSource random;
    TOwned in;
    in.push_back(R(10, {1, 2, 3}));
    in.push_back(R(4, {0.5f, 1, 1.5f}));
    in.push_back(R(1, {0, 0, 1}));
    const TResultArrayArray columns = ResultColumns(in);
    struct Case {
        const char* name;
        uint8_t method;
        std::vector<double> pointEstimates;
        std::vector<std::vector<float>> percentiles;
    };
    const Case cases[] = {
        {"no method: one copy per leaf", pmNone, {10, 4, 1}, {{1, 2, 3}, {0.5f, 1, 1.5f}, {0, 0, 1}}},
        {"dependent sum", pmSumDependent, {15}, {{1.5f, 3, 5.5f}}},
        {"dependent subtraction: first minus the others", pmSubtractionDependent, {5}, {{0.5f, 1, 0.5f}}},
    };
    for (const Case& c : cases) {
        auto tree = Star(3, c.method);
        TPooledResults pooled;
        tree->Pool(columns, pooled, random);
        ASSERT_EQ(pooled.size(), c.pointEstimates.size()) << c.name;
        for (size_t i = 0; i < pooled.size(); ++i) {
            EXPECT_EQ(pooled[i]->GetPointEstimate(), c.pointEstimates[i]) << c.name;
            EXPECT_EQ(PercentilesOf(*pooled[i]), c.percentiles[i]) << c.name;
            EXPECT_NE(pooled[i].get(), in[i].get()) << c.name;
        }
    }
    // A leaf whose column holds one result gives a copy even with a method.
    TPoolingTree leaf;
    leaf.AddElement({"only"}, 1);
    leaf.GetNode(0)->SetPoolingMethod(pmSumIndependent);
    TPooledResults pooled;
    leaf.Pool(columns, pooled, random);
    ASSERT_EQ(pooled.size(), 1u);
    EXPECT_EQ(PercentilesOf(*pooled[0]), (std::vector<float>{0.5f, 1, 1.5f}));
    // An empty input gives nothing; a column past the end is a range error.
    leaf.Pool({}, pooled, random);
    EXPECT_TRUE(pooled.empty());
    TPoolingTree far;
    far.AddElement({"x"}, 7);
    EXPECT_THROW(far.Pool(columns, pooled, random), ERangeError);
}

// Independent sums take each group's results last first, and the random
// numbers in that order.
TEST(PoolingMethods, IndependentSubtractionDrawsInGatheredOrder) {
    TOwned in;
    in.push_back(R(10, {1, 2, 3, 4}));
    in.push_back(R(4, {10, 20, 30, 40}));
    // One column holding both results: the gathered order is b, a.
    TResultArrayArray columns{{in[0].get(), in[1].get()}};
    TPoolingTree tree;
    tree.AddElement({"x"}, 0);
    tree.GetNode(0)->SetPoolingMethod(pmSubtractionIndependent);
    tree.GetNode(0)->SetMonteCarloIterations(50);
    TRandomSource random(5);
    TSampleBuffer buffer;
    TPoolingContext context{&random, &buffer};
    TPooledResults pooled;
    tree.Pool(columns, pooled, context);
    TRandomSource again(5);
    TSampleBuffer other;
    auto expected = CombineResultsIndependent({in[1].get(), in[0].get()}, 50, cmSubtraction, again, other);
    ASSERT_EQ(pooled.size(), 1u);
    EXPECT_EQ(pooled[0]->GetPointEstimate(), -6);
    EXPECT_EQ(PercentilesOf(*pooled[0]), expected->Percentiles());
}

// Weights 1 and 3 normalise to 0.25 and 0.75, count 25 and 75, reduce to 1
// and 3: the sample holds every percentile of the first input once and of
// the second three times.
TEST(PoolingMethods, SubjectiveWeightsReplicateByReducedCounts) {
    TRandomSource random;
    TOwned in;
    in.push_back(R(8, {1, 2, 3, 4}));
    in.push_back(R(4, {10, 20, 30, 40}));
    auto tree = Star(2, pmSubjectiveWeights);
    TPoolingNode* root = tree->GetNode(0);
    root->SetWeights({1, 3});
    TPooledResults pooled;
    tree->Pool(ResultColumns(in), pooled, random);
    EXPECT_TRUE(root->WeightsNormalised());
    EXPECT_EQ(root->Weights(), (TSingleArray{0.25f, 0.75f}));
    EXPECT_EQ(root->ReplicationCounts(), (TIntegerArray{1, 3}));
    EXPECT_EQ(root->ReplicationTotal(), 16);
    std::vector<float> sample{1, 2, 3, 4, 10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40};
    std::vector<float> expected(4);
    BinMedians(sample, 4, expected.data());
    ASSERT_EQ(pooled.size(), 1u);
    EXPECT_EQ(PercentilesOf(*pooled[0]), expected);
    EXPECT_EQ(pooled[0]->GetPointEstimate(), 0.25 * 8 + 0.75 * 4);

    struct Case {
        const char* name;
        TSingleArray weights;
        TSingleArray normalised;
        TIntegerArray counts;
    };
    const Case cases[] = {
        {"30 and 70 share no factor", {0.3f, 0.7f}, {0.3f, 0.7f}, {30, 70}},
        {"all weights 0: equal shares", {0, 0}, {0.5f, 0.5f}, {1, 1}},
        // 0.004 rounds to a count of 0: no reduction, the input adds nothing.
        {"a count of 0", {0.004f, 0.996f}, {0.004f, 0.996f}, {0, 100}},
    };
    for (const Case& c : cases) {
        auto t = Star(2, pmSubjectiveWeights);
        t->GetNode(0)->SetWeights(c.weights);
        TPooledResults out;
        t->Pool(ResultColumns(in), out, random);
        EXPECT_EQ(t->GetNode(0)->Weights(), c.normalised) << c.name;
        EXPECT_EQ(t->GetNode(0)->ReplicationCounts(), c.counts) << c.name;
        ASSERT_EQ(out.size(), 1u) << c.name;
        if (c.counts[0] == 0) {
            EXPECT_EQ(PercentilesOf(*out[0]), in[1]->Percentiles()) << c.name;
        }
    }
    // Weights that do not match the inputs are an error naming the node.
    auto wrong = Star(2, pmSubjectiveWeights);
    wrong->GetNode(0)->SetWeights({1, 2, 3});
    try {
        wrong->Pool(ResultColumns(in), pooled, random);
        FAIL() << "no error";
    } catch (const ERangeError& e) {
        EXPECT_EQ(std::string(e.what()), "The pooling node r (Subjective Weights) has 3 weights for 2 pooled inputs.");
    }
}

// Fixed effects weigh by inverse variance; with every variance 0 the
// weights are equal (counts 33, 33, 33, total 99 x N).
TEST(PoolingMethods, FixedEffectsWeights) {
    TRandomSource random;
    TOwned in;
    in.push_back(R(2, {1, 2, 3}));  // variance (1 + 0 + 1 + 0) / 3
    in.push_back(R(4, {2, 4, 6}));  // variance 8 / 3
    auto tree = Star(2, pmFixedEffects);
    tree->GeneratePoolingWeights(ResultColumns(in), random);
    TPoolingNode* root = tree->GetNode(0);
    EXPECT_FLOAT_EQ(root->Weights()[0], 0.8f);
    EXPECT_FLOAT_EQ(root->Weights()[1], 0.2f);
    EXPECT_EQ(root->ReplicationCounts(), (TIntegerArray{80, 20}));
    EXPECT_EQ(root->ReplicationTotal(), 300);
    EXPECT_FLOAT_EQ(root->Means()[1], 4);
    // The cell pass uses the stored weights: twice the same output.
    TPooledResults first, second;
    tree->Pool(ResultColumns(in), first, random);
    tree->Pool(ResultColumns(in), second, random);
    EXPECT_NEAR(first[0]->GetPointEstimate(), 0.8 * 2 + 0.2 * 4, 1e-6);  // Single weights
    EXPECT_EQ(PercentilesOf(*first[0]), PercentilesOf(*second[0]));

    TOwned flat;
    for (int i = 0; i < 3; ++i) flat.push_back(R(5, {5, 5}));
    auto equal = Star(3, pmFixedEffects);
    equal->GeneratePoolingWeights(ResultColumns(flat), random);
    EXPECT_EQ(equal->GetNode(0)->ReplicationCounts(), (TIntegerArray{33, 33, 33}));
    EXPECT_EQ(equal->GetNode(0)->ReplicationTotal(), 198);
    EXPECT_FLOAT_EQ(equal->GetNode(0)->Weights()[2], 1.0f / 3);

    // A variance beyond single precision (missing) weighs nothing, as its inverse would be
    // all but 0; with no other variance the weights are equal.
    TOwned wide;
    wide.push_back(R(2, {1, 2, 3}));
    wide.push_back(R(0, {-3e37f, 3e37f}));
    ASSERT_EQ(wide[1]->GetVariance(), -345);
    auto beyond = Star(2, pmFixedEffects);
    beyond->GeneratePoolingWeights(ResultColumns(wide), random);
    EXPECT_EQ(beyond->GetNode(0)->Weights(), (TSingleArray{1, 0}));
    auto allBeyond = Star(2, pmFixedEffects);
    allBeyond->GeneratePoolingWeights(TResultArrayArray{{wide[1].get()}, {wide[1].get()}}, random);
    EXPECT_EQ(allBeyond->GetNode(0)->Weights(), (TSingleArray{0.5f, 0.5f}));

    // Without the national pass there are no weights to pool with.
    auto none = Star(2, pmFixedEffects);
    TPooledResults pooled;
    EXPECT_THROW(none->Pool(ResultColumns(in), pooled, random), ERangeError);
}

// Random / fixed effects: a hand-computed case. Inputs (PE, percentiles):
// A (10; 9, 10, 11) and B (20; 19, 20, 21), each of variance 2/3, so 1/V =
// 1.5, S1 = 3, S2 = 4.5, Y = 15, Q = 1.5 (25 + 25) = 75 on 1 degree of
// freedom: p = 1 - 1.9e-18, heterogeneous. tau2 = (75 - 1) / (3 - 1.5) =
// 49.333; equal variances keep equal weights 0.5 and 0.5. With C (15; 14,
// 15, 16) added and the outer ones moved in (Q small) the test fails and the
// weights are fixed effects'.
TEST(PoolingMethods, RandomFixedEffectsWithTheChiSquareTest) {
    TRandomSource random;
    TOwned in;
    in.push_back(R(10, {9, 10, 11}));
    in.push_back(R(20, {19, 20, 21}));
    auto tree = Star(2, pmRandomFixedEffects);
    tree->GeneratePoolingWeights(ResultColumns(in), random);
    EXPECT_FLOAT_EQ(tree->GetNode(0)->Weights()[0], 0.5f);
    EXPECT_EQ(tree->GetNode(0)->ReplicationCounts(), (TIntegerArray{50, 50}));

    // Unequal variances: A (10; 9, 10, 11) V = 2/3, B (20; 18, 20, 22) V = 8/3.
    // Fixed effects would give 0.8 / 0.2; random effects add tau2 to both.
    TOwned uneven;
    uneven.push_back(R(10, {9, 10, 11}));
    uneven.push_back(R(20, {18, 20, 22}));
    auto randomTree = Star(2, pmRandomFixedEffects);
    randomTree->GeneratePoolingWeights(ResultColumns(uneven), random);
    const long double v1 = 2.0L / 3, v2 = 8.0L / 3;
    const long double s1 = 1 / v1 + 1 / v2, s2 = 1 / (v1 * v1) + 1 / (v2 * v2);
    const long double y = (1 / v1) / s1 * 10 + (1 / v2) / s1 * 20;
    const long double q = (1 / v1) * (y - 10) * (y - 10) + (1 / v2) * (y - 20) * (y - 20);
    const long double tau2 = (q - 1) / (s1 - s2 / s1);
    const long double w1 = 1 / (v1 + tau2), w2 = 1 / (v2 + tau2);
    EXPECT_NEAR(randomTree->GetNode(0)->Weights()[0], static_cast<double>(w1 / (w1 + w2)), 1e-6);
    EXPECT_GT(randomTree->GetNode(0)->Weights()[1], 0.45f);  // moved towards equal shares from 0.2

    // Homogeneous inputs: 1 - p > 0.05, fixed effects.
    TOwned close;
    close.push_back(R(10, {9, 10, 11}));
    close.push_back(R(10.5, {8.5f, 10.5f, 12.5f}));
    auto fixedTree = Star(2, pmRandomFixedEffects);
    fixedTree->GeneratePoolingWeights(ResultColumns(close), random);
    EXPECT_FLOAT_EQ(fixedTree->GetNode(0)->Weights()[0], 0.8f);

    // One input: no degrees of freedom, the test is undefined: fixed effects.
    TOwned one;
    one.push_back(R(3, {1, 2, 3}));
    auto single = Star(1, pmRandomFixedEffects);
    single->AddElement({"r", "leaf1"}, 1);
    TResultArrayArray columns{{one[0].get()}, {}};
    single->GeneratePoolingWeights(columns, random);
    EXPECT_EQ(single->GetNode(0)->Weights(), (TSingleArray{1.0f}));
}

// Sampling by exact weights: Floor(iterations x weight) + 1 draws per input,
// every percentile reachable; weights 0 and 1 give 1 and 5001 draws.
TEST(PoolingMethods, MonteCarloWeightsDrawPerInput) {
    TOwned in;
    in.push_back(R(1, {100, 100, 100}));
    in.push_back(R(2, {1, 2, 3}));
    auto tree = Star(2, pmFixedEffects, apExactMonteCarlo);
    // Weights 0 and 1 as a national pass would store them.
    TOwned national;
    national.push_back(R(1, {1, 2, 3}));
    national.push_back(R(2, {2, 2, 2}));  // variance 0: weight 0
    TRandomSource nationalRandom;
    tree->GeneratePoolingWeights(ResultColumns(national), nationalRandom);
    EXPECT_EQ(tree->GetNode(0)->Weights(), (TSingleArray{1.0f, 0.0f}));
    EXPECT_TRUE(tree->GetNode(0)->ReplicationCounts().empty());

    TRandomSource random(11), replay(11);
    TSampleBuffer buffer;
    TPoolingContext context{&random, &buffer};
    TPooledResults pooled;
    tree->Pool(ResultColumns(in), pooled, context);
    std::vector<float> sample;
    for (int d = 0; d < 5001; ++d) sample.push_back(in[0]->Percentiles()[static_cast<size_t>(replay.Below(3))]);
    sample.push_back(in[1]->Percentiles()[static_cast<size_t>(replay.Below(3))]);
    std::vector<float> expected(3);
    BinMedians(sample, 3, expected.data());
    EXPECT_EQ(PercentilesOf(*pooled[0]), expected);
    EXPECT_EQ(random.Seed(), replay.Seed());
    std::vector<int32_t> counts;
    EXPECT_EQ(tree->GetNode(0)->CountDraws(ResultColumns(in), counts), 5002);
    EXPECT_EQ(counts, (std::vector<int32_t>{3}));
}

// Nested methods: inner nodes pool first, their outputs are the groups of
// the node above; draws are counted the way the pass takes them.
TEST(PoolingMethods, NestedNodesAndDrawCounts) {
    TOwned in;
    for (int i = 0; i < 4; ++i) in.push_back(R(i + 1, {float(i), float(i + 1), float(i + 2)}));
    TPoolingTree tree;
    tree.AddElement({"r", "g", "a"}, 0);
    tree.AddElement({"r", "g", "b"}, 1);
    tree.AddElement({"r", "h", "c"}, 2);
    tree.AddElement({"r", "h", "d"}, 3);
    TPoolingNode* root = tree.GetNode(0);
    root->GetChild(0)->SetPoolingMethod(pmSumIndependent);
    root->GetChild(0)->SetMonteCarloIterations(10);
    root->GetChild(1)->SetPoolingMethod(pmSumDependent);
    root->SetPoolingMethod(pmSubtractionIndependent);
    root->SetMonteCarloIterations(7);
    std::vector<int32_t> counts;
    EXPECT_EQ(root->CountDraws(ResultColumns(in), counts), 2 * 10 + 2 * 7);
    EXPECT_EQ(counts, (std::vector<int32_t>{3}));

    TRandomSource random(3);
    TPooledResults pooled;
    tree.Pool(ResultColumns(in), pooled, random);
    ASSERT_EQ(pooled.size(), 1u);
    EXPECT_EQ(pooled[0]->GetPointEstimate(), (1 + 2) - (3 + 4));
    TRandomSource expected(3);
    expected.Skip(34);
    EXPECT_EQ(random.Seed(), expected.Seed());
}

// A grid pooled on several threads gives, bit for bit, what one pass over
// the cells in order gives, and leaves the random sequence where that pass
// does: every kind of node in one tree, cells of varied values.
TEST(PoolingMethods, PoolCellsMatchesOnePassWhateverTheThreads) {
    const size_t cells = 150;
    const int32_t n = 20;
    std::vector<TOwned> grid(cells);
    TRandomSource values(8);
    for (TOwned& cell : grid)
        for (int c = 0; c < 8; ++c) {
            std::vector<float> p(n);
            for (float& v : p) v = static_cast<float>(values.Real() * 100);
            cell.push_back(R(values.Real() * 100, p));
        }
    auto makeTree = [] {
        auto tree = std::make_unique<TPoolingTree>();
        const char* groups[] = {"sum", "sum", "mc", "mc", "sw", "sw", "sw", "fx"};
        for (int c = 0; c < 8; ++c) tree->AddElement({groups[c], "f" + std::to_string(c)}, c);
        tree->GetNode(0)->SetPoolingMethod(pmSumIndependent);
        tree->GetNode(0)->SetMonteCarloIterations(300);
        tree->GetNode(1)->SetPoolingMethod(pmFixedEffects);
        tree->GetNode(1)->SetAdvancedPoolingMethod(apExactMonteCarlo);
        tree->GetNode(1)->SetMonteCarloIterations(200);
        tree->GetNode(2)->SetPoolingMethod(pmSubjectiveWeights);
        tree->GetNode(2)->SetWeights({1, 2, 2});
        return tree;
    };
    TOwned national;
    for (int c = 0; c < 8; ++c) national.push_back(R(c + 1, {float(c), float(2 * c + 1), float(c * c)}));

    auto reference = makeTree();
    TRandomSource weightsRandom;
    reference->GeneratePoolingWeights(ResultColumns(national), weightsRandom);
    TRandomSource sequence(1234);
    std::vector<TPooledResults> expected(cells);
    for (size_t cell = 0; cell < cells; ++cell) reference->Pool(ResultColumns(grid[cell]), expected[cell], sequence);
    const int32_t endSeed = sequence.Seed();

    for (unsigned threads : {1u, 4u}) {
        auto tree = makeTree();
        TRandomSource treeWeightsRandom;
        tree->GeneratePoolingWeights(ResultColumns(national), treeWeightsRandom);
        TRandomSource random(1234);
        std::vector<TPooledResults> pooled(cells);
        tree->PoolCells(
            cells, n, [&](size_t cell, TResultArrayArray& results) { results = ResultColumns(grid[cell]); },
            [&](size_t cell, TPooledResults& out) { pooled[cell] = std::move(out); }, random, threads);
        EXPECT_EQ(random.Seed(), endSeed) << threads;
        for (size_t cell = 0; cell < cells; ++cell) {
            ASSERT_EQ(pooled[cell].size(), 4u);
            for (size_t k = 0; k < 4; ++k) {
                EXPECT_EQ(pooled[cell][k]->GetPointEstimate(), expected[cell][k]->GetPointEstimate());
                EXPECT_EQ(PercentilesOf(*pooled[cell][k]), PercentilesOf(*expected[cell][k]))
                    << threads << " threads, cell " << cell << ", output " << k;
            }
        }
    }
}

}  // namespace
}  // namespace kestro
