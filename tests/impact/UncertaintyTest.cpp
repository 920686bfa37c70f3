#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Binner.h"
#include "impact/ResultTestSupport.h"
#include "impact/results/Uncertainty.h"
#include "impact/sampling/MedianBinner.h"
#include "impact/sampling/RandomSource.h"
#include "platform/Exception.h"

namespace kestro {
namespace {

using test::Result;

// What a one-season daily binner with Bins bins gives as its bin medians.
TSingleArray BinnerMedians(const TSingleArray& sample, int32_t bins) {
    TBinner binner({TSeasonDef{0, static_cast<int32_t>(sample.size()), 0, 24, bins}});
    binner.SetDaily(true);
    binner.Fill(sample);
    TSingleArray medians;
    binner.BinStatistics(bsMedian, medians);
    return medians;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The fast re-binning gives the binner's medians bit for bit: samples shorter
// and longer than the bin count, equal to it, with ties, gaps and NaN, and
// samples without a valid value.
TEST(MedianBinner, GivesTheBinnersMediansBitForBit) {
    struct Case {
        int32_t size, bins;
        bool gaps;
    };
    const Case cases[] = {{0, 5, false},     {1, 100, false},  {7, 100, false},    {100, 100, false},
                          {101, 100, false}, {365, 153, true}, {2000, 100, false}, {5000, 20, true},
                          {5001, 100, true}, {13, 1, false},   {64, 3, true},      {99, 100, true}};
    TRandomSource random(99);
    for (const Case& c : cases) {
        TSingleArray sample(static_cast<size_t>(c.size));
        for (float& v : sample) {
            v = static_cast<float>(random.Below(50)) / 4.0f - 3.0f;  // many ties
            if (c.gaps && random.Below(10) == 0) v = random.Below(2) ? MissingValue : std::nanf("");
        }
        const TSingleArray expected = BinnerMedians(sample, c.bins);
        std::vector<float> work(sample.begin(), sample.end());
        std::vector<float> medians(static_cast<size_t>(c.bins), 1.0f);
        BinMedians(work, c.bins, medians.data());
        ASSERT_EQ(expected.size(), medians.size());
        for (size_t i = 0; i < medians.size(); ++i)
            EXPECT_TRUE(SameBits(expected[i], medians[i])) << c.size << " values in " << c.bins << " bins, bin " << i
                                                           << ": " << expected[i] << " vs " << medians[i];
    }
    // Nothing valid: the missing value in every bin.
    std::vector<float> none{MissingValue, std::nanf("")};
    std::vector<float> medians(4);
    BinMedians(none, 4, medians.data());
    EXPECT_EQ(medians, std::vector<float>(4, MissingValue));
}

// Values with repeat counts give the medians of the written-out sample.
TEST(MedianBinner, CountedValuesGiveTheWrittenOutSamplesMedians) {
    TRandomSource random(3);
    for (int32_t bins : {1, 7, 20, 100, 1000}) {
        std::vector<TCountedValue> items;
        std::vector<float> written;
        for (int i = 0; i < 60; ++i) {
            float v = static_cast<float>(random.Below(40)) / 8.0f;
            if (i % 17 == 0) v = MissingValue;
            const int32_t count = random.Below(4) * (i % 5);  // some counts 0
            items.push_back({v, count});
            for (int32_t c = 0; c < count; ++c) written.push_back(v);
        }
        std::vector<float> expected(static_cast<size_t>(bins)), got(static_cast<size_t>(bins));
        BinMedians(written, bins, expected.data());
        BinMediansOfCounted(items, bins, got.data());
        EXPECT_EQ(got, expected) << bins << " bins";
        const TSingleArray binned = BinnerMedians(TSingleArray(written.begin(), written.end()), bins);
        EXPECT_EQ(got, std::vector<float>(binned.begin(), binned.end())) << bins << " bins";
    }
    std::vector<TCountedValue> none{{1, 0}, {MissingValue, 3}};
    std::vector<float> medians(3);
    BinMediansOfCounted(none, 3, medians.data());
    EXPECT_EQ(medians, std::vector<float>(3, MissingValue));
}

TEST(RandomSource, SkipLandsWhereSingleDrawsLand) {
    for (uint64_t count : {0ull, 1ull, 2ull, 3ull, 1000ull, 123457ull}) {
        TRandomSource stepped(-77), skipped(-77);
        for (uint64_t i = 0; i < count; ++i) stepped.Next();
        skipped.Skip(count);
        EXPECT_EQ(stepped.Seed(), skipped.Seed()) << count;
    }
    // 2^32 steps bring the full-period generator back to its start.
    TRandomSource around(5);
    around.Skip(uint64_t{1} << 32);
    EXPECT_EQ(around.Seed(), 5);
}

// Sums and differences percentile by percentile; the first result's baseline,
// population and delta travel on.
TEST(Uncertainty, DependentCombination) {
    auto a = Result(10, {1, 2, 3}, 100, 0.5, 7);
    auto b = Result(4, {0.5f, 0.25f, 1}, 200, 0.9, 8);
    auto c = Result(1, {0.25f, 0.25f, 0.5f});
    struct Case {
        const char* name;
        TResultArray inputs;
        uint8_t mode;
        double pointEstimate;
        std::vector<float> percentiles;
    };
    const Case cases[] = {
        {"one result is a copy", {a.get()}, cmSum, 10, {1, 2, 3}},
        {"sum", {a.get(), b.get()}, cmSum, 14, {1.5f, 2.25f, 4}},
        {"three-way subtraction", {a.get(), b.get(), c.get()}, cmSubtraction, 5, {0.25f, 1.5f, 1.5f}},
    };
    for (const Case& k : cases) {
        auto r = CombineResultsDependent(k.inputs, k.mode);
        ASSERT_TRUE(r) << k.name;
        EXPECT_EQ(r->GetPointEstimate(), k.pointEstimate) << k.name;
        EXPECT_EQ(r->Percentiles(), k.percentiles) << k.name;
        EXPECT_EQ(r->GetBaseline(), 7) << k.name;
        EXPECT_EQ(r->GetPopulation(), 100) << k.name;
        EXPECT_EQ(r->GetDelta(), 0.5) << k.name;
    }
    EXPECT_EQ(CombineResultsDependent({}, cmSum), nullptr);
    TRandomSource random;
    TSampleBuffer buffer;
    EXPECT_EQ(CombineResultsIndependent({}, 10, cmSum, random, buffer), nullptr);
    // A further result with fewer percentiles than the first is refused.
    auto shortResult = Result(1, {1});
    EXPECT_THROW(CombineResultsDependent({a.get(), shortResult.get()}, cmSum), ERangeError);
    EXPECT_THROW(CombineResultsIndependent({a.get(), shortResult.get()}, 10, cmSum, random, buffer), ERangeError);
}

// The independent form draws one random percentile of every result per draw,
// all draws of the first result before those of the second, every index below
// N (the last percentile included), and cuts the draws into N percentiles.
TEST(Uncertainty, IndependentCombinationFollowsTheDrawOrder) {
    auto a = Result(10, {1, 2, 3, 4}, 100, 0.5, 7);
    auto b = Result(4, {10, 20, 30, 40});
    const int32_t iterations = 9;
    for (uint8_t mode : {uint8_t(cmSum), uint8_t(cmSubtraction)}) {
        TRandomSource random(2024), replay(2024);
        TSampleBuffer buffer;
        auto r = CombineResultsIndependent({a.get(), b.get()}, iterations, mode, random, buffer);
        std::vector<float> draws(iterations);
        for (float& d : draws) d = a->Percentiles()[static_cast<size_t>(replay.Below(4))];
        for (float& d : draws) d += (mode == cmSum ? 1 : -1) * b->Percentiles()[static_cast<size_t>(replay.Below(4))];
        std::vector<float> expected(4);
        BinMedians(draws, 4, expected.data());
        EXPECT_EQ(r->Percentiles(), expected);
        EXPECT_EQ(r->GetPointEstimate(), mode == cmSum ? 14 : 6);
        EXPECT_EQ(r->GetBaseline(), 0);
        EXPECT_EQ(r->GetPopulation(), 0);
        EXPECT_EQ(r->GetDelta(), 0);
        EXPECT_EQ(random.Seed(), replay.Seed());  // 2 x 9 numbers taken
    }
}

// Every percentile can be drawn: the upper tail is not cut. One result of
// percentiles 0..N-1 resampled many times reaches the top value.
TEST(Uncertainty, IndependentCombinationDrawsTheLastPercentile) {
    std::vector<float> ranks(5);
    for (int i = 0; i < 5; ++i) ranks[static_cast<size_t>(i)] = static_cast<float>(i);
    auto a = Result(0, ranks);
    TRandomSource random(1);
    TSampleBuffer buffer;
    auto r = CombineResultsIndependent({a.get()}, 5000, cmSum, random, buffer);
    EXPECT_EQ(r->Percentiles().back(), 4.0f);
    EXPECT_EQ(r->Percentiles().front(), 0.0f);
}

// The same seed gives the same combination, and a different iteration count
// works at once with the same buffer.
TEST(Uncertainty, IndependentCombinationIsReproducibleFromTheSeed) {
    auto a = Result(1, {1, 5, 2, 8, 3});
    auto b = Result(2, {0.5f, 0.1f, 0.7f, 0.2f, 0.9f});
    TSampleBuffer buffer;
    TRandomSource random(31);
    auto first = SumResultsIndependent({a.get(), b.get()}, 500, random, buffer);
    auto other = SumResultsIndependent({a.get(), b.get()}, 40, random, buffer);
    TRandomSource again(31);
    auto repeated = SumResultsIndependent({a.get(), b.get()}, 500, again, buffer);
    EXPECT_EQ(first->Percentiles(), repeated->Percentiles());
    EXPECT_EQ(other->GetPercentileCount(), 5);
    EXPECT_THROW(SumResultsIndependent({a.get()}, -1, random, buffer), ERangeError);
}

}  // namespace
}  // namespace kestro
