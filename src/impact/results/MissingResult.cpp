/*
 * Sets, recognises and enforces the missing mark on results. MarkMissing and IsMissingResult write
 * and test MissingValue. KeepFiguresThatAreNumbers applies the number rule to one result: it
 * either marks the whole result missing or refills its non-number percentiles through
 * KeepDrawsThatAreNumbers.
 */
#include "impact/results/MissingResult.h"

#include <cmath>
#include <limits>
#include <vector>

#include "impact/results/Uncertainty.h"
#include "impact/sampling/ValidDraws.h"
#include "objects/base/dDefTypes.h"

namespace kestro {

bool IsMissingResult(const TResult& result) {
    // Baseline, population and delta are not looked at: the point estimate and the percentiles
    // alone decide.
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

// NaN fails the comparison and infinity exceeds the maximum, so neither counts as a number.
bool IsSingleNumber(double value) { return std::fabs(value) <= std::numeric_limits<float>::max(); }

TFiguresKept KeepFiguresThatAreNumbers(TResult& result) {
    // A result that is already missing is left as it is and counted by neither field.
    if (IsMissingResult(result)) return {};
    if (!IsSingleNumber(result.GetPopulation())) result.SetPopulation(MissingValue);
    if (!IsSingleNumber(result.GetDelta())) result.SetDelta(MissingValue);
    std::vector<float> scratch;  // only for a result that keeps no array of its own
    const int32_t n = result.GetPercentileCount();
    // PercentileData may point into scratch, so scratch has to outlive percentiles.
    const float* percentiles = PercentileData(result, scratch);
    // Percentiles that are not numbers, and those that are the mark of a
    // sample cut into percentiles without any number in it (BinMedians).
    int32_t notNumbers = 0, unmarked = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (!std::isfinite(percentiles[j]))
            ++notNumbers;
        else if (percentiles[j] != MissingValue)
            ++unmarked;
    }
    if (!IsSingleNumber(result.GetPointEstimate()) || !IsSingleNumber(result.GetBaseline()) ||
        (n > 0 && unmarked == 0)) {
        MarkMissing(result);
        return {true, 0};
    }
    if (notNumbers == 0) return {};
    // The percentiles are copied, refilled from the numeric ones, and written back; LeftOut
    // reports how many were replaced.
    std::vector<float> draws(percentiles, percentiles + n), kept;
    KeepDrawsThatAreNumbers(draws, kept);
    for (int32_t j = 0; j < n; ++j) result.SetPercentile(j, draws[static_cast<size_t>(j)]);
    return {false, notNumbers};
}

}  // namespace kestro
