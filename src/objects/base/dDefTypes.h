#pragma once
// Plain types that every subsystem exchanges: query parameters, value arrays
// and the missing value, the crosswalk entry, monitor text-file column roles,
// the valuation-sum record and the two run-log records.
//
// Value arrays are std::vector: assignment copies. Code that must share one
// array between two owners passes it by reference instead. The Single arrays
// (the daily values of every cell of a grid, read and written by the
// hundred thousand) take their storage from the program's pool of small
// pieces on huge pages (platform/SmallBlockPool.h); a larger one from
// operator new.
//
// The row record of each stored entity is declared beside its data object
// (dPollutant.h holds TPollutantRecord, and so on), so that a unit pulls in
// only the records it uses.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/DbValue.h"
#include "platform/LargeBlock.h"
#include "platform/SmallBlockPool.h"

namespace kestro {

// A missing observation in every value array. A value is valid only when it
// compares unequal to MissingValue, so NaN counts as missing too.
constexpr float MissingValue = -345.0f;
inline bool IsValidValue(float v) { return v != MissingValue && v == v; }

using TStringArray = std::vector<std::string>;
using TSingleArray = std::vector<float, TSmallBlockAllocator<float>>;
using TIntegerArray = std::vector<int32_t>;
using TSingleArrayArray = std::vector<TSingleArray>;
using TSingleArrayArrayArray = std::vector<TSingleArrayArray>;
using TSingleArrayArrayArrayArray = std::vector<TSingleArrayArrayArray>;
using TDoubleArray = std::vector<double>;

// One entry of the crosswalk between a source and a target grid definition.
class TColRowPct {
public:
    TColRowPct() = default;
    TColRowPct(int32_t sourceCol, int32_t sourceRow, int32_t targetCol, int32_t targetRow, float percentage)
        : SourceCol(sourceCol),
          SourceRow(sourceRow),
          TargetCol(targetCol),
          TargetRow(targetRow),
          Percentage(percentage) {}
    int32_t SourceCol = 0;
    int32_t SourceRow = 0;
    int32_t TargetCol = 0;
    int32_t TargetRow = 0;
    float Percentage = 0;  // share of the source cell's area in the target cell, 0..1
    bool operator==(const TColRowPct&) const = default;
};
// A national crosswalk holds a few hundred thousand entries: from a huge page
// on, in blocks on huge pages of the program's own (platform/LargeBlock.h).
using TColRowPctArray = std::vector<TColRowPct, TLargeBlockAllocator<TColRowPct>>;

// One season of a pollutant as the binner uses it: days of the year from 0
// (1 January), both inclusive; hours of the day from 0, EndHour exclusive,
// -1 in either for a season without hours; the number of bins of the season.
struct TSeasonDef {
    int32_t StartDay = 0;
    int32_t EndDay = 0;
    int32_t StartHour = 0;
    int32_t EndHour = 0;
    int32_t NumBins = 0;
    bool operator==(const TSeasonDef&) const = default;
};
using TSeasonDefArray = std::vector<TSeasonDef>;

// Role of one header column of a monitor text file.
enum class TMonitorField : uint8_t {
    mfGarbage = 0,
    mfMonitorName = 1,
    mfMonitorDescription = 2,
    mfLatitude = 3,
    mfLongitude = 4,
    mfMetric = 5,
    mfSeasonalMetric = 6,
    mfMetricStatistic = 7,
    mfValues = 8,
};

// The most Latin hypercube points a configuration may ask for.
constexpr int32_t MaxLatinHypercubePoints = 10000;
// Whether a run takes that many Latin hypercube points: from 1 (the
// percentiles of no point are no number) to MaxLatinHypercubePoints. The
// configuration maker and Run CFG keep to it; a results grid holds as many
// percentiles.
constexpr bool IsLatinHypercubePointCount(int64_t points) { return points >= 1 && points <= MaxLatinHypercubePoints; }

// What a health impact configuration was run with.
struct TConfigurationLogInfo {
    std::string BaselineAQG;
    std::string ControlAQG;
    int32_t LatinHypercubePoints = 0;
    std::string PollutantName;  // the pollutant the run used
    std::string PopulationDataSet;
    int32_t PopulationYear = 0;
    float Threshold = 0;
};

// One configuration-results file that an APV configuration draws on.
struct TAPVConfigurationLogInfo {
    std::string CFGRFilename;
    TConfigurationLogInfo ConfigurationLogInfo;
};
using TAPVConfigurationLogInfoArray = std::vector<TAPVConfigurationLogInfo>;

// One summed row of the APV results report.
struct TValuationSumEntry {
    int32_t GridIndex = 0;
    int32_t ResultIndex = 0;
};
struct TValuationSum {
    std::vector<TValuationSumEntry> Entries;
    uint8_t SumMethod = 0;  // 0 dependent sum, 1 independent sum
    std::string Name;
    int32_t Iterations = 0;
};
using TValuationSumArray = std::vector<TValuationSum>;

}  // namespace kestro
