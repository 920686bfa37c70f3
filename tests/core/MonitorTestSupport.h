#pragma once
// Pollutants, input files and a readable form of monitor collections for the
// monitor tests.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "GridTestSupport.h"
#include "core/MonitorCollection.h"
#include "core/MonitorDirectGrid.h"
#include "core/MonitorExport.h"
#include "objects/base/StringUtilities.h"
#include "objects/db/dUtils.h"
#include "objects/entities/MathHelpers.h"
#include "objects/entities/bPollutant.h"
#include "platform/DataSources.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace kestro::test {

// The test pollutant of the grid tests with daily observations by default.
inline std::unique_ptr<TbPollutant> MonitorPollutant(const std::string& name = "PM2.5",
                                                     const std::vector<std::pair<int32_t, int32_t>>& seasons = {{0,
                                                                                                                 364}},
                                                     uint8_t observationType = otDaily) {
    return TestPollutant(name, seasons, observationType);
}

// Every monitor of the collection on its own line: name, description,
// latitude, longitude, then what it holds (observations, each metric's
// values or statistics and its seasonal metrics' likewise).
inline std::string Describe(const TMonitor& m) {
    std::string text =
        m.Name() + "|" + m.Description() + "|" + FloatToStr(m.Latitude()) + "|" + FloatToStr(m.Longitude());
    if (m.HasObservations()) text += " obs[" + MonitorValueList(m.GetObservations()) + "]";
    auto statistics = [](const TMetricValues& v) {
        std::string s;
        for (uint8_t code = 1; code <= 5; ++code)
            if (v.GetStatistic(code) != MissingValue)
                s += " " + StatisticToText(code) + "=" + FloatToStr(v.GetStatistic(code));
        return s;
    };
    for (const TMetric& metric : m.Metrics()) {
        std::string part;
        if (metric.ValueCount() > 0)
            part += "[" + MonitorValueList(metric.GetValues()) + "]";
        else
            part += statistics(metric);
        for (const TSeasonalMetric& s : metric.SeasonalMetrics()) {
            if (s.ValueCount() > 0)
                part +=
                    " " + s.SeasonalMetricDefinition()->DefinitionName() + "[" + MonitorValueList(s.GetValues()) + "]";
            else if (!statistics(s).empty())
                part += " " + s.SeasonalMetricDefinition()->DefinitionName() + statistics(s);
        }
        if (!part.empty()) text += " " + metric.MetricDefinition()->DefinitionName() + part;
    }
    return text;
}

inline std::string Describe(const TMonitorCollection& c) {
    std::string text;
    for (int32_t i = 0; i < c.Count(); ++i) text += Describe(*c.GetMonitor(i)) + "\n";
    return text;
}

// Every cell of a monitor grid, in cell order, as bytes: its lines, then
// each metric's values and statistics and those of its seasonal metrics, so
// that two grids compare bit for bit.
inline std::string GridBits(const TMonitorDirectGrid& grid) {
    std::string bits;
    auto append = [&bits](const TMetricValues& v) {
        const TSingleArray& values = v.GetValues();
        bits += std::to_string(values.size()) + ":";
        bits.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
        for (uint8_t code = 0; code < CachedStatisticCount; ++code) {
            const float s = v.GetStatistic(code);
            bits.append(reinterpret_cast<const char*>(&s), sizeof s);
        }
    };
    grid.ForEachCell([&](TGridCell& c) {
        auto& cell = dynamic_cast<TMonitorDirectGridCell&>(c);
        for (std::string_view line : cell.ContributingMonitors) bits.append(line).append("\n");
        for (const TMetric& metric : *cell.GetMetricCollection()) {
            append(metric);
            for (const TSeasonalMetric& seasonal : metric.SeasonalMetrics()) append(seasonal);
        }
        bits += "|";
    });
    return bits;
}

// A folder of input files, removed with the object.
class InputFolder : public TempFolder {
public:
    InputFolder() : TempFolder("monitors") {}
    std::string Read(const std::string& name) const { return ReadWholeFile(File(name)); }
    // The file as a table of the "Text Files" source.
    std::unique_ptr<TDataSet> Table(const std::string& name, const std::string& text) const {
        Write(name, text);
        return OpenDataTable(MakeOdbcConnectionString(TextFilesDataSource, Dir), name);
    }
    // The folder, with a trailing '/'.
    const std::string Dir = Path() + "/";
};

}  // namespace kestro::test
