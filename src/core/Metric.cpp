/*
 * Holds one metric's daily values, cached statistics and seasonal metrics, and keeps the
 * statistics and seasonal values matched to the daily values each time those values are set.
 * Weighted interpolation runs in two steps. AddWeighted adds weight times source into this metric
 * and the weight into a separate weightSums metric, by day when both sides have values and by
 * statistic otherwise. DivideByWeights then turns the sums into means. TMetricCollection keeps one
 * metric per definition in the definitions' order and copies, streams and checks them in that
 * order.
 */
#include "core/Metric.h"

#include <algorithm>
#include <string>

#include "core/StreamQuantiles.h"
#include "objects/entities/MathHelpers.h"
#include "objects/storage/Stream.h"
#include "platform/Exception.h"
#include "platform/ThreadOwned.h"

namespace kestro {

namespace {
// Passed to the thread's quantile summary when GetPercentile obtains it.
constexpr double PercentileEpsilon = 0.005;
}

// ---------------------------------------------------------------- TMetric

TMetric::TMetric(IMetricDefinition* definition)
    : TMetricValues(false), FDefinition(definition), FSeasonalMetrics(definition->SeasonalDefinitions()) {}

void TMetric::ComputeStatistics() {
    // Statistic 0 is not reset here, so a value given to it earlier survives; codes from stMean up
    // go back to missing and, with no values, stay missing.
    ResetStatistics();
    if (FValues.empty()) return;
    float statistics[CachedStatisticCount];
    StoredStatisticsOf(FValues, statistics);
    std::copy(statistics + stMean, statistics + CachedStatisticCount, FStatistics.begin() + stMean);
}

void TMetric::ValuesChanged() {
    // Statistics come first and seasonal metrics second; each of them reads only FValues.
    ComputeStatistics();
    for (TSeasonalMetric& seasonal : FSeasonalMetrics) seasonal.Generate(FValues);
}

void TMetric::SetValues(const TSingleArray& values) {
    FValues = values;
    ValuesChanged();
}

void TMetric::SetValues(TSingleArray&& values) {
    FValues = std::move(values);
    ValuesChanged();
}

void TMetric::SetStatistic(uint8_t code, float value) {
    CheckCachedCode(code);
    // The code range is checked before the values, so a bad code gives ERangeError even on a
    // metric with values.
    if (!FValues.empty()) throw EAssertionFailed("Cannot set a statistic value when values are already present!");
    FStatistics[code] = value;
}

void TMetric::GenerateFromHourly(const TSingleArray& hourlyValues) {
    TSingleArray daily;
    FDefinition->ComputeDailyValues(hourlyValues, daily);
    SetValues(std::move(daily));
}

float TMetric::ComputeDailyValue(const TSingleArray& dayValues) const {
    return FDefinition->ComputeDailyValue(dayValues);
}

// Missing days are not concentrations: only valid values are ranked, and a
// metric without any gives the missing value rather than a number.
float TMetric::GetPercentile(int32_t percent) const {
    if (percent < 1 || percent > 99) return MissingValue;
    // One summary serves every call, so its memory is allocated once.
    thread_local TThreadOwned<TStreamQuantiles> ownSummary;
    TStreamQuantiles& summary = ownSummary.Get(PercentileEpsilon);
    // The summary lives on for the thread's later calls, so without Clear the values of earlier
    // metrics would be ranked with these.
    summary.Clear();
    for (float v : FValues)
        if (IsValidValue(v)) summary.Insert(v, 1);
    if (summary.Count() == 0) return MissingValue;
    // For example, percent 98 asks for quantile 0.98 of the valid values.
    return static_cast<float>(summary.Quantile(percent / 100.0));
}

bool TMetric::IsEmpty() const {
    if (!FValues.empty() || !AllStatisticsMissing()) return false;
    return std::all_of(FSeasonalMetrics.begin(), FSeasonalMetrics.end(),
                       [](const TSeasonalMetric& s) { return s.IsEmpty(); });
}

void TMetric::AddWeighted(const TMetric& source, TMetric& weightSums, float weight) {
    auto addSeasonal = [&] {
        for (int32_t j = 0; j < FSeasonalMetrics.Count(); ++j)
            FSeasonalMetrics.At(j).AddWeighted(source.FSeasonalMetrics.At(j), weightSums.FSeasonalMetrics.At(j),
                                               weight);
    };

    if (IsEmpty()) {
        if (!source.FValues.empty()) {
            // The values become weight times each source day, and weightSums holds weight on days
            // where the source is valid and 0 elsewhere.
            StartWeightedValues(source, weightSums, weight);
            ValuesChanged();
            weightSums.ValuesChanged();
        } else {
            // Statistic 0 is combined too. SetStatistic accepts these codes because this metric,
            // being empty, has no values.
            for (TStatistic code = stNone; code < CachedStatisticCount; ++code) {
                const float s = source.GetStatistic(code);
                SetStatistic(code, MultiplyOrMissing(weight, s));
                // The weight is counted only for a valid statistic, so a missing one stays out of
                // the mean.
                if (IsValidValue(s)) weightSums.SetStatistic(code, weight);
            }
            addSeasonal();
        }
    } else if (FValues.empty() || source.FValues.empty()) {
        // Once either side has only statistics, statistics are combined.
        AddWeightedStatistics(source, weightSums, weight);
        // On this path AddWeightedStatistics first caches the statistics computed from any values,
        // then drops the values of both this metric and weightSums, so from here on the metric
        // holds statistics only.
        addSeasonal();
    } else {
        // Source and weightSums need at least as many days as this metric, or ERangeError is
        // raised. The statistics computed next are of the sums and are recomputed after division.
        AddWeightedValues(source, weightSums, weight);
        ValuesChanged();
        weightSums.ValuesChanged();
    }
}

void TMetric::DivideByWeights(const TMetric& weightSums) {
    // Days are divided only when both sides kept values. Example: weights 2 and 3 on values 10 and
    // 20 sum to 80 over weight 5, giving 16. A day with weight sum 0 becomes missing.
    if (!FValues.empty() && !weightSums.FValues.empty()) {
        DivideValues(weightSums);
        ValuesChanged();
    } else {
        // Any values are dropped, so the result is a metric of statistics only.
        FValues.clear();
        DivideStatistics(weightSums);
        for (int32_t j = 0; j < FSeasonalMetrics.Count(); ++j)
            FSeasonalMetrics.At(j).DivideByWeights(weightSums.FSeasonalMetrics.At(j));
    }
}

void TMetric::SetWeightedMean(std::span<const TWeightedMetric> sources) {
    if (!IsEmpty()) throw EAssertionFailed("A weighted mean needs an empty metric.");
    if (sources.empty()) return;
    // A scratch metric over the same definition collects the weight sums.
    TMetric sums(FDefinition);
    // ValueCount counts missing entries, so a source of all-missing days still takes the value
    // path.
    const bool allValues = std::all_of(sources.begin(), sources.end(),
                                       [](const TWeightedMetric& s) { return s.Source->ValueCount() > 0; });
    if (allValues) {
        // AddWeighted would take this path for every source; the statistics
        // it computes after each step are replaced at the end anyway.
        StartWeightedValues(*sources[0].Source, sums, sources[0].Weight);
        for (size_t k = 1; k < sources.size(); ++k) AddWeightedValues(*sources[k].Source, sums, sources[k].Weight);
        // Division and ValuesChanged run once, not after every source.
        DivideValues(sums);
        ValuesChanged();
        return;
    }
    // A source with statistics only switches the sums to statistics from then on, as AddWeighted
    // chooses.
    for (const TWeightedMetric& s : sources) AddWeighted(*s.Source, sums, s.Weight);
    DivideByWeights(sums);
}

void TMetric::SaveToStream(TStream& stream) const {
    // The loaders read in this same order: the metric's record, then its seasonal metrics in
    // collection order.
    TMetricValues::SaveToStream(stream);
    for (const TSeasonalMetric& seasonal : FSeasonalMetrics) seasonal.SaveToStream(stream);
}

void TMetric::LoadFromStream(TStream& stream) {
    TMetricValues::LoadFromStream(stream);
    for (TSeasonalMetric& seasonal : FSeasonalMetrics) seasonal.LoadFromStream(stream);
}

void TMetric::LoadStatisticsFromStream(TStream& stream) {
    TMetricValues::LoadStatisticsFromStream(stream);
    for (TSeasonalMetric& seasonal : FSeasonalMetrics) seasonal.LoadStatisticsFromStream(stream);
}

std::string TMetric::StoredContradiction() const {
    const std::string metric = "metric " + FDefinition->DefinitionName();
    if (std::string fault = StatisticsNotOfValues(metric); !fault.empty()) return fault;
    TSingleArray given;
    for (const TSeasonalMetric& seasonal : FSeasonalMetrics) {
        const std::string name = "seasonal metric " + seasonal.SeasonalMetricDefinition()->DefinitionName();
        if (std::string fault = seasonal.StatisticsNotOfValues(name + " of " + metric); !fault.empty()) return fault;
        // The check is skipped for a metric without days, for a seasonal metric whose own values
        // were checked above, and for an empty seasonal metric.
        if (FValues.empty() || seasonal.ValueCount() > 0 || seasonal.IsEmpty()) continue;
        seasonal.SeasonalMetricDefinition()->ComputeSeasonalValues(FValues, given);
        const auto valid = std::count_if(given.begin(), given.end(), IsValidValue);
        // For example, 365 daily values giving 3 of 4 valid seasonal values contradict a seasonal
        // metric that stores no values.
        if (valid > 0)
            return "the " + std::to_string(FValues.size()) + " values of " + metric + " give " + std::to_string(valid) +
                   " of " + std::to_string(given.size()) + " values of its " + name + ", which holds none";
    }
    return {};
}

// ---------------------------------------------------------------- TMetricCollection

TMetricCollection::TMetricCollection(IMetricDefinitionList& definitions) : FDefinitions(&definitions) {
    const int32_t count = definitions.DefinitionCount();
    // A negative count reserves nothing, and the loop then makes no metric.
    FMetrics.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) FMetrics.emplace_back(definitions.DefinitionAt(i));
}

