/*
 * Implements pollutants together with their seasons and metrics. Season day numbers are turned
 * into month-day text and checked before a season is accepted. A deep copy duplicates metrics and
 * seasons as new items, and daily observations get no metric on insert. The file also builds a
 * change log and writes the stream form of the record, then the seasons, then the metrics. Metrics
 * and seasons are made on first request with the pollutant as owner.
 */
#include "objects/entities/bPollutant.h"

#include "objects/db/dUtils.h"
#include "objects/storage/KestroLog.h"
#include "objects/storage/Stream.h"

namespace kestro {

// ---------------------------------------------------------------- season

std::string TbPollutantSeason::DayToDate(int32_t day) {
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static constexpr int32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Days past the end of the year run on into the next (2003 and 2004 alike
    // would do for the days a season may hold).
    int32_t d = day, m = 0;
    while (d < 0) d += 365;
    // Walks the month lengths of a non-leap year and wraps December into January. For example, day
    // 59 takes away 31 and 28, leaving 0 in March, which gives "Mar 1"; day 365 gives "Jan 1".
    while (d >= lengths[m]) {
        d -= lengths[m];
        m = (m + 1) % 12;
    }
    return std::string(months[m]) + " " + std::to_string(d + 1);
}

std::string TbPollutantSeason::GetDisplayText() const {
    return DayToDate(Rec.StartDay) + " - " + DayToDate(Rec.EndDay);
}

bool TbPollutantSeason::Accepts(const TPollutantSeasonRecord& rec, const TPollutantSeasonRecord* last) {
    // Days must lie in 0..364 and hours in 0..24, with start not after end, and a season must
    // begin after the previous one ends. For example, when the last season ends at day 90, a
    // season starting at 90 is refused and one starting at 91 is accepted.
    return 0 <= rec.StartDay && rec.StartDay <= rec.EndDay && rec.EndDay <= 364 && 0 <= rec.StartHour &&
           rec.StartHour <= rec.EndHour && rec.EndHour <= 24 && (!last || last->EndDay < rec.StartDay);
}

void TbPollutantSeasons::GetSeasonDefs(TSeasonDefArray& defs) const {
    defs.clear();
    for (int32_t i = 0; i < Count(); ++i) defs.push_back(Get(i)->Rec);
}

// ---------------------------------------------------------------- pollutant

TbPollutant::~TbPollutant() = default;

std::unique_ptr<TbPollutant> TbPollutant::CreateCopy(TbPollutant& source) {
    auto copy = std::make_unique<TbPollutant>(source.Connection(), source.Owner);
    // The copy's lists are made while it has no key, so that they start empty.
    TbMetricCollection& metrics = copy->GetMetrics();
    TbPollutantSeasons& seasons = copy->GetSeasons();
    copy->Rec = source.Rec;
    TbMetricCollection& from = source.GetMetrics();
    // Each metric is added through NewMetric and then overwritten by Assign, which copies its name
    // and whole record but not its seasonal metrics.
    for (int32_t i = 0; i < from.Count(); ++i) metrics.NewMetric()->Assign(*from.Get(i));
    TbPollutantSeasons& fromSeasons = source.GetSeasons();
    for (int32_t i = 0; i < fromSeasons.Count(); ++i) {
        TPollutantSeasonRecord s = fromSeasons.Get(i)->Rec;
        // The copied season drops the source season's key, so the source's stored season is not
        // shared.
        s.PollutantSeasonID = -1;
        seasons.Add(s);
    }
    return copy;
}

TbMetricCollection& TbPollutant::GetMetrics() {
    if (!FMetrics) FMetrics = std::make_unique<TbMetricCollection>(Connection(), this);
    return *FMetrics;
}

TbPollutantSeasons& TbPollutant::GetSeasons() {
    if (!FSeasons) FSeasons = std::make_unique<TbPollutantSeasons>(Connection(), this);
    return *FSeasons;
}

void TbPollutant::Clear() {
    // Clear resets the record, so the observation type is kept and written back to both Rec and
    // Saved, and the two agree after the clear.
    const uint8_t observationType = Rec.ObservationType;
    TOwnedNamedRecordObject::Clear();
    Rec.ObservationType = Saved.ObservationType = observationType;
}

bool TbPollutant::Insert() {
    // Daily observations already are daily values: no metric reduces them.
    if (Rec.ObservationType == otDaily)
        for (int32_t i = 0; i < GetMetrics().Count(); ++i) GetMetrics().Get(i)->Rec.HourlyMetricGeneration = hmgNone;
    return TOwnedNamedRecordObject::Insert();
}

std::unique_ptr<TKestroLog> TbPollutant::CreateLog() {
    auto log = std::make_unique<TKestroLog>();
    TbMetricCollection& metrics = GetMetrics();
    // Metrics and seasons are walked from last to first, and the name is set last. Metric and
    // season labels count from 1, while seasonal metric labels count from 0.
    for (int32_t m = metrics.Count() - 1; m >= 0; --m) {
        TbMetric& metric = *metrics.Get(m);
        TbSeasonalMetricCollection& seasonal = metric.GetSeasonalMetrics();
        for (int32_t k = 0; k < seasonal.Count(); ++k)
            log->AddValue("  SeasonalMetric " + std::to_string(k), seasonal.Get(k)->GetName());
        log->SetValue("Metric " + std::to_string(m + 1), metric.GetName());
    }
    TbPollutantSeasons& seasons = GetSeasons();
    for (int32_t s = seasons.Count() - 1; s >= 0; --s)
        log->SetValue("Season " + std::to_string(s + 1), seasons.Get(s)->GetDisplayText());
    log->SetValue("Observation Type", ObservationTypeToText(Rec.ObservationType));
    log->SetValue("Name", Rec.PollutantName);
    return log;
}

void TbPollutant::SaveToStream(TStream& stream, TProgressForm* progress) {
    TOwnedNamedRecordObject::SaveToStream(stream, progress);
    // Seasons come before metrics in the stream, and LoadFromStream reads them in that same order.
    GetSeasons().SaveSeasons(stream);
    GetMetrics().SaveToStream(stream, progress);
}

void TbPollutant::LoadFromStream(TStream& stream, TProgressForm* progress) {
    TOwnedNamedRecordObject::LoadFromStream(stream, progress);
    GetSeasons().LoadSeasons(stream);
    GetMetrics().LoadFromStream(stream, progress);
}

}  // namespace kestro
