#pragma once
// QALY valuation: an incidence result (cases with their percentiles) becomes
// quality-adjusted life years. Each case is worth an uncertain number of
// QALYs, given as a sample of values (a custom distribution) from a QALY
// dataset for one endpoint and age span. The sample is cut into DrawCount
// draws; every draw is multiplied by every percentile of the result (Latin
// hypercube mode), or each draw by one random percentile (random mode), and
// the products are cut into 100 percentiles. The point estimate is the
// result's times a fixed multiplier.
//
// Stream form: version tag; dataset name, endpoint group, endpoint,
// qualifier and description (strings); StartAge, EndAge, ValueCount (Int32);
// High (Int32, the number of values - 1); High + 1 Singles; Multiplier
// (Single). A stream before version 20402 holds nothing after its tag.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "impact/apv/OwningList.h"
#include "impact/apv/WithCRFunction.h"
#include "impact/results/Result.h"
#include "impact/sampling/QuantileFunctions.h"
#include "objects/entities/dQALY.h"

namespace kestro {

class TRandomSource;
class TStream;

class TQALYValuation {
public:
    // Multiplier 0, Latin hypercube mode, 100 draws.
    TQALYValuation() = default;
    // The dataset's strings, ages, ValueCount, Multiplier, mode and draw
    // count; ValueCount values, copied only when Source holds exactly that
    // many (zeros otherwise).
    static std::unique_ptr<TQALYValuation> CreateCopy(const TQALYValuation& source);

    TQALYDataSetRecord QALYDataSet;
    int32_t StartAge = 0;
    int32_t EndAge = 0;
    int32_t ValueCount = 0;
    TSingleArray Values;
    float Multiplier = 0;
    std::string Description;
    bool RandomDraws = false;
    int32_t DrawCount = 100;

    // Qualifier, " | ", StartAge, "-", EndAge; also kept in Description.
    std::string GetDescription();

    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);

    // A new result of 100 percentiles. Random mode draws from Random:
    // DrawCount reals, then one index below the result's percentile count per
    // draw (every percentile can be drawn); Latin hypercube mode draws nothing.
    std::unique_ptr<TPopulationResult> ValueQALYResult(TResult& result, TRandomSource& random);

private:
    TVec FLatinHypercube;
    TVec FRandomPercentiles;
    std::vector<float> FSample;
    std::vector<float> FScratch;
};

// An owning list of QALY valuations.
using TQALYValuationCollection = TOwningList<TQALYValuation>;
// The QALY valuations of one health impact function, which it owns.
using TQALYValuationCollectionAndCRFunction = TWithCRFunction<TQALYValuationCollection>;

}  // namespace kestro
