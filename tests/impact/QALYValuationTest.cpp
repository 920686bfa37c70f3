#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "impact/apv/QALYValuation.h"
#include "impact/sampling/MedianBinner.h"
#include "impact/sampling/RandomSource.h"
#include "objects/storage/Stream.h"

namespace kestro {
namespace {

std::unique_ptr<TQALYValuation> Asthma() {
    auto q = std::make_unique<TQALYValuation>();
    q->QALYDataSet.Name = "QALY set";
    q->QALYDataSet.EndpointGroup = "Asthma";
    q->QALYDataSet.Endpoint = "Asthma Exacerbation";
    q->QALYDataSet.Qualifier = "Adult asthma";
    q->QALYDataSet.Description = "from a survey";
    q->StartAge = 18;
    q->EndAge = 64;
    q->Values = {0.1f, 0.2f, 0.3f, 0.4f};
    q->ValueCount = 4;
    q->Multiplier = 0.2f;
    return q;
}

TEST(QALYValuation, StreamCopyAndDescription) {
    auto q = Asthma();
    q->RandomDraws = true;
    q->DrawCount = 7;
    EXPECT_EQ(q->GetDescription(), "Adult asthma | 18-64");
    EXPECT_EQ(q->Description, "Adult asthma | 18-64");

    TMemoryStream stream;
    q->SaveToStream(stream);
    stream.Seek(0);
    TQALYValuation back;
    back.LoadFromStream(stream);
    EXPECT_EQ(stream.Remaining(), 0);
    EXPECT_EQ(back.QALYDataSet.Name, "QALY set");
    EXPECT_EQ(back.QALYDataSet.Description, "from a survey");
    EXPECT_EQ(back.EndAge, 64);
    EXPECT_EQ(back.ValueCount, 4);
    EXPECT_EQ(back.Values, q->Values);
    EXPECT_EQ(back.Multiplier, 0.2f);
    EXPECT_FALSE(back.RandomDraws);  // not stored
    EXPECT_EQ(back.DrawCount, 100);

    // Before 20402 (and untagged) nothing follows the tag.
    for (const char* tag : {"X@X@02.04.01", ""}) {
        TMemoryStream old;
        if (*tag) old.WriteString(tag);
        old.WriteInt32(12345);
        old.Seek(0);
        TQALYValuation empty;
        empty.LoadFromStream(old);
        EXPECT_TRUE(empty.Values.empty()) << tag;
        EXPECT_EQ(empty.StartAge, 0) << tag;
    }
    // A value count beyond the stream is damage, not an allocation.
    std::string bytes = stream.Bytes();
    TMemoryStream damaged(bytes.substr(0, bytes.size() - 8), "damaged");
    TQALYValuation partial;
    EXPECT_THROW(partial.LoadFromStream(damaged), EStreamError);

    // A copy whose source holds other than ValueCount values gets zeros.
    q->ValueCount = 6;
    auto copy = TQALYValuation::CreateCopy(*q);
    EXPECT_EQ(copy->Values, TSingleArray(6, 0.0f));
    q->ValueCount = 4;
    EXPECT_EQ(TQALYValuation::CreateCopy(*q)->Values, q->Values);
    EXPECT_TRUE(TQALYValuation::CreateCopy(*q)->RandomDraws);
}

// Latin hypercube mode with every QALY value v: the percentiles are v times
// the result's order statistics, cut into 100; point estimate x Multiplier.
TEST(QALYValuation, LatinHypercubeMode) {
    auto q = Asthma();
    q->Values = TSingleArray(10, 0.5f);
    q->ValueCount = 10;
    auto result = TPopulationResult::FromSingles({4, 1, 3, 2}, 12.5, 0, 0, 0);
    TRandomSource random(5);
    auto valued = q->ValueQALYResult(*result, random);
    EXPECT_EQ(random.Seed(), 5);  // Latin hypercube mode draws nothing
    EXPECT_EQ(valued->GetPointEstimate(), 2.5);
    ASSERT_EQ(valued->GetPercentileCount(), 100);
    EXPECT_EQ(valued->GetPercentile(0), 0.5f);
    EXPECT_EQ(valued->GetPercentile(30), 1.0f);
    EXPECT_EQ(valued->GetPercentile(99), 2.0f);
    EXPECT_TRUE(std::is_sorted(valued->Percentiles().begin(), valued->Percentiles().end()));

    // No QALY values: every percentile is the missing value.
    q->Values.clear();
    auto missing = q->ValueQALYResult(*result, random);
    EXPECT_EQ(missing->Percentiles(), std::vector<float>(100, MissingValue));
}

// Random mode: DrawCount reals, then one index per draw below N, every
// percentile of the result reachable, the last one included.
TEST(QALYValuation, RandomModeDrawsEveryPercentile) {
    auto q = Asthma();
    q->Values = {1};
    q->ValueCount = 1;
    q->RandomDraws = true;
    q->DrawCount = 400;
    auto result = TPopulationResult::FromSingles({1, 2, 3}, 1, 0, 0, 0);
    TRandomSource random(17), replay(17);
    auto valued = q->ValueQALYResult(*result, random);
    std::vector<float> sample;
    for (int i = 0; i < 400; ++i) replay.Real();
    for (int i = 0; i < 400; ++i) sample.push_back(result->Percentiles()[static_cast<size_t>(replay.Below(3))]);
    EXPECT_EQ(random.Seed(), replay.Seed());
    EXPECT_EQ(std::count(sample.begin(), sample.end(), 3.0f) > 0, true);
    std::vector<float> medians(100);
    BinMedians(sample, 100, medians.data());
    EXPECT_EQ(valued->Percentiles(), medians);
    EXPECT_EQ(valued->GetPercentile(99), 3.0f);
}

}  // namespace
}  // namespace kestro
