/*
 * Reads and writes monitor datasets, monitors and monitor entries. Datasets use a static record
 * layout and the generic table object, apart from GetMonitorValues, which joins datasets, monitors
 * and entries for one pollutant and year. Monitor and entry lookups add a WHERE clause to a shared
 * SELECT prefix, then copy each row into a record with ReadMonitor or ReadEntry; lists go through
 * ReadAll. Inserts and updates send named parameter lists to stored procedures, and deletes run
 * plain SQL that succeeds only when exactly one row is removed.
 */
#include "objects/dMonitor.h"

#include "objects/dUtils.h"

namespace kestro {

namespace {

// The pollutant comes back by name through the join on PollutantID. The aliases contain spaces, so
// ReadMonitor must ask for exactly "Monitor Name" and "Monitor Description". The trailing space
// lets callers append a WHERE clause directly.
const char* const SelectMonitors =
    "SELECT m.MonitorID, m.MonitorDataSetID, m.Latitude, m.Longitude, m.MonitorName AS \"Monitor Name\", "
    "m.MonitorDescription AS \"Monitor Description\", p.PollutantName AS \"Pollutant\" "
    "FROM Monitors m JOIN Pollutants p ON (m.PollutantID = p.PollutantID) ";

// The left outer joins keep an entry whose MetricID or SeasonalMetricID matches no row; its Metric
// or SeasonalMetric column is then null. The string ends in a space so a WHERE clause can follow
// directly.
const char* const SelectEntries =
    "SELECT me.MonitorEntryID, me.MonitorID, me.YYear, m.MetricName AS \"Metric\", "
    "sm.SeasonalMetricName AS \"SeasonalMetric\", me.Statistic, me.VValues "
    "FROM MonitorEntries me LEFT OUTER JOIN Metrics m ON (me.MetricID = m.MetricID) "
    "LEFT OUTER JOIN SeasonalMetrics sm ON (me.SeasonalMetricID = sm.SeasonalMetricID) ";

// Copies the current row only and does not advance the query. Every name asked for here must match
// a column or alias of SelectMonitors.
void ReadMonitor(const TFbQuery& q, TMonitorRecord& Rec) {
    Rec.ID = q.FieldByName("MonitorID").AsInteger();
    Rec.MonitorDataSetID = q.FieldByName("MonitorDataSetID").AsInteger();
    Rec.Pollutant = q.FieldByName("Pollutant").AsString();
    Rec.Latitude = q.FieldByName("Latitude").AsFloat();
    Rec.Longitude = q.FieldByName("Longitude").AsFloat();
    Rec.MonitorName = q.FieldByName("Monitor Name").AsString();
    Rec.MonitorDescription = q.FieldByName("Monitor Description").AsString();
}

void ReadEntry(const TFbQuery& q, TMonitorEntryRecord& Rec) {
    Rec.ID = q.FieldByName("MonitorEntryID").AsInteger();
    Rec.MonitorID = q.FieldByName("MonitorID").AsInteger();
    Rec.Year = q.FieldByName("YYear").AsInteger();
    Rec.MetricName = q.FieldByName("Metric").AsString();  // null reads as empty
    Rec.SeasonalMetricName = q.FieldByName("SeasonalMetric").AsString();
    // The statistic is stored as text and turned back into its code here; EntryParams writes it
    // with StatisticToText.
    Rec.Statistic = TextToStatistic(q.FieldByName("Statistic").AsString());
    Rec.Values = q.FieldByName("VValues").AsBytes();
}

// The rows of a query, each read by Read; True when there was one.
template <class R>
bool ReadAll(TFbQuery& q, std::vector<R>& Recs, void (*Read)(const TFbQuery&, R&)) {
    // Clearing first means a query with no rows leaves Recs empty and returns false, instead of
    // keeping whatever the caller passed in.
    Recs.clear();
    for (; !q.Eof(); q.Next()) {
        // Appending a default record and then reading into back() fills each element in place;
        // three rows give three records, in the order the query returned them.
        Recs.emplace_back();
        Read(q, Recs.back());
    }
    return !Recs.empty();
}

// The key is passed separately so the insert can send -1 while the update sends the record's own
// ID. The pollutant is sent by name, not by ID.
TParamArray MonitorParams(const TMonitorRecord& Rec, int32_t ID) {
    return {{"MonitorID", int64_t(ID)},
            {"MonitorDataSetID", int64_t(Rec.MonitorDataSetID)},
            {"Pollutant", Rec.Pollutant},
            {"Latitude", double(Rec.Latitude)},
            {"Longitude", double(Rec.Longitude)},
            {"MonitorName", Rec.MonitorName},
            {"MonitorDescription", Rec.MonitorDescription}};
}

// The add and the update name the year and the values differently.
TParamArray EntryParams(const TMonitorEntryRecord& Rec, int32_t ID, const char* year, const char* values) {
    // As in MonitorParams, the insert passes -1 as the key. The values block goes over as a BLOB
    // through ValuesToByteArray.
    return {{"MonitorEntryID", int64_t(ID)},
            {"MonitorID", int64_t(Rec.MonitorID)},
            {year, int64_t(Rec.Year)},
            {"MetricName", Rec.MetricName},
            {"SeasonalMetricName", Rec.SeasonalMetricName},
            {"Statistic", StatisticToText(Rec.Statistic)},
            {values, ValuesToByteArray(Rec.Values)}};
}

}  // namespace

const TRecordLayout<TMonitorDataSetRecord>& TMonitorDataSetRecord::Layout() {
    using R = TMonitorDataSetRecord;
    // Built once on the first call and shared after that. SetupID is the owner and
    // MonitorDataSetName the name field, and the trailing clause gives GetMonitorDataSets its name
    // order.
    static const TRecordLayout<R> layout{"MonitorDataSets",
                                         {{"MonitorDataSetID", &R::ID, TFieldRole::Key},
                                          {"SetupID", &R::SetupID, TFieldRole::Owner},
                                          {"MonitorDataSetName", &R::Name, TFieldRole::Name}},
                                         "ORDER BY MonitorDataSetName"};
    return layout;
}

const TRecordLayout<TMonitorRecord>& TMonitorRecord::Layout() {
    using R = TMonitorRecord;
    // Unlike the dataset layout, this one marks no name field and has no ordering clause.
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
    // The column names are YYear and VValues, as in the table, even though the record fields are
    // Year and Values.
    static const TRecordLayout<R> layout{"MonitorEntries",
                                         {{"MonitorEntryID", &R::ID, TFieldRole::Key},
                                          {"MonitorID", &R::MonitorID, TFieldRole::Owner},
                                          {"YYear", &R::Year},
                                          {"MetricName", &R::MetricName},
                                          {"SeasonalMetricName", &R::SeasonalMetricName},
                                          {"Statistic", &R::Statistic},
                                          {"VValues", &R::Values}}};
    return layout;
}

// ---------------------------------------------------------------- datasets

std::unique_ptr<TFbQuery> TdMonitorDataSet::GetMonitorValues(int32_t MonitorDataSetID, int32_t PollutantID,
                                                             int32_t Year) {
    // The inner joins drop monitors with no entry for the year. The pollutant filter is on the
    // monitor's PollutantID and the year filter is on the entry. A monitor with two entries that
    // year gives two consecutive rows, and both repeat its name, description and position.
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
        {{"MonitorDataSetID", int64_t(MonitorDataSetID)},
         {"PollutantID", int64_t(PollutantID)},
         {"Year", int64_t(Year)}});
}

