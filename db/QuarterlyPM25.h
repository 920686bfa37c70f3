#pragma once
// PM2.5 as the sample library defines it, and the national benchmarks' libraries with it:
// daily observations in four quarters (days 0-89, 90-180, 181-272, 273-364, four bins each),
// the metric D24HourMean and its seasonal metric QuarterlyMean, the mean of each quarter.
#include <memory>

#include "objects/entities/MathHelpers.h"
#include "objects/entities/bMetric.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bSeasonalMetric.h"

namespace kestro::sample {

// Stores the pollutant in Setup of the library of Connection; false when the library refused
// any part of it.
inline bool InsertQuarterlyPM25(TFbConnection& connection, TBusinessObject& setup) {
    const int32_t quarters[4][2] = {{0, 89}, {90, 180}, {181, 272}, {273, 364}};
    TbPollutant pm(&connection, &setup);
    pm.SetName("PM2.5");
    pm.Rec.ObservationType = otDaily;
    bool stored = true;
    for (const auto& q : quarters) {
        TPollutantSeasonRecord season;
        season.StartDay = q[0], season.EndDay = q[1], season.StartHour = 0, season.EndHour = 24, season.NumBins = 4;
        stored = pm.GetSeasons().Add(season) && stored;
    }
    TbMetric* d24 = pm.GetMetrics().NewMetric();
    d24->SetName("D24HourMean");
    auto quarterly = std::make_unique<TbSeasonalMetric>(&connection, d24);
    quarterly->SetName("QuarterlyMean");
    for (const auto& q : quarters) {
        TSeasonalMetricSeasonRecord season;
        season.StartDay = q[0], season.EndDay = q[1], season.SeasonalMetricType = smtStatistic,
        season.Statistic = stMean;
        stored = quarterly->GetSeasons().Add(season) && stored;
    }
    stored = d24->GetSeasonalMetrics().Add(std::move(quarterly)) && stored;
    return stored && pm.Insert();
}

}  // namespace kestro::sample
