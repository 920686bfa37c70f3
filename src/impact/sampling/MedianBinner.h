#pragma once
// Cutting a sample of uncertain values back into N percentiles: the sample's
// valid values are sorted and spread over N equal-rank bins, and percentile i
// is the median of bin i. It gives exactly what a one-season daily TBinner
// with N bins and the median statistic gives (the same rank rule in single
// precision, the same placeholder of a sample without valid values), without
// the binner's per-item records: the sample is sorted in the caller's buffer
// and the medians are read off by rank. Combination, pooling and valuation
// call it once per cell and node, so the buffer is the caller's, reused from
// call to call.
#include <cstdint>
#include <vector>

namespace kestro {

// Sorts the valid values of Sample in place (values that are missing or NaN
// are dropped from it) and writes the medians of Bins equal-rank bins to
// Medians[0 .. Bins - 1]. A sample without a valid value gives the missing
// value in every bin; an empty bin (which the rank rule does not produce)
// gives 0, as the binner's statistic does.
void BinMedians(std::vector<float>& sample, int32_t bins, float* medians);

// The same for a sample given as values with their repeat counts (replicated
// pooling): the medians of the sample in which each value occurs Count
// times, without writing that sample out. Items is sorted in place; items of
// a count below 1 or without a valid value are dropped.
struct TCountedValue {
    float Value;
    int32_t Count;
};
void BinMediansOfCounted(std::vector<TCountedValue>& items, int32_t bins, float* medians);

}  // namespace kestro
