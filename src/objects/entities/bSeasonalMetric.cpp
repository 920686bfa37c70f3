#include "objects/entities/bSeasonalMetric.h"

#include "expr/Variables.h"
#include "expr/Variant.h"
#include "objects/entities/MathHelpers.h"
#include "objects/storage/Stream.h"

namespace kestro {

// ---------------------------------------------------------------- season

void TbSeasonalMetricSeason::Clear() {
    std::string formula = Rec.MetricFunction;
    TSeasonObject::Clear();
    Rec.MetricFunction = Saved.MetricFunction = formula;
}

bool TbSeasonalMetricSeason::Accepts(const TSeasonalMetricSeasonRecord& Rec, const TSeasonalMetricSeasonRecord* Last) {
    return 0 <= Rec.StartDay && Rec.StartDay <= Rec.EndDay && Rec.EndDay <= 364 &&
           (!Last || Last->EndDay < Rec.StartDay);
}

// ---------------------------------------------------------------- seasonal metric

TbSeasonalMetric::~TbSeasonalMetric() = default;

TbSeasonalMetricSeasons& TbSeasonalMetric::GetSeasons() {
    if (!FSeasons) FSeasons = std::make_unique<TbSeasonalMetricSeasons>(Connection(), this);
    return *FSeasons;
}

void TbSeasonalMetric::ComputeSeasonalValues(const TSingleArray& MetricValues, TSingleArray& SeasonalValues) {
    TbSeasonalMetricSeasons& seasons = GetSeasons();
    TSingleArray result(static_cast<size_t>(seasons.Count()), 0.0f);
    TSingleArray slice;
    for (int32_t i = 0; i < seasons.Count(); ++i) {
        const TbSeasonalMetricSeason& season = *seasons.Get(i);
        const TSeasonalMetricSeasonRecord& s = season.Rec;
        const int64_t first = std::max<int64_t>(s.StartDay, 0);
        const int64_t last = std::min<int64_t>(s.EndDay, static_cast<int64_t>(MetricValues.size()) - 1);
        if (first <= last)
            slice.assign(MetricValues.begin() + first, MetricValues.begin() + last + 1);
        else
            slice.clear();
        if (static_cast<int64_t>(slice.size()) < int64_t(s.EndDay) - s.StartDay + 1) {
            result[i] = MissingValue;  // the series does not cover the season
        } else if (s.SeasonalMetricType == smtStatistic) {
            result[i] = StatisticOf(s.Statistic, slice, 1);
        } else if (s.SeasonalMetricType == smtCustom) {
            try {
                SetSeasonVariables(MetricValues, slice, season);
                result[i] = FEngine.Evaluate(s.MetricFunction);
            } catch (const std::exception&) {
                result[i] = MissingValue;  // this season fails alone
            }
        }
    }
    SeasonalValues = std::move(result);
}

void TbSeasonalMetric::SetSeasonVariables(const TSingleArray& MetricValues, const TSingleArray& SeasonValues,
                                          const TbSeasonalMetricSeason& Season) {
    TEPVars& vars = GetVariables();
    vars.ClearVariables();
    vars.GetVariable("MetricValues")->SetValue(SingleArrayVariant(MetricValues.begin(), MetricValues.end()));
    vars.GetVariable("SeasonalMetricValues")->SetValue(SingleArrayVariant(SeasonValues.begin(), SeasonValues.end()));
    TSingleArray sorted = MissingFirstSorted(SeasonValues);
    vars.GetVariable("SortedMetricValues")->SetValue(SingleArrayVariant(sorted.begin(), sorted.end()));
    vars.GetVariable("StartDay")->SetValue(Variant::FromInt(Season.Rec.StartDay));
    vars.GetVariable("EndDay")->SetValue(Variant::FromInt(Season.Rec.EndDay));
    SetStatisticVariables(vars, SeasonValues);
}

void TbSeasonalMetric::SaveToStream(TStream& Stream, TProgressForm* Progress) {
    TOwnedNamedRecordObject::SaveToStream(Stream, Progress);
    GetSeasons().SaveSeasons(Stream);
}

void TbSeasonalMetric::LoadFromStream(TStream& Stream, TProgressForm* Progress) {
    TOwnedNamedRecordObject::LoadFromStream(Stream, Progress);
    GetSeasons().LoadSeasons(Stream);
}

}  // namespace kestro
