/*
 * Tests TBinner, which cuts an input array into per-season slices by day (and, for hourly data, by
 * hour of day), sorts each slice's valid values into the season's bins by rank, and reports one
 * statistic per bin or rescales the input by a bin-wise ratio from two other binners. Every test
 * fills a binner, with Fill or SetBinValues, before reading statistics or scaling. Throughout,
 * -345 marks a missing value: it joins no bin, and a season with nothing valid reports -345.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "core/Binner.h"
#include "platform/Exception.h"
#include "support/TestValues.h"

using namespace kestro;

namespace {
using test::Ramp;

// A one-season daily binner over days 0 .. days - 1.
TBinner OneSeason(int32_t days, int32_t bins, int32_t startHour = 0, int32_t endHour = 24) {
    // Days are inclusive: {0, days - 1} covers exactly days values, so a fill of that length lands
    // wholly in this one season.
    TBinner binner(TSeasonDefArray{{0, days - 1, startHour, endHour, bins}}, 0);
    binner.SetDaily(true);
    return binner;
}

std::vector<int32_t> BinSizes(TSeason& season) {
    std::vector<int32_t> sizes;
    // Count is the number of items a bin holds; with fewer items than bins these sum to more than
    // ItemCount.
    for (int32_t j = 0; j < season.NumBins(); ++j) sizes.push_back(season.GetBin(j)->Count());
    return sizes;
}

}  // namespace

TEST(Binner, SpreadsItemsOverBinsByRank) {
    struct Case {
        int32_t items, bins;
        std::vector<int32_t> sizes;
    };
    // These sizes match putting rank k into bin floor((k + 0.5) · bins / items): for 10 into 3,
    // ranks 0 to 2 give 0.15 to 0.75, ranks 3 to 6 give 1.05 to 1.95, and ranks 7 to 9 land in bin
    // 2.
    const Case cases[] = {
        {10, 3, {3, 4, 3}},
        {8, 3, {3, 2, 3}},
        {7, 2, {3, 4}},  // the item whose centre is exactly 0.5 goes up
        {364, 4, {91, 91, 91, 91}},
        {2, 4, {1, 1, 1, 1}},
        {5, 1, {5}},
    };
    for (const Case& c : cases) {
        TBinner binner = OneSeason(c.items, c.bins);
        binner.Fill(Ramp(c.items));
        EXPECT_EQ(BinSizes(binner.GetSeason(0)), c.sizes) << c.items << " into " << c.bins;
        // ItemCount counts input items, not bin slots, so 2 items into 4 bins still gives 2.
        EXPECT_EQ(binner.GetSeason(0).ItemCount(), c.items);
    }
    // Fewer items than bins: each item serves neighbouring bins.
    TBinner binner = OneSeason(2, 4);
    binner.Fill({7, 3});
    TSingleArray means;
    binner.BinStatistics(bsMean, means);
    // Only rank matters, not input order: the smaller value 3 serves the lower two bins.
    EXPECT_EQ(means, (TSingleArray{3, 3, 7, 7}));
}

TEST(Binner, YearOfDailyValuesInto153BinsKeepsRankOrder) {
    TSingleArray values = Ramp(365);
    std::mt19937 random(7);
    std::shuffle(values.begin(), values.end(), random);
    TBinner binner = OneSeason(365, 153);
    binner.Fill(values);
    TSeason& season = binner.GetSeason(0);
    TSingleArray inBinOrder;
    for (int32_t j = 0; j < 153; ++j) {
        TBin* bin = season.GetBin(j);
        // 365 / 153 ≈ 2.39, so every bin holds two or three items.
        EXPECT_TRUE(bin->Count() == 2 || bin->Count() == 3) << j;
        for (const TBinItem& item : bin->Items()) {
            inBinOrder.push_back(item.Value);
            // Position is the item's index in the filled array, leading back from a bin to the
            // input.
            EXPECT_EQ(values[static_cast<size_t>(item.Position)], item.Value);
        }
    }
    // Each bin holds a contiguous run of ranks, so reading the bins in order gives the ascending
    // ramp back.
    EXPECT_EQ(inBinOrder, Ramp(365));
    // An index past the last bin gives nullptr rather than throwing.
    EXPECT_EQ(season.GetBin(153), nullptr);
}

TEST(Binner, BinStatistics) {
    TBinner binner = OneSeason(7, 2);
    // Six valid values split three and three; seven valid values would split 3 and 4.
    binner.Fill({4, 1, -345, 9, 2, 8, 6});  // valid sorted: 1 2 4 | 6 8 9
    TSingleArray out;
    binner.BinStatistics(bsMean, out);
    EXPECT_FLOAT_EQ(out[0], 7.0f / 3);
    EXPECT_FLOAT_EQ(out[1], 23.0f / 3);
    binner.BinStatistics(bsMedian, out);
    EXPECT_EQ(out, (TSingleArray{2, 8}));
    binner.BinStatistics(bsMax, out);
    EXPECT_EQ(out, (TSingleArray{4, 9}));
    binner.BinStatistics(bsMin, out);
    EXPECT_EQ(out, (TSingleArray{1, 6}));
    // An unknown statistic code, here 9, gives 0 for every bin.
    binner.BinStatistics(9, out);
    EXPECT_EQ(out, (TSingleArray{0, 0}));

    // Even counts: the median is the mean of the two middle values.
    TBin bin;
    for (float v : {5.0f, 1.0f, 4.0f, 2.0f}) bin.Add({v, 0});
    // Sorted 1 2 4 5: the middle pair 2 and 4 averages to 3.
    EXPECT_EQ(bin.Statistic(bsMedian), 3.0f);
    EXPECT_EQ(bin.Statistic(bsMin), 1.0f);
    bin.Clear();
    EXPECT_EQ(bin.Statistic(bsMean), 0.0f);  // an empty bin gives 0

    // The mean sums in single precision.
    for (int i = 0; i < 10; ++i) bin.Add({0.1f, i});
    float sum = 0;
    for (int i = 0; i < 10; ++i) sum += 0.1f;
    EXPECT_EQ(bin.Statistic(bsMean), sum / 10);
    EXPECT_NE(bin.Statistic(bsMean), 0.1f);
}

TEST(Binner, SeasonWithoutValidValuesGivesMissingEverywhere) {
    TBinner binner = OneSeason(3, 5);
    binner.Fill({-345, -345, -345});
    TSingleArray out;
    for (uint8_t s : {bsMean, bsMedian, bsMax, bsMin}) {
        binner.BinStatistics(s, out);
        // Unlike an empty TBin, which gives 0, a season whose values are all missing gives -345 in
        // each of its 5 bins.
        EXPECT_EQ(out, TSingleArray(5, -345.0f));
    }
    // Seasons without hours take no value either.
    TBinner noHours = OneSeason(3, 2, -1, -1);
    noHours.Fill({1, 2, 3});
    noHours.BinStatistics(bsMean, out);
    EXPECT_EQ(out, TSingleArray(2, -345.0f));
}

TEST(Binner, FillCutsEachSeasonsSlice) {
    // Four particulate seasons over 365 days; the last day belongs to none.
    TBinner binner(
        TSeasonDefArray{{0, 90, 0, 24, 90}, {91, 181, 0, 24, 91}, {182, 273, 0, 24, 92}, {274, 363, 0, 24, 92}}, 3);
    binner.SetDaily(true);
    binner.Fill(Ramp(365, 0));
    EXPECT_EQ(binner.GetSeason(1).InputLength(), 91);
    // Ramp(n, 0) sets each value to its index, so season 1's slice from day 91 starts with 91.
    EXPECT_EQ(binner.GetSeason(1).InputValues().front(), 91);
    EXPECT_EQ(binner.GetSeason(3).InputLength(), 90);
    TSingleArray out;
    binner.BinStatistics(bsMean, out);
    EXPECT_EQ(out.size(), 365u);

    // Seasons that start beyond the array get empty slices.
    binner.Fill(Ramp(100, 0));
    // A 100-day input leaves season 1 days 91 to 99, nine values; season 2 starts at day 182, past
    // the end.
    EXPECT_EQ(binner.GetSeason(1).InputLength(), 9);
    EXPECT_EQ(binner.GetSeason(2).InputLength(), 0);
    binner.BinStatistics(bsMean, out);
    // Output index 300 lies among season 3's bins (273 to 364), which took nothing.
    EXPECT_EQ(out[300], -345);
    TSingleArray scaled;
    binner.GetSeason(2).Scale(binner.GetSeason(2), binner.GetSeason(2), scaled, 0, bsMean);
    // Scaling an empty season gives an empty array, not missing values.
    EXPECT_TRUE(scaled.empty());

    EXPECT_THROW(binner.GetSeason(4), ERangeError);
    // The second argument 1 is refused with one season, while 3 was accepted with four.
    EXPECT_THROW(TBinner(TSeasonDefArray{{0, 1, 0, 24, 1}}, 1), ERangeError);
}

TEST(Binner, HourlySeasonTakesItsHoursOfEveryDay) {
    TBinner binner(TSeasonDefArray{{1, 2, 9, 17, 4}}, 0);
    binner.SetDaily(false);
    TSingleArray hourly = Ramp(24 * 4, 0);  // value = index
    binner.Fill(hourly);
    TSeason& season = binner.GetSeason(0);
    EXPECT_EQ(season.InputLength(), 48);  // days 1 and 2
    // Hours 9 to 16 of two days give 16 items; the end hour is exclusive.
    EXPECT_EQ(season.ItemCount(), 16);
    std::vector<int32_t> positions;
    for (int32_t j = 0; j < 4; ++j)
        for (const TBinItem& item : season.GetBin(j)->Items()) positions.push_back(item.Position);
    std::vector<int32_t> expected;
    for (int32_t d = 0; d < 2; ++d)
        for (int32_t h = 9; h < 17; ++h) expected.push_back(24 * d + h);
    EXPECT_EQ(positions, expected);

    try {
        binner.Fill(Ramp(30));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "For hourly observations, Length(data) must be divisible by 24.");
    }
    // Hours outside the day take nothing and read nothing outside the array.
    TBinner odd(TSeasonDefArray{{0, 0, -1, 30, 2}, {0, 0, 20, 30, 2}}, 1);
    odd.SetDaily(false);
    odd.Fill(Ramp(24, 0));
    EXPECT_EQ(odd.GetSeason(0).ItemCount(), 0);
    EXPECT_EQ(odd.GetSeason(1).ItemCount(), 4);
}

TEST(Binner, ScaleMultipliesEachBinByTheModelRatio) {
    TSeasonDefArray seasons{{0, 3, 0, 24, 2}};
    TBinner monitor(seasons), numerator(seasons), denominator(seasons);
    monitor.Fill({10, -345, 20, 30});  // bins: {10} {20, 30}
    numerator.Fill({4, 4, 6, 6});      // means 4, 6
    denominator.Fill({2, 2, 0, 0});    // means 0 (low bin), 2
    TSingleArray out;
    // Bins form by rank within each binner, so the denominator's zeros from days 2 and 3 make its
    // low bin.
    monitor.Scale(numerator, denominator, out, 0, bsMean);
    // Low bin: denominator mean 0 gives 0; high bin: x 6 / 2; the missing
    // value is in no bin and passes unchanged.
    EXPECT_EQ(out, (TSingleArray{0, -345, 60, 90}));

    // The floor raises both statistics, but a denominator of 0 still gives 0.
    monitor.Scale(numerator, denominator, out, 5, bsMean);
    // With floor 5 the high bin's 6 and 2 become 6 and 5, a ratio of 1.2: 20 gives 24, 30 gives
    // 36.
    EXPECT_EQ(out, (TSingleArray{0, -345, 20 * 6.0f / 5, 30 * 6.0f / 5}));

    TBinner other(TSeasonDefArray{{0, 3, 0, 24, 2}, {4, 5, 0, 24, 2}});
    try {
        // other has two seasons against monitor's one.
        monitor.Scale(other, denominator, out, 0, bsMean);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(),
                     "To scale a Binner, the NumeratorBinner and DenominatorBinner must have the same season "
                     "definitions.");
    }
    TBinner threeBins(TSeasonDefArray{{0, 3, 0, 24, 3}});
    threeBins.Fill({1, 2, 3, 4});
    try {
        // Definitions match in count but the bins differ, three against two, which the per-season
        // check refuses.
        monitor.Scale(threeBins, denominator, out, 0, bsMean);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(),
                     "To scale a Season, the NumeratorSeason and DenominatorSeason must have the same number of "
                     "bins as the Season does.");
    }
}

TEST(Binner, ScaleWithoutAMeaningfulRatioGivesMissingValues) {
    TSeasonDefArray seasons{{0, 1, 0, 24, 1}};
    TBinner monitor(seasons), numerator(seasons), denominator(seasons);
    monitor.Fill({10, 20});
    TSingleArray out;

    numerator.Fill({2, 2});
    denominator.Fill({-4, -4});  // negative model denominator
    monitor.Scale(numerator, denominator, out, 0, bsMean);
    // A negative denominator mean gives no usable ratio.
    EXPECT_EQ(out, (TSingleArray{-345, -345}));

    denominator.Fill({-345, -345});  // the model has no value in the season
    monitor.Scale(numerator, denominator, out, 0, bsMean);
    EXPECT_EQ(out, (TSingleArray{-345, -345}));

    denominator.Fill({2, 2});
    numerator.Fill({-345, -345});
    monitor.Scale(numerator, denominator, out, 0, bsMean);
    EXPECT_EQ(out, (TSingleArray{-345, -345}));

    // A monitor season holding only the placeholder passes through unchanged.
    monitor.Fill({-345, -345});
    numerator.Fill({3, 3});
    monitor.Scale(numerator, denominator, out, 0, bsMean);
    EXPECT_EQ(out, (TSingleArray{-345, -345}));
}

TEST(Binner, BinValuesAndDegenerateSeasons) {
    TBinner binner(TSeasonDefArray{{0, 9, 0, 24, 3}, {10, 19, 0, 24, 3}});
    // Values go to bins in order across seasons: 1 to 3 to season 0, 4 to 6 to season 1.
    binner.SetBinValues({1, 2, 3, 4, 5, 6, 7});  // the remainder is ignored
    TSingleArray out;
    binner.BinStatistics(bsMedian, out);
    EXPECT_EQ(out, (TSingleArray{1, 2, 3, 4, 5, 6}));
    // An item's Position here is its bin index within the season.
    EXPECT_EQ(binner.GetSeason(1).GetBin(2)->Items()[0].Position, 2);
    // The binner refuses too few values but ignores extra ones; a season refuses more values than
    // its three bins.
    EXPECT_THROW(binner.SetBinValues({1}), ERangeError);
    EXPECT_THROW(binner.GetSeason(0).SetBinValues({1, 2, 3, 4}), ERangeError);

    // A season without bins takes values but gives no statistics.
    TBinner none(TSeasonDefArray{{0, 9, 0, 24, 0}, {10, 19, 0, 24, 1}});
    none.Fill(Ramp(20));
    none.BinStatistics(bsMean, out);
    // The bin-less season adds no entry; season 1 takes indices 10 to 19 of Ramp(20), averaging
    // 15.5.
    EXPECT_EQ(out, (TSingleArray{15.5f}));
    EXPECT_THROW(TBinner(TSeasonDefArray{{0, 9, 0, 24, -1}}), ERangeError);
    // A negative bin count or start day is refused at construction.
    EXPECT_THROW(TBinner(TSeasonDefArray{{-2, 9, 0, 24, 1}}), ERangeError);

    // No seasons at all.
    TBinner empty(TSeasonDefArray{});
    empty.Fill(Ramp(5));
    empty.BinStatistics(bsMean, out);
    // BinStatistics replaces out's contents: its earlier value is gone.
    EXPECT_TRUE(out.empty());
}
