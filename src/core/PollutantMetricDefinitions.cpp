/*
 * Wraps a stored pollutant's metrics and seasonal metrics in the IMetricDefinition and
 * ISeasonalMetricDefinition interfaces that the metric value classes use.
 * TPollutantMetricDefinitions builds one TMetricDefinitionAdapter per metric, in the pollutant's
 * order, and each of those builds one seasonal adapter per seasonal metric of its metric. Every
 * adapter holds a reference to its definition and forwards computations to it. Lookups by index go
 * through ItemAt and lookups by name through FindByDefinitionName, shared by both lists.
 */
#include "core/PollutantMetricDefinitions.h"

#include "objects/entities/bPollutant.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

class TSeasonalMetricDefinitionAdapter : public ISeasonalMetricDefinition {
public:
    explicit TSeasonalMetricDefinitionAdapter(TbSeasonalMetric& definition) : FDefinition(definition) {}
    std::string DefinitionName() const override { return FDefinition.GetName(); }
    void ComputeSeasonalValues(const TSingleArray& dailyValues, TSingleArray& seasonalValues) override {
        FDefinition.ComputeSeasonalValues(dailyValues, seasonalValues);
    }
    // Each season's length counts both its start and end day, so a season from day 1 to day 90
    // gives 90.
    std::vector<int32_t> SeasonLengths() const override {
        std::vector<int32_t> lengths;
        TbSeasonalMetricSeasons& seasons = FDefinition.GetSeasons();
        lengths.reserve(static_cast<size_t>(seasons.Count()));
        for (int32_t i = 0; i < seasons.Count(); ++i)
            lengths.push_back(seasons.Get(i)->Rec.EndDay - seasons.Get(i)->Rec.StartDay + 1);
        return lengths;
    }
    // Statistics of the seasons only read the definition; a custom function evaluates a formula.
    bool ComputesConcurrently() const override {
        TbSeasonalMetricSeasons& seasons = FDefinition.GetSeasons();
        for (int32_t i = 0; i < seasons.Count(); ++i)
            if (seasons.Get(i)->Rec.SeasonalMetricType != smtStatistic) return false;
        return true;
    }

private:
    TbSeasonalMetric& FDefinition;
};

// Returns the first item whose name matches by SameText, or null when none does; the cast gives
// the null return the same pointer type as the found one, so the deduced return type agrees.
template <class List>
auto* FindByDefinitionName(const List& items, const std::string& name) {
    for (const auto& item : items)
        if (SameText(item->DefinitionName(), name)) return item.get();
    return static_cast<decltype(items.front().get())>(nullptr);
}

// Throws ERangeError for a negative index or one at or past the end, so index 3 of 3 items throws
// rather than reading past the vector.
template <class List>
auto* ItemAt(const List& items, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= items.size())
        throw ERangeError("Metric definition index " + std::to_string(index) + " is outside the bounds of " +
                          std::to_string(items.size()) + " items.");
    return items[static_cast<size_t>(index)].get();
}

}  // namespace

ISeasonalMetricDefinition* TSeasonalMetricDefinitionList::DefinitionAt(int32_t index) const {
    return ItemAt(FItems, index);
}

ISeasonalMetricDefinition* TSeasonalMetricDefinitionList::FindDefinition(const std::string& name) const {
    return FindByDefinitionName(FItems, name);
}

// The seasonal adapters are filled here through the friend access to FItems, in the metric's own
// seasonal order, each keeping a reference to its seasonal metric.
TMetricDefinitionAdapter::TMetricDefinitionAdapter(TbMetric& metric) : FMetric(metric) {
    TbSeasonalMetricCollection& seasonal = metric.GetSeasonalMetrics();
    for (int32_t i = 0; i < seasonal.Count(); ++i)
        FSeasonal.FItems.push_back(std::make_unique<TSeasonalMetricDefinitionAdapter>(*seasonal.Get(i)));
}

std::string TMetricDefinitionAdapter::DefinitionName() const { return FMetric.GetName(); }

// Daily values taken as they are need no computation and the windows keep their working
// values per thread; a custom computation evaluates its formula with the metric's one engine.
bool TMetricDefinitionAdapter::ComputesConcurrently() {
    // A custom hourly generation makes the whole metric non-concurrent, whatever its seasonal
    // metrics answer.
    if (FMetric.Rec.HourlyMetricGeneration == hmgCustom) return false;
    for (const auto& seasonal : FSeasonal.FItems)
        if (!seasonal->ComputesConcurrently()) return false;
    return true;
}

void TMetricDefinitionAdapter::ComputeDailyValues(const TSingleArray& hourlyValues, TSingleArray& dailyValues) {
    FMetric.ComputeDailyValues(hourlyValues, dailyValues);
}

float TMetricDefinitionAdapter::ComputeDailyValue(const TSingleArray& dayValues) {
    return FMetric.ComputeDailyValue(dayValues);
}

TPollutantMetricDefinitions::TPollutantMetricDefinitions(TbPollutant& pollutant) {
    TbMetricCollection& metrics = pollutant.GetMetrics();
    for (int32_t i = 0; i < metrics.Count(); ++i) {
        // A formula of the library or a file that calls a function it may not call
        // (a misspelt one) is refused before any value is computed with it.
        TbMetric& metric = *metrics.Get(i);
        metric.CheckFormulaCalls();
        TbSeasonalMetricCollection& seasonal = metric.GetSeasonalMetrics();
        for (int32_t j = 0; j < seasonal.Count(); ++j) seasonal.Get(j)->CheckFormulaCalls();
        FItems.push_back(std::make_unique<TMetricDefinitionAdapter>(metric));
    }
}

IMetricDefinition* TPollutantMetricDefinitions::DefinitionAt(int32_t index) const { return ItemAt(FItems, index); }

IMetricDefinition* TPollutantMetricDefinitions::FindDefinition(const std::string& name) const {
    return FindByDefinitionName(FItems, name);
}

}  // namespace kestro
