/*
 * Maps monitor datasets, monitors and monitor entries onto their tables and adds the queries that
 * read monitor values and years. Datasets use a plain layout sorted by name. Monitors and entries
 * also supply a SELECT that joins in the pollutant, metric and seasonal metric names, and their
 * layouts expose these as text fields. GetMonitorValues and GetMonitorYears return open queries
 * filtered by dataset and pollutant. Entry updates go through a stored procedure, with two
 * parameters renamed first.
 */
#include "objects/entities/dMonitor.h"

#include "objects/db/dUtils.h"

namespace kestro {

const TRecordLayout<TMonitorDataSetRecord>& TMonitorDataSetRecord::Layout() {
    using R = TMonitorDataSetRecord;
    // The trailing clause orders the setup's datasets by name when all of them are read.
    static const TRecordLayout<R> layout{"MonitorDataSets",
                                         {{"MonitorDataSetID", &R::ID, TFieldRole::Key},
                                          {"SetupID", &R::SetupID, TFieldRole::Owner},
                                          {"MonitorDataSetName", &R::Name, TFieldRole::Name}},
                                         "ORDER BY MonitorDataSetName"};
    return layout;
}

const TRecordLayout<TMonitorRecord>& TMonitorRecord::Layout() {
    using R = TMonitorRecord;
    // Pollutant is the pollutant's name as aliased in SelectSQL, not a column of Monitors, so this
    // layout matches rows read through that SELECT.
    static const TRecordLayout<R> layout{"Monitors",
                                         {{"MonitorID", &R::ID, TFieldRole::Key},
                                          {"MonitorDataSetID", &R::MonitorDataSetID, TFieldRole::Owner},
                                          {"Pollutant", &R::Pollutant},
                                          {"Latitude", &R::Latitude},
                                          {"Longitude", &R::Longitude},
                                          {"MonitorName", &R::MonitorName},
                                          {"MonitorDescription", &R::MonitorDescription}}};
    return layout;
}

const TRecordLayout<TMonitorEntryRecord>& TMonitorEntryRecord::Layout() {
    using R = TMonitorEntryRecord;
    // MetricName and SeasonalMetricName come from the joins in SelectSQL. Statistic passes through
    // StatisticText, and VValues fills Values with the raw bytes of the values block.
    static const TRecordLayout<R> layout{"MonitorEntries",
                                         {{"MonitorEntryID", &R::ID, TFieldRole::Key},
                                          {"MonitorID", &R::MonitorID, TFieldRole::Owner},
                                          {"YYear", &R::Year},
                                          {"MetricName", &R::MetricName},
                                          {"SeasonalMetricName", &R::SeasonalMetricName},
                                          {.Column = "Statistic", .Field = &R::Statistic, .Text = &StatisticText},
                                          {"VValues", &R::Values}}};
    return layout;
}

const std::string& TMonitorRecord::SelectSQL() {
    // PollutantName is aliased Pollutant to match the layout's column. The inner JOIN drops any
    // monitor whose PollutantID matches no pollutant.
    static const std::string sql =
        "SELECT m.MonitorID, m.MonitorDataSetID, m.Latitude, m.Longitude, m.MonitorName, m.MonitorDescription, "
        "p.PollutantName AS Pollutant FROM Monitors m JOIN Pollutants p ON (m.PollutantID = p.PollutantID)";
    return sql;
}

const std::string& TMonitorEntryRecord::SelectSQL() {
    // Outer joins keep an entry whose metric or seasonal metric ID matches nothing, or is null,
    // and give a null name there instead of losing the row.
    static const std::string sql =
        "SELECT me.MonitorEntryID, me.MonitorID, me.YYear, m.MetricName, sm.SeasonalMetricName, me.Statistic, "
        "me.VValues FROM MonitorEntries me LEFT OUTER JOIN Metrics m ON (me.MetricID = m.MetricID) "
        "LEFT OUTER JOIN SeasonalMetrics sm ON (me.SeasonalMetricID = sm.SeasonalMetricID)";
    return sql;
}

// ---------------------------------------------------------------- datasets

TFbQuery TdMonitorDataSet::GetMonitorValues(int32_t monitorDataSetId, int32_t pollutantId, int32_t year) {
    // Quoted aliases produce column names containing spaces. The inner joins keep only monitors
    // that have an entry for the year, while the metric joins stay outer so a missing name comes
    // back null.
    return OpenQuery(
        "SELECT m.MonitorName AS \"Monitor Name\", m.MonitorDescription AS \"Monitor Description\", m.Longitude, "
        "m.Latitude, mt.MetricName AS \"Metric\", sm.SeasonalMetricName AS \"SeasonalMetric\", me.Statistic, "
        "me.VValues "
        "FROM MonitorDataSets mds JOIN Monitors m ON (mds.MonitorDataSetID = m.MonitorDataSetID) "
        "JOIN MonitorEntries me ON (m.MonitorID = me.MonitorID) "
        "LEFT OUTER JOIN Metrics mt ON (me.MetricID = mt.MetricID) "
        "LEFT OUTER JOIN SeasonalMetrics sm ON (me.SeasonalMetricID = sm.SeasonalMetricID) "
        "WHERE mds.MonitorDataSetID = :MonitorDataSetID AND m.PollutantID = :PollutantID AND me.YYear = :Year "
        "ORDER BY m.MonitorID, me.MonitorEntryID",
        {{"MonitorDataSetID", int64_t(monitorDataSetId)},
         {"PollutantID", int64_t(pollutantId)},
         {"Year", int64_t(year)}});
}

TFbQuery TdMonitorDataSet::GetMonitorYears(int32_t monitorDataSetId, int32_t pollutantId) {
    // DISTINCT returns each year once, even when many monitors and entries share it.
    return OpenQuery(
        "SELECT DISTINCT me.YYear FROM Monitors m JOIN MonitorEntries me ON (m.MonitorID = me.MonitorID) "
        "WHERE m.MonitorDataSetID = :MonitorDataSetID AND m.PollutantID = :PollutantID ORDER BY me.YYear",
        {{"MonitorDataSetID", int64_t(monitorDataSetId)}, {"PollutantID", int64_t(pollutantId)}});
}

// ---------------------------------------------------------------- entries

bool TdMonitorEntry::Update(const TMonitorEntryRecord& rec) {
    // The update procedure names the year and the values Year and Values.
    TParamArray params = ProcParams(rec);
    // Only these two parameter names change; every other parameter taken from the record keeps its
    // layout column name.
    for (TParam& p : params) {
        if (p.Name == "YYear") p.Name = "Year";
        if (p.Name == "VValues") p.Name = "Values";
    }
    // ExecProc needs an int output argument. An update creates no row, so the value is discarded.
    int32_t unused = -1;
    return ExecProc("usp_UpdateMonitorEntry", params, unused);
}

}  // namespace kestro
