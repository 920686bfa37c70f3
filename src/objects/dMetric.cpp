/*
 * Keeps each metric as a Metrics row plus, for codes 1 to 3, one row in the detail table
 * DetailTable names for its HourlyMetricGeneration code; hmgNone has no detail. Every full load
 * runs through GetMetricByID. It hands back a record only when the detail table holds exactly one
 * row for it, and otherwise reports the damage with ShowMessage. Inserts write the Metrics row and
 * then the detail. Updates read the stored code first, so a changed code swaps detail rows.
 */
#include "objects/dMetric.h"

#include "platform/System.h"

namespace kestro {

namespace {

// The detail table of a code; nullptr for codes without one.
const char* DetailTable(uint8_t code) {
    // Codes outside 1 to 3, hmgNone included, map to nullptr, which callers read as no detail to
    // load, write or delete.
    switch (code) {
        case hmgFixedWindow:
            return "FixedWindowMetrics";
        case hmgMovingWindow:
            return "MovingWindowMetrics";
        case hmgCustom:
            return "CustomMetrics";
        default:
            return nullptr;
    }
}

}  // namespace

// Only the settings of the shared code are compared: two fixed-window metrics differing only in
// WindowSize compare equal, and hmgNone or unknown codes compare just the four header fields.
bool SameMetricRecord(const TMetricRecord& a, const TMetricRecord& b) {
    if (a.MetricID != b.MetricID || a.PollutantID != b.PollutantID || a.MetricName != b.MetricName ||
        a.HourlyMetricGeneration != b.HourlyMetricGeneration)
        return false;
    switch (a.HourlyMetricGeneration) {
        case hmgFixedWindow:
            return a.StartHour == b.StartHour && a.EndHour == b.EndHour && a.Statistic == b.Statistic;
        case hmgMovingWindow:
            return a.WindowSize == b.WindowSize && a.WindowStatistic == b.WindowStatistic &&
                   a.DailyStatistic == b.DailyStatistic;
        case hmgCustom:
            return a.MetricFunction == b.MetricFunction;
        default:
            return true;
    }
}

TParamArray TdMetric::BuildMetricParams(int32_t MetricID, int32_t PollutantID, const std::string& MetricName,
                                        uint8_t HourlyMetricGeneration) {
    return {{"MetricID", int64_t(MetricID)},
            {"PollutantID", int64_t(PollutantID)},
            {"MetricName", MetricName},
            {"HourlyMetricGeneration", int64_t(HourlyMetricGeneration)}};
}

TParamArray TdMetric::BuildFixedWindowParams(int32_t MetricID, int32_t StartHour, int32_t EndHour, uint8_t Statistic) {
    return {{"MetricID", int64_t(MetricID)},
            {"StartHour", int64_t(StartHour)},
            {"EndHour", int64_t(EndHour)},
            {"Statistic", int64_t(Statistic)}};
}

TParamArray TdMetric::BuildMovingWindowParams(int32_t MetricID, int32_t WindowSize, uint8_t WindowStatistic,
                                              uint8_t DailyStatistic) {
    return {{"MetricID", int64_t(MetricID)},
            {"WindowSize", int64_t(WindowSize)},
            {"WindowStatistic", int64_t(WindowStatistic)},
            {"DailyStatistic", int64_t(DailyStatistic)}};
}

TParamArray TdMetric::BuildCustomMetricParams(int32_t MetricID, const std::string& MetricFunction) {
    return {{"MetricID", int64_t(MetricID)}, {"MetricFunction", MetricFunction}};
}

bool TdMetric::GetMetricByID(int32_t ID, TMetricRecord& Rec) {
    TParamArray key{{"MetricID", int64_t(ID)}};
    auto q = OpenQuery("SELECT * FROM Metrics WHERE MetricID = :MetricID", key);
    if (q->RecordCount() != 1) return false;
    // Work happens on a copy seeded from Rec, so fields of other codes keep the caller's values,
    // and Rec changes only when the load succeeds; on false it is untouched.
    TMetricRecord rec = Rec;
    rec.MetricID = q->FieldByName("MetricID").AsInteger();
    rec.PollutantID = q->FieldByName("PollutantID").AsInteger();
    rec.MetricName = q->FieldByName("MetricName").AsString();
    // Cut to eight bits: a stored 257 reads as code 1.
    rec.HourlyMetricGeneration = static_cast<uint8_t>(q->FieldByName("HourlyMetricGeneration").AsInteger());
    const char* table = DetailTable(rec.HourlyMetricGeneration);
    if (table) {
        // The header query's key parameters are reused, since every detail table is keyed by
        // MetricID.
        auto d = OpenQuery(std::string("SELECT * FROM ") + table + " WHERE MetricID = :MetricID", key);
        // Active() limits the message to a detail query that opened. Zero rows and several rows,
        // say 2 in FixedWindowMetrics, both name the metric and give the count.
        if (d->RecordCount() != 1) {
            // Running such a metric with default settings would give wrong
            // daily values without a word; it does not load.
            if (d->Active())
                ShowMessage("ERROR: Metric \"" + rec.MetricName + "\" (MetricID " + std::to_string(ID) + ") has " +
                            std::to_string(d->RecordCount()) + " rows in " + table + " instead of one.");
            return false;
        }
        switch (rec.HourlyMetricGeneration) {
            case hmgFixedWindow:
                rec.StartHour = d->FieldByName("StartHour").AsInteger();
                rec.EndHour = d->FieldByName("EndHour").AsInteger();
                rec.Statistic = static_cast<uint8_t>(d->FieldByName("Statistic").AsInteger());
                break;
            case hmgMovingWindow:
                rec.WindowSize = d->FieldByName("WindowSize").AsInteger();
                rec.WindowStatistic = static_cast<uint8_t>(d->FieldByName("WindowStatistic").AsInteger());
                rec.DailyStatistic = static_cast<uint8_t>(d->FieldByName("DailyStatistic").AsInteger());
                break;
            // The table is non-null here, so this default only sees hmgCustom.
            default:
                rec.MetricFunction = d->FieldByName("MetricFunction").AsString();
                break;
        }
    }
    Rec = rec;
    return true;
}

// Exactly one Metrics row must match pollutant and name; duplicates fail like a miss.
bool TdMetric::GetMetricByName(int32_t PollutantID, const std::string& Name, TMetricRecord& Rec) {
    auto q = OpenQuery("SELECT * FROM Metrics WHERE PollutantID = :PollutantID AND MetricName = :MetricName",
                       {{"PollutantID", int64_t(PollutantID)}, {"MetricName", Name}});
    if (q->RecordCount() != 1) return false;
    return GetMetricByID(q->FieldByName("MetricID").AsInteger(), Rec);
}

bool TdMetric::GetMetrics(int32_t PollutantID, TMetricRecordArray& Recs) {
    auto q =
        OpenQuery("SELECT * FROM Metrics WHERE PollutantID = :PollutantID", {{"PollutantID", int64_t(PollutantID)}});
    // Entries are default records filled by index. Because GetMetricByID leaves a record untouched
    // on failure, a metric that fails to load stays a default record with MetricID -1.
    Recs.assign(q->RecordCount(), TMetricRecord());
    bool all = true;
    for (size_t i = 0; !q->Eof(); q->Next(), ++i)
        if (!GetMetricByID(q->FieldByName("MetricID").AsInteger(), Recs[i])) all = false;
    return all;
}

// Unlike GetMetrics, only MetricID is read and the other fields stay at their defaults; a
// pollutant with no metrics gives false, not true.
bool TdMetric::GetAll(int32_t PollutantID, TMetricRecordArray& Recs) {
    auto q = OpenQuery("SELECT MetricID FROM Metrics WHERE PollutantID = :PollutantID",
                       {{"PollutantID", int64_t(PollutantID)}});
    Recs.clear();
    for (; !q->Eof(); q->Next()) Recs.emplace_back().MetricID = q->FieldByName("MetricID").AsInteger();
    return !Recs.empty();
}

// The INSERTs give no column list, so placeholder order must follow each table's column order, key
// first. hmgNone and unknown codes have no detail and count as written.
bool TdMetric::InsertDetail(const TMetricRecord& Rec) {
    switch (Rec.HourlyMetricGeneration) {
        case hmgFixedWindow:
            return ExecSQL("INSERT INTO FixedWindowMetrics VALUES (:MetricID, :StartHour, :EndHour, :Statistic)",
                           BuildFixedWindowParams(Rec.MetricID, Rec.StartHour, Rec.EndHour, Rec.Statistic)) == 1;
        case hmgMovingWindow:
            return ExecSQL(
                       "INSERT INTO MovingWindowMetrics VALUES (:MetricID, :WindowSize, :WindowStatistic, "
                       ":DailyStatistic)",
                       BuildMovingWindowParams(Rec.MetricID, Rec.WindowSize, Rec.WindowStatistic,
                                               Rec.DailyStatistic)) == 1;
        case hmgCustom:
            return ExecSQL("INSERT INTO CustomMetrics VALUES (:MetricID, :MetricFunction)",
                           BuildCustomMetricParams(Rec.MetricID, Rec.MetricFunction)) == 1;
        default:
            return true;
    }
}

// The number of rows removed is not looked at; codes without a detail table do nothing.
void TdMetric::DeleteDetail(int32_t MetricID, uint8_t Code) {
    if (const char* table = DetailTable(Code))
        ExecSQL(std::string("DELETE FROM ") + table + " WHERE MetricID = :MetricID", {{"MetricID", int64_t(MetricID)}});
}

bool TdMetric::InsertMetric(TMetricRecord& Rec) {
    // The generated key comes back from InsertRow; a value below 1 means the Metrics row was not
    // written.
    int32_t key = InsertRow("Metrics", "Seq_Metrics", "MetricID",
                            "INSERT INTO Metrics VALUES (:PollutantID, :MetricName, :HourlyMetricGeneration)",
                            BuildMetricParams(-1, Rec.PollutantID, Rec.MetricName, Rec.HourlyMetricGeneration));
    if (key < 1) {
        Rec.MetricID = -1;
        return false;
    }
    Rec.MetricID = key;
    if (InsertDetail(Rec)) return true;
    // A metric row without its detail row would not load again: take it back.
    ExecSQL("DELETE FROM Metrics WHERE MetricID = :MetricID", {{"MetricID", int64_t(key)}});
    Rec.MetricID = -1;
    return false;
}

bool TdMetric::UpdateMetric(const TMetricRecord& Rec) {
    TMetricRecord stored;
    // The stored code tells which detail row to drop, so a damaged metric that fails to load
    // cannot be updated.
    if (!GetMetricByID(Rec.MetricID, stored)) return false;
    if (ExecSQL("UPDATE Metrics SET PollutantID = :PollutantID, MetricName = :MetricName, "
                "HourlyMetricGeneration = :HourlyMetricGeneration WHERE MetricID = :MetricID",
                BuildMetricParams(Rec.MetricID, Rec.PollutantID, Rec.MetricName, Rec.HourlyMetricGeneration)) != 1)
        return false;
    if (stored.HourlyMetricGeneration != Rec.HourlyMetricGeneration) {
        // The old kind's settings no longer apply: its detail row goes.
        DeleteDetail(Rec.MetricID, stored.HourlyMetricGeneration);
        // A new code of hmgNone gets no detail row and succeeds; the DeleteDetail outcome is not
        // checked.
        return InsertDetail(Rec);
    }
    // For the same code, the one existing detail row is updated in place and must be matched;
    // hmgNone has none and succeeds.
    switch (Rec.HourlyMetricGeneration) {
        case hmgFixedWindow:
            return ExecSQL(
                       "UPDATE FixedWindowMetrics SET StartHour = :StartHour, EndHour = :EndHour, "
                       "Statistic = :Statistic WHERE MetricID = :MetricID",
                       BuildFixedWindowParams(Rec.MetricID, Rec.StartHour, Rec.EndHour, Rec.Statistic)) == 1;
        case hmgMovingWindow:
            return ExecSQL(
                       "UPDATE MovingWindowMetrics SET WindowSize = :WindowSize, WindowStatistic = "
                       ":WindowStatistic, DailyStatistic = :DailyStatistic WHERE MetricID = :MetricID",
                       BuildMovingWindowParams(Rec.MetricID, Rec.WindowSize, Rec.WindowStatistic,
                                               Rec.DailyStatistic)) == 1;
        case hmgCustom:
            return ExecSQL("UPDATE CustomMetrics SET MetricFunction = :MetricFunction WHERE MetricID = :MetricID",
                           BuildCustomMetricParams(Rec.MetricID, Rec.MetricFunction)) == 1;
        default:
            return true;
    }
}

bool TdMetric::DeleteMetric(int32_t ID) {
    // Detail rows are touched only when exactly one Metrics row went.
    bool deleted = ExecSQL("DELETE FROM Metrics WHERE MetricID = :MetricID", {{"MetricID", int64_t(ID)}}) == 1;
    if (deleted)
        for (uint8_t code : {hmgFixedWindow, hmgMovingWindow, hmgCustom}) DeleteDetail(ID, code);
    return deleted;
}

}  // namespace kestro
