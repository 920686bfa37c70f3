#pragma once
// Combination of uncertain results: several results summed, or the later ones
// subtracted from the first, in one of two ways.
//   - Dependent: the results are taken as perfectly correlated; percentile j
//     of the combination is built from percentile j of every result.
//   - Independent: the results are taken as independent; the combination is
//     sampled (one random percentile of each result per draw, drawn from the
//     given random source in a fixed order: all draws of the first result,
//     then all of the second, ...) and the draws are cut back into as many
//     percentiles as the first result has (MedianBinner.h).
// The point estimate is always combined directly. The results are only read;
// every combination is a new result owned by the caller.
#include <cstdint>
#include <memory>
#include <vector>

#include "impact/results/Result.h"
#include "impact/sampling/MedianBinner.h"

namespace kestro {

class TRandomSource;

// Results handed to combination and pooling; the pointers are borrowed.
using TResultArray = std::vector<TResult*>;
using TResultArrayArray = std::vector<TResultArray>;

// How the further results join the first.
enum TCombineMode : uint8_t { cmSum = 0, cmSubtraction = 1 };

// The working memory of one thread of combination, pooling and valuation:
// the sample that is cut back into percentiles, reused from call to call.
struct TSampleBuffer {
    std::vector<float> Sample;
    std::vector<TCountedValue> Counted;  // replicated pooling: values with their counts
};

// The percentiles of a result as a contiguous array of Singles; Scratch holds
// them for a result of another class.
const float* PercentileData(const TResult& result, std::vector<float>& scratch);

// Dependent: a copy of the first result (with its baseline, population and
// delta), the further results' point estimates and percentiles added or
// subtracted in order. nullptr for no results. A further result with fewer
// percentiles than the first raises ERangeError.
std::unique_ptr<TPopulationResult> CombineResultsDependent(const TResultArray& results, uint8_t mode);

// Independent: the combined point estimate; Iterations draws, each the sum or
// difference of one random percentile of every result, where every index is a
// uniform integer below the first result's percentile count N (every
// percentile can be drawn); the draws cut into N percentiles. Baseline,
// population and delta are 0. nullptr for no results. Draws from Random and
// works in Buffer (one per thread). A further result with fewer than N
// percentiles, or a negative iteration count, raises ERangeError.
std::unique_ptr<TPopulationResult> CombineResultsIndependent(const TResultArray& results, int32_t iterations,
                                                             uint8_t mode, TRandomSource& random,
                                                             TSampleBuffer& buffer);

// How many numbers an independent combination of Count results takes from
// the random source (0 without results or percentiles).
int64_t IndependentDrawCount(int64_t count, int32_t firstPercentileCount, int32_t iterations);

inline std::unique_ptr<TPopulationResult> SumResultsDependent(const TResultArray& results) {
    return CombineResultsDependent(results, cmSum);
}
inline std::unique_ptr<TPopulationResult> SubtractResultsDependent(const TResultArray& results) {
    return CombineResultsDependent(results, cmSubtraction);
}
inline std::unique_ptr<TPopulationResult> SumResultsIndependent(const TResultArray& results, int32_t iterations,
                                                                TRandomSource& random, TSampleBuffer& buffer) {
    return CombineResultsIndependent(results, iterations, cmSum, random, buffer);
}
inline std::unique_ptr<TPopulationResult> SubtractResultsIndependent(const TResultArray& results, int32_t iterations,
                                                                     TRandomSource& random, TSampleBuffer& buffer) {
    return CombineResultsIndependent(results, iterations, cmSubtraction, random, buffer);
}

}  // namespace kestro
