#include "impact/results/MissingResult.h"

#include <cmath>
#include <limits>
#include <vector>

#include "impact/results/Uncertainty.h"
#include "objects/base/StringUtilities.h"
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

bool IsSingleNumber(double value) { return std::fabs(value) <= std::numeric_limits<float>::max(); }

TFiguresKept KeepFiguresThatAreNumbers(TResult& result) {
    if (IsMissingResult(result)) return {};
    if (!IsSingleNumber(result.GetPopulation())) result.SetPopulation(MissingValue);
    if (!IsSingleNumber(result.GetDelta())) result.SetDelta(MissingValue);
    std::vector<float> scratch;  // only for a result that keeps no array of its own
    const int32_t n = result.GetPercentileCount();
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
    std::vector<float> draws(percentiles, percentiles + n), kept;
    KeepDrawsThatAreNumbers(draws, kept);
    for (int32_t j = 0; j < n; ++j) result.SetPercentile(j, draws[static_cast<size_t>(j)]);
    return {false, notNumbers};
}

std::string NotANumberWarning(const std::string& subject, const TNotANumbers& counts, int32_t points,
                              const std::string& people, const TNotANumberNouns& nouns) {
    const int64_t missing = counts.Missing;
    const TDrawsLeftOut& draws = counts.LeftOut;
    if (missing == 0 && draws.Cells == 0) return {};
    const std::string one = nouns.One, many = nouns.Many;
    std::string text = "Warning: " + subject + " comes out not a number (NaN or infinite)";
    if (missing > 0)
        text += " in " + CountText(missing, one.c_str(), many.c_str()) + (people.empty() ? "" : " (" + people + ")") +
                ", " + (missing == 1 ? nouns.MissingOne : nouns.MissingMany) + " missing (-345)";
    if (draws.Cells > 0) {
        const std::string otherOne = "other " + one, otherMany = "other " + many;
        text += std::string(missing > 0 ? ", and" : "") + " in " + GroupedCount(draws.Draws) + " of the " +
                GroupedCount(draws.Cells * points) + " " + nouns.Draws + " of " +
                (missing > 0 ? CountText(draws.Cells, otherOne.c_str(), otherMany.c_str())
                             : CountText(draws.Cells, one.c_str(), many.c_str())) +
                (missing > 0 ? ", whose" : "; their") + " figures come from their other " + nouns.Draws;
    }
    return text + ".";
}

}  // namespace kestro
