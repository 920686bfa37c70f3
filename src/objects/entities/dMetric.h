#pragma once
// Metrics in the setup library: the row record of the table Metrics, whose
// code (HourlyMetricGeneration) says how a day of hourly values becomes one
// value, with the settings of each code in a detail table of its own
// (FixedWindowMetrics, MovingWindowMetrics, CustomMetrics); and its data object.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/db/BusinessObjectRecord.h"

namespace kestro {

// Hourly metric generation codes: how a day of hourly values becomes one value.
enum : uint8_t {
    hmgNone = 0,          // the observations already are daily values
    hmgFixedWindow = 1,   // one statistic over a fixed range of hours
    hmgMovingWindow = 2,  // a statistic per run of hours, then one over those
    hmgCustom = 3,        // a formula
};

// The content fields are the stream form: the code, then its settings.
struct TMetricRecord {
    int32_t MetricID = -1;
    int32_t PollutantID = -1;
    std::string MetricName;
    uint8_t HourlyMetricGeneration = hmgFixedWindow;
    int32_t StartHour = 0;  // fixed window, hours of the day from 0
    int32_t EndHour = 23;
    uint8_t Statistic = 1;
    int32_t WindowSize = 1;  // moving window, hours per window
    uint8_t WindowStatistic = 1;
    uint8_t DailyStatistic = 1;
    std::string MetricFunction;  // custom

    // A pollutant's metrics in the order the database gives them; reads by
    // key and name need exactly one row. A metric of codes 1 to 3 without
    // exactly one detail row is damaged.
    static const TRecordLayout<TMetricRecord>& Layout() {
        using R = TMetricRecord;
        static const TRecordLayout<R> layout{
            "Metrics",
            {{"MetricID", &R::MetricID, TFieldRole::Key},
             {"PollutantID", &R::PollutantID, TFieldRole::Owner},
             {"MetricName", &R::MetricName, TFieldRole::Name},
             {"HourlyMetricGeneration", &R::HourlyMetricGeneration, TFieldRole::Code},
             {.Column = "StartHour", .Field = &R::StartHour, .Code = hmgFixedWindow},
             {.Column = "EndHour", .Field = &R::EndHour, .Code = hmgFixedWindow},
             {.Column = "Statistic", .Field = &R::Statistic, .Code = hmgFixedWindow},
             {.Column = "WindowSize", .Field = &R::WindowSize, .Code = hmgMovingWindow},
             {.Column = "WindowStatistic", .Field = &R::WindowStatistic, .Code = hmgMovingWindow},
             {.Column = "DailyStatistic", .Field = &R::DailyStatistic, .Code = hmgMovingWindow},
             {.Column = "MetricFunction", .Field = &R::MetricFunction, .Code = hmgCustom, .TextNeeded = "a formula"}},
            "",
            true,
            {"Metric",
             {{hmgFixedWindow, "FixedWindowMetrics"},
              {hmgMovingWindow, "MovingWindowMetrics"},
              {hmgCustom, "CustomMetrics"}}}};
        return layout;
    }
    // "the metric "D24HourMean" (MetricID 1)", of a pollutant.
    static std::string RowText(const TMetricRecord& rec) {
        return "the metric \"" + rec.MetricName + "\" (MetricID " + std::to_string(rec.MetricID) + ")";
    }
    static constexpr const char* OwnerKind = "the pollutant";
};
using TMetricRecordArray = std::vector<TMetricRecord>;

using TdMetric = TTableDbObject<TMetricRecord>;

}  // namespace kestro