TMetricCollection TMetricCollection::CreateCopy(const TMetricCollection& source) {
    TMetricCollection copy(*source.FDefinitions);
    // The copy shares the source's definitions list, so that list must outlive both collections.
    copy.Assign(source);
    return copy;
}

size_t TMetricCollection::HeldBytes() const {
    // The array's pool share is measured by capacity rather than size, as are the value arrays
    // inside ValueBytes.
    size_t bytes = SmallBlockBytes(FMetrics.capacity() * sizeof(TMetric));
    for (const TMetric& metric : FMetrics) bytes += metric.ValueBytes() + metric.SeasonalMetrics().HeldBytes();
    return bytes;
}

size_t TMetricCollection::RecordBytes() const {
    size_t bytes = 0;
    for (const TMetric& metric : FMetrics) {
        // The sum follows the order SaveToStream writes: each metric followed by its seasonal
        // metrics.
        bytes += metric.RecordBytes();
        for (const TSeasonalMetric& seasonal : metric.SeasonalMetrics()) bytes += seasonal.RecordBytes();
    }
    return bytes;
}

TMetric* TMetricCollection::GetItem(int32_t index) { return CollectionItem(FMetrics, index, false, "Metric"); }

const TMetric* TMetricCollection::GetItem(int32_t index) const {
    // The const overload reuses the non-const one, so both report the same range errors.
    return const_cast<TMetricCollection*>(this)->GetItem(index);
}

