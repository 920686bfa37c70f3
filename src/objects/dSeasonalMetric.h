#pragma once
// Seasonal metrics in the setup library: the row records, their comparers and
// the data object for the tables SeasonalMetrics and SeasonalMetricSeasons.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/BusinessObjectRecord.h"

namespace kestro {

// Seasonal metric type codes of a season; a season that was only cleared holds smtNone.
enum : uint8_t { smtStatistic = 0, smtCustom = 1, smtNone = 255 };

struct TSeasonalMetricRecord {
    int32_t SeasonalMetricID = -1;
    int32_t MetricID = -1;
    std::string SeasonalMetricName;

    static const TRecordLayout<TSeasonalMetricRecord>& Layout() {
        using R = TSeasonalMetricRecord;
        static const TRecordLayout<R> layout{"SeasonalMetrics",
                                             {{"SeasonalMetricID", &R::SeasonalMetricID, TFieldRole::Key},
                                              {"MetricID", &R::MetricID, TFieldRole::Owner},
                                              {"SeasonalMetricName", &R::SeasonalMetricName, TFieldRole::Name}}};
        return layout;
    }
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

    static const TRecordLayout<TSeasonalMetricSeasonRecord>& Layout() {
        using R = TSeasonalMetricSeasonRecord;
        static const TRecordLayout<R> layout{"SeasonalMetricSeasons",
                                             {{"SeasonalMetricSeasonID", &R::SeasonalMetricSeasonID, TFieldRole::Key},
                                              {"SeasonalMetricID", &R::SeasonalMetricID, TFieldRole::Owner},
                                              {"StartDay", &R::StartDay},
                                              {"EndDay", &R::EndDay},
                                              {"SeasonalMetricType", &R::SeasonalMetricType},
                                              {"Statistic", &R::Statistic},
                                              {"MetricFunction", &R::MetricFunction}}};
        return layout;
    }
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

    // The operations under the names the business-object framework uses.
    bool GetByID(int32_t ID, TSeasonalMetricRecord& Rec) { return GetSeasonalMetricByID(ID, Rec); }
    bool GetByName(int32_t MetricID, const std::string& Name, TSeasonalMetricRecord& Rec) {
        return GetSeasonalMetricByName(MetricID, Name, Rec);
    }
    bool GetAll(int32_t MetricID, TSeasonalMetricRecordArray& Recs) { return GetSeasonalMetrics(MetricID, Recs); }
    bool Insert(TSeasonalMetricRecord& Rec) { return InsertSeasonalMetric(Rec); }
    bool Update(const TSeasonalMetricRecord& Rec) { return UpdateSeasonalMetric(Rec); }
    bool Delete(int32_t ID) { return DeleteSeasonalMetric(ID); }
};

// The season operations of TdSeasonalMetric under the framework's names.
class TdSeasonalMetricSeason : public TdSeasonalMetric {
public:
    using TdSeasonalMetric::TdSeasonalMetric;
    bool GetByID(int32_t ID, TSeasonalMetricSeasonRecord& Rec) { return GetSeasonalMetricSeasonByID(ID, Rec); }
    bool GetByName(int32_t, const std::string&, TSeasonalMetricSeasonRecord&) { return false; }  // no name
    bool GetAll(int32_t SeasonalMetricID, TSeasonalMetricSeasonRecordArray& Recs) {
        return GetSeasonalMetricSeasons(SeasonalMetricID, Recs);
    }
    bool Insert(TSeasonalMetricSeasonRecord& Rec) { return InsertSeasonalMetricSeason(Rec); }
    bool Update(const TSeasonalMetricSeasonRecord& Rec) { return UpdateSeasonalMetricSeason(Rec); }
    bool Delete(int32_t ID) { return DeleteSeasonalMetricSeason(ID); }
};

}  // namespace kestro
