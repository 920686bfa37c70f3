#include "impact/results/MissingResult.h"

#include "objects/base/dDefTypes.h"

namespace kestro {

bool IsMissingResult(const TResult& result) {
    if (result.GetPointEstimate() != MissingValue) return false;
    for (int32_t j = 0; j < result.GetPercentileCount(); ++j)
        if (result.GetPercentile(j) != MissingValue) return false;
    return true;
}

void MarkMissing(TResult& result) {
    for (int32_t j = 0; j < result.GetPercentileCount(); ++j) result.SetPercentile(j, MissingValue);
    result.SetPointEstimate(MissingValue);
    result.SetBaseline(MissingValue);
    result.SetPopulation(MissingValue);
    result.SetDelta(MissingValue);
}

std::unique_ptr<TPopulationResult> CreateMissingResult(int32_t percentiles) {
    auto result = TPopulationResult::CreateWithCount(percentiles);
    MarkMissing(*result);
    return result;
}

}  // namespace kestro
