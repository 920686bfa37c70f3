/*
 * Implements the stored result: Single percentiles in a pmr vector, four Doubles, and a mean,
 * variance and standard deviation cached until the point estimate or a percentile changes. The
 * factories fill a new result from another result, a Double vector or Singles. AddShare and
 * AddToTotal accumulate the grid's sums, and Write and Read carry the stream form. GetVariance
 * builds on GetMean and GetStdDev on GetVariance, so each reuses the cached statistic below it.
 * Where a Single cannot hold a statistic, the code recomputes it in extended precision or returns
 * MissingValue.
 */
#include "impact/results/Result.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "objects/storage/Stream.h"

namespace kestro {

namespace {

[[noreturn]] void PercentileOutOfRange(int32_t index, size_t count) {
    throw ERangeError("Percentile index " + std::to_string(index) + " is outside the result's " +
                      std::to_string(count) + " percentiles.");
}

// A statistic beyond single precision, or one that is not a number, has no
// number as the results file and the reports keep figures: it is missing.
float SingleOrMissing(long double value) {
    // NaN fails the comparison, so NaN and infinities both become MissingValue. For example, 1e39
    // exceeds the Single maximum (about 3.4e38) and is missing.
    return std::fabs(value) <= std::numeric_limits<float>::max() ? static_cast<float>(value) : MissingValue;
}

}  // namespace

TPopulationResult::TPopulationResult(int32_t count, std::pmr::memory_resource* memory)
    : FPercentiles(static_cast<size_t>(count < 0 ? 0 : count), 0.0f, memory) {}

std::unique_ptr<TPopulationResult> TPopulationResult::Copy(TResult& source) {
    auto copy = CreateWithCount(source.GetPercentileCount());
    copy->FBaseline = source.GetBaseline();
    copy->FPointEstimate = source.GetPointEstimate();
    copy->FPopulation = source.GetPopulation();
    copy->FDelta = source.GetDelta();
    for (int32_t i = 0; i < static_cast<int32_t>(copy->FPercentiles.size()); ++i)
        copy->FPercentiles[static_cast<size_t>(i)] = source.GetPercentile(i);
    return copy;
}

std::unique_ptr<TPopulationResult> TPopulationResult::FromVec(const TVec& percentiles, double pointEstimate,
                                                              double baseline, double population, double delta) {
    auto result = CreateWithCount(static_cast<int32_t>(percentiles.size()));
    result->FPointEstimate = pointEstimate;
    result->FBaseline = baseline;
    result->FPopulation = population;
    result->FDelta = delta;
    // Each Double is rounded to the nearest Single, so the vector's own precision is not kept.
    for (size_t i = 0; i < percentiles.size(); ++i) result->FPercentiles[i] = static_cast<float>(percentiles[i]);
    return result;
}

std::unique_ptr<TPopulationResult> TPopulationResult::FromSingles(const std::vector<float>& percentiles,
                                                                  double pointEstimate, double baseline,
                                                                  double population, double delta) {
    auto result = Create();
    result->FPercentiles.assign(percentiles.begin(), percentiles.end());
    result->FPointEstimate = pointEstimate;
    result->FBaseline = baseline;
    result->FPopulation = population;
    result->FDelta = delta;
    return result;
}

void TPopulationResult::SetPointEstimate(double value) {
    FPointEstimate = value;
    // The point estimate enters the variance, so every cached statistic is stale.
    ClearCaches();
}

float TPopulationResult::GetPercentile(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= FPercentiles.size())
        PercentileOutOfRange(index, FPercentiles.size());
    return FPercentiles[static_cast<size_t>(index)];
}

void TPopulationResult::SetPercentile(int32_t index, float value) {
    if (index < 0 || static_cast<size_t>(index) >= FPercentiles.size())
        PercentileOutOfRange(index, FPercentiles.size());
    FPercentiles[static_cast<size_t>(index)] = value;
    ClearCaches();
}

// Summed in extended precision in index order; 0/0 (NaN) without percentiles,
// missing for percentiles that are not numbers.
float TPopulationResult::GetMean() {
    // Cached treats NaN as not cached, so an empty result's NaN mean is recomputed on every call.
    if (Cached(FMeanCache)) return FMeanCache;
    long double sum = 0;
    for (float p : FPercentiles) sum += p;
    const long double mean = sum / static_cast<long double>(FPercentiles.size());
    // Without percentiles the 0/0 NaN is kept, not turned into MissingValue. For example,
    // percentiles {1, 2, 3} sum to 6 and give a mean of 2.
    FMeanCache = FPercentiles.empty() ? static_cast<float>(mean) : SingleOrMissing(mean);
    return FMeanCache;
}

// Every partial sum is rounded to Single, as the stored statistic always was.
// Where a partial sum leaves single precision (figures near 1e37, whose
// squares no Single holds), the terms are summed in extended precision
// instead, and a variance beyond single precision is missing.
float TPopulationResult::GetVariance() {
    if (Cached(FVarianceCache)) return FVarianceCache;
    // Deviations are taken from the Single mean that GetMean caches, not from a wider one.
    const long double mean = GetMean();
    float sum = 0;
    for (float p : FPercentiles) {
        const long double d = static_cast<long double>(p) - mean;
        // Each partial sum is rounded to Single, so a term that overflows leaves sum infinite and
        // sends the method down the wide path below. For example, {1, 3} with point estimate 2
        // gives mean 2 and sum 1 + 1 + 0 = 2, so the variance is 2 / 2 = 1.
        sum = static_cast<float>(static_cast<long double>(sum) + d * d);
    }
    const long double d = static_cast<long double>(FPointEstimate) - mean;
    sum = static_cast<float>(static_cast<long double>(sum) + d * d);
    // With no percentiles the mean is NaN, so the sum is NaN and the division by 0 keeps NaN.
    if (std::isfinite(sum) || FPercentiles.empty())
        FVarianceCache =
            static_cast<float>(static_cast<long double>(sum) / static_cast<long double>(FPercentiles.size()));
    else
        FVarianceCache = SingleOrMissing(WideVariance());
    return FVarianceCache;
}

