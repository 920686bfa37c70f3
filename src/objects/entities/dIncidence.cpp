/*
 * Maps incidence datasets and rates onto their tables, and reads, writes and deletes rates and
 * their per-cell entries. Rate reads join the key columns to their names and alias each name to
 * the layout's column name, so ReadRow can fill the record. Writes go through stored procedures
 * that take those names. Entries come back as a query, as a cursor on this object's connection, or
 * as a cursor on another attachment, all using the same select.
 */
#include "objects/entities/dIncidence.h"

namespace kestro {

const TRecordLayout<TIncidenceDataSetRecord>& TIncidenceDataSetRecord::Layout() {
    using R = TIncidenceDataSetRecord;
    static const TRecordLayout<R> layout{"IncidenceDataSets",
                                         {{"IncidenceDataSetID", &R::IncidenceDataSetID, TFieldRole::Key},
                                          {"SetupID", &R::SetupID, TFieldRole::Owner},
                                          {"IncidenceDataSetName", &R::IncidenceDataSetName, TFieldRole::Name}},
                                         "ORDER BY IncidenceDataSetName"};
    return layout;
}

const TRecordLayout<TIncidenceRateRecord>& TIncidenceRateRecord::Layout() {
    using R = TIncidenceRateRecord;
    // GridDefinition through Gender are the aliases that ReadRates gives the joined names, not
    // columns of IncidenceRates itself.
    static const TRecordLayout<R> layout{"IncidenceRates",
                                         {{"IncidenceRateID", &R::IncidenceRateID, TFieldRole::Key},
                                          {"IncidenceDataSetID", &R::IncidenceDataSetID, TFieldRole::Owner},
                                          {"GridDefinition", &R::GridDefinition},
                                          {"EndpointGroup", &R::EndpointGroup},
                                          {"Endpoint", &R::Endpoint},
                                          {"Race", &R::Race},
                                          {"Ethnicity", &R::Ethnicity},
                                          {"Gender", &R::Gender},
                                          {"StartAge", &R::StartAge},
                                          {"EndAge", &R::EndAge},
                                          {"Prevalence", &R::Prevalence}}};
    return layout;
}

bool TdIncidenceRate::ReadRates(const std::string& where, const TParamArray& params, TIncidenceRateRecordArray& recs) {
    // A rate without grid definition or endpoint group is not read at all.
    auto q = OpenQuery(
        "SELECT ir.IncidenceRateID, ir.IncidenceDataSetID, ir.StartAge, ir.EndAge, ir.Prevalence, "
        "gd.GridDefinitionName AS GridDefinition, eg.EndpointGroupName AS EndpointGroup, "
        "e.EndpointName AS Endpoint, r.RaceName AS Race, et.EthnicityName AS Ethnicity, "
        "g.GenderName AS Gender FROM IncidenceRates ir "
        "INNER JOIN GridDefinitions gd ON ir.GridDefinitionID = gd.GridDefinitionID "
        "INNER JOIN EndpointGroups eg ON ir.EndpointGroupID = eg.EndpointGroupID "
        "LEFT OUTER JOIN Endpoints e ON ir.EndpointID = e.EndpointID "
        "LEFT OUTER JOIN Races r ON ir.RaceID = r.RaceID "
        "LEFT OUTER JOIN Ethnicity et ON ir.EthnicityID = et.EthnicityID "
        "LEFT OUTER JOIN Genders g ON ir.GenderID = g.GenderID " +
            where,
        params);
    // The array is cleared first, so it holds only this read's rows; an empty result returns
    // False.
    recs.clear();
    for (; !q.Eof(); q.Next()) ReadRow(q, recs.emplace_back());
    return !recs.empty();
}

bool TdIncidenceRate::GetIncidenceRateByID(int32_t id, TIncidenceRateRecord& rec) {
    TIncidenceRateRecordArray recs;
    // This reuses the joined read, so a rate whose grid definition or endpoint group is missing is
    // not found by id either.
    if (!ReadRates("WHERE ir.IncidenceRateID = :IncidenceRateID", {{"IncidenceRateID", int64_t(id)}}, recs))
        return false;
    rec = recs.front();
    return true;
}

bool TdIncidenceRate::GetIncidenceRates(int32_t incidenceDataSetId, TIncidenceRateRecordArray& recs) {
    return ReadRates("WHERE ir.IncidenceDatasetID = :IncidenceDataSetID ",
                     {{"IncidenceDataSetID", int64_t(incidenceDataSetId)}}, recs);
}

bool TdIncidenceRate::InsertIncidenceRate(TIncidenceRateRecord& record) {
    // Works on a copy whose key is set to -1, so Record changes only when the procedure succeeds,
    // and then only in its key.
    TIncidenceRateRecord rec = record;
    rec.IncidenceRateID = -1;
    int32_t id = -1;
    if (!ExecProc("usp_AddIncidenceRate", RecordParams(rec, true), id)) return false;
    record.IncidenceRateID = id;
    return true;
}

bool TdIncidenceRate::UpdateIncidenceRate(const TIncidenceRateRecord& rec) {
    // The key is passed through a copy, since ExecProc takes it as an in/out value, which leaves
    // Rec untouched.
    int32_t id = rec.IncidenceRateID;
    return ExecProc("usp_UpdateIncidenceRate", RecordParams(rec, true), id);
}

bool TdIncidenceRate::DeleteIncidenceRate(int32_t id) {
    // True only when exactly one row was deleted.
    return ExecSQL("DELETE FROM IncidenceRates WHERE IncidenceRateID = :IncidenceRateID",
                   {{"IncidenceRateID", int64_t(id)}}) == 1;
}

TFbQuery TdIncidenceRate::GetIncidenceEntries(int32_t incidenceRateId) {
    // ROW is quoted because it is an SQL reserved word.
    return OpenQuery("SELECT CColumn, \"ROW\", VValue FROM IncidenceEntries WHERE IncidenceRateID = :IncidenceRateID",
                     {{"IncidenceRateID", int64_t(incidenceRateId)}});
}

namespace {

const char* const IncidenceEntriesSelect =
    "SELECT CColumn, \"ROW\", VValue FROM IncidenceEntries WHERE IncidenceRateID = :IncidenceRateID";

}  // namespace

TFbCursor TdIncidenceRate::ReadIncidenceEntries(int32_t incidenceRateId) {
    return OpenCursor(IncidenceEntriesSelect, {{"IncidenceRateID", int64_t(incidenceRateId)}});
}

TFbCursor TdIncidenceRate::ReadIncidenceEntriesOn(TFbConnection& attachment, int32_t incidenceRateId) {
    // Runs on the given attachment rather than on this object's connection, so a reader on another
    // thread can use its own attachment.
    return attachment.OpenCursor(IncidenceEntriesSelect, {{"IncidenceRateID", int64_t(incidenceRateId)}});
}

bool TdIncidenceRate::DeleteIncidenceEntries(int32_t incidenceRateId) {
    // A rate with no entries gives False, since success needs at least one deleted row.
    return ExecSQL("DELETE FROM IncidenceEntries WHERE IncidenceRateID = :IncidenceRateID",
                   {{"IncidenceRateID", int64_t(incidenceRateId)}}) > 0;
}

}  // namespace kestro
