#pragma once
// Streaming quantile summary: the approximate q-quantile of a sequence from a
// compact sorted list of retained values, each with the lowest and highest
// total weight that can lie at or below it. The list is thinned every 20
// insertions so that its size stays bounded by the error allowance epsilon.
// Metric percentiles use it with epsilon 0.005.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

class TStreamQuantiles {
public:
    explicit TStreamQuantiles(double epsilon);

    // Adds a value with its weight; NaN and infinite values are only counted
    // in SkippedCount.
    void Insert(double value, long double weight);

    // The retained value whose rank interval lies closest to TotalWeight x q;
    // the first value for q <= 0, the last for q >= 1, 0 when nothing is held.
    double Quantile(double q) const;

    // Forgets every value so that the summary can be filled again without
    // giving its memory back.
    void Clear();

    long double TotalWeight() const { return FTotalWeight; }
    int32_t SkippedCount() const { return FSkippedCount; }
    std::size_t Count() const { return FValues.size(); }

    // Retained entry i, ascending by value: the value, and the smallest and
    // largest total weight of the values that can be at or below it.
    double Value(std::size_t i) const { return FValues[i]; }
    double RMin(std::size_t i) const { return FRMin[i]; }
    double RMax(std::size_t i) const { return FRMax[i]; }

private:
    void Compress();

    // The entries, one array per field so that inserting and shifting ranks
    // move as little memory as possible. Ranks are sums of weights; they are
    // held as doubles, which keep integral sums exact (every caller inserts
    // weights of 1), so that the shift of the ranks after each insertion runs
    // in vector registers. The total, the bound and the target rank keep
    // extended precision, on which the compression and the answer depend.
    std::vector<double> FValues;
    std::vector<double> FRMin;
    std::vector<double> FRMax;
    long double FEpsilon;
    long double FTwoEpsilon;
    long double FTotalWeight = 0;
    long double FCompressBound = 0;  // 2 x epsilon x TotalWeight
    int64_t FInsertsSinceCompress = 0;
    int32_t FSkippedCount = 0;
};

}  // namespace kestro