// The root of the variance; of the variance in extended precision where that
// is beyond single precision (the deviation itself may be within it).
float TPopulationResult::GetStdDev() {
    if (Cached(FStdDevCache)) return FStdDevCache;
    const float variance = GetVariance();
    // A missing variance is recomputed wide, because its root may fit a Single. For example, a
    // variance of 1e40 has a root of 1e20.
    FStdDevCache = variance != MissingValue || FPercentiles.empty()
                       ? static_cast<float>(std::sqrt(static_cast<long double>(variance)))
                       : SingleOrMissing(std::sqrt(WideVariance()));
    return FStdDevCache;
}

long double TPopulationResult::WideVariance() const {
    long double sum = 0;
    for (float p : FPercentiles) sum += p;
    const long double mean = sum / static_cast<long double>(FPercentiles.size());
    long double squares = 0;
    for (float p : FPercentiles) squares += (p - mean) * (p - mean);
    squares += (FPointEstimate - mean) * (FPointEstimate - mean);
    return squares / static_cast<long double>(FPercentiles.size());
}

namespace {

// The addition is done in long double and only the result is rounded to Double.
double AddExtended(double sum, long double term) { return static_cast<double>(static_cast<long double>(sum) + term); }

// The source's percentiles in place when it keeps them as an array.
const float* PercentilesOf(const TResult& source) {
    // A TPopulationResult's array is read directly, with no range check per percentile. For any
    // other class this returns nullptr and callers fall back to GetPercentile.
    const auto* population = dynamic_cast<const TPopulationResult*>(&source);
    return population ? population->Percentiles().data() : nullptr;
}

}  // namespace

void TPopulationResult::AddShare(const TResult& source, long double share, const float* sorted) {
    const long double population = source.GetPopulation();
    FPointEstimate = AddExtended(FPointEstimate, source.GetPointEstimate() * share);
    FBaseline = AddExtended(FBaseline, source.GetBaseline() * share);
    FPopulation = AddExtended(FPopulation, population * share);
    FDelta = AddExtended(FDelta, population * share * source.GetDelta());
    const int32_t count = source.GetPercentileCount();
    // A source with fewer percentiles adds only to the first Count of this result.
    if (static_cast<size_t>(count) > FPercentiles.size()) PercentileOutOfRange(count - 1, FPercentiles.size());
    const float* values = sorted ? sorted : PercentilesOf(source);
    for (int32_t j = 0; j < count; ++j) {
        const long double value = values ? values[j] : source.GetPercentile(j);
        float& target = FPercentiles[static_cast<size_t>(j)];
        // The addition is done in long double and rounded once to Single. For example, a target of
        // 1.5 plus value 2 at share 0.25 gives 2.0.
        target = static_cast<float>(target + value * share);
    }
    ClearCaches();
}

void TPopulationResult::AddToTotal(const TResult& source) {
    FPointEstimate += source.GetPointEstimate();
    FBaseline += source.GetBaseline();
    FPopulation += source.GetPopulation();
    // Delta accumulates population-weighted sums, which DivideDeltas later divides by population.
    // For example, populations 100 and 300 with deltas 2 and 4 give 200 + 1200 = 1400, and 1400 /
    // 400 = 3.5.
    FDelta += source.GetPopulation() * source.GetDelta();
    const size_t count = FPercentiles.size();
    // Extra percentiles in the source are ignored; fewer than the total holds raises the range
    // error.
    if (static_cast<size_t>(source.GetPercentileCount()) < count)
        PercentileOutOfRange(source.GetPercentileCount(), static_cast<size_t>(source.GetPercentileCount()));
    const float* values = PercentilesOf(source);
    for (size_t j = 0; j < count; ++j)
        FPercentiles[j] += values ? values[j] : source.GetPercentile(static_cast<int32_t>(j));
    ClearCaches();
}

void TPopulationResult::Write(TStream& stream) const {
    stream.WriteSingle(static_cast<float>(FPointEstimate));
    stream.WriteSingle(static_cast<float>(FPopulation));
    stream.WriteSingle(static_cast<float>(FDelta));
    stream.WriteInt32(static_cast<int32_t>(FPercentiles.size()));
    // An empty vector writes no buffer, only its count of 0.
    if (!FPercentiles.empty()) stream.WriteBuffer(FPercentiles.data(), FPercentiles.size() * sizeof(float));
    stream.WriteSingle(static_cast<float>(FBaseline));
}

void TPopulationResult::Read(TStream& stream) {
    FPointEstimate = stream.ReadSingle();
    FPopulation = stream.ReadSingle();
    FDelta = stream.ReadSingle();
    // Each percentile takes 4 bytes and the baseline 4 more.
    const int32_t count = stream.ReadCount(4, "percentile count");
    // The widening to int64 keeps count x 4 from overflowing. For example, 10 percentiles need 44
    // bytes remaining: 40 for the percentiles and 4 for the baseline.
    if (static_cast<int64_t>(count) * 4 + 4 > stream.Remaining())
        stream.Fail("a percentile count of " + std::to_string(count) + " leaves no room for the baseline");
    FPercentiles.assign(static_cast<size_t>(count), 0.0f);
    if (count > 0) stream.ReadBuffer(FPercentiles.data(), FPercentiles.size() * sizeof(float));
    FBaseline = stream.ReadSingle();
    // Every input of the statistics has just been replaced.
    ClearCaches();
}

}  // namespace kestro
