#pragma once
// What metric and seasonal metric values share: a value array, six cached
// statistics indexed by statistic code, the n of the n-th largest and n-th
// smallest statistics, the stream record, and the array and statistic steps
// of weighted interpolation.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "objects/base/dDefTypes.h"
#include "platform/Exception.h"

namespace kestro {

class TStream;

// Codes 0..5 are cached; 6 range, 7 standard deviation, 8 n-th largest and
// 9 n-th smallest are computed on every request.
constexpr uint8_t CachedStatisticCount = 6;
constexpr uint8_t HighestStatisticCode = 9;

class TMetricValues {
public:
    // The values themselves, not a copy.
    TSingleArray& GetValues() { return FValues; }
    const TSingleArray& GetValues() const { return FValues; }

    // Statistic by code: 0..5 cached, computed from the values when the cache
    // holds the missing value and the values count; 6..9 computed on every
    // call with N; any other code is a range error.
    float GetStatistic(uint8_t code) const;
    // The same statistic without filling the cache: what threads that share
    // the object read it with.
    float ReadStatistic(uint8_t code) const;

    // The memory the values take (their piece of the pool), beside the object itself.
    size_t ValueBytes() const;
    // The bytes of the record that SaveToStream writes.
    size_t RecordBytes() const;

    int32_t GetN() const { return FN; }
    void SetN(int32_t n) { FN = n; }

    // Record: Int32 count and the values (none when they do not count), then
    // the statistics 1..5.
    void SaveToStream(TStream& stream) const;
    // The bytes of the shortest record, of no values: the count and the statistics.
    static constexpr int64_t LeastRecordBytes = sizeof(int32_t) + (CachedStatisticCount - 1) * sizeof(float);
    // Reads the record; the statistics go into the cache as stored.
    void LoadFromStream(TStream& stream);
    // The same for a reader of the statistics alone: the values are skipped
    // unless a stored statistic is missing (one they may give), so that every
    // statistic 1..5 reads as after LoadFromStream.
    void LoadStatisticsFromStream(TStream& stream);
    // Empty when the statistics 1..5 but the median are those the values give, as every writer
    // stores them, or when the values do not count; otherwise the first that is not, for a message
    // of damage: "the Mean of What is 0, while its 365 values give 12.5".
    std::string StatisticsNotOfValues(const std::string& what) const;

protected:
    // A metric's values count by plain length; a seasonal metric's only when
    // at least one of them is valid.
    explicit TMetricValues(bool onlyValidValuesCount);

    // True when the values count for statistics and records.
    bool ValuesCount() const;
    bool AllStatisticsMissing() const;
    // Sets the cached statistics 1..5 to the missing value.
    void ResetStatistics();
    // Fills the cache with what the values give, before the values go.
    void KeepStatistics() const;
    static void CheckCachedCode(uint8_t code);

    // Weighted interpolation over the value arrays:
    // - StartWeightedValues: this takes Weight x the source's values, and
    //   WeightSums holds Weight where the source has a value, else 0;
    // - AddWeightedValues: adds Weight x the source's values and Weight into
    //   WeightSums where the source has a value;
    // - DivideValues: every valid value with a weight sum other than 0 is
    //   divided by it; a value whose weight sum is 0 becomes missing.
    // Arrays shorter than this one's are a range error.
    void StartWeightedValues(const TMetricValues& source, TMetricValues& weightSums, float weight);
    void AddWeightedValues(const TMetricValues& source, TMetricValues& weightSums, float weight);
    void DivideValues(const TMetricValues& weightSums);
    // Weighted interpolation over the statistics, once one side has no values:
    // the values of this and WeightSums are dropped (what they gave the
    // statistics is kept), then for each statistic that the source has, this
    // adds Weight x it and WeightSums adds Weight.
    void AddWeightedStatistics(const TMetricValues& source, TMetricValues& weightSums, float weight);
    // Every statistic becomes its weighted mean; one without a weight sum
    // (missing or 0) has none and becomes missing.
    void DivideStatistics(const TMetricValues& weightSums);

    mutable std::array<float, CachedStatisticCount> FStatistics;
    TSingleArray FValues;
    int32_t FN = 0;

private:
    bool FOnlyValidValuesCount;
};

// The item of a metric or seasonal metric collection at Index: nullptr at or
// past the end unless it must exist; a negative index is a range error.
template <class Items>
typename Items::value_type* CollectionItem(Items& items, int32_t index, bool mustExist, const char* what) {
    if (index < 0 || (mustExist && static_cast<size_t>(index) >= items.size()))
        throw ERangeError(std::string(what) + " index " + std::to_string(index) + " is outside the bounds of " +
                          std::to_string(items.size()) + " items.");
    return static_cast<size_t>(index) < items.size() ? &items[static_cast<size_t>(index)] : nullptr;
}

}  // namespace kestro
