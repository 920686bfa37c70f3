#pragma once
// The result of one health impact function (or of a pooled or valued
// combination of functions) in one grid cell: a point estimate, one value per
// Latin hypercube point (the "percentiles"), the baseline, population and
// change in air quality that travel with it, and the mean, standard deviation
// and variance of the percentiles.
//
// TResult is the interface every caller uses; TPopulationResult is its one
// implementation. Code that makes results of a class known only at run time
// asks an existing result (or the result grid cell) for new ones of its class.
//
// Stream form (no tag, no padding): point estimate, population and delta as
// Singles, Int32 N, N Singles, baseline as Single. The Doubles are rounded to
// Single on the way out.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <vector>

#include "impact/sampling/QuantileFunctions.h"
#include "platform/SmallBlockPool.h"

namespace kestro {

class TStream;

// A result and its percentiles are pieces of the pool of small pieces on huge
// pages (platform/SmallBlockPool.h), unless an arena holds them.
class TResult : public TSmallBlockObject {
public:
    ~TResult() override = default;

    virtual double GetPointEstimate() const = 0;
    virtual void SetPointEstimate(double value) = 0;
    // Index from 0; outside 0 .. count-1 raises ERangeError.
    virtual float GetPercentile(int32_t index) const = 0;
    virtual void SetPercentile(int32_t index, float value) = 0;
    virtual int32_t GetPercentileCount() const = 0;
    // The mean of the percentiles; NaN without percentiles. A statistic beyond
    // single precision, or of percentiles that are not numbers, is MissingValue.
    virtual float GetMean() = 0;
    virtual float GetStdDev() = 0;
    // The percentiles and the point estimate taken as N + 1 values around the
    // mean of the N percentiles, divided by N: (sum of (P_i - M)^2 + (PE - M)^2) / N.
    // Reports print it as "Variance" and pooling weighs results by it.
    virtual float GetVariance() = 0;
    virtual double GetBaseline() const = 0;
    virtual void SetBaseline(double value) = 0;
    virtual double GetPopulation() const = 0;
    virtual void SetPopulation(double value) = 0;
    virtual double GetDelta() const = 0;
    virtual void SetDelta(double value) = 0;

    // New results of this object's class.
    virtual std::unique_ptr<TResult> CreateEmpty() const = 0;
    virtual std::unique_ptr<TResult> CreateWithPercentiles(int32_t count) const = 0;
    // A copy read through Source's getters (caches start empty).
    virtual std::unique_ptr<TResult> CreateCopy(TResult& source) const = 0;
    virtual std::unique_ptr<TResult> CreateFromVec(const TVec& percentiles, double pointEstimate, double baseline,
                                                   double population, double delta) const = 0;

    // The percentiles widened to Double.
    virtual TVec PercentilesToVec() const = 0;

    virtual void Write(TStream& stream) const = 0;
    // Reads the stream form into a freshly created result.
    virtual void Read(TStream& stream) = 0;
};

// A result's percentiles as it stores them, for loops that read them all;
// compared with, and turned into, a plain vector.
class TPercentileView : public std::span<const float> {
public:
    using std::span<const float>::span;
    operator std::vector<float>() const { return std::vector<float>(begin(), end()); }
    friend bool operator==(TPercentileView a, TPercentileView b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
};

class TPopulationResult : public TResult {
public:
    // All four Doubles 0, no percentiles.
    TPopulationResult() = default;
    // Count percentiles, all 0; their memory from Memory (a result arena,
    // TResultArena, for the results of a cell pass) or else the pool.
    explicit TPopulationResult(int32_t count, std::pmr::memory_resource* memory = SmallBlockResource());

    static std::unique_ptr<TPopulationResult> Create() { return std::make_unique<TPopulationResult>(); }
    static std::unique_ptr<TPopulationResult> CreateWithCount(int32_t count) {
        return std::make_unique<TPopulationResult>(count);
    }
    // Reads the source through its getters: the count, baseline, point
    // estimate, population, delta, then every percentile.
    static std::unique_ptr<TPopulationResult> Copy(TResult& source);
    // The vector's values rounded to Single; the vector stays the caller's.
    static std::unique_ptr<TPopulationResult> FromVec(const TVec& percentiles, double pointEstimate, double baseline,
                                                      double population, double delta);
    // The Single percentiles as they are.
    static std::unique_ptr<TPopulationResult> FromSingles(const std::vector<float>& percentiles, double pointEstimate,
                                                          double baseline, double population, double delta);

    double GetPointEstimate() const override { return FPointEstimate; }
    void SetPointEstimate(double value) override;
    float GetPercentile(int32_t index) const override;
    void SetPercentile(int32_t index, float value) override;
    int32_t GetPercentileCount() const override { return static_cast<int32_t>(FPercentiles.size()); }
    float GetMean() override;
    float GetStdDev() override;
    float GetVariance() override;
    double GetBaseline() const override { return FBaseline; }
    void SetBaseline(double value) override { FBaseline = value; }
    double GetPopulation() const override { return FPopulation; }
    void SetPopulation(double value) override { FPopulation = value; }
    double GetDelta() const override { return FDelta; }
    void SetDelta(double value) override { FDelta = value; }

    std::unique_ptr<TResult> CreateEmpty() const override { return Create(); }
    std::unique_ptr<TResult> CreateWithPercentiles(int32_t count) const override { return CreateWithCount(count); }
    std::unique_ptr<TResult> CreateCopy(TResult& source) const override { return Copy(source); }
    std::unique_ptr<TResult> CreateFromVec(const TVec& percentiles, double pointEstimate, double baseline,
                                           double population, double delta) const override {
        return FromVec(percentiles, pointEstimate, baseline, population, delta);
    }

    TVec PercentilesToVec() const override { return TVec(FPercentiles.begin(), FPercentiles.end()); }
    // The percentiles as stored, for loops that read them all.
    TPercentileView Percentiles() const { return TPercentileView(FPercentiles.data(), FPercentiles.size()); }

    void Write(TStream& stream) const override;
    void Read(TStream& stream) override;

    // Sums of the grid operations, in the precision the stored results
    // always had. AddShare adds Share of Source as the crosswalk carries it
    // to a target cell: the point estimate, baseline and population times
    // Share and population x Share x delta into delta, each in extended
    // precision stored as Double; each percentile j (of Sorted when given,
    // else of Source) times Share, stored as Single. AddToTotal adds Source
    // whole (population x delta into delta). A source with more percentiles
    // than this result (fewer, for a total) is a range error.
    void AddShare(const TResult& source, long double share, const float* sorted);
    void AddToTotal(const TResult& source);

private:
    // Every input of the statistics goes through a setter that empties the
    // caches, so a statistic never outlives the values it was computed from.
    void ClearCaches() { FMeanCache = FStdDevCache = FVarianceCache = MissingValue; }
    static bool Cached(float value) { return value != MissingValue && value == value; }
    // The variance summed in extended precision throughout.
    long double WideVariance() const;

    double FPointEstimate = 0;
    std::pmr::vector<float> FPercentiles{SmallBlockResource()};
    float FMeanCache = MissingValue;
    float FStdDevCache = MissingValue;
    float FVarianceCache = MissingValue;
    double FBaseline = 0;
    double FPopulation = 0;
    double FDelta = 0;
};

}  // namespace kestro
