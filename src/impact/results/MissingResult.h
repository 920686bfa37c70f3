#pragma once
// Results that could not be computed. A health impact run marks the result
// of a function whose inputs a cell lacks, or that comes out not a number
// there, with MissingValue in every figure (point estimate, percentiles,
// baseline, population and delta). The steps
// that build on results keep that mark: a sum leaves such results out and
// stays missing when all it had were missing, and a result made from a
// missing one (pooled, valued) is missing itself.
#include <cstdint>
#include <memory>

#include "impact/results/Result.h"

namespace kestro {

// Point estimate and every percentile MissingValue.
bool IsMissingResult(const TResult& result);
// Every figure of Result becomes MissingValue.
void MarkMissing(TResult& result);
// A new result of Percentiles percentiles, every figure MissingValue.
std::unique_ptr<TPopulationResult> CreateMissingResult(int32_t percentiles);

}  // namespace kestro
