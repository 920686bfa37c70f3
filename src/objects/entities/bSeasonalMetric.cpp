/*
 * Computes a seasonal metric's per-season values from a series of daily values, and streams the
 * metric with its seasons. Every method reaches the seasons through GetSeasons, which makes the
 * list on first use. ComputeSeasonalValues cuts the daily series to each season's day range. It
 * then reduces that slice with a statistic, or, for a custom season, evaluates the season's
 * formula in the metric's own formula engine once SetSeasonVariables has filled the engine's
 * variables. CheckFormulaCalls lets a caller raise the refused-call error before any value is
 * computed.
 */
#include "objects/entities/bSeasonalMetric.h"

#include "expr/Variables.h"
#include "expr/Variant.h"
#include "objects/entities/MathHelpers.h"
#include "objects/storage/Stream.h"

namespace kestro {

namespace {

// The names a seasonal metric's formula can use, as an error lists them.
constexpr const char* SeasonalNamesLine =
    "The names it can use: MetricValues, SeasonalMetricValues, SortedMetricValues, StartDay, EndDay, Mean, Median, "
    "Min, Max, Sum, NoObservation and the built-in functions (EXP, LN, ...).";

}  // namespace

// ---------------------------------------------------------------- season

void TbSeasonalMetricSeason::Clear() {
    // The formula text is kept across the base Clear and written back into both Rec and Saved, so
    // a cleared season still holds its formula in the current and the saved record alike.
    std::string formula = Rec.MetricFunction;
    TSeasonObject::Clear();
    Rec.MetricFunction = Saved.MetricFunction = formula;
}

// A season is accepted only when its range lies within days 0 to 364 and starts strictly after the
// given previous season's EndDay; e.g. after a season ending on day 90, a season starting on day
// 90 is refused and one starting on day 91 is accepted.
bool TbSeasonalMetricSeason::Accepts(const TSeasonalMetricSeasonRecord& rec, const TSeasonalMetricSeasonRecord* last) {
    return 0 <= rec.StartDay && rec.StartDay <= rec.EndDay && rec.EndDay <= 364 &&
           (!last || last->EndDay < rec.StartDay);
}

// ---------------------------------------------------------------- seasonal metric

TbSeasonalMetric::~TbSeasonalMetric() = default;

// The list is owned by this metric and kept for its lifetime; ChildStep passes FSeasons as it
// stands, so it reaches the seasons only once this has made them.
TbSeasonalMetricSeasons& TbSeasonalMetric::GetSeasons() {
    if (!FSeasons) FSeasons = std::make_unique<TbSeasonalMetricSeasons>(Connection(), this);
    return *FSeasons;
}

// Each season starts at 0, so a season whose type is neither statistic nor custom keeps 0. The
// caller's array is replaced only at the very end, so a rethrown refused-call error leaves it
// untouched.
void TbSeasonalMetric::ComputeSeasonalValues(const TSingleArray& metricValues, TSingleArray& seasonalValues) {
    TbSeasonalMetricSeasons& seasons = GetSeasons();
    TSingleArray result(static_cast<size_t>(seasons.Count()), 0.0f);
    TSingleArray slice;
    for (int32_t i = 0; i < seasons.Count(); ++i) {
        const TbSeasonalMetricSeason& season = *seasons.Get(i);
        const TSeasonalMetricSeasonRecord& s = season.Rec;
        // The season's range is clipped to the series: first at day 0, last at the final index;
        // e.g. 200 values and a season 150..250 give first 150, last 199.
        const int64_t first = std::max<int64_t>(s.StartDay, 0);
        const int64_t last = std::min<int64_t>(s.EndDay, static_cast<int64_t>(metricValues.size()) - 1);
        if (first <= last)
            slice.assign(metricValues.begin() + first, metricValues.begin() + last + 1);
        else
            slice.clear();
        // A clipped or empty slice is shorter than the season's length; in the example 50 < 101,
        // so the season gets MissingValue rather than a value from partial data.
        if (static_cast<int64_t>(slice.size()) < int64_t(s.EndDay) - s.StartDay + 1) {
            result[i] = MissingValue;  // the series does not cover the season
        } else if (s.SeasonalMetricType == smtStatistic) {
            result[i] = StatisticOf(s.Statistic, slice, 1);
        } else if (s.SeasonalMetricType == smtCustom) {
            try {
                // The engine's variables are reset and refilled for each season just before
                // evaluating, so a formula never sees a previous season's slice or days.
                SetSeasonVariables(metricValues, slice, season);
                result[i] = FEngine.Evaluate(s.MetricFunction, "seasonal metric", GetName(), SeasonalNamesLine);
            } catch (const EMetricFormulaError& e) {
                // A call the formula may not make (a misspelt function) is no value of a
                // season: it ends the computation. Any other error fails the season alone.
                if (e.CallRefused) throw;
                result[i] = MissingValue;
            } catch (const std::exception&) {
                result[i] = MissingValue;  // this season fails alone
            }
        }
    }
    // The move swaps in a fresh array whose length equals the season count, whatever length
    // seasonalValues had before.
    seasonalValues = std::move(result);
}

// Only custom seasons carry a formula to check; the same names line as in ComputeSeasonalValues
// keeps both errors' messages alike.
void TbSeasonalMetric::CheckFormulaCalls() {
    TbSeasonalMetricSeasons& seasons = GetSeasons();
    for (int32_t i = 0; i < seasons.Count(); ++i)
        if (seasons.Get(i)->Rec.SeasonalMetricType == smtCustom)
            TFormulaEngine::CheckCalls(seasons.Get(i)->Rec.MetricFunction, "seasonal metric", GetName(),
                                       SeasonalNamesLine);
}

void TbSeasonalMetric::SetSeasonVariables(const TSingleArray& metricValues, const TSingleArray& seasonValues,
                                          const TbSeasonalMetricSeason& season) {
    TEPVars& vars = GetVariables();
    // Clearing first drops whatever the previous season or another caller left in the engine.
    vars.ClearVariables();
    // MetricValues is the whole daily series, while SeasonalMetricValues and the statistics below
    // come from the season's slice only.
    vars.GetVariable("MetricValues")->SetValue(SingleArrayVariant(metricValues.begin(), metricValues.end()));
    vars.GetVariable("SeasonalMetricValues")->SetValue(SingleArrayVariant(seasonValues.begin(), seasonValues.end()));
    TSingleArray sorted = MissingFirstSorted(seasonValues);
    vars.GetVariable("SortedMetricValues")->SetValue(SingleArrayVariant(sorted.begin(), sorted.end()));
    vars.GetVariable("StartDay")->SetValue(Variant::FromInt(season.Rec.StartDay));
    vars.GetVariable("EndDay")->SetValue(Variant::FromInt(season.Rec.EndDay));
    // The statistic variables (Mean, Median and the rest) are computed over the slice, not the
    // whole series.
    SetStatisticVariables(vars, seasonValues);
}

void TbSeasonalMetric::SaveToStream(TStream& stream, TProgressForm* progress) {
    // The record is written before the seasons; LoadFromStream reads in the same order, so the two
    // must change together.
    TOwnedNamedRecordObject::SaveToStream(stream, progress);
    GetSeasons().SaveSeasons(stream);
}

void TbSeasonalMetric::LoadFromStream(TStream& stream, TProgressForm* progress) {
    TOwnedNamedRecordObject::LoadFromStream(stream, progress);
    GetSeasons().LoadSeasons(stream);
}

}  // namespace kestro
