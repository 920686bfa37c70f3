/*
 * Builds the two CSV exports of a monitor collection in memory, monitor by monitor, and hands the
 * text to an atomic text file. WriteExport drives both exports: it walks the collection in order,
 * and a per-export lambda appends each monitor's rows through WriteMonitorRow. The full export
 * writes a monitor's observations if it has any, else each metric's daily values, seasonal values
 * or statistics. The annual export reduces each series to one AnnualMean value. Any other
 * Exception raised while writing is rethrown as an EMonitorInputError.
 */
#include "core/MonitorExport.h"

#include "core/MonitorCollection.h"
#include "objects/base/StringUtilities.h"
#include "objects/db/dUtils.h"
#include "platform/AtomicFile.h"

namespace kestro {

namespace {

const char* const ExportHeader =
    "Monitor Name,Monitor Description,Latitude,Longitude,Metric,Seasonal Metric,Statistic,Values\n";

// Wraps the text in double quotes and doubles each quote inside it, so a"b becomes "a""b". The
// name, the description and the value list go through this, so the commas inside them do not split
// the row.
std::string CsvQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string NumberText(float value) { return FloatToStr(value); }

// The statistics 1..5 that the values object has, one row each.
template <class Values>
void WriteStatisticRows(const Values& values, const TMonitor& monitor, const std::string& description,
                        const std::string& metric, const std::string& seasonalMetric, std::string& text) {
    // Codes 1 to 5 are tried in order, and a statistic equal to MissingValue gives no row. A
    // values object without any statistics therefore writes nothing.
    for (uint8_t code = 1; code <= 5; ++code) {
        const float value = values.GetStatistic(code);
        if (value != MissingValue)
            WriteMonitorRow({value}, monitor, description, metric, seasonalMetric, StatisticToText(code), text);
    }
}

// Writes the rows that build produces for each monitor, beside the file,
// and puts the file in place once all are written.
template <class Build>
void WriteExport(const TMonitorCollection& monitors, const std::string& fileName, Build build) {
    try {
        std::string text = ExportHeader;
        TAtomicTextFile file(fileName);
        for (int32_t i = 0; i < monitors.Count(); ++i) {
            build(*monitors.GetMonitor(i), text);
            // Flushing once the buffer passes 1 << 20 bytes (1 MiB) keeps the buffer bounded for
            // large collections. Every chunk still goes to the same file, and only Commit after
            // the last monitor puts it in place.
            if (text.size() > (1 << 20)) {
                file.Write(text);
                text.clear();
            }
        }
        file.Write(text);
        file.Commit();
    } catch (const EMonitorInputError&) {
        throw;
    } catch (const Exception& e) {
        throw EMonitorInputError(std::string(e.what()) + ".");
    }
}

}  // namespace

float AnnualMean(const TSingleArray& values) {
    // The quarters are inclusive day ranges. Day 365 and any later index fall in no quarter.
    static constexpr int32_t quarters[4][2] = {{0, 90}, {91, 181}, {182, 272}, {273, 364}};
    float sum = 0;
    int32_t count = 0;
    for (const auto& [first, last] : quarters) {
        float quarterSum = 0;
        int32_t quarterCount = 0;
        // The d < size test lets a short series give only the quarters it reaches. For example,
        // 100 values fill quarter one and days 91 to 99 of quarter two, while the last two
        // quarters count nothing.
        for (int32_t d = first; d <= last && d < static_cast<int32_t>(values.size()); ++d)
            if (IsValidValue(values[d])) {
                quarterSum += values[d];
                ++quarterCount;
            }
        // A quarter with no valid value is left out rather than averaged as zero. Quarter means of
        // 10 and 20 with two empty quarters give 15, not 7.5.
        if (quarterCount > 0) {
            sum += quarterSum / static_cast<float>(quarterCount);
            ++count;
        }
    }
    return count > 0 ? sum / static_cast<float>(count) : MissingValue;
}

std::string MonitorValueList(const TSingleArray& values) {
    std::string list;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) list += ',';
        list += IsValidValue(values[i]) ? NumberText(values[i]) : ".";
    }
    return list;
}

void WriteMonitorRow(const TSingleArray& values, const TMonitor& monitor, const std::string& description,
                     const std::string& metric, const std::string& seasonalMetric, const std::string& statistic,
                     std::string& text) {
    // The annual export always passes a one-element list, so it reaches the row even when
    // AnnualMean returned MissingValue.
    if (values.empty()) return;
    text += CsvQuoted(monitor.Name()) + ',' + CsvQuoted(description) + ',' + NumberText(monitor.Latitude()) + ',' +
            NumberText(monitor.Longitude()) + ',' + metric + ',' + seasonalMetric + ',' + statistic + ',' +
            CsvQuoted(MonitorValueList(values)) + '\n';
}

void TMonitorCollection::ExportToCsvFile(const std::string& fileName) const {
    WriteExport(*this, fileName, [](const TMonitor& monitor, std::string& text) {
        // Descriptions keep the library's form, single quotes where the
        // site attributes have double quotes.
        std::string description = monitor.Description();
        for (char& c : description)
            if (c == '"') c = '\'';
        // A monitor with observations writes them as a single row with empty metric, seasonal
        // metric and statistic. None of its metrics are written.
        if (monitor.HasObservations()) {
            WriteMonitorRow(monitor.GetObservations(), monitor, description, "", "", "", text);
            return;
        }
        for (const TMetric& metric : monitor.Metrics()) {
            const std::string name = metric.MetricDefinition()->DefinitionName();
            // Daily values take precedence. A metric that has them writes that one row and skips
            // its seasonal metrics and its own statistics.
            if (metric.ValueCount() > 0) {
                WriteMonitorRow(metric.GetValues(), monitor, description, name, "", "", text);
                continue;
            }
            for (const TSeasonalMetric& seasonal : metric.SeasonalMetrics()) {
                const std::string seasonalName = seasonal.SeasonalMetricDefinition()->DefinitionName();
                // A seasonal metric with values writes them as one row. Without values, it writes
                // one row per statistic it has.
                if (seasonal.ValueCount() > 0)
                    WriteMonitorRow(seasonal.GetValues(), monitor, description, name, seasonalName, "", text);
                else
                    WriteStatisticRows(seasonal, monitor, description, name, seasonalName, text);
            }
            // The metric's own statistics follow its seasonal rows and carry an empty seasonal
            // metric name.
            WriteStatisticRows(metric, monitor, description, name, "", text);
        }
    });
}

void TMonitorCollection::ExportToAnnualAverageCsvFile(const std::string& fileName) const {
    WriteExport(*this, fileName, [](const TMonitor& monitor, std::string& text) {
        if (monitor.HasObservations()) {
            // Observations are labelled with fixed names here, with an empty description. This
            // differs from the full export, which writes the monitor's description.
            WriteMonitorRow({AnnualMean(monitor.GetObservations())}, monitor, "", "D24HourMean", "QuarterlyMean",
                            "Mean", text);
            return;
        }
        for (const TMetric& metric : monitor.Metrics()) {
            const std::string name = metric.MetricDefinition()->DefinitionName();
            // Only daily values can be averaged here. A metric with only seasonal values or
            // statistics throws, and the throw ends the whole export before Commit.
            if (metric.ValueCount() == 0)
                throw EMonitorInputError("The annual average export cannot write monitor " + monitor.Name() +
                                         ": its metric " + name + " has no daily values.");
            WriteMonitorRow({AnnualMean(metric.GetValues())}, monitor, "", name, "QuarterlyMean", "Mean", text);
        }
    });
}

}  // namespace kestro
