#pragma once
// Seasonal metrics in the setup library: the row records, their comparers and
// the data object for the tables SeasonalMetrics and SeasonalMetricSeasons.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/DbObject.h"

namespace kestro {

// Seasonal metric type codes of a season; a season that was only cleared holds smtNone.
enum : uint8_t { smtStatistic = 0, smtCustom = 1, smtNone = 255 };

struct TSeasonalMetricRecord {
    int32_t SeasonalMetricID = -1;
    int32_t MetricID = -1;
    std::string SeasonalMetricName;
};
using TSeasonalMetricRecordArray = std::vector<TSeasonalMetricRecord>;

struct TSeasonalMetricSeasonRecord {
    int32_t SeasonalMetricSeasonID = -1;
    int32_t SeasonalMetricID = -1;
    int32_t StartDay = 0;  // days of the year from 0, both inclusive
    int32_t EndDay = 0;
    uint8_t SeasonalMetricType = smtNone;
    uint8_t Statistic = 0;       // type 0
    std::string MetricFunction;  // type 1
};
using TSeasonalMetricSeasonRecordArray = std::vector<TSeasonalMetricSeasonRecord>;

// Every field.
bool SameSeasonalMetricRecord(const TSeasonalMetricRecord& a, const TSeasonalMetricRecord& b);
// ID, seasonal metric ID, days, type, then the statistic (type 0) or the formula (type 1).
bool SameSeasonalMetricSeasonRecord(const TSeasonalMetricSeasonRecord& a, const TSeasonalMetricSeasonRecord& b);

class TdSeasonalMetric : public TDbObject {
public:
    using TDbObject::TDbObject;

    bool GetSeasonalMetricByID(int32_t ID, TSeasonalMetricRecord& Rec);
    bool GetSeasonalMetricByName(int32_t MetricID, const std::string& Name, TSeasonalMetricRecord& Rec);
    // The metric's seasonal metrics in the order the database gives them; True when there is one.
    bool GetSeasonalMetrics(int32_t MetricID, TSeasonalMetricRecordArray& Recs);
    bool InsertSeasonalMetric(TSeasonalMetricRecord& Rec);
    bool UpdateSeasonalMetric(const TSeasonalMetricRecord& Rec);
    bool DeleteSeasonalMetric(int32_t ID);

    // The column MetricFunction holds the statistic's text for type 0 (any
    // letter case; an unknown text reads as 0) and the formula for type 1.
    bool GetSeasonalMetricSeasonByID(int32_t ID, TSeasonalMetricSeasonRecord& Rec);
    bool GetSeasonalMetricSeasons(int32_t SeasonalMetricID, TSeasonalMetricSeasonRecordArray& Recs);
    // A statistic above 5 raises "Invalid Statistic value: " and the code.
    bool InsertSeasonalMetricSeason(TSeasonalMetricSeasonRecord& Rec);
    bool UpdateSeasonalMetricSeason(const TSeasonalMetricSeasonRecord& Rec);
    bool DeleteSeasonalMetricSeason(int32_t ID);
};

}  // namespace kestro
