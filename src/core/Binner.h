#pragma once
// The binner reduces a year of daily or hourly values to a fixed number of
// representative values per season: each season's valid values are sorted and
// spread over the season's bins by rank, so that bin i holds the values around
// the (i + 0.5) / bins quantile of the season. A statistic per bin then gives
// one number per bin. The interpolation builders bin monitor values by the
// pollutant's seasons and scale them bin by bin with the ratio of two model
// binners; the uncertainty code re-bins samples into a fixed number of points.
//
// A binner is filled any number of times; each fill replaces the content of
// every season and reuses the memory of the previous one.
#include <cstdint>
#include <vector>

#include "objects/base/dDefTypes.h"

namespace kestro {

// Statistic codes of a bin (not the metric statistic codes).
enum TBinStatistic : uint8_t { bsMean = 0, bsMedian = 1, bsMax = 2, bsMin = 3 };

// What a denominator bin whose statistic is 0 makes of the values it scales:
// 0, or the missing value (where a ratio to nothing is no number).
enum class TZeroDenominator : uint8_t { Zero, Missing };

// One value in a bin and its index in the array filled into the season; the
// placeholder of a season without valid values has no position (-1).
struct TBinItem {
    float Value = 0;
    int32_t Position = -1;
};

class TBin {
public:
    // Appends a copy of the item; the bin is no longer known to be sorted.
    void Add(const TBinItem& item) {
        FItems.push_back(item);
        FSorted = false;
    }
    // Removes every item (keeps the memory for the next fill).
    void Clear() {
        FItems.clear();
        FSorted = true;
    }
    // 0 Mean, 1 Median, 2 Max, 3 Min of the item values; 0 for any other code
    // and for an empty bin.
    float Statistic(uint8_t statistic);

    const std::vector<TBinItem>& Items() const { return FItems; }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }

private:
    friend class TSeason;
    void Sort();

    std::vector<TBinItem> FItems;
    bool FSorted = true;
};

class TSeason {
public:
    // A season with NumBins empty bins. A negative day or bin count is an error.
    TSeason(const TSeasonDef& definition, bool daily);

    const TSeasonDef& Definition() const { return FDefinition; }
    int32_t NumBins() const { return FDefinition.NumBins; }
    bool Daily() const { return FDaily; }
    void SetDaily(bool daily) { FDaily = daily; }

    // The bin; nullptr when Index is not below NumBins.
    TBin* GetBin(int32_t index);

    // Distributes the valid values of Values over the bins by rank, replacing
    // the previous content.
    void Fill(const float* values, int32_t count);
    void Fill(const TSingleArray& values) { Fill(values.data(), static_cast<int32_t>(values.size())); }

    // NumBins values, value i the statistic of bin i.
    void BinStatistics(uint8_t statistic, TSingleArray& values);
    // Appends the NumBins statistics to Values.
    void AppendBinStatistics(uint8_t statistic, TSingleArray& values);

    // Clears every bin and makes value i the only item of bin i, position i.
    // More values than bins is a range error.
    void SetBinValues(const float* values, int32_t count);
    void SetBinValues(const TSingleArray& values) { SetBinValues(values.data(), static_cast<int32_t>(values.size())); }

    // The filled values with every item of bin i multiplied by the ratio of
    // bin i of Numerator to bin i of Denominator (each statistic raised to
    // Floor first); values in no bin pass unchanged. Empty when nothing was
    // filled. See the .cpp for the cases that give 0 or a missing value.
    void Scale(TSeason& numerator, TSeason& denominator, TSingleArray& values, int32_t floor, uint8_t statistic,
               TZeroDenominator zero = TZeroDenominator::Zero);

    const TSingleArray& InputValues() const { return FInputValues; }
    int32_t InputLength() const { return static_cast<int32_t>(FInputValues.size()); }
    int32_t ItemCount() const { return FItemCount; }

private:
    TSeasonDef FDefinition;
    bool FDaily;
    std::vector<TBin> FBins;
    TSingleArray FInputValues;
    int32_t FItemCount = 0;
    std::vector<TBinItem> FScratch;  // sorted items of the fill in progress
};

class TBinner {
public:
    // One daily season per definition 0..HighIndex.
    TBinner(const TSeasonDefArray& definitions, int32_t highIndex);
    // One daily season per definition.
    explicit TBinner(const TSeasonDefArray& definitions);

    int32_t SeasonCount() const { return static_cast<int32_t>(FSeasons.size()); }
    bool Daily() const { return FDaily; }

    // The season; an index outside 0..SeasonCount - 1 is a range error.
    TSeason& GetSeason(int32_t index);

    // One value a day, or 24 values a day, on the binner and every season.
    void SetDaily(bool daily);

    // Gives each season its slice of Values: from day StartDay (times 24 for
    // hourly values) for the season's days, cut to the array.
    void Fill(const TSingleArray& values);

    // The bin statistics of every season, concatenated in season order.
    void BinStatistics(uint8_t statistic, TSingleArray& values);

    // The scaled slices of every season, concatenated in season order; the
    // three binners must have the same number of seasons.
    void Scale(TBinner& numerator, TBinner& denominator, TSingleArray& values, int32_t floor, uint8_t statistic,
               TZeroDenominator zero = TZeroDenominator::Zero);

    // Cuts Values into SeasonCount equal slices (a remainder is ignored) and
    // gives slice i to season i.
    void SetBinValues(const TSingleArray& values);

private:
    std::vector<TSeason> FSeasons;
    bool FDaily = true;
    TSingleArray FScratch;
};

}  // namespace kestro