TMetric& TMetricCollection::At(int32_t index) { return *CollectionItem(FMetrics, index, true, "Metric"); }

const TMetric& TMetricCollection::At(int32_t index) const { return const_cast<TMetricCollection*>(this)->At(index); }

TMetric* TMetricCollection::FindByName(const std::string& name) {
    IMetricDefinition* definition = FDefinitions->FindDefinition(name);
    if (definition == nullptr) return nullptr;
    // Metrics are matched by definition pointer, so the definition list's name lookup decides what
    // matches.
    for (TMetric& metric : FMetrics)
        if (metric.MetricDefinition() == definition) return &metric;
    return nullptr;
}

void TMetricCollection::Assign(const TMetricCollection& source) {
    auto tooFew = [](const char* what, int32_t have, int32_t need) {
        throw ERangeError(std::string("Cannot assign ") + std::to_string(have) + " " + what + " to " +
                          std::to_string(need) + ".");
    };
    // A source with more metrics is accepted, and its extra ones are ignored.
    if (source.Count() < Count()) tooFew("metrics", source.Count(), Count());
    for (int32_t i = 0; i < Count(); ++i) {
        TMetric& target = FMetrics[static_cast<size_t>(i)];
        const TMetric& from = source.FMetrics[static_cast<size_t>(i)];
        const int32_t seasonalCount = target.FSeasonalMetrics.Count();
        if (from.FSeasonalMetrics.Count() < seasonalCount)
            tooFew("seasonal metrics", from.FSeasonalMetrics.Count(), seasonalCount);
        // Every seasonal metric takes the source's values below, so the
        // values are set without generating seasonal values first.
        target.FValues = from.FValues;
        // Statistic 0 is left untouched because ComputeStatistics resets only from stMean.
        target.ComputeStatistics();
        if (target.FValues.empty())
            for (TStatistic code = stMean; code < CachedStatisticCount; ++code)
                target.SetStatistic(code, from.GetStatistic(code));
        for (int32_t j = 0; j < seasonalCount; ++j) {
            TSeasonalMetric& seasonal = target.FSeasonalMetrics.At(j);
            const TSeasonalMetric& fromSeasonal = from.FSeasonalMetrics.At(j);
            seasonal.SetValues(fromSeasonal.GetValues());
            // The seasonal statistics are copied only when the source seasonal metric gave no
            // values.
            if (seasonal.ValueCount() == 0)
                for (TStatistic code = stMean; code < CachedStatisticCount; ++code)
                    seasonal.SetStatistic(code, fromSeasonal.GetStatistic(code));
        }
    }
}

