#pragma once
// Seasonal metrics in the setup library: the row records of the tables
// SeasonalMetrics and SeasonalMetricSeasons and their data objects.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/db/BusinessObjectRecord.h"
#include "objects/db/dUtils.h"

namespace kestro {

// Seasonal metric type codes of a season; a season that was only cleared holds smtNone.
enum : uint8_t { smtStatistic = 0, smtCustom = 1, smtNone = 255 };

struct TSeasonalMetricRecord {
    int32_t SeasonalMetricID = -1;
    int32_t MetricID = -1;
    std::string SeasonalMetricName;

    // A metric's seasonal metrics in the order the database gives them;
    // reads by key and name need exactly one row.
    static const TRecordLayout<TSeasonalMetricRecord>& Layout() {
        using R = TSeasonalMetricRecord;
        static const TRecordLayout<R> layout{"SeasonalMetrics",
                                             {{"SeasonalMetricID", &R::SeasonalMetricID, TFieldRole::Key},
                                              {"MetricID", &R::MetricID, TFieldRole::Owner},
                                              {"SeasonalMetricName", &R::SeasonalMetricName, TFieldRole::Name}},
                                             "",
                                             true};
        return layout;
    }
};
using TSeasonalMetricRecordArray = std::vector<TSeasonalMetricRecord>;

// The column MetricFunction holds the statistic's text for type 0 (any
// letter case; an unknown text reads as 0, a statistic above 5 does not
// write: "Invalid Statistic value: ") and the formula for type 1. The
// content fields are the stream form, the statistic and the formula of
// their type only.
struct TSeasonalMetricSeasonRecord {
    int32_t SeasonalMetricSeasonID = -1;
    int32_t SeasonalMetricID = -1;
    int32_t StartDay = 0;  // days of the year from 0, both inclusive
    int32_t EndDay = 0;
    uint8_t SeasonalMetricType = smtNone;
    uint8_t Statistic = 0;       // type 0
    std::string MetricFunction;  // type 1

    // A seasonal metric's seasons in the order the database gives them.
    static const TRecordLayout<TSeasonalMetricSeasonRecord>& Layout() {
        using R = TSeasonalMetricSeasonRecord;
        static const TRecordLayout<R> layout{
            "SeasonalMetricSeasons",
            {{"SeasonalMetricSeasonID", &R::SeasonalMetricSeasonID, TFieldRole::Key},
             {"SeasonalMetricID", &R::SeasonalMetricID, TFieldRole::Owner},
             {"StartDay", &R::StartDay},
             {"EndDay", &R::EndDay},
             {"SeasonalMetricType", &R::SeasonalMetricType, TFieldRole::Code},
             {.Column = "MetricFunction",
              .Field = &R::Statistic,
              .Code = smtStatistic,
              .Text = &StatisticText,
              .TextNeeded = "a statistic"},
             {.Column = "MetricFunction", .Field = &R::MetricFunction, .Code = smtCustom, .TextNeeded = "a formula"}},
            "",
            true};
        return layout;
    }
    // "the season of days 0 to 89 (SeasonalMetricSeasonID 3)", of a seasonal metric.
    static std::string RowText(const TSeasonalMetricSeasonRecord& rec) {
        return "the season of days " + std::to_string(rec.StartDay) + " to " + std::to_string(rec.EndDay) +
               " (SeasonalMetricSeasonID " + std::to_string(rec.SeasonalMetricSeasonID) + ")";
    }
    static constexpr const char* OwnerKind = "the seasonal metric";
};
using TSeasonalMetricSeasonRecordArray = std::vector<TSeasonalMetricSeasonRecord>;

using TdSeasonalMetric = TTableDbObject<TSeasonalMetricRecord>;
using TdSeasonalMetricSeason = TTableDbObject<TSeasonalMetricSeasonRecord>;

}  // namespace kestro
