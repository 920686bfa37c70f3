#pragma once
// The rollback set-up of a monitor rollback grid: which cells make up each
// region, how monitors inside it are rolled back, and in what order. Filled by
// the MonitorRollback command, applied to the monitors and carried into the
// grid file.
//
// Stream forms, little-endian, strings as an Int32 length and the characters:
//   TRollbackOptions            Int32 cell count, per cell Column and Row (Int32 each),
//                               InterdayRollbackMethod (1 byte), InterdayBackground (Single),
//                               IntradayRollbackMethod (1 byte), IntradayBackground (Single)
//   TSimpleRollbackOptions      MetricName, RollbackOptions, RollbackValue (Double)
//   TRollbackToStandardOptions  Standard (Double), MetricName, SeasonalMetricName,
//                               StatisticCode (1 byte), Ordinality (Int32), RollbackOptions
//   TMonitorRollbackInfo        GridDefinitionID (Int32), Int32 count and the simple
//                               entries, Int32 count and the rollback-to-standard entries
#include <cstdint>
#include <string>
#include <vector>

#include "objects/storage/Stream.h"

namespace kestro {

// One cell of a grid definition, column and row from 1.
struct TColRow {
    int32_t Column = 0;
    int32_t Row = 0;
    bool operator==(const TColRow&) const = default;
};
using TColRowArray = std::vector<TColRow>;

// Rollback method codes: 0 Percentage, 1 Incremental, 2 Quadratic, 3 Peak Shaving.
using TRollbackMethod = uint8_t;

struct TRollbackOptions {
    TColRowArray Region;  // the cells whose monitors are rolled back
    TRollbackMethod InterdayRollbackMethod = 0;
    float InterdayBackground = 0;
    TRollbackMethod IntradayRollbackMethod = 0;
    float IntradayBackground = 0;
    bool operator==(const TRollbackOptions&) const = default;
};

// A rollback by a percentage or an increment.
struct TSimpleRollbackOptions {
    std::string MetricName;
    TRollbackOptions RollbackOptions;
    // Percentage: the fraction to remove (25 % is 0.25); Incremental: the increment.
    double RollbackValue = 0;
    bool operator==(const TSimpleRollbackOptions&) const = default;
};
using TSimpleRollbackOptionsArray = std::vector<TSimpleRollbackOptions>;

// When a monitor attains the standard.
struct TAttainmentTest {
    double Standard = 0;
    std::string MetricName;
    std::string SeasonalMetricName;  // empty for none
    uint8_t StatisticCode = 0;       // 0 None, 1 Mean, 2 Median, 3 Max, 4 Min, 5 Sum
    int32_t Ordinality = 0;          // rank of the value tested; 0 when not given
    bool operator==(const TAttainmentTest&) const = default;
};

struct TRollbackToStandardOptions {
    TAttainmentTest AttainmentTest;
    TRollbackOptions RollbackOptions;
    bool operator==(const TRollbackToStandardOptions&) const = default;
};
using TRollbackToStandardOptionsArray = std::vector<TRollbackToStandardOptions>;

// The whole rollback set-up: simple entries are applied first, then the
// rollback-to-standard entries, each in order.
struct TMonitorRollbackInfo {
    int32_t GridDefinitionID = 0;  // the grid definition whose cells the regions name
    TSimpleRollbackOptionsArray SimpleRollbackOptions;
    TRollbackToStandardOptionsArray RollbackToStandardOptions;
    bool operator==(const TMonitorRollbackInfo&) const = default;
};

// Each reader fills the record passed in; arrays take the counts read, which
// are checked against what the stream still holds.
void WriteRollbackOptions(const TRollbackOptions& options, TStream& stream);
void ReadRollbackOptions(TStream& stream, TRollbackOptions& options);
void WriteSimpleRollbackOptions(const TSimpleRollbackOptions& options, TStream& stream);
void ReadSimpleRollbackOptions(TStream& stream, TSimpleRollbackOptions& options);
void WriteRollbackToStandardOptions(const TRollbackToStandardOptions& options, TStream& stream);
void ReadRollbackToStandardOptions(TStream& stream, TRollbackToStandardOptions& options);
void WriteMonitorRollbackInfo(const TMonitorRollbackInfo& info, TStream& stream);
void ReadMonitorRollbackInfo(TStream& stream, TMonitorRollbackInfo& info);

}  // namespace kestro