void TMetricCollection::GenerateFromHourly(const TSingleArray& hourlyValues) {
    for (TMetric& metric : FMetrics) metric.GenerateFromHourly(hourlyValues);
}

void TMetricCollection::SaveToStream(TStream& stream) const {
    for (const TMetric& metric : FMetrics) metric.SaveToStream(stream);
}

void TMetricCollection::LoadFromStream(TStream& stream) {
    for (TMetric& metric : FMetrics) metric.LoadFromStream(stream);
}

std::string TMetricCollection::StoredContradiction(const std::vector<bool>& statisticsOnly) const {
    for (size_t i = 0; i < FMetrics.size(); ++i) {
        // An index beyond the list is checked as a metric read whole.
        if (i < statisticsOnly.size() && statisticsOnly[i]) continue;
        if (std::string fault = FMetrics[i].StoredContradiction(); !fault.empty()) return fault;
    }
    return {};
}

void TMetricCollection::LoadFromStream(TStream& stream, const std::vector<bool>& statisticsOnly) {
    // The flags must match those the record was written for, since each metric's read length
    // depends on how it is read.
    for (size_t i = 0; i < FMetrics.size(); ++i)
        if (i < statisticsOnly.size() && statisticsOnly[i])
            FMetrics[i].LoadStatisticsFromStream(stream);
        else
            FMetrics[i].LoadFromStream(stream);
}

}  // namespace kestro
