#pragma once
// Results that could not be computed. A health impact run marks the result
// of a function whose inputs a cell lacks, or that comes out not a number
// there, with MissingValue in every figure (point estimate, percentiles,
// baseline, population and delta). The steps
// that build on results keep that mark: a sum leaves such results out and
// stays missing when all it had were missing, and a result made from a
// missing one (pooled, valued) is missing itself.
//
// The results those steps make follow the rule of the health impact run (see
// impact/functions/CRFunctions.h): a figure that is NaN or infinite, or beyond
// single precision, the precision the results file stores, has no number, and
// is never stored. A result whose point estimate or baseline has none, or none
// of whose percentiles has one, is missing; one where only some percentiles
// have none keeps its number, those percentiles left out and the others
// filling their places (KeepDrawsThatAreNumbers, impact/sampling/ValidDraws.h).
// A population or delta without a number (the delta of a sum over no people)
// is missing on its own. The steps count what the rule changes, and warn of
// it, through impact/results/NotANumberCounter.h.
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

// Whether a figure has a number as the results file stores it: finite and
// within single precision.
bool IsSingleNumber(double value);

// What the rule did to a result: made it missing, or left out LeftOut of its
// percentiles (neither: its figures were all numbers, or it was missing
// already).
struct TFiguresKept {
    bool Missing = false;
    int32_t LeftOut = 0;
};

// Holds a result made from others to the rule above. A result without a
// figure that is not a number pays one look at each figure.
TFiguresKept KeepFiguresThatAreNumbers(TResult& result);

}  // namespace kestro
