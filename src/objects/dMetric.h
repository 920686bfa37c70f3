#pragma once
// Metrics in the setup library: the row record, its comparer and the data
// object for the table Metrics and its three detail tables (FixedWindowMetrics,
// MovingWindowMetrics, CustomMetrics), one per way of making daily values.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/BusinessObjectRecord.h"

namespace kestro {

// Hourly metric generation codes: how a day of hourly values becomes one value.
enum : uint8_t {
    hmgNone = 0,          // the observations already are daily values
    hmgFixedWindow = 1,   // one statistic over a fixed range of hours
    hmgMovingWindow = 2,  // a statistic per run of hours, then one over those
    hmgCustom = 3,        // a formula
};

struct TMetricRecord {
    int32_t MetricID = -1;
    int32_t PollutantID = -1;
    std::string MetricName;
    std::string MetricFunction;  // custom
    uint8_t HourlyMetricGeneration = hmgFixedWindow;
    int32_t StartHour = 0;  // fixed window, hours of the day from 0
    int32_t EndHour = 23;
    uint8_t Statistic = 1;
    int32_t WindowSize = 1;  // moving window, hours per window
    uint8_t WindowStatistic = 1;
    uint8_t DailyStatistic = 1;

    static const TRecordLayout<TMetricRecord>& Layout() {
        using R = TMetricRecord;
        static const TRecordLayout<R> layout{"Metrics",
                                             {{"MetricID", &R::MetricID, TFieldRole::Key},
                                              {"PollutantID", &R::PollutantID, TFieldRole::Owner},
                                              {"MetricName", &R::MetricName, TFieldRole::Name},
                                              {"MetricFunction", &R::MetricFunction},
                                              {"HourlyMetricGeneration", &R::HourlyMetricGeneration},
                                              {"StartHour", &R::StartHour},
                                              {"EndHour", &R::EndHour},
                                              {"Statistic", &R::Statistic},
                                              {"WindowSize", &R::WindowSize},
                                              {"WindowStatistic", &R::WindowStatistic},
                                              {"DailyStatistic", &R::DailyStatistic}}};
        return layout;
    }
};
using TMetricRecordArray = std::vector<TMetricRecord>;

// ID, pollutant ID, name, code, then the fields of that code only.
bool SameMetricRecord(const TMetricRecord& a, const TMetricRecord& b);

class TdMetric : public TDbObject {
public:
    using TDbObject::TDbObject;

    static TParamArray BuildMetricParams(int32_t MetricID, int32_t PollutantID, const std::string& MetricName,
                                         uint8_t HourlyMetricGeneration);
    static TParamArray BuildFixedWindowParams(int32_t MetricID, int32_t StartHour, int32_t EndHour, uint8_t Statistic);
    static TParamArray BuildMovingWindowParams(int32_t MetricID, int32_t WindowSize, uint8_t WindowStatistic,
                                               uint8_t DailyStatistic);
    static TParamArray BuildCustomMetricParams(int32_t MetricID, const std::string& MetricFunction);

    // The metric row and the detail row of its code. A metric of codes 1 to 3
    // without exactly one detail row is damaged: the message names it and the
    // result is False.
    bool GetMetricByID(int32_t ID, TMetricRecord& Rec);
    bool GetMetricByName(int32_t PollutantID, const std::string& Name, TMetricRecord& Rec);
    // The pollutant's metrics in the order the database gives them; True when
    // every one loaded (also for none).
    bool GetMetrics(int32_t PollutantID, TMetricRecordArray& Recs);
    // The metric row and its detail row; when the detail row cannot be
    // written the metric row is taken back. The key goes into Rec.MetricID
    // (-1 on failure).
    bool InsertMetric(TMetricRecord& Rec);
    // The metric row, then the detail row: updated in place when the code is
    // unchanged, else the old code's detail row is replaced by the new one's.
    bool UpdateMetric(const TMetricRecord& Rec);
    // The metric row and any detail rows of its ID.
    bool DeleteMetric(int32_t ID);

    // The operations under the names the business-object framework uses.
    bool GetByID(int32_t ID, TMetricRecord& Rec) { return GetMetricByID(ID, Rec); }
    bool GetByName(int32_t PollutantID, const std::string& Name, TMetricRecord& Rec) {
        return GetMetricByName(PollutantID, Name, Rec);
    }
    // The pollutant's metric rows (without their details).
    bool GetAll(int32_t PollutantID, TMetricRecordArray& Recs);
    bool Insert(TMetricRecord& Rec) { return InsertMetric(Rec); }
    bool Update(const TMetricRecord& Rec) { return UpdateMetric(Rec); }
    bool Delete(int32_t ID) { return DeleteMetric(ID); }

private:
    bool InsertDetail(const TMetricRecord& Rec);
    void DeleteDetail(int32_t MetricID, uint8_t Code);
};

}  // namespace kestro
