/*
 * Sums results, or subtracts the later ones from the first, in one of two ways. Dependent
 * combination works percentile by percentile; independent combination sums random draws and bins
 * them back into percentiles. Both read percentiles through PercentileData and first check that no
 * further result has fewer percentiles than the first. Both combine point estimates directly.
 */
#include "impact/results/Uncertainty.h"

#include <string>

#include "impact/sampling/MedianBinner.h"
#include "impact/sampling/RandomSource.h"
#include "platform/Exception.h"

namespace kestro {

namespace {

void CheckPercentileCounts(const TResultArray& results, int32_t n) {
    // Starts at 1 because the first result sets n. Percentiles past n in later results are never
    // read.
    for (size_t r = 1; r < results.size(); ++r)
        if (results[r]->GetPercentileCount() < n)
            throw ERangeError("Result " + std::to_string(r + 1) + " of a combination has " +
                              std::to_string(results[r]->GetPercentileCount()) + " percentiles, fewer than the " +
                              std::to_string(n) + " of the first.");
}

}  // namespace

const float* PercentileData(const TResult& result, std::vector<float>& scratch) {
    // A population result lends its own array with no copy. Any other class is copied into
    // Scratch, so each call overwrites what the previous call returned there.
    if (const auto* population = dynamic_cast<const TPopulationResult*>(&result))
        return population->Percentiles().data();
    const int32_t n = result.GetPercentileCount();
    scratch.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) scratch[static_cast<size_t>(i)] = result.GetPercentile(i);
    return scratch.data();
}

std::unique_ptr<TPopulationResult> CombineResultsDependent(const TResultArray& results, uint8_t mode) {
    if (results.empty()) return nullptr;
    TResult& first = *results[0];
    const int32_t n = first.GetPercentileCount();
    CheckPercentileCounts(results, n);
    std::vector<float> percentiles(static_cast<size_t>(n));
    std::vector<float> scratch;
    const float* p0 = PercentileData(first, scratch);
    // Copied out before the loop reuses scratch, which would overwrite p0 for a result of another
    // class.
    std::copy(p0, p0 + n, percentiles.begin());
    double pointEstimate = first.GetPointEstimate();
    for (size_t r = 1; r < results.size(); ++r) {
        const float* p = PercentileData(*results[r], scratch);
        // Any mode other than cmSum subtracts.
        if (mode == cmSum) {
            pointEstimate += results[r]->GetPointEstimate();
            for (int32_t j = 0; j < n; ++j) percentiles[static_cast<size_t>(j)] += p[j];
        } else {
            pointEstimate -= results[r]->GetPointEstimate();
            for (int32_t j = 0; j < n; ++j) percentiles[static_cast<size_t>(j)] -= p[j];
        }
    }
    return TPopulationResult::FromSingles(percentiles, pointEstimate, first.GetBaseline(), first.GetPopulation(),
                                          first.GetDelta());
}

int64_t IndependentDrawCount(int64_t count, int32_t firstPercentileCount, int32_t iterations) {
    // Example: 3 results at 1000 iterations take 3000 numbers, one Below per result per draw, as
    // the loops of CombineResultsIndependent take them.
    if (count <= 0 || firstPercentileCount <= 0 || iterations <= 0) return 0;
    return count * iterations;
}

std::unique_ptr<TPopulationResult> CombineResultsIndependent(const TResultArray& results, int32_t iterations,
                                                             uint8_t mode, TRandomSource& random,
                                                             TSampleBuffer& buffer) {
    if (results.empty()) return nullptr;
    if (iterations < 0)
        throw ERangeError("An independent combination cannot take " + std::to_string(iterations) + " draws.");
    const int32_t n = results[0]->GetPercentileCount();
    CheckPercentileCounts(results, n);

    double pointEstimate = results[0]->GetPointEstimate();
    for (size_t r = 1; r < results.size(); ++r) {
        if (mode == cmSum)
            pointEstimate += results[r]->GetPointEstimate();
        else
            pointEstimate -= results[r]->GetPointEstimate();
    }
    std::vector<float> percentiles(static_cast<size_t>(n));
    // With no percentiles nothing is drawn and the result has none.
    if (n > 0) {
        std::vector<float> scratch;
        std::vector<float>& draws = buffer.Sample;
        draws.resize(static_cast<size_t>(iterations));
        const float* p0 = PercentileData(*results[0], scratch);
        // All draws of the first result come before any of the next, so a seeded source gives
        // repeatable combinations only while this order is kept.
        for (int32_t k = 0; k < iterations; ++k) draws[static_cast<size_t>(k)] = p0[random.Below(n)];
        for (size_t r = 1; r < results.size(); ++r) {
            const float* p = PercentileData(*results[r], scratch);
            if (mode == cmSum)
                for (int32_t k = 0; k < iterations; ++k) draws[static_cast<size_t>(k)] += p[random.Below(n)];
            else
                for (int32_t k = 0; k < iterations; ++k) draws[static_cast<size_t>(k)] -= p[random.Below(n)];
        }
        // Drops invalid draws and sorts buffer.Sample in place.
        BinMedians(draws, n, percentiles.data());
    }
    // Unlike the dependent path, baseline, population and delta are 0 here.
    return TPopulationResult::FromSingles(percentiles, pointEstimate, 0, 0, 0);
}

}  // namespace kestro