// ---------------------------------------------------------------- monitors

bool TdMonitor::GetMonitorByID(int32_t ID, TMonitorRecord& Rec) {
    // Only the first row is read, and Rec is left untouched when no monitor has this ID.
    auto q = OpenQuery(std::string(SelectMonitors) + "WHERE m.MonitorID = :MonitorID", {{"MonitorID", int64_t(ID)}});
    if (q->Eof()) return false;
    ReadMonitor(*q, Rec);
    return true;
}

bool TdMonitor::GetMonitors(int32_t MonitorDataSetID, TMonitorRecordArray& Recs) {
    auto q = OpenQuery(std::string(SelectMonitors) + "WHERE m.MonitorDataSetID = :MonitorDataSetID",
                       {{"MonitorDataSetID", int64_t(MonitorDataSetID)}});
    return ReadAll(*q, Recs, ReadMonitor);
}

bool TdMonitor::InsertMonitor(TMonitorRecord& Rec) {
    // The key is copied into Rec.ID only after the procedure succeeds, so a failed insert leaves
    // the old ID in place.
    int32_t key = -1;
    if (!ExecProc("usp_AddMonitor", MonitorParams(Rec, -1), key)) return false;
    Rec.ID = key;
    return true;
}

bool TdMonitor::UpdateMonitor(const TMonitorRecord& Rec) {
    // The procedure's key output is received but not used; its starting value is the record's own
    // ID.
    int32_t ignored = Rec.ID;
    return ExecProc("usp_UpdateMonitor", MonitorParams(Rec, Rec.ID), ignored);
}

bool TdMonitor::DeleteMonitor(int32_t ID) {
    // A missing ID deletes zero rows and so gives false.
    return ExecSQL("DELETE FROM Monitors WHERE MonitorID = :MonitorID", {{"MonitorID", int64_t(ID)}}) == 1;
}

// ---------------------------------------------------------------- entries

bool TdMonitorEntry::GetMonitorEntryByID(int32_t ID, TMonitorEntryRecord& Rec) {
    // Rec is left untouched when no entry has this ID.
    auto q = OpenQuery(std::string(SelectEntries) + "WHERE me.MonitorEntryID = :MonitorEntryID",
                       {{"MonitorEntryID", int64_t(ID)}});
    if (q->Eof()) return false;
    ReadEntry(*q, Rec);
    return true;
}

bool TdMonitorEntry::GetMonitorEntries(int32_t MonitorID, TMonitorEntryRecordArray& Recs) {
    auto q =
        OpenQuery(std::string(SelectEntries) + "WHERE me.MonitorID = :MonitorID", {{"MonitorID", int64_t(MonitorID)}});
    return ReadAll(*q, Recs, ReadEntry);
}

bool TdMonitorEntry::InsertMonitorEntry(TMonitorEntryRecord& Rec) {
    int32_t key = -1;
    // The add procedure takes the year and values under the names YYear and VValues.
    if (!ExecProc("usp_AddMonitorEntry", EntryParams(Rec, -1, "YYear", "VValues"), key)) return false;
    Rec.ID = key;
    return true;
}

bool TdMonitorEntry::UpdateMonitorEntry(const TMonitorEntryRecord& Rec) {
    int32_t ignored = Rec.ID;
    // The update procedure takes them as Year and Values. The output key is discarded, as in
    // UpdateMonitor.
    return ExecProc("usp_UpdateMonitorEntry", EntryParams(Rec, Rec.ID, "Year", "Values"), ignored);
}

bool TdMonitorEntry::DeleteMonitorEntry(int32_t ID) {
    // Returns false when the ID matches no row.
    return ExecSQL("DELETE FROM MonitorEntries WHERE MonitorEntryID = :MonitorEntryID",
                   {{"MonitorEntryID", int64_t(ID)}}) == 1;
}

}  // namespace kestro
