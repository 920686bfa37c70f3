#pragma once
// The CSV exports of a monitor collection: every value its monitors carry,
// or one annual mean per monitor and metric. Both files are also monitor
// tables that the monitor loaders read back: the header
//   Monitor Name,Monitor Description,Latitude,Longitude,Metric,Seasonal Metric,Statistic,Values
// then one row per entry: the name and the description in double quotes
// (a double quote inside doubled), latitude and longitude, the metric,
// seasonal metric and statistic names unquoted (possibly empty), and the
// value list in double quotes. Numbers have up to 15 significant digits in
// the C locale ("." decimal point, "E" before an exponent); a missing value
// is written ".". Lines end with LF.
#include <string>

#include "objects/base/dDefTypes.h"

namespace kestro {

class TMonitor;

// The mean of the four quarterly means (days 0-90, 91-181, 182-272 and
// 273-364; later days are ignored) of the valid values, each quarter and the
// result in single precision; a quarter without a valid value takes no part,
// and without any the result is missing. A series shorter than a year gives
// the quarters it reaches.
float AnnualMean(const TSingleArray& values);

// The value list of a row: each value in the export's number format, "."
// for a missing one, joined by commas.
std::string MonitorValueList(const TSingleArray& values);

// One row of the monitor and the values, appended to text with its line end;
// nothing when values is empty.
void WriteMonitorRow(const TSingleArray& values, const TMonitor& monitor, const std::string& description,
                     const std::string& metric, const std::string& seasonalMetric, const std::string& statistic,
                     std::string& text);

}  // namespace kestro
