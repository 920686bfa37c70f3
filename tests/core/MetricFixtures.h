#pragma once
// Small stand-ins for a pollutant's metric definitions, for the tests of the
// metric value classes: a metric's daily value is the mean of the valid hours
// of each day (or the input itself for a daily metric), and a seasonal value
// is the mean of the valid days of its season (missing when the series does
// not cover the season).
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/MetricDefinition.h"

namespace kestro::test {

inline float MeanOfValid(const float* first, const float* last) {
    double sum = 0;
    int count = 0;
    for (const float* p = first; p != last; ++p)
        if (IsValidValue(*p)) {
            sum += *p;
            ++count;
        }
    return count == 0 ? MissingValue : static_cast<float>(sum / count);
}

inline bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

template <class Interface, class Item>
class FakeList : public Interface {
public:
    Item& Add(std::unique_ptr<Item> item) {
        Items.push_back(std::move(item));
        return *Items.back();
    }
    int32_t DefinitionCount() const override { return static_cast<int32_t>(Items.size()); }
    Item* DefinitionAt(int32_t index) const override { return Items.at(static_cast<size_t>(index)).get(); }
    Item* FindDefinition(const std::string& name) const override {
        for (const auto& item : Items)
            if (SameNameIgnoringCase(item->Name, name)) return item.get();
        return nullptr;
    }
    std::vector<std::unique_ptr<Item>> Items;
};

class FakeSeasonalMetric : public ISeasonalMetricDefinition {
public:
    FakeSeasonalMetric(std::string name, std::vector<std::pair<int32_t, int32_t>> seasons)
        : Name(std::move(name)), Seasons(std::move(seasons)) {}
    std::string DefinitionName() const override { return Name; }
    void ComputeSeasonalValues(const TSingleArray& daily, TSingleArray& seasonal) override {
        ++Calls;
        seasonal.clear();
        for (auto [start, end] : Seasons)
            seasonal.push_back(static_cast<size_t>(end) < daily.size()
                                   ? MeanOfValid(daily.data() + start, daily.data() + end + 1)
                                   : MissingValue);
    }
    std::string Name;
    std::vector<std::pair<int32_t, int32_t>> Seasons;
    int Calls = 0;
};

using FakeSeasonalMetricList = FakeList<ISeasonalMetricDefinitionList, FakeSeasonalMetric>;

class FakeMetric : public IMetricDefinition {
public:
    FakeMetric(std::string name, bool hourly) : Name(std::move(name)), Hourly(hourly) {}
    std::string DefinitionName() const override { return Name; }
    void ComputeDailyValues(const TSingleArray& hourly, TSingleArray& daily) override {
        if (!Hourly) {
            daily = hourly;
            return;
        }
        daily.clear();
        for (size_t d = 0; d + 24 <= hourly.size(); d += 24)
            daily.push_back(MeanOfValid(hourly.data() + d, hourly.data() + d + 24));
    }
    float ComputeDailyValue(const TSingleArray& day) override {
        if (!Hourly) return day.empty() ? MissingValue : day[0];
        return MeanOfValid(day.data(), day.data() + std::min<size_t>(day.size(), 24));
    }
    ISeasonalMetricDefinitionList& SeasonalDefinitions() override { return Seasonal; }
    FakeSeasonalMetric& AddSeasonal(std::string name, std::vector<std::pair<int32_t, int32_t>> seasons) {
        return Seasonal.Add(std::make_unique<FakeSeasonalMetric>(std::move(name), std::move(seasons)));
    }
    std::string Name;
    bool Hourly;
    FakeSeasonalMetricList Seasonal;
};

using FakeMetricList = FakeList<IMetricDefinitionList, FakeMetric>;

// A pollutant with a daily metric "D24HourMean" whose seasonal metric
// "QuarterlyMean" has two seasons (days 0-1 and 2-3), and an hourly metric
// "D1HourMax" without seasonal metrics.
struct TwoMetrics {
    TwoMetrics() {
        Daily = &List.Add(std::make_unique<FakeMetric>("D24HourMean", false));
        Quarterly = &Daily->AddSeasonal("QuarterlyMean", {{0, 1}, {2, 3}});
        Hourly = &List.Add(std::make_unique<FakeMetric>("D1HourMax", true));
    }
    FakeMetricList List;
    FakeMetric* Daily;
    FakeSeasonalMetric* Quarterly;
    FakeMetric* Hourly;
};

}  // namespace kestro::test
