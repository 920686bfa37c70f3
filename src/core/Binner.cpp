/*
 * Sorts the valid values of each season and spreads them over the season's bins by rank, then
 * reduces each bin to one statistic or rescales the season's values bin by bin. TBinner::Fill cuts
 * one array into per-season slices and calls TSeason::Fill, which rebuilds the bins; BinStatistics
 * and Scale then read those bins. Scale writes through the Position of each item, so it needs the
 * bins and input values of the latest Fill. SetBinValues refills the bins directly, bypassing
 * Fill.
 */
#include "core/Binner.h"

#include <algorithm>
#include <string>

#include "platform/Exception.h"

namespace kestro {

namespace {

// std::sort is not stable, so items of equal value end up in an unspecified order.
bool ByValue(const TBinItem& a, const TBinItem& b) { return a.Value < b.Value; }

}  // namespace

// ---------------------------------------------------------------- TBin

void TBin::Sort() {
    // Clear marks an empty bin as sorted, and Fill pushes items in ascending order straight into
    // FItems, so only bins filled through Add (SetBinValues) are sorted here.
    if (!FSorted) {
        std::sort(FItems.begin(), FItems.end(), ByValue);
        FSorted = true;
    }
}

// Median, Max and Min sort the items in place, so Items() may change order after a call. Median
// example: values 1,2,3,4 give (2 + 3) / 2 = 2.5; values 1,2,3 give the middle item, 2.
float TBin::Statistic(uint8_t statistic) {
    const size_t n = FItems.size();
    if (n == 0) return 0;
    switch (statistic) {
        case bsMean: {
            // The running sum is kept in single precision, as stored values are.
            float sum = 0;
            for (const TBinItem& item : FItems) sum = static_cast<float>(sum + item.Value);
            // For example, values 1, 2 and 4 sum to 7 in a float, and 7 / 3 is worked out in long
            // double, then rounded to float.
            return static_cast<float>(static_cast<long double>(sum) / static_cast<long double>(n));
        }
        case bsMedian:
            Sort();
            if (n % 2 == 1) return FItems[n / 2].Value;
            return static_cast<float>((static_cast<long double>(FItems[n / 2 - 1].Value) + FItems[n / 2].Value) / 2);
        case bsMax:
            Sort();
            return FItems.back().Value;
        case bsMin:
            Sort();
            return FItems.front().Value;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------- TSeason

TSeason::TSeason(const TSeasonDef& definition, bool daily) : FDefinition(definition), FDaily(daily) {
    // NumBins 0 is accepted and gives a season whose Fill bins nothing.
    if (definition.NumBins < 0)
        throw ERangeError("A binner season cannot have " + std::to_string(definition.NumBins) + " bins.");
    if (definition.StartDay < 0)
        throw ERangeError("A binner season cannot start on day " + std::to_string(definition.StartDay) + ".");
    FBins.resize(static_cast<size_t>(definition.NumBins));
}

TBin* TSeason::GetBin(int32_t index) {
    if (index < 0 || index >= NumBins()) return nullptr;
    return &FBins[static_cast<size_t>(index)];
}

void TSeason::Fill(const float* values, int32_t count) {
    // The whole input is kept, invalid values included, so that Scale can write scaled values back
    // by position and pass every other value through unchanged.
    FItemCount = 0;
    FInputValues.assign(values, values + count);
    for (TBin& bin : FBins) bin.Clear();
    FScratch.clear();

    // Hours of -1 mean none are set. Without both hours, nothing is binned. In daily mode the
    // hours only decide whether any value is binned.
    const bool hasHours = FDefinition.StartHour != -1 && FDefinition.EndHour != -1;
    if (FDaily) {
        if (hasHours) {
            for (int32_t i = 0; i < count; ++i)
                if (IsValidValue(values[i])) FScratch.push_back({values[i], i});
        }
        // A season without a valid value still gives every bin a value: the
        // missing value, which has no position to be written back to.
        if (FScratch.empty()) FScratch.push_back({MissingValue, -1});
    } else {
        if (count % 24 != 0) throw Exception("For hourly observations, Length(data) must be divisible by 24.");
        if (hasHours) {
            // Hours are clamped to 0..24, and EndHour is exclusive. For example, StartHour 6 and
            // EndHour 18 take indexes 24d+6 to 24d+17, 12 values a day.
            const int32_t firstHour = std::max(FDefinition.StartHour, 0);
            const int32_t endHour = std::min(FDefinition.EndHour, 24);
            for (int32_t d = 0; d < count / 24; ++d)
                for (int32_t h = firstHour; h < endHour; ++h) {
                    const int32_t i = 24 * d + h;
                    if (IsValidValue(values[i])) FScratch.push_back({values[i], i});
                }
        }
    }
    std::sort(FScratch.begin(), FScratch.end(), ByValue);

    // Spread the sorted items over the bins by rank, in single precision.
    const int32_t n = static_cast<int32_t>(FScratch.size());
    const int32_t bins = NumBins();
    if (n > 0 && bins > 0) {
        const float fn = static_cast<float>(n);
        const float fb = static_cast<float>(bins);
        // Example with 10 items and 4 bins: e runs 0.05, 0.15, 0.25 and so on, so the bins get
        // items {0,1}, {2,3,4}, {5,6}, {7,8,9}.
        if (n >= bins) {
            // Item i goes to the bin j with j / B <= (i + 0.5) / n < (j + 1) / B.
            int32_t j = 0;
            for (int32_t i = 0; i < n; ++i) {
                const float e = (static_cast<float>(i) + 0.5f) / fn;
                while (j < bins - 1 && !(e < static_cast<float>(j + 1) / fb)) ++j;
                FBins[static_cast<size_t>(j)].FItems.push_back(FScratch[static_cast<size_t>(i)]);
            }
        } else {
            // Bin j takes the item i with i / n <= (j + 0.5) / B < (i + 1) / n.
            int32_t i = 0;
            // With fewer items than bins, an item can sit in several bins. With 2 items and 5
            // bins, e is 0.1, 0.3, 0.5, 0.7, 0.9, so item 0 fills bins 0 and 1, and item 1 fills
            // bins 2 to 4.
            for (int32_t j = 0; j < bins; ++j) {
                const float e = (static_cast<float>(j) + 0.5f) / fb;
                while (i < n - 1 && !(e < static_cast<float>(i + 1) / fn)) ++i;
                FBins[static_cast<size_t>(j)].FItems.push_back(FScratch[static_cast<size_t>(i)]);
            }
        }
        // Items arrive in ascending order, so every bin is sorted already.
    }
    // In daily mode this count includes the missing-value placeholder, so it is 1 when no value
    // was valid.
    FItemCount = n;
}

// Does not clear Values first; BinStatistics clears it, and TBinner uses this method to
// concatenate.
void TSeason::AppendBinStatistics(uint8_t statistic, TSingleArray& values) {
    for (TBin& bin : FBins) values.push_back(bin.Statistic(statistic));
}

void TSeason::BinStatistics(uint8_t statistic, TSingleArray& values) {
    values.clear();
    values.reserve(FBins.size());
    AppendBinStatistics(statistic, values);
}

// Fewer values than bins leave the later bins empty: Statistic then gives 0 for them, and Scale
// treats them as missing. The positions given here are bin indexes, and FInputValues keeps what
// the last Fill stored.
void TSeason::SetBinValues(const float* values, int32_t count) {
    if (count > NumBins())
        throw ERangeError(std::to_string(count) + " bin values given to a season of " + std::to_string(NumBins()) +
                          " bins.");
    for (TBin& bin : FBins) bin.Clear();
    for (int32_t i = 0; i < count; ++i) FBins[static_cast<size_t>(i)].Add({values[i], i});
}

// Every item of bin i is multiplied by max(numerator statistic, Floor) /
// max(denominator statistic, Floor), or set to 0 when the denominator
// statistic is 0. A ratio that has no meaning gives the missing value: a bin
// of either model without values, a missing model statistic, or a
// denominator that is not above 0 after the floor. Items without a position
// in the filled array (the placeholder of a season without valid values) are
// not written back.
void TSeason::Scale(TSeason& numerator, TSeason& denominator, TSingleArray& values, int32_t floor, uint8_t statistic,
                    TZeroDenominator zeroDenominator) {
    if (NumBins() != numerator.NumBins() || NumBins() != denominator.NumBins())
        throw Exception(
            "To scale a Season, the NumeratorSeason and DenominatorSeason must have the same number of bins as "
            "the Season does.");
    values.clear();
    // Nothing filled means an empty output. Otherwise the output starts as a copy of the input, so
    // values in no bin keep their value.
    if (FInputValues.empty()) return;
    values.assign(FInputValues.begin(), FInputValues.end());
    const float floorValue = static_cast<float>(floor);
    const size_t length = values.size();
    for (size_t b = 0; b < FBins.size(); ++b) {
        TBin& num = numerator.FBins[b];
        TBin& den = denominator.FBins[b];
        bool zero = false;
        bool missing = num.FItems.empty() || den.FItems.empty();
        long double ratio = 0;
        if (!missing) {
            const float ns = num.Statistic(statistic);
            const float ds = den.Statistic(statistic);
            // A zero denominator is checked before validity and the floor. Floor example: Floor 1,
            // numerator statistic 0.4, denominator statistic 2 give 1 / 2 = 0.5, so an item of 10
            // becomes 5.
            if (ds == 0) {
                zero = zeroDenominator == TZeroDenominator::Zero;
                missing = !zero;
            } else if (!IsValidValue(ns) || !IsValidValue(ds)) {
                missing = true;
            } else {
                const float h = std::max(ns, floorValue);
                const float l = std::max(ds, floorValue);
                if (l > 0)
                    ratio = static_cast<long double>(h) / static_cast<long double>(l);
                else
                    missing = true;
            }
        }
        for (const TBinItem& item : FBins[b].FItems) {
            // Skips the placeholder (-1) and any position outside the filled array.
            if (item.Position < 0 || static_cast<size_t>(item.Position) >= length) continue;
            float& target = values[static_cast<size_t>(item.Position)];
            if (zero)
                target = 0;
            else if (missing)
                target = MissingValue;
            else
                target = static_cast<float>(static_cast<long double>(item.Value) * ratio);
        }
    }
}

// ---------------------------------------------------------------- TBinner

TBinner::TBinner(const TSeasonDefArray& definitions, int32_t highIndex) {
    // HighIndex -1 is allowed and gives a binner without seasons.
    if (highIndex < -1 || int64_t{highIndex} + 1 > static_cast<int64_t>(definitions.size()))
        throw ERangeError("A binner cannot take seasons 0 to " + std::to_string(highIndex) + " of " +
                          std::to_string(definitions.size()) + " season definitions.");
    FSeasons.reserve(static_cast<size_t>(int64_t{highIndex} + 1));
    for (int32_t i = 0; i <= highIndex; ++i) FSeasons.emplace_back(definitions[static_cast<size_t>(i)], true);
}

TBinner::TBinner(const TSeasonDefArray& definitions)
    : TBinner(definitions, static_cast<int32_t>(definitions.size()) - 1) {}

TSeason& TBinner::GetSeason(int32_t index) {
    if (index < 0 || index >= SeasonCount())
        throw ERangeError("Season index " + std::to_string(index) + " is outside the binner's " +
                          std::to_string(SeasonCount()) + " seasons.");
    return FSeasons[static_cast<size_t>(index)];
}

void TBinner::SetDaily(bool daily) {
    FDaily = daily;
    for (TSeason& season : FSeasons) season.SetDaily(daily);
}

void TBinner::Fill(const TSingleArray& values) {
    // k turns days into array positions. Hourly example: StartDay 10 and EndDay 19 start at 240
    // and take 240 values, cut to what the array holds.
    const int64_t k = FDaily ? 1 : 24;
    const int64_t length = static_cast<int64_t>(values.size());
    for (TSeason& season : FSeasons) {
        const TSeasonDef& def = season.Definition();
        const int64_t start = k * def.StartDay;
        // A season starting past the end is filled empty; in daily mode that still gives it the
        // placeholder.
        if (length <= start) {
            season.Fill(values.data(), 0);
            continue;
        }
        // An EndDay before StartDay clamps the count to 0.
        const int64_t count = std::clamp<int64_t>(k * (int64_t{def.EndDay} - def.StartDay + 1), 0, length - start);
        season.Fill(values.data() + start, static_cast<int32_t>(count));
    }
}

void TBinner::BinStatistics(uint8_t statistic, TSingleArray& values) {
    values.clear();
    size_t total = 0;
    for (const TSeason& season : FSeasons) total += static_cast<size_t>(season.NumBins());
    values.reserve(total);
    for (TSeason& season : FSeasons) season.AppendBinStatistics(statistic, values);
}

void TBinner::Scale(TBinner& numerator, TBinner& denominator, TSingleArray& values, int32_t floor, uint8_t statistic,
                    TZeroDenominator zero) {
    if (SeasonCount() != numerator.SeasonCount() || SeasonCount() != denominator.SeasonCount())
        throw Exception(
            "To scale a Binner, the NumeratorBinner and DenominatorBinner must have the same season definitions.");
    // The output holds each season's slice in turn, so days in no season are absent and days
    // shared by seasons appear once per season.
    values.clear();
    for (size_t i = 0; i < FSeasons.size(); ++i) {
        // The same scratch array is reused for each season, and its content is copied out before
        // the next season overwrites it.
        FSeasons[i].Scale(numerator.FSeasons[i], denominator.FSeasons[i], FScratch, floor, statistic, zero);
        values.insert(values.end(), FScratch.begin(), FScratch.end());
    }
}

void TBinner::SetBinValues(const TSingleArray& values) {
    const size_t seasons = FSeasons.size();
    // Example: 10 values over 3 seasons give slices of 3, and value 9 is ignored.
    if (seasons == 0 || values.size() < seasons)
        throw ERangeError(std::to_string(values.size()) + " bin values cannot be shared among " +
                          std::to_string(seasons) + " seasons.");
    const size_t slice = values.size() / seasons;
    for (size_t i = 0; i < seasons; ++i)
        FSeasons[i].SetBinValues(values.data() + i * slice, static_cast<int32_t>(slice));
}

}  // namespace kestro
